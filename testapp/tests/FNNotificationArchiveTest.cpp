// The notification archive file byte by byte (its header's fields cut and
// padded, the records, the CRC-32 checked with zlib's), the CRC-16 each
// notification must carry, and the files that must not be written.

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/CRC16.h"
#include "foundation/FileUtils.h"
#include "platform/testing/TestSupport.h"
#include "testapp/untFNNotificationArchive.h"

namespace {

// Builds small archives through TFNNotificationArchive, saves them to a temporary folder and
// compares the bytes read back at fixed offsets. Formed makes notifications with a valid CRC-16,
// while Le and ZlibCrc decode and recompute what the archive wrote, so the expected values do not
// come from the class under test. The header takes 375 bytes and the records follow it without
// gaps. The last test leaves files aside and exercises the TNotifications list that holds the
// records. Hex turns digit pairs into bytes, and an odd last digit is dropped.
std::string Hex(const std::string& Hex) {
  std::string s;
  for (size_t i = 0; i + 1 < Hex.size(); i += 2)
    s += static_cast<char>(std::stoi(Hex.substr(i, 2), nullptr, 16));
  return s;
}
// Starts at the highest byte and shifts down, so bytes 2E 01 give 0x012E = 302. The cast to
// uint8_t keeps bytes above 7F from being sign-extended into the result.
uint32_t Le(const std::string& Data, size_t At, int Size) {
  uint32_t v = 0;
  for (int i = Size - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(Data[At + i]);
  return v;
}
// A notification as the FN forms it: its CRC-16 over the rest at bytes 2-3.
std::string Formed(const std::string& Content) {
  // The CRC is taken before its two bytes are inserted, so it covers Content alone. Content needs
  // at least two bytes, or substr(2) throws.
  const uint16_t crc = CRC16CCITT(Content);
  return Content.substr(0, 2) + static_cast<char>(crc & 0xFF) + static_cast<char>(crc >> 8) +
         Content.substr(2);
}
// Chains two crc32 calls to step over bytes 371-374, where the file keeps the CRC itself. Data
// must hold at least 375 bytes, otherwise the unsigned subtraction wraps.
uint32_t ZlibCrc(const std::string& Data) {
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(Data.data()), 371);
  return static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(Data.data()) + 375,
                                     static_cast<uInt>(Data.size() - 375)));
}
// The iteration order is unspecified, so comparing the result with a fixed string works only for
// folders with a single entry.
std::string Files(const std::string& Folder) {
  std::string names;
  for (const auto& e : std::filesystem::directory_iterator(Folder))
    names += e.path().filename().string() + " ";
  return names;
}

// "Отчет о реализации маркированного товара" in CP866.
const std::string kTitle866 =
    Hex("8ee2e7a5e220ae20e0a5a0aba8a7a0e6a8a820aca0e0aaa8e0aea2a0adadaea3ae20e2aea2a0e0a0");

TEST(FNNotificationArchive, FileHoldsHeaderRecordsAndItsCRC32) {
  const std::string folder = velkor::testing::MakeTempDir("notifarchive");
  // The length is given because the content has a zero byte, at which a plain literal would end.
  const std::string n10 = Formed(std::string("\x01\x02\0\xFF payload ten", 16));
  const std::string n11 = Formed("eleven");
  const std::string n12 = Formed(std::string(300, '\x98'));
  // 300 characters: cut to 256, Cyrillic ones a byte each.
  std::string prog = "Korvath: Ostvel 1.2.3.4 ";
  while (prog.size() < 24 + 2 * 276) prog += "Ж";
  // Only the low byte of 0x1204 fits the one-byte field at 358, which is why 04 is expected there.
  TFNNotificationArchive a(prog, "0000000001052787", "999907890001", 0x1204);
  a.Add(10, n10);
  a.Add(11, n11);
  a.Add(12, n12);
  const std::string path = folder + "/9999078900012345_10_12";
  a.SaveToFile(path);
  const std::string f = ReadFileData(path);
  // The notifications take 18, 8 and 302 bytes with their CRCs, so the file has 375 + 12 + 328 =
  // 715 bytes.
  ASSERT_EQ(f.size(), 375u + 3 * 4 + n10.size() + n11.size() + n12.size());
  EXPECT_EQ(f.substr(0, 66), kTitle866 + std::string(26, ' '));
  EXPECT_EQ(f.substr(66, 256), "Korvath: Ostvel 1.2.3.4 " + std::string(232, '\x86'));
  EXPECT_EQ(f.substr(322, 20), "0000000001052787    ");
  EXPECT_EQ(f.substr(342, 16), "999907890001    ");
  EXPECT_EQ(f[358], '\x04');
  EXPECT_EQ(Le(f, 359, 4), 10u);
  EXPECT_EQ(Le(f, 363, 4), 12u);
  EXPECT_EQ(Le(f, 367, 4), 3u);
  EXPECT_EQ(Le(f, 371, 4), ZlibCrc(f));
  size_t at = 375;
  for (const std::string& n : {n10, n11, n12}) {
    // Each record is a two-byte tag 201, a two-byte length and the data; the 302-byte one needs
    // both length bytes.
    EXPECT_EQ(Le(f, at, 2), 201u);
    EXPECT_EQ(Le(f, at + 2, 2), n.size());
    EXPECT_EQ(f.substr(at + 4, n.size()), n);
    at += 4 + n.size();
  }
  EXPECT_EQ(Files(folder), "9999078900012345_10_12 ") << "nothing left beside it";

  // One of 10 bytes numbered 7, over the old file: 389 bytes. Long device
  // fields are cut.
  TFNNotificationArchive c("x", std::string(25, '1'), std::string(17, '2'), 2);
  c.Add(7, Formed("01234567"));
  c.SaveToFile(path);
  const std::string g = ReadFileData(path);
  // 375 + 4 + 10. The old file had 715 bytes, so this also shows that nothing of its tail
  // survives.
  ASSERT_EQ(g.size(), 389u);
  EXPECT_EQ(g.substr(66, 256), "x" + std::string(255, ' '));
  EXPECT_EQ(g.substr(322, 36), std::string(20, '1') + std::string(16, '2'));
  EXPECT_EQ(Le(g, 359, 4), 7u);
  EXPECT_EQ(Le(g, 363, 4), 7u);
  EXPECT_EQ(Le(g, 367, 4), 1u);
  EXPECT_EQ(Le(g, 371, 4), ZlibCrc(g));
}

TEST(FNNotificationArchive, ANotificationMustCarryItsCRC16LittleEndian) {
  const std::string good = Formed("N1abcdefgh");
  std::string flipped = good;
  // Index 7 lies past the CRC bytes: the 'd' of the content becomes 'e' while the stored CRC
  // stays.
  flipped[7] ^= 1;
  std::string swapped = good;
  std::swap(swapped[2], swapped[3]);
  // Content whose CRC-16 has two equal bytes reads the same either way.
  std::string equal;
  // Tries eq0, eq1 and so on until the two CRC bytes match; the search needs no fixed content that
  // would depend on the polynomial.
  for (int i = 0; equal.empty(); ++i) {
    const std::string f = Formed("eq" + std::to_string(i));
    if (f[2] == f[3]) equal = f;
  }
  std::string equalSwapped = equal;
  std::swap(equalSwapped[2], equalSwapped[3]);
  const struct {
    const char* Name;
    std::string Data;
    bool Valid;
  } cases[] = {
      {"as formed", good, true},
      {"a content byte changed", flipped, false},
      {"its CRC big-endian", swapped, false},
      {"equal CRC bytes swapped", equalSwapped, true},
      // Shorter than 4 bytes: the CRC read as 0.
      {"three bytes", "abc", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new archive for each case, so the count of 1 below speaks of this notification alone.
    TFNNotificationArchive a("p", "r", "s", 0);
    if (c.Valid) {
      EXPECT_NO_THROW(a.Add(11, c.Data));
    } else {
      try {
        a.Add(11, c.Data);
        ADD_FAILURE() << "accepted";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Notification 11: Invalid CRC");
      }
    }
    // It stays in the list either way.
    ASSERT_EQ(a.Notifications().Count(), 1);
    EXPECT_EQ(a.Notifications().Items(0).Data(), c.Data);
  }
}

TEST(FNNotificationArchive, NoFileWhenEmptyOrUnwritable) {
  const std::string folder = velkor::testing::MakeTempDir("notifarchive");
  TFNNotificationArchive empty("p", "r", "s", 0);
  try {
    empty.SaveToFile(folder + "/empty");
    ADD_FAILURE() << "saved";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Нет ни одного уведомления");
  }
  // A folder that is a regular file (the tests may run as root).
  WriteFileData(folder + "/file", "x");
  TFNNotificationArchive a("p", "r", "s", 0);
  // The notification is valid, so the two failures below come from the path and not from the list
  // or a CRC.
  a.Add(1, Formed("abcd"));
  EXPECT_THROW(a.SaveToFile(folder + "/file/n"), EFCreateError);
  EXPECT_THROW(a.SaveToFile(folder + "/missing/n"), EFCreateError);
  // Also shows that the refused empty archive left no file behind.
  EXPECT_EQ(Files(folder), "file ");
}

TEST(FNNotificationArchive, ListKeepsOrderAndOwnership) {
  TNotifications one;
  TNotifications two;
  TNotification& a = one.Add(1, "a");
  TNotification& b = one.Add(2, "b");
  one.Add(3, "c");
  b.SetOwner(two);
  // Setting the same owner again must not add the item twice; the count of 1 in the second list
  // checks it.
  b.SetOwner(two);
  EXPECT_EQ(b.Owner(), &two);
  ASSERT_EQ(one.Count(), 2);
  EXPECT_EQ(one.Items(1).Number(), 3);
  ASSERT_EQ(two.Count(), 1);
  // The reference was taken before two more Adds, so the list must not move its items when it
  // grows.
  one.Delete(a);
  EXPECT_EQ(one.Items(0).Number(), 3);
  two.Clear();
  EXPECT_EQ(two.Count(), 0);
  // C9 00 is the tag 201 and 02 00 the length; the number 5 is not part of the record.
  EXPECT_EQ(TNotification(5, "xy").GetData(), Hex("c9000200") + "xy");
}

}  // namespace
