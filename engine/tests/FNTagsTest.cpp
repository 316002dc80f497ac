// Tags, STLV structures and ready TLV sent to the open FN document, against
// the emulated cash register over a pty: the bytes the device gets, the long
// TLV's road on each frame protocol and the refusals that send nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "engine/FiscalPrinter.h"
#include "engine/tests/EngineTestSupport.h"
#include "fiscal/FormatTLV.h"
#include "foundation/TextEncoding.h"

namespace {

using enginetest::Bytes;
using enginetest::Hex;
using enginetest::kPwHex;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;

// Bytes in hex as a property carries them.
std::string CarriedHex(const std::string& HexText) {
  // The hex text becomes raw bytes first and then the text form of a property, in which a byte
  // above 7Fh is a character of the ANSI code page. A value such as 05 81 therefore cannot be
  // assigned as two raw bytes.
  return enginetest::Carried(Bytes(HexText));
}

// The printer P and the emulator emu come from the base class. A test calls ConnectAnswering
// first, sets the tag's properties on P, calls its methods and compares both the results and the
// commands that Received lists.
class FNTagsTest : public enginetest::TProtocolTest {
 protected:
  // The commands that only answer a result; ErrorFor picks the error byte.
  void Answering(uint16_t Code, std::function<uint8_t(const std::string&)> ErrorFor = {}) {
    // ErrorFor is captured by value because the handler runs after this method has returned. An
    // empty function means error byte 0, a success. Setting a handler again for the same code
    // changes the answers midway through a test.
    emu.Device().SetHandler(Code, [ErrorFor](const std::string& c, DeviceState&) {
      return EmulatorDevice::Answer(c, ErrorFor ? ErrorFor(c) : 0);
    });
  }
  void ConnectAnswering() {
    Connect();
    for (uint16_t code : {0xFF0C, 0xFF4D, 0xFF64, 0xDD}) Answering(code);
  }
  // The commands received, without the error-text requests (6Bh) that
  // follow a device error.
  std::vector<std::string> Received() {
    std::vector<std::string> out;
    for (const auto& c : emu.Device().Received())
      if (c != "\x6B") out.push_back(Hex(c));
    return out;
  }
  void ExpectResult(int32_t Code, const std::string& Text) {
    EXPECT_EQ(P.ResultCode, Code);
    EXPECT_EQ(P.ResultCodeDescription, Text);
  }
};

// The parameter is the number of the frame protocol. Each TEST_P runs for 1 and for 2, and
// GetParam() tells a test which road to expect.
INSTANTIATE_TEST_SUITE_P(Protocols, FNTagsTest, ::testing::Values(1, 2),
                         [](const auto& Info) { return "Protocol" + std::to_string(Info.param); });

// GetTagAsTLV encodes the tag from the properties into TLVData and sends nothing. One printer
// serves all the cases, so a property that a case does not set still holds the value of an earlier
// one.
TEST_P(FNTagsTest, OneTagEncodesByItsType) {
  ConnectAnswering();
  struct Case {
    const char* Name;
    int32_t Tag;
    int32_t Type;
    std::function<void(TFiscalPrinter&)> Set;
    // The layout is the tag number in two bytes, low byte first, the value's length in two bytes
    // likewise, then the value. Tag 1192 is 04A8h, so AB12 gives A8 04, 04 00 and the characters
    // 41 42 31 32.
    const char* Tlv;
  };
  // The first byte of an FVLN value counts decimals: 123400 stands for 12.34 and goes as 02 and
  // then 1234, which is D2 04 00. FVLND 1.5 gives 01 and 15, and its length of 2 gives way to the
  // dictionary's 8. The date counts days, with 25569 for 1 January 1970, so one day more is 86400
  // seconds, 80 51 01 00. The VLN bytes "90" are the two characters 39 30, not the number ninety.
  const std::vector<Case> cases = {
      {"text", 1192, ttString, [](auto& p) { p.TagValueStr = "AB12"; }, "A8 04 04 00 41 42 31 32"},
      {"text in code page 866", 1192, ttString, [](auto& p) { p.TagValueStr = "Шя"; },
       "A8 04 02 00 98 EF"},
      {"fixed text padded", 1228, ttString, [](auto& p) { p.TagValueStr = "7701"; },
       "CC 04 0C 00 37 37 30 31 20 20 20 20 20 20 20 20"},
      {"fixed text cut", 1228, ttString, [](auto& p) { p.TagValueStr = "77010000000099"; },
       "CC 04 0C 00 37 37 30 31 30 30 30 30 30 30 30 30"},
      {"VLN of the dictionary's length", 1020, ttVLN,
       [](auto& p) { p.TagValueBin = "90", p.TagValueLength = 2; },
       "FC 03 06 00 39 30 00 00 00 00"},
      {"VLN of an unknown tag", 9999, ttVLN,
       [](auto& p) { p.TagValueBin = CarriedHex("01"), p.TagValueLength = 3; },
       "0F 27 03 00 01 00 00"},
      {"VLN of eight bytes", 9999, ttVLN,
       [](auto& p) { p.TagValueBin = CarriedHex("01 02 03 04 05 06 07 00"), p.TagValueLength = 8; },
       "0F 27 08 00 01 02 03 04 05 06 07 00"},
      {"mask from fewer bytes", 9998, ttBitMask,
       [](auto& p) { p.TagValueBin = CarriedHex("05 81"), p.TagValueLength = 4; },
       "0E 27 04 00 05 81 00 00"},
      {"mask with zero bytes past its length", 9998, ttBitMask,
       [](auto& p) { p.TagValueBin = CarriedHex("05 81 00 00"), p.TagValueLength = 2; },
       "0E 27 02 00 05 81"},
      {"byte", 9999, ttByte, [](auto& p) { p.TagValueInt = 200; }, "0F 27 01 00 C8"},
      {"word", 9999, ttUint16, [](auto& p) { p.TagValueInt = 0x1234; }, "0F 27 02 00 34 12"},
      {"double word", 9999, ttUInt32, [](auto& p) { p.TagValueInt = -1; },
       "0F 27 04 00 FF FF FF FF"},
      {"FVLN", 9999, ttFVLN, [](auto& p) { p.TagValueFVLN = 123400, p.TagValueLength = 4; },
       "0F 27 04 00 02 D2 04 00"},
      {"FVLND of the dictionary's length", 1023, ttFVLND,
       [](auto& p) { p.TagValueFVLND = 1.5, p.TagValueLength = 2; },
       "FF 03 08 00 01 0F 00 00 00 00 00 00"},
      {"Unix time", 9999, ttUnixTime, [](auto& p) { p.TagValueDateTime = 25569 + 1; },
       "0F 27 04 00 80 51 01 00"},
      {"byte array", 1162, ttByteArray, [](auto& p) { p.TagValueBin = CarriedHex("00 98 FF"); },
       "8A 04 03 00 00 98 FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    P.TagNumber = c.Tag;
    P.TagType = c.Type;
    c.Set(P);
    // The stale 77 must be gone after the call: a success writes the result 0 and its text.
    P.ResultCode = 77;
    ASSERT_EQ(P.GetTagAsTLV(), 0) << P.ResultCodeDescription;
    ExpectResult(0, "Ошибок нет");
    EXPECT_EQ(P.Get_TLVDataHex(), c.Tlv);
    EXPECT_EQ(P.TagType, c.Type);
  }
  EXPECT_TRUE(emu.Device().Received().empty());

  // A known tag leaves the dictionary's name and length behind.
  P.TagNumber = 1020;
  P.TagType = ttVLN;
  P.TagValueBin = "90";
  P.TagValueLength = 2;
  ASSERT_EQ(P.GetTagAsTLV(), 0);
  EXPECT_EQ(P.TagValueLength, 6);
  EXPECT_EQ(P.TagDescription, "ИТОГ");
  EXPECT_EQ(P.TagType, ttVLN);

  // The lookup goes by TagNumber and fills in type and length. For an unknown tag it fails with
  // -39 and leaves the length of the last lookup, here the 12 of tag 1228.
  ASSERT_EQ(P.FNGetTagDescription(), 0);
  EXPECT_EQ(P.TagType, ttVLN);
  EXPECT_EQ(P.TagValueLength, 6);
  P.TagNumber = 1228;
  ASSERT_EQ(P.FNGetTagDescription(), 0);
  EXPECT_EQ(P.TagType, ttString);
  EXPECT_EQ(P.TagValueLength, 12);
  P.TagNumber = 9999;
  EXPECT_EQ(P.FNGetTagDescription(), -39);
  ExpectResult(-39, "Неизвестный тег");
  EXPECT_EQ(P.TagValueLength, 12);
}

TEST_P(FNTagsTest, TagsThatCannotBeEncodedSendNothing) {
  ConnectAnswering();
  // The text, length and bytes are all filled with something usable, so that a case fails for the
  // one thing it then spoils. The returned function copies Number and Type and can outlive this
  // call.
  auto tag = [](int32_t Number, int32_t Type) {
    return [Number, Type](TFiscalPrinter& p) {
      p.TagNumber = Number;
      p.TagType = Type;
      p.TagValueStr = "x";
      p.TagValueLength = 3;
      p.TagValueBin = CarriedHex("01");
    };
  };
  auto send = [](TFiscalPrinter& p) { return p.FNSendTag(); };
  ExpectRefusals({
      {"not fixed text", tag(1192, ttStringNotFixed), send, "TagType"},
      {"type 12", tag(1192, 12), send, "TagType"},
      {"negative type", tag(1192, -1), send, "TagType"},
      {"empty text", [&](TFiscalPrinter& p) { tag(1192, ttString)(p), p.TagValueStr.clear(); },
       send, "TagValueStr"},
      // Nine bytes are no 64-bit number: never sent as some other value.
      {"VLN of nine bytes",
       [&](TFiscalPrinter& p) {
         tag(9999, ttVLN)(p), p.TagValueBin = CarriedHex("01 00 00 00 00 00 00 00 00");
       },
       send, "TagValueBin"},
  });

  // Encoder refusals: -8 with the encoder's text; TLVData keeps what it held.
  const std::vector<std::function<void(TFiscalPrinter&)>> tooLarge = {
      [&](TFiscalPrinter& p) { tag(9999, ttVLN)(p), p.TagValueBin = CarriedHex("01 00 00 01"); },
      [&](TFiscalPrinter& p) { tag(9998, ttBitMask)(p), p.TagValueLength = 9; },
      [&](TFiscalPrinter& p) { tag(9998, ttBitMask)(p), p.TagValueLength = 0; },
      // Set bits past the mask's length would be lost.
      [&](TFiscalPrinter& p) {
        // With a length of 2 the third byte, FFh, has no place. Bytes past the length are accepted
        // when they are zero, as with 05 81 00 00 in the encoding test.
        tag(9998, ttBitMask)(p), p.TagValueBin = CarriedHex("05 81 FF"), p.TagValueLength = 2;
      },
      // A number its field cannot hold is refused, not cut to its low bytes.
      [&](TFiscalPrinter& p) { tag(9999, ttByte)(p), p.TagValueInt = 256; },
      [&](TFiscalPrinter& p) { tag(9999, ttUint16)(p), p.TagValueInt = 70000; },
      [&](TFiscalPrinter& p) { tag(70000, ttByte)(p), p.TagValueInt = 1; },
  };
  // The VLN 01 00 00 01 needs four bytes and is given three. A mask's length of 0 or 9 is refused,
  // 256 is one more than a byte holds, and 70000 exceeds the 65535 of two bytes, as a value and as
  // a tag number alike.
  for (size_t i = 0; i < tooLarge.size(); ++i) {
    SCOPED_TRACE(i);
    tooLarge[i](P);
    // Set after the case's own set-up and just before the call, the marker shows that a refused
    // encoding does not touch TLVData.
    P.TLVData = "kept";
    EXPECT_EQ(P.FNSendTag(), -8);
    ExpectResult(-8, kTooLargeData);
    EXPECT_EQ(P.TLVData, "kept");
  }
  EXPECT_TRUE(emu.Device().Received().empty());
}

// A text that could not be read leaves TagValueBin as it was or in part:
// sending that would put another value in the document than the one written.
TEST_P(FNTagsTest, ValuesThatCouldNotBeReadSendNothing) {
  ConnectAnswering();
  // A structure never begun is no tag: its bare root would go as tag 0.
  P.TagType = ttSTLV;
  EXPECT_EQ(P.FNSendTag(), -8);
  ExpectResult(-8, "Call FNBeginSTLVTag first");
  EXPECT_EQ(P.FNSendSTLVTag(), -8);
  ExpectResult(-8, "Call FNBeginSTLVTag first");
  EXPECT_TRUE(emu.Device().Received().empty());

  // The good value 100 is written first so that TagValueBin holds something that could be sent.
  // The refusal then has to come from the failed text and not from a lack of bytes.
  auto vln = [](const char* Text) {
    return [Text](TFiscalPrinter& p) {
      p.TagNumber = 1102;
      p.TagType = ttVLN;
      p.TagValueLength = 6;
      p.Set_TagValueVLN("100");
      p.Set_TagValueVLN(Text);
    };
  };
  auto hex = [](int32_t Type, const char* Text) {
    return [Type, Text](TFiscalPrinter& p) {
      p.TagNumber = 1162;
      p.TagType = Type;
      p.TagValueLength = 2;
      p.SetTagValueBinHex("01");
      p.SetTagValueBinHex(Text);
    };
  };
  auto send = [](TFiscalPrinter& p) { return p.FNSendTag(); };
  auto item = [](TFiscalPrinter& p) { return p.FNSendTagOperation(); };
  auto encode = [](TFiscalPrinter& p) { return p.GetTagAsTLV(); };
  // FNBeginSTLVTag takes the structure's number from TagNumber, the same property that names the
  // tag to add. The tag's number and type are therefore kept aside while 1059 is begun and put
  // back before FNAddTag.
  auto add = [](TFiscalPrinter& p) {
    const int32_t number = p.TagNumber, type = p.TagType;
    p.TagNumber = 1059;
    EXPECT_EQ(p.FNBeginSTLVTag(), 0);
    p.TagNumber = number, p.TagType = type;
    return p.FNAddTag();
  };
  ExpectRefusals({
      {"VLN with letters", vln("12abc"), send, "TagValueVLN"},
      {"VLN of 2^64", vln("18446744073709551616"), send, "TagValueVLN"},
      {"empty VLN", vln(""), item, "TagValueVLN"},
      {"VLN encoded", vln("1e3"), encode, "TagValueVLN"},
      {"VLN in a structure", vln("-"), add, "TagValueVLN"},
      {"bytes of no hex", hex(ttByteArray, "ZZ"), send, "TagValueBinHex"},
      {"bytes of hex in part", hex(ttByteArray, "0A 1b zz"), send, "TagValueBinHex"},
      {"mask of no hex", hex(ttBitMask, "0G"), item, "TagValueBinHex"},
      {"VLN of no hex", hex(ttVLN, "x"), encode, "TagValueBinHex"},
      {"bytes in a structure", hex(ttByteArray, "ZZ"), add, "TagValueBinHex"},
      // Digits that do not pair: "ABC" would go as AB 0C.
      {"bytes of three digits", hex(ttByteArray, "ABC"), send, "TagValueBinHex"},
      {"half a byte", hex(ttByteArray, "0"), item, "TagValueBinHex"},
      {"an odd run after a pair", hex(ttBitMask, "01 ABC"), encode, "TagValueBinHex"},
      {"half a byte in a structure", hex(ttVLN, "0A B"), add, "TagValueBinHex"},
  });

  // Written again, the value goes as written; a VLN text that was not read
  // concerns no tag of other bytes.
  emu.Device().ClearReceived();
  // The failed text leaves the 100 written before it in TagValueBin. The later 7 replaces it and
  // ends the refusal, so the tag goes out with 07 and five zero bytes.
  vln("12abc")(P);
  P.Set_TagValueVLN("7");
  ASSERT_EQ(P.FNSendTag(), 0) << P.ResultCodeDescription;
  vln("12abc")(P);
  // Assigning TagValueBin directly also ends the refusal, and 05 is sent.
  P.TagValueBin = CarriedHex("05");
  ASSERT_EQ(P.FNSendTag(), 0) << P.ResultCodeDescription;
  vln("12abc")(P);
  // As a byte array the tag takes TagValueBin whole: the eight bytes of the 100 that was read
  // before, 64 and seven zeros. The TagValueLength of 6 plays no part.
  P.TagType = ttByteArray;
  ASSERT_EQ(P.FNSendTag(), 0) << P.ResultCodeDescription;
  hex(ttByteArray, "ZZ")(P);
  // Empty hex is a readable value of no bytes, and the tag goes with length 00 00. An empty VLN
  // text, by contrast, is refused above.
  P.SetTagValueBinHex("");
  ASSERT_EQ(P.FNSendTag(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Received(), (std::vector<std::string>{
                            "FF 0C " + kPwHex + " 4E 04 06 00 07 00 00 00 00 00",
                            "FF 0C " + kPwHex + " 4E 04 06 00 05 00 00 00 00 00",
                            "FF 0C " + kPwHex + " 4E 04 08 00 64 00 00 00 00 00 00 00",
                            "FF 0C " + kPwHex + " 8A 04 00 00",
                        }));
}

// FNSendTag goes to the document with FF0Ch and FNSendTagOperation to the item with FF4Dh; the TLV
// after the password is the same. In the handler the tag starts at offset 6, after two command
// bytes and four of the password, and 5F 04 is 1119, low byte first.
TEST_P(FNTagsTest, TagsGoToTheDocumentOrTheItem) {
  ConnectAnswering();
  // Error 51 to the receipt's VAT totals (tag 1119) counts as success.
  Answering(0xFF0C, [](const std::string& c) { return c.substr(6, 2) == "\x5F\x04" ? 51 : 0; });
  P.TagNumber = 1192;
  P.TagType = ttString;
  P.TagValueStr = "AB12";
  ASSERT_EQ(P.FNSendTag(), 0) << P.ResultCodeDescription;
  ASSERT_EQ(P.FNSendTagOperation(), 0) << P.ResultCodeDescription;
  P.TagNumber = 1119;
  P.TagType = ttByteArray;
  P.TagValueBin = CarriedHex("01");
  EXPECT_EQ(P.FNSendTag(), 0);
  ExpectResult(0, "Ошибок нет");
  EXPECT_EQ(P.FNSendTagOperation(), 0);  // the item's road answers no such error here
  P.ResultCode = 77;
  // The text has 26 characters: the sign, a space and 24 digits. It is cut to 20 bytes, after the
  // 18th digit, so the length reads 14 00. The sign is the single byte FC in code page 866.
  EXPECT_EQ(P.FNSendAutomatNumber("№ 123456789012345678901234"), 0);
  ExpectResult(0, "Ошибок нет");
  EXPECT_EQ(Received(), (std::vector<std::string>{
                            "FF 0C " + kPwHex + " A8 04 04 00 41 42 31 32",
                            "FF 4D " + kPwHex + " A8 04 04 00 41 42 31 32",
                            "FF 0C " + kPwHex + " 5F 04 01 00 01",
                            "FF 4D " + kPwHex + " 5F 04 01 00 01",
                            "FF 0C " + kPwHex +
                                " 0C 04 14 00 FC 20 31 32 33 34 35 36 37 38 39 30 31 "
                                "32 33 34 35 36 37 38",
                        }));

  // For any other tag error 51 stays a failure.
  Answering(0xFF0C, [](const std::string&) { return 51; });
  P.TagNumber = 1192;
  P.TagType = ttString;
  EXPECT_EQ(P.FNSendTag(), 51);
  EXPECT_EQ(P.ResultCode, 51);
}

// A TLV of 250 bytes is one more than goes in a single command on the first protocol. There
// FNSendTLV loads it by DDh blocks and ends with FF64h, while the second protocol takes it whole
// in FF0Ch.
TEST_P(FNTagsTest, LongTLVGoesByBlocksOnTheFirstProtocol) {
  ConnectAnswering();
  std::string data;
  for (int i = 0; i < 250; ++i) data += static_cast<char>(i);
  // A block is six fixed bytes, the block's number from 0 and up to 64 bytes of data. The length 6
  // is given to the string because its zero bytes would otherwise end it after 1Eh.
  auto blocks = [](const std::string& Data) {
    std::vector<std::string> out;
    for (size_t at = 0, n = 0; at < Data.size(); at += 64, ++n)
      out.push_back(Hex(std::string("\xDD\x1E\x00\x00\x00\x01", 6) + static_cast<char>(n) +
                        Data.substr(at, 64)));
    return out;
  };

  P.TLVData = AnsiToUnicode(data, CP_ACP);
  ASSERT_EQ(P.FNSendTLV(), 0) << P.ResultCodeDescription;
  std::vector<std::string> expected;
  if (GetParam() == 1) {
    expected = blocks(data);
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(Bytes(expected[3]).size(), 7u + 58u);
    expected.push_back("FF 64 " + kPwHex);
  } else {
    expected = {Hex(Bytes("FF 0C " + kPwHex) + data)};
  }
  EXPECT_EQ(Received(), expected);

  emu.Device().ClearReceived();
  // Item data has no road by blocks: on the first protocol the call is refused with -42 before
  // anything is sent.
  const int32_t r = P.FNSendTLVOperation();
  if (GetParam() == 1) {
    EXPECT_EQ(r, -42);
    ExpectResult(-42, "Длина данных TLV структуры превышает допустимую");
    EXPECT_TRUE(emu.Device().Received().empty());
  } else {
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Received(), std::vector<std::string>{Hex(Bytes("FF 4D " + kPwHex) + data)});
  }

  // 249 bytes go in one command on either protocol.
  emu.Device().ClearReceived();
  // Two command bytes and four of the password bring 249 bytes to 255, the most a one-byte length
  // can count; the 250 of before make 256.
  P.TLVData = AnsiToUnicode(data.substr(0, 249), CP_ACP);
  ASSERT_EQ(P.FNSendTLV(), 0);
  ASSERT_EQ(P.FNSendTLVOperation(), 0);
  EXPECT_EQ(Received(),
            (std::vector<std::string>{Hex(Bytes("FF 0C " + kPwHex) + data.substr(0, 249)),
                                      Hex(Bytes("FF 4D " + kPwHex) + data.substr(0, 249))}));

  // A block the device refuses ends the load: its error, no FF64h.
  if (GetParam() == 1) {
    emu.Device().ClearReceived();
    // Offset 6 is the block number, so the third block fails with error 3. The expected list is
    // cut to blocks 0, 1 and 2: the refused block was sent, the fourth was not.
    Answering(0xDD, [](const std::string& c) { return c[6] == 2 ? 3 : 0; });
    P.TLVData = AnsiToUnicode(data, CP_ACP);
    EXPECT_EQ(P.FNSendTLV(), 3);
    EXPECT_EQ(P.ResultCode, 3);
    std::vector<std::string> sent = blocks(data);
    sent.resize(3);
    EXPECT_EQ(Received(), sent);

    // More than the buffer holds: refused naming the property the caller
    // set, before a block goes.
    emu.Device().ClearReceived();
    // The block number is one byte, which allows 256 blocks of 64 bytes, 16384 in all. Two hex
    // digits make a byte, so this text is one byte too long.
    P.Set_TLVDataHex(std::string(2 * (256 * 64 + 1), 'A'));
    EXPECT_EQ(P.FNSendTLV(), -9);
    EXPECT_EQ(P.ResultCodeDescription, "Неверное значение свойства TLVDataHex.");
    EXPECT_TRUE(emu.Device().Received().empty());
  }
}

TEST_P(FNTagsTest, StructuresAreBuiltAndSent) {
  ConnectAnswering();
  auto add = [&](int32_t Tag, int32_t Type, const std::string& Text) {
    P.TagNumber = Tag;
    P.TagType = Type;
    P.TagValueStr = Text;
    return P.FNAddTag();
  };
  // The outer length 0F is 15: the name takes four bytes of header and three of text, the value
  // four and four. 3C 04 is tag 1084, 3D 04 and 3E 04 are 1085 and 1086, and the texts are in code
  // page 866.
  const std::string userAttribute = "3C 04 0F 00 3D 04 03 00 88 AC EF 3E 04 04 00 87 AD A0 E7";

  P.TagNumber = 1084;
  ASSERT_EQ(P.FNBeginSTLVTag(), 0);
  EXPECT_EQ(P.TagID, 0);
  ASSERT_EQ(add(1085, ttString, "Имя"), 0);
  ASSERT_EQ(add(1086, ttString, "Знач"), 0);
  ASSERT_EQ(P.FNSendSTLVTag(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.Get_TLVDataHex(), userAttribute);
  // Closed by the send: nothing more goes in until the next begin.
  EXPECT_EQ(add(1085, ttString, "x"), -8);
  ExpectResult(-8, "Call FNBeginSTLVTag first");
  // Sent again as it was, now as the item's data.
  ASSERT_EQ(P.FNSendSTLVTagOperation(), 0);

  // FNSendUserAttribute builds the same structure from two properties, with no begin or add by the
  // caller, so its command equals the first one byte for byte.
  P.UserAttributeName = "Имя";
  P.UserAttributeValue = "Знач";
  ASSERT_EQ(P.FNSendUserAttribute(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Received(), (std::vector<std::string>{"FF 0C " + kPwHex + " " + userAttribute,
                                                  "FF 4D " + kPwHex + " " + userAttribute,
                                                  "FF 0C " + kPwHex + " " + userAttribute}));
}

// The FN would store the byte in the tag's text: every road that puts a
// caller's text into a tag refuses a NUL, naming the property, and sends
// nothing (a marked item's requisite not even the item).
TEST_P(FNTagsTest, ATextWithANulGoesIntoNoTag) {
  ConnectAnswering();
  // The length is given because a string made from the literal alone would stop at the NUL and
  // hold just "a".
  const std::string nul("a\0b", 3);
  auto text = [](int32_t Tag, const std::string& Value) {
    return [Tag, Value](TFiscalPrinter& p) {
      p.TagNumber = Tag;
      p.TagType = ttString;
      p.TagValueStr = Value;
    };
  };
  auto item = [](TFiscalPrinter& p) {
    p.CheckType = 1;
    p.Quantity = 1;
    p.Price = 1;
    p.Tax1 = 1;
    p.Department = 1;
    p.StringForPrinting = "Сыр";
    p.BarCode = "0104601234567893";
    p.UserAttributeName = "n";
    p.UserAttributeValue = "v";
    p.Summ1 = 10000;
  };
  // The item is filled in before f runs, so f can spoil one property of it. Both functions are
  // copied into the result, which is called after this call has ended.
  auto with = [item](std::function<void(TFiscalPrinter&)> f) {
    return [item, f](TFiscalPrinter& p) {
      item(p);
      f(p);
    };
  };
  ExpectRefusals({
      {"receipt requisite 1192", text(1192, nul), [](auto& p) { return p.FNSendTag(); },
       "TagValueStr"},
      {"NUL at the end", text(1192, std::string("ab\0", 3)), [](auto& p) { return p.FNSendTag(); },
       "TagValueStr"},
      {"item requisite 1191", text(1191, nul), [](auto& p) { return p.FNSendTagOperation(); },
       "TagValueStr"},
      {"customer's e-mail", [&](TFiscalPrinter& p) { p.CustomerEmail = nul; },
       [](auto& p) { return p.FNSendCustomerEmail(); }, "CustomerEmail"},
      {"sender's e-mail", [&](TFiscalPrinter& p) { p.EmailAddress = nul; },
       [](auto& p) { return p.FNSendSenderEmail(); }, "EmailAddress"},
      {"user attribute's name", with([&](TFiscalPrinter& p) { p.UserAttributeName = nul; }),
       [](auto& p) { return p.FNSendUserAttribute(); }, "UserAttributeName"},
      {"user attribute's value", with([&](TFiscalPrinter& p) { p.UserAttributeValue = nul; }),
       [](auto& p) { return p.FNSendUserAttribute(); }, "UserAttributeValue"},
      {"closing's user attribute", with([&](TFiscalPrinter& p) { p.UserAttributeValue = nul; }),
       [](auto& p) { return p.FNCloseCheckMdlp(); }, "UserAttributeValue"},
      {"marked item's requisite", with([&](TFiscalPrinter& p) { p.UserAttributeValue = nul; }),
       [](auto& p) { return p.FNOperationMdlp(); }, "UserAttributeValue"},
      {"item code's serial number",
       [&](TFiscalPrinter& p) {
         p.MarkingType = 0x444D;
         p.GTIN = "4601234567893";
         p.SerialNumber = nul;
       },
       [](auto& p) { return p.FNSendItemCodeData(); }, "SerialNumber"},
      {"automat number", [](TFiscalPrinter&) {},
       [&](auto& p) { return p.FNSendAutomatNumber(nul); }, "AutomatNumber"},
  });

  // A text refused in a structure leaves it as it was.
  P.TagNumber = 1084;
  ASSERT_EQ(P.FNBeginSTLVTag(), 0);
  // FNSendTag refuses ttStringNotFixed for its type, but a structure accepts it, so the NUL check
  // has to hold for both text types.
  for (const int32_t type : {ttString, ttStringNotFixed}) {
    text(1085, nul)(P);
    P.TagType = type;
    EXPECT_EQ(P.FNAddTag(), -9);
    ExpectResult(-9, enginetest::Invalid("TagValueStr"));
  }
  text(1085, "n")(P);
  ASSERT_EQ(P.FNAddTag(), 0);
  ASSERT_EQ(P.FNSendSTLVTag(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.Get_TLVDataHex(), "3C 04 05 00 3D 04 01 00 6E");
}

// TagID names the open structure that the next begin or add goes into. The first begin gives 0,
// the one inside it 1, and setting TagID back to 0 returns to the outer structure.
TEST_P(FNTagsTest, NestedStructuresByTagID) {
  ConnectAnswering();
  EXPECT_EQ(P.FNAddTag(), -8);
  ExpectResult(-8, "Call FNBeginSTLVTag first");

  P.ResultCode = 77;
  P.TagNumber = 1059;
  ASSERT_EQ(P.FNBeginSTLVTag(), 0);
  EXPECT_EQ(P.TagID, 0);
  P.TagNumber = 1223;
  ASSERT_EQ(P.FNBeginSTLVTag(), 0);
  EXPECT_EQ(P.TagID, 1);
  EXPECT_EQ(P.ResultCode, 77);  // a begin or an add leaves the last result

  P.TagNumber = 1005;
  P.TagType = ttString;
  P.TagValueStr = "X";
  ASSERT_EQ(P.FNAddTag(), 0);
  EXPECT_EQ(P.TagID, 1);
  EXPECT_EQ(P.ResultCode, 77);

  // Values inside a structure: the byte array's bytes, a text not fixed
  // unpadded, a fixed one padded, a short mask zero-extended.
  P.TagID = 0;
  P.TagNumber = 1162;
  P.TagType = ttByteArray;
  P.TagValueBin = CarriedHex("01 98");
  ASSERT_EQ(P.FNAddTag(), 0);
  P.TagNumber = 1228;
  P.TagType = ttStringNotFixed;
  P.TagValueStr = "7701";
  ASSERT_EQ(P.FNAddTag(), 0);
  // The same four characters again, now as a fixed text: they are padded to the dictionary's 12
  // bytes, whereas the tag before went with length 4. The same tag number may occur twice in a
  // structure.
  P.TagType = ttString;
  ASSERT_EQ(P.FNAddTag(), 0);
  P.TagNumber = 9998;
  P.TagType = ttBitMask;
  P.TagValueBin = CarriedHex("05");
  P.TagValueLength = 3;
  ASSERT_EQ(P.FNAddTag(), 0);

  // Refusals leave the structure as it was.
  P.TagID = 5;
  EXPECT_EQ(P.FNAddTag(), -9);
  ExpectResult(-9, "Неверное значение свойства TagID.");
  EXPECT_EQ(P.FNBeginSTLVTag(), -9);
  ExpectResult(-9, "Неверное значение свойства TagID.");
  P.TagID = 0;
  P.TagType = ttSTLV;
  EXPECT_EQ(P.FNAddTag(), -8);
  ExpectResult(-8, "Use FNBeginSTLVTag to add STLV");
  P.TagNumber = 1079;
  P.TagType = ttVLN;
  P.TagValueBin = CarriedHex("01 00 00 00 00 00 00 00 00");
  P.TagValueLength = 6;
  EXPECT_EQ(P.FNAddTag(), -9);
  ExpectResult(-9, "Неверное значение свойства TagValueBin.");

  // The tag's own road encodes the open structure and closes it.
  P.TagType = ttSTLV;
  // TagNumber holds 1079 by now, yet the result starts with 23 04, which is 1059: the structure
  // keeps the number it was begun with. The length 2E is 46, the sum of 9, 6, 8, 16 and 7 for the
  // five parts inside.
  ASSERT_EQ(P.GetTagAsTLV(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.Get_TLVDataHex(),
            "23 04 2E 00 "
            "C7 04 05 00 ED 03 01 00 58 "
            "8A 04 02 00 01 98 "
            "CC 04 04 00 37 37 30 31 "
            "CC 04 0C 00 37 37 30 31 20 20 20 20 20 20 20 20 "
            "0E 27 03 00 05 00 00");
  EXPECT_EQ(P.FNAddTag(), -8);
  EXPECT_TRUE(emu.Device().Received().empty());
}

// On a new object TagValueBin is empty: 2^64 would go as a VLN of zeros.
TEST(FNTagValues, AFreshObjectEncodesNoVLNItCouldNotRead) {
  TFiscalPrinter p;
  p.TagNumber = 1102;
  p.TagType = ttVLN;
  p.Set_TagValueVLN("18446744073709551616");
  EXPECT_EQ(p.Get_TagValueVLN(), "18446744073709551616");
  EXPECT_EQ(p.GetTagAsTLV(), -9);
  EXPECT_EQ(p.ResultCodeDescription, "Неверное значение свойства TagValueVLN.");
  EXPECT_TRUE(p.TLVData.empty());
  p.Set_TagValueVLN("0");
  ASSERT_EQ(p.GetTagAsTLV(), 0) << p.ResultCodeDescription;
  EXPECT_EQ(p.Get_TLVDataHex(), "4E 04 06 00 00 00 00 00 00 00");
}

TEST(FNTagValues, BytesAndNumbersAsText) {
  TFiscalPrinter p;
  p.SetTagValueBinHex("0A 1b zz");
  EXPECT_EQ(p.TagValueBin, "\x0A\x1B");
  EXPECT_EQ(p.GetTagValueBinHex(), "0A 1B");
  // High bytes travel as the ANSI code page's characters, both ways.
  p.SetTagValueBinHex("88AC98");
  // In code page 1251 bytes 88 and AC are the euro and the not sign. Byte 98 has no character
  // there and becomes U+0098, which is C2 98 in UTF-8.
  EXPECT_EQ(p.TagValueBin, "€¬\xC2\x98");
  EXPECT_EQ(p.GetTagValueBinHex(), "88 AC 98");
  p.Set_TLVDataHex("FC 03 88");
  EXPECT_EQ(p.TLVData, "ь\x03€");
  EXPECT_EQ(p.Get_TLVDataHex(), "FC 03 88");
  p.Set_TagValueVLN("-2");
  EXPECT_EQ(p.GetTagValueBinHex(), "FE FF FF FF FF FF FF FF");

  // This reading is lenient, unlike that of a VLN: 12abc, refused there, gives 12 here, and a text
  // without a number gives 0. Leading spaces and a sign are accepted, and both $ and 0x start a
  // hex number, so $ff is 255.
  const std::vector<std::pair<std::string, int64_t>> numbers = {
      {"12abc", 12}, {"", 0},
      {"abc", 0},    {"  -9000000000", -9000000000},
      {"+7", 7},     {"$ff", 255},
      {"0x1F", 31},  {"9223372036854775807", std::numeric_limits<int64_t>::max()},
  };
  for (const auto& [text, value] : numbers) {
    p.ValueOfFieldString = text;
    EXPECT_EQ(p.ValueOfFieldInteger64(), value) << text;
  }
}

}  // namespace
