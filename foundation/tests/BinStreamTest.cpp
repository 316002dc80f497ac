/*
 * Checks the byte layout, position handling and end-of-data behaviour of the in-memory stream and
 * of its byte-array wrapper. The first tests drive the plain stream alone, a table then runs short
 * reads on both classes side by side, and the last test uses the wrapper through a shared
 * interface pointer. Expected values are spelled out byte by byte, so a change of byte order or
 * field width shows up at once.
 */
#include "foundation/BinStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/UtilsBinStream.h"
#include "foundation/tests/FoundationTestSupport.h"

using foundationtest::B;

namespace {

TEST(BinStream, WritesFieldByField) {
  TBinStream s;
  s.WriteByte(1);
  // The same value in both orders: WriteInt stores 02 03, WriteIntRev stores 03 02.
  s.WriteInt(0x0302, 2);
  s.WriteIntRev(0x0302, 2);
  EXPECT_EQ(s.GetData(), B({0x01, 0x02, 0x03, 0x03, 0x02}));

  TBinStream t;
  t.WriteDWORD(0x04030201);
  t.WriteIntRev(0x0102, 2);
  // A size of 0 must add nothing, which is why the 0xFF bytes follow 1, 2 directly.
  t.WriteIntRev(0x0102, 0);
  t.WriteInt(-1, 8);
  t.WriteString("");
  t.WriteString("ab");
  t.WriteDate(TPrinterDate{31, 12, 25});
  t.WriteTime(TPrinterTime{23, 59, 1});
  EXPECT_EQ(t.GetData(), B({1,    2,    3,    4,   1,   2,  0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 'a', 'b', 31, 12,   25,   23,   59,   1}));

  // The other stream's whole content, wherever its position is.
  TBinStream empty, other, target;
  target.WriteStream(empty);
  EXPECT_EQ(target.GetData(), "");
  other.WriteString("xyz");
  // The position stands at the end after writing, so copying only from there on would give
  // nothing.
  ASSERT_EQ(other.GetPosition(), 3);
  target.WriteStream(other);
  target.WriteStream(target);  // into itself: a copy, not a run-away
  EXPECT_EQ(target.GetData(), "xyzxyz");
  EXPECT_EQ(Swap64(0x0102030405060708ull), 0x0807060504030201ull);
}

TEST(BinStream, ReadsAndRemaining) {
  TBinStream s;
  s.SetData(B({0xFF, 0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 31, 12, 25, 8, 5, 0}));
  EXPECT_EQ(s.GetPosition(), 0);
  EXPECT_EQ(s.ReadWord(), 0x01FF);
  EXPECT_EQ(s.ReadDWord(), 0x40302010u);
  // Bytes 50 60 70, low byte first, make 0x706050.
  EXPECT_EQ(s.ReadInt(3), 0x706050);
  EXPECT_EQ(s.ReadChar(), 0x80);
  const TPrinterDate d = s.ReadDate();
  EXPECT_EQ(d.Day, 31);
  EXPECT_EQ(d.Month, 12);
  EXPECT_EQ(d.Year, 25);
  const TPrinterTime t = s.ReadTime();
  EXPECT_EQ(t.Hour, 8);
  EXPECT_EQ(t.Min, 5);
  EXPECT_EQ(t.Sec, 0);

  s.SetData(B({1, 2, 3, 4, 5}));
  s.ReadByte();
  s.ReadByte();
  // GetRemaining is one less than the number of unread bytes: size 5, position 2 gives 5 - 2 - 1 =
  // 2.
  EXPECT_EQ(s.GetRemaining(), 2);
  EXPECT_EQ(s.ReadString(0), "");
  EXPECT_EQ(s.ReadString(-1), "");
  EXPECT_EQ(s.GetPosition(), 2);
  EXPECT_EQ(s.ReadString(2), B({3, 4}));
  EXPECT_EQ(s.GetRemaining(), 0);  // one byte left
  EXPECT_EQ(s.ReadString(), B({5}));
  EXPECT_EQ(s.GetRemaining(), -1);  // none left
  EXPECT_EQ(s.ReadString(), "");

  // Reading the content moves to its end; SetData of nothing empties it.
  EXPECT_EQ(s.GetData(), B({1, 2, 3, 4, 5}));
  EXPECT_EQ(s.GetPosition(), 5);
  s.SetData("");
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetRemaining(), -1);
}

TEST(BinStream, ReadingPastTheEndGivesZeros) {
  // Each read starts with `left` bytes AB CD .. left; what is missing reads as 0.
  struct Case {
    int left;
    const char* read;
    int64_t expected;
  };
  // Missing bytes are the high ones in a normal read (AB CD as four bytes is 0xCDAB) but the low
  // ones in a reversed read (0xABCD0000).
  const Case cases[] = {
      {0, "byte", 0},          {0, "word", 0}, {1, "word", 0xAB},     {2, "dword", 0xCDAB},
      {2, "int4", 0xCDAB},     {0, "int8", 0}, {3, "int8", 0xEFCDAB}, {1, "rev2", 0xAB00},
      {2, "rev4", 0xABCD0000}, {0, "rev2", 0},
  };
  const std::string bytes = B({0xAB, 0xCD, 0xEF});
  for (const auto& c : cases) {
    // Sized exactly, so a sanitizer build catches any read outside the buffer.
    const std::string data = bytes.substr(0, static_cast<size_t>(c.left));
    TBinStream s;
    s.SetData(data);
    Utils::BinStream::TBinStream u(StringToBytes(data));
    const std::string r = c.read;
    int64_t got = 0, gotU = 0;
    if (r == "byte") got = s.ReadByte(), gotU = u.ReadByte();
    if (r == "word") got = s.ReadWord(), gotU = u.ReadUInt16();
    if (r == "dword") got = s.ReadDWord(), gotU = u.ReadUInt32();
    if (r == "int4") got = s.ReadInt(4), gotU = u.ReadInt(4);
    if (r == "int8") got = s.ReadInt(8), gotU = u.ReadInt(8);
    // The reversed read runs on the wrapper only and fills both results; the plain read just uses
    // up the other stream's bytes for the check below.
    if (r == "rev2") got = gotU = u.ReadIntRev(2), s.ReadInt(2);
    if (r == "rev4") got = gotU = u.ReadIntRev(4), s.ReadInt(4);
    EXPECT_EQ(got, c.expected) << r << " with " << c.left << " left";
    EXPECT_EQ(gotU, c.expected) << r << " with " << c.left << " left";
    // A short read must still consume what was there, leaving both streams empty.
    EXPECT_EQ(s.ReadString(10), "");
    EXPECT_TRUE(u.ReadBytes(10).empty());
  }
  TBinStream s;
  s.SetData(B({1, 2}));
  EXPECT_EQ(s.ReadString(100), B({1, 2}));
  s.SetPosition(50);  // beyond the end
  EXPECT_EQ(s.ReadByte(), 0);
  EXPECT_EQ(s.ReadString(), "");
  // Size 2, position 50: 2 - 50 - 1 = -49, so the reads past the end did not move the position.
  EXPECT_EQ(s.GetRemaining(), -49);
}

TEST(UtilsBinStream, ByteArraysThroughTheInterface) {
  std::shared_ptr<Utils::BinStream::IBinStream> s =
      std::make_shared<Utils::BinStream::TBinStream>(TBytes{0xFF, 0x01});
  EXPECT_EQ(s->ReadUInt16(), 0x01FF);
  s->SetData({0xFF, 0x01});
  EXPECT_EQ(s->ReadIntRev(2), 0xFF01);
  s->SetDataAsStr(B({1, 2, 3}));
  EXPECT_EQ(s->ReadChar(), 1);
  EXPECT_EQ(s->ReadString(), B({2, 3}));
  EXPECT_EQ(s->GetStream().GetRemaining(), -1);

  // Emptied first, so the bytes compared below come only from the writes that follow.
  s->SetData({});
  s->WriteByte(1);
  s->WriteUInt16(0x0302);
  s->WriteUInt32(0x07060504);
  s->WriteInt(0x0908, 2);
  s->WriteIntRev(0x0A0B, 2);
  s->WriteString("x");
  s->WriteBytes({});
  s->WriteBytes({0xEE});
  ::TBinStream extra;
  extra.WriteString("yz");
  s->WriteStream(extra);
  EXPECT_EQ(s->GetDataAsStr(), B({1, 2, 3, 4, 5, 6, 7, 8, 9, 0x0A, 0x0B, 'x', 0xEE, 'y', 'z'}));
  EXPECT_EQ(s->GetData().size(), 15u);

  // The writes left the position at the end; without this the reads below would find nothing.
  s->GetStream().SetPosition(0);  // callers read from the stream itself
  EXPECT_EQ(s->ReadBytes(3), (TBytes{1, 2, 3}));
  EXPECT_TRUE(s->ReadBytes(0).empty());
  EXPECT_TRUE(s->ReadBytes(-2).empty());
  EXPECT_EQ(s->ReadString(0), "");
  // Reads of size 0 and -2 consumed nothing, so the next byte is still 4.
  EXPECT_EQ(s->ReadString(2), B({4, 5}));
}

}  // namespace
