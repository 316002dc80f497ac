// Marking codes against the emulated FN over a pty: the frames of the code
// commands and the item code, the answers decoded into the properties, and
// the scanner members over a stand-in scanner link.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "engine/EngineSeams.h"
#include "engine/FiscalPrinter.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/DriverError.h"
#include "foundation/ResultCodes.h"
#include "foundation/TextEncoding.h"

namespace {

using enginetest::Bytes;
using enginetest::Hex;
using enginetest::kPwHex;
using velkor::emu::DeviceState;
using velkor::emu::FNMarkingCheck;

// Expected frames in these tests are strings of hex pairs with one blank between them, so a text
// of n bytes becomes 3n - 1 characters. Sums such as (size + 1) / 3, which turn such a string back
// into a byte count, depend on that spacing.
std::string HexOf(const std::string& Text) {
  return Hex(Text);
}

// The scanner link as the services subsystem would give it, recording what
// reached the scanner.
struct TFakeScanner {
  // ScannerMembers expects these back as firmware version, hardware version, device type and
  // device name, in this order.
  TMCScannerInfo Info{0x1234, 2, 151, "burstscan_hd"};
  // Sixteen different bytes, so that a run of four found in the log or in ECRInput points to the
  // key and not to some filler.
  std::string Key =
      std::string("\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F", 16);
  // The raw status bytes in order of arrival, not their hex form.
  std::vector<std::string> Statuses;
  // One entry for each opening of the link, so its length also tells how often the scanner was
  // opened.
  std::vector<int32_t> Ports;
  std::string Error;  // raised by every call when set
  // When false, the search reports no scanner and leaves the caller's port and info as they were.
  bool Found = true;
};
// Every opening makes a new TFakeScannerLink, which holds nothing itself, so what a test prepares
// and what it checks afterwards both live here. SetUp puts a fresh value in it before each test.
TFakeScanner gScanner;

// Each call runs Fail first. With an error set, a call therefore neither returns data nor records
// anything, which lets a test count the statuses that really arrived.
class TFakeScannerLink : public IMCScanner {
 public:
  TMCScannerInfo GetDeviceInfo() override {
    Fail();
    return gScanner.Info;
  }
  std::string ReadKey() override {
    Fail();
    return gScanner.Key;
  }
  void SendMCStatus(const std::string& Status) override {
    Fail();
    gScanner.Statuses.push_back(Status);
  }

 private:
  // Raises the error under E_SCANNER with the prefix the tests look for. The printer's members are
  // expected to turn it into result -50 and to keep the text as ResultCodeDescription.
  static void Fail() {
    if (!gScanner.Error.empty()) RaiseError(E_SCANNER, "VMC Scanner Error: " + gScanner.Error);
  }
};

// Two functions make up the link: the first opens a scanner on a given port, the second searches
// for one and fills in the port and the info.
const TMCScannerLink kFakeLink{[](int32_t ComNumber) -> std::unique_ptr<IMCScanner> {
                                 gScanner.Ports.push_back(ComNumber);
                                 return std::make_unique<TFakeScannerLink>();
                               },
                               [](int32_t& ComNumber, TMCScannerInfo& Info) {
                                 if (!gScanner.Found) return false;
                                 // ScannerMembers starts from port 3, so a 5 in MCScannerComNumber
                                 // can have come only from the search.
                                 ComNumber = 5;
                                 Info = gScanner.Info;
                                 return true;
                               }};

// Puts the fake scanner link in place of the installed one for the length of a test. The link is
// set for the whole process, not for one printer, so whoever changes it must also put it back.
class FNMarkingTest : public enginetest::TProtocolTest {
 protected:
  void SetUp() override {
    gScanner = TFakeScanner();
    // Taken before the fake goes in; in the other order TearDown would restore the fake.
    keptLink = GetMCScannerLink();
    SetMCScannerLink(kFakeLink);
  }
  // Later tests find the link as it was.
  void TearDown() override { SetMCScannerLink(keptLink); }

  // Commands received, without the error-text requests after a refusal.
  std::vector<std::string> Received() {
    std::vector<std::string> out;
    // The comparison is with the whole command, so just a bare one-byte 6Bh is dropped. A longer
    // command starting with that byte stays in the list.
    for (const auto& c : emu.Device().Received())
      if (c != "\x6B") out.push_back(Hex(c));
    return out;
  }
  // Sets what the emulated FN answers for one code. It replaces an earlier entry for the same
  // code, so a loop can run all its cases with a single code.
  void SetCheck(const std::string& Code, const FNMarkingCheck& Check) {
    emu.Device().WithState([&](DeviceState& s) { s.fn.marking.checks[Code] = Check; });
  }
  // Returned by value: commands sent afterwards do not change a result already taken, and a later
  // look at the state needs another call.
  velkor::emu::FNMarkingState Marking() { return emu.Device().State().fn.marking; }

  TMCScannerLink keptLink;
};

// The parameter is the frame protocol. A test whose expectations depend on it reads it with
// GetParam, as the 255-byte TLV case does.
INSTANTIATE_TEST_SUITE_P(Protocols, FNMarkingTest, ::testing::Values(1, 2),
                         [](const auto& Info) { return "Protocol" + std::to_string(Info.param); });

// The command is FF67h, the password, one length byte and the code. A 12-character code first gets
// a leading zero, so its length byte is 0Dh (13). The FFh added for MCOSUSign follows the code and
// is not counted: six characters still give 06h.
TEST_P(FNMarkingTest, SentCodesGoWithTheirLength) {
  Connect();
  struct Case {
    const char* Name;
    std::string Code;
    bool OSU;
    std::string Fields;  // after the password
  };
  // The longest code this command takes: F8h is 248, and RefusedInputsSendNothing has 249 refused.
  const std::string long248(248, 'A');
  const std::vector<Case> cases = {
      {"EAN-13 without its zero", "460123456789", false, "0D " + HexOf("0460123456789")},
      {"13 characters as they are", "4601234567893", false, "0D " + HexOf("4601234567893")},
      {"special accounting", "010460", true, "06 " + HexOf("010460") + " FF"},
      {"248 characters", long248, false, "F8 " + HexOf(long248)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    emu.Device().ClearReceived();
    P.BarCode = c.Code;
    P.MCOSUSign = c.OSU;
    ASSERT_EQ(P.FNSendItemBarcode(), 0) << P.ResultCodeDescription;
    EXPECT_EQ(Received(), std::vector<std::string>{"FF 67 " + kPwHex + " " + c.Fields});
  }
  // Only the third case had the sign set. False here shows that the last command, sent with the
  // sign off, did not carry it along.
  EXPECT_TRUE(Marking().lastSentOSU == false);
}

// Each row holds a name, a preparation, the call and the property the refusal has to name. All
// rows run on the same printer, so a preparation must set everything its call looks at and not
// rely on the row before.
TEST_P(FNMarkingTest, RefusedInputsSendNothing) {
  Connect();
  auto code = [](size_t n) { return std::string(n, '7'); };
  // Fills in a valid code and an empty TLV, so that a bad status or mode is the only reason left
  // for a refusal. FNCheckItemBarcode refuses statuses 0 and 7 but takes 5 and 6, while
  // FNCheckItemBarcode2 refuses 5 as well.
  auto checking = [](int32_t Status, int32_t Mode) {
    return [Status, Mode](TFiscalPrinter& p) {
      p.BarCode = "0104601234567893";
      p.ItemStatus = Status;
      p.CheckItemMode = Mode;
      p.TLVData.clear();
    };
  };
  auto send = [](TFiscalPrinter& p) { return p.FNSendItemBarcode(); };
  auto bind = [](TFiscalPrinter& p) { return p.FNBindMarkingItem(); };
  auto check = [](TFiscalPrinter& p) { return p.FNCheckItemBarcode(); };
  auto check2 = [](TFiscalPrinter& p) { return p.FNCheckItemBarcode2(); };
  auto itemCode = [](TFiscalPrinter& p) { return p.FNSendItemCodeData(); };
  // The returned function keeps the two pointers, not copies of the text, so pass string literals
  // only. The GTIN travels in six bytes: 281474976710656 is 2^48, the first number that no longer
  // fits.
  auto dm = [](const char* Gtin, const char* Serial) {
    return [Gtin, Serial](TFiscalPrinter& p) {
      p.MarkingType = 0x444D;
      p.GTIN = Gtin;
      p.SerialNumber = Serial;
    };
  };
  ExpectRefusals({
      {"sent code of 249", [&](auto& p) { p.BarCode = code(249); }, send, "Barcode"},
      {"bound code of 256", [&](auto& p) { p.BarCode = code(256); }, bind, "BarCode"},
      {"checked code of 256",
       [&](auto& p) {
         // Has to run first, since it writes a valid BarCode that would overwrite the bad one.
         checking(1, 0)(p);
         p.BarCode = code(256);
       },
       check, "BarCode"},
      // A scanner's FNC1 as E8h after ]C1, or the GS as its picture U+241D.
      // Even a letter the ANSI code page has: no marking code holds one.
      {"sent code in Cyrillic", [](auto& p) { p.BarCode = "Жук"; }, send, "BarCode"},
      {"sent code with E8h", [](auto& p) { p.BarCode = "]C1\u00E80104601234567893"; }, send,
       "BarCode"},
      {"bound code with U+241D", [](auto& p) { p.BarCode = "0104601234567893215\u241D93dGVz"; },
       bind, "BarCode"},
      {"checked code with U+241D",
       [&](auto& p) {
         checking(1, 0)(p);
         p.BarCode = "0104601234567893215\u241D93dGVz";
       },
       check, "BarCode"},
      {"checked code with a letter",
       [&](auto& p) {
         checking(2, 0)(p);
         p.BarCode = "010460123456789321Ж";
       },
       check2, "BarCode"},
      // A NUL, or any control character but the GS, is no part of a code.
      {"checked code with a NUL",
       [&](auto& p) {
         checking(1, 0)(p);
         // The length is given because a NUL would end the literal: 19 characters, the NUL, the GS
         // and 6 more make 27. The literal is split after \x1D since the escape would otherwise
         // take in the hex digits that follow.
         p.BarCode = std::string(
             "0104601234567893215\0\x1D"
             "93dGVz",
             27);
       },
       check, "BarCode"},
      {"checked code with a NUL and item data",
       [&](auto& p) {
         checking(1, 0)(p);
         p.BarCode = std::string("01046012345678\0", 15);
       },
       check2, "BarCode"},
      {"sent code with a tab", [](auto& p) { p.BarCode = "0104601234567893\t215"; }, send,
       "BarCode"},
      {"bound code with DEL", [](auto& p) { p.BarCode = "0104601234567893\x7F"; }, bind, "BarCode"},
      {"item code with a NUL",
       [](auto& p) {
         p.MarkingType = 0;
         // Split after \0 because the 6 and 7 behind it would be read as part of an octal escape.
         // 8 digits, the NUL and 5 digits make 14.
         p.BarCode = std::string(
             "46012345\0"
             "67893",
             14);
       },
       itemCode, "BarCode"},
      {"status 0", checking(0, 0), check, "ItemStatus"},
      {"status 7", checking(7, 0), check, "ItemStatus"},
      {"mode 1", checking(1, 1), check, "CheckItemMode"},
      // One length byte cannot say 256.
      {"TLV of 256 bytes",
       [&](auto& p) {
         checking(1, 0)(p);
         p.TLVData = std::string(256, 'T');
       },
       check, "TLVData"},
      {"status 5 with item data", checking(5, 0), check2, "ItemStatus"},
      {"mode 1 with item data", checking(2, 1), check2, "CheckItemMode"},
      {"no GTIN", dm("", "ABC"), itemCode, "GTIN"},
      {"GTIN no number", dm("46x", "ABC"), itemCode, "GTIN"},
      {"GTIN over 48 bits", dm("281474976710656", "ABC"), itemCode, "GTIN"},
      {"no serial", dm("4601234567893", ""), itemCode, "SerialNumber"},
      {"no serial of type 2",
       [](auto& p) {
         // This type is built from the serial number alone, so an empty GTIN is no obstacle and
         // the missing serial is what gets named.
         p.MarkingType = 2;
         p.SerialNumber.clear();
       },
       itemCode, "SerialNumber"},
      // Six bytes on the wire: a larger number would reach the FN cut.
      {"EAN-13 number over 48 bits",
       [](auto& p) {
         p.MarkingType = 0x450D;
         p.BarCode = "281474976710656";
       },
       itemCode, "BarCode"},
  });
  // The 255-byte TLV still goes.
  checking(1, 0)(P);
  // 255 is the most that the one length byte can say. With two command bytes, the password, four
  // bytes of fields and the 16-character code the command comes to 281 bytes, and it is tried in
  // protocol 2 only.
  P.TLVData = std::string(255, 'T');
  if (GetParam() == 2) {
    EXPECT_EQ(P.FNCheckItemBarcode(), 0) << P.ResultCodeDescription;
    EXPECT_EQ(Marking().buffer.back().tlv, std::string(255, 'T'));
  }
}

// After the password come the status, a byte that is 80h with MCCheckWithOSU, the code's length,
// the TLV's length, the code and the TLV. For 16 characters and no TLV that reads, with status 5,
// "05 00 10 00" and the code.
TEST_P(FNMarkingTest, CheckedCodesCarryStatusModeAndTLV) {
  Connect();
  const std::string code = HexOf("0104601234567893");
  struct Case {
    int32_t Status;
    bool OSU;
    std::string Tlv;
    std::string Fields;
  };
  const std::vector<Case> cases = {
      {5, false, "", "05 00 10 00 " + code},
      {6, false, "", "06 00 10 00 " + code},
      {255, true, "", "FF 80 10 00 " + code},
      {1, false, std::string("\xA8\x04\x01\x00\x31", 5), "01 00 10 05 " + code + " A8 04 01 00 31"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Status);
    emu.Device().ClearReceived();
    P.BarCode = "0104601234567893";
    P.ItemStatus = c.Status;
    P.CheckItemMode = 0;
    P.MCCheckWithOSU = c.OSU;
    // TLVData is a text property that stands for bytes: each byte is held as the character it has
    // in the ANSI code page. A8h must be put in by this conversion, or the property would hold
    // invalid UTF-8.
    P.TLVData = AnsiToUnicode(c.Tlv, CP_ACP);
    ASSERT_EQ(P.FNCheckItemBarcode(), 0) << P.ResultCodeDescription;
    EXPECT_EQ(Received(), std::vector<std::string>{"FF 61 " + kPwHex + " " + c.Fields});
  }
  // A 12-character code gets its zero here too.
  emu.Device().ClearReceived();
  P.BarCode = "460123456789";
  P.TLVData.clear();
  ASSERT_EQ(P.FNCheckItemBarcode(), 0);
  // Status 1 and the sign switched off are left over from the last case of the loop. A case added
  // at its end would change the first two bytes expected here.
  EXPECT_EQ(Received()[0], "FF 61 " + kPwHex + " 01 00 0D 00 " + HexOf("0460123456789"));
}

// FNCheckItemBarcode2 builds the TLV itself from MeasureUnit, Quantity and the fraction. With
// statuses 1, 3 and 255 it sends none, even when DivisionalQuantity is set.
TEST_P(FNMarkingTest, PlannedItemDataOnlyForStatusesTwoAndFour) {
  Connect();
  const std::string code = HexOf("0104601234567893");
  // 2108 = 0, 1023 = 2.5 as 8 bytes; with a fraction 1023 = 1 and 1291.
  const std::string units = "3C 08 01 00 00";
  // FF 03 is tag 1023 with its low byte first, 08 00 the length. In the value the first byte
  // counts the decimal places and the rest is the number: one place and 19h (25) give 2.5.
  const std::string quantity = "FF 03 08 00 01 19 00 00 00 00 00 00";
  // No decimal places and the number 1: with a fraction the Quantity of 2.5 is not used.
  const std::string one = "FF 03 08 00 00 01 00 00 00 00 00 00";
  // Tag 1291 wraps two tags, 1293 with the numerator 1 and 1294 with the denominator 3. Each takes
  // 4 bytes of header and 8 of value, so the outer length is 24, or 18h.
  const std::string fraction =
      "0B 05 18 00 0D 05 08 00 01 00 00 00 00 00 00 00 0E 05 08 00 03 00 00 00 00 00 00 00";
  struct Case {
    int32_t Status;
    bool Divisional;
    std::string Tlv;
  };
  const std::vector<Case> cases = {
      {1, false, ""},
      {3, true, ""},
      {255, false, ""},
      {2, false, units + " " + quantity},
      {4, true, units + " " + one + " " + fraction},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Status);
    emu.Device().ClearReceived();
    P.BarCode = "0104601234567893";
    P.ItemStatus = c.Status;
    P.CheckItemMode = 0;
    P.MCCheckWithOSU = c.Status == 4;
    P.MeasureUnit = 0;
    P.Quantity = 2.5;
    P.DivisionalQuantity = c.Divisional;
    P.Numerator = "1";
    P.Denominator = "3";
    ASSERT_EQ(P.FNCheckItemBarcode2(), 0) << P.ResultCodeDescription;
    // A byte takes three characters but for the last, which has no blank behind it. For status 2
    // the units' 5 bytes and the quantity's 12 give 17, sent as 11h.
    const size_t tlvLength = c.Tlv.empty() ? 0 : (c.Tlv.size() + 1) / 3;
    std::string expected = "FF 61 " + kPwHex + " " +
                           Hex(std::string(1, static_cast<char>(c.Status))) +
                           (c.Status == 4 ? " 80 10 " : " 00 10 ") +
                           Hex(std::string(1, static_cast<char>(tlvLength))) + " " + code;
    if (!c.Tlv.empty()) expected += " " + c.Tlv;
    EXPECT_EQ(Received(), std::vector<std::string>{expected});
  }
  // A fraction that is no number names its property; nothing goes.
  emu.Device().ClearReceived();
  // Status 2 is one of the two that carry item data; with another status the bad fraction would
  // not be looked at.
  P.ItemStatus = 2;
  P.DivisionalQuantity = true;
  P.Numerator = "1/2";
  EXPECT_EQ(P.FNCheckItemBarcode2(), -8);
  EXPECT_NE(P.ResultCodeDescription.find("Numerator"), std::string::npos);
  EXPECT_TRUE(Received().empty());
}

// A bound code does not travel inside FF67h. It is first loaded by DDh commands in blocks of 64
// bytes, numbered from 0, and FF67h then gives just its length: 70 characters make blocks of 64
// and 6 bytes, the last one unpadded, and the length 46h.
TEST_P(FNMarkingTest, BoundCodeGoesThroughTheBlockBuffer) {
  Connect();
  const std::string code = std::string(70, 'K');
  P.BarCode = code;
  ASSERT_EQ(P.FNBindMarkingItem(), 0) << P.ResultCodeDescription;
  const std::vector<std::string> expected = {
      "DD " + kPwHex + " 01 00 " + HexOf(code.substr(0, 64)),
      "DD " + kPwHex + " 01 01 " + HexOf(code.substr(64)),
      "FF 67 " + kPwHex + " 46",
  };
  EXPECT_EQ(Received(), expected);
  EXPECT_EQ(Marking().lastSent, code);
  // A 12-character code is bound as it is.
  emu.Device().ClearReceived();
  P.BarCode = "460123456789";
  ASSERT_EQ(P.FNBindMarkingItem(), 0);
  EXPECT_EQ(Received().back(), "FF 67 " + kPwHex + " 0C");
}

// The count n says how much of the server's part follows: the error code, then the status, then
// the TLV. What is absent reads as -1 or as empty text. The status counts only with error 0 or 32,
// and the TLV only with error 0.
TEST_P(FNMarkingTest, AnswersOfSendingAndChecking) {
  Connect();
  struct Case {
    const char* Name;
    FNMarkingCheck Check;
    int32_t Result;  // of FF67h; FF61h has no check against n
    int32_t Local, Error, Status;
    const char* Tlv;
  };
  // Builds the FN's answer for one case. The fields that do not vary have fixed values, which the
  // loop checks by their numbers.
  auto make = [](bool checked, int n, uint8_t error, const std::string& tlv) {
    FNMarkingCheck k;
    k.type = 0x4508;
    k.typeEx = 7;
    k.checked = checked;
    k.localResult = 0x0F;
    k.localError = 2;
    k.type2 = 3;
    k.n = n;
    k.serverError = error;
    k.status = 0x0F;
    k.tlv = tlv;
    return k;
  };
  const std::vector<Case> cases = {
      {"type only", make(false, 0, 0, ""), 0, -1, -1, -1, ""},
      {"n 0", make(true, 0, 0, ""), 0, 15, -1, -1, ""},
      {"n 1", make(true, 1, 0, ""), 0, 15, 0, -1, ""},
      {"n 2, error 32", make(true, 2, 32, ""), 0, 15, 32, 15, ""},
      {"n 3, error 0", make(true, 3, 0, "Z"), 0, 15, 0, 15, "Z"},
      {"n 4, error 32: no TLV", make(true, 4, 32, "ZY"), 0, 15, 32, 15, ""},
      {"n 3, error 5: no status", make(true, 3, 5, "Z"), 0, 15, 5, -1, ""},
      {"n 5 with 3 bytes", make(true, 5, 0, "Z"), -7, 15, -1, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SetCheck("0104601234567893", c.Check);
    P.BarCode = "0104601234567893";
    // Values left from an earlier call. They tell a property that was reset to -1 from one that
    // was not touched, which is what an answer without a check must leave.
    P.KMServerErrorCode = 99;
    P.KMServerCheckingStatus = 99;
    P.TLVData = "old";
    P.MCOSUSign = false;
    EXPECT_EQ(P.FNSendItemBarcode(), c.Result) << P.ResultCodeDescription;
    EXPECT_EQ(P.MarkingType, 0x4508);
    EXPECT_EQ(P.MarkingTypeEx, 7);
    EXPECT_EQ(P.CheckItemLocalResult, c.Local);
    if (c.Check.checked) {
      EXPECT_EQ(P.CheckItemLocalError, 2);
      EXPECT_EQ(P.MarkingType2, 3);
      EXPECT_EQ(P.KMServerErrorCode, c.Error);
      EXPECT_EQ(P.KMServerCheckingStatus, c.Status);
      EXPECT_EQ(P.TLVData, c.Tlv);
    } else {
      // The server fields stay.
      EXPECT_EQ(P.KMServerErrorCode, 99);
      EXPECT_EQ(P.TLVData, "old");
    }
    // An answer with the type alone has no check part to compare, so the FF61h half is skipped for
    // it.
    if (!c.Check.checked) continue;
    // FF61h: the same server part; an answer shorter than n gives what it has.
    P.ItemStatus = 1;
    P.CheckItemMode = 0;
    P.TLVData.clear();
    P.KMServerErrorCode = 99;
    ASSERT_EQ(P.FNCheckItemBarcode(), 0) << P.ResultCodeDescription;
    EXPECT_EQ(P.CheckItemLocalResult, 15);
    EXPECT_EQ(P.MarkingType2, 3);
    // The same rules as in the table, written as conditions. The last case, n 5 with three bytes,
    // differs: FF67h gives -7 and no server fields, while FF61h succeeds and takes the error, the
    // status and the "Z" that did arrive.
    EXPECT_EQ(P.KMServerErrorCode, c.Check.n > 0 ? c.Check.serverError : -1);
    EXPECT_EQ(P.KMServerCheckingStatus,
              c.Check.n > 1 && (c.Check.serverError == 0 || c.Check.serverError == 32) ? 15 : -1);
    EXPECT_EQ(P.TLVData, c.Check.n > 2 && c.Check.serverError == 0 ? "Z" : "");
  }
}

// The value of tag 1162 starts with the type's two bytes, high byte first, and what follows
// depends on the type: the GTIN and serial number, the serial alone, the code as a number, or the
// code as text.
TEST_P(FNMarkingTest, ItemCodeByMarkingType) {
  // Puts an empty item into the receipt, for the item code to be added to.
  Connect([](DeviceState& s) { s.fn.receiptItems.push_back({}); });
  struct Case {
    int32_t Type;
    const char* Gtin;
    std::string Serial;
    std::string BarCode;
    std::string Value;        // of tag 1162
    const char* SerialAfter;  // SerialNumber after the call
  };
  // Numbers take six bytes, high byte first, so 46009333 becomes 00 00 02 BE 0B F5. Type 3 fits
  // the serial to 13 characters, padding with blanks or cutting, and type 5 cuts it to 24. Text
  // codes are cut to 30, 23 or 14 bytes by type; a type with no rule of its own, such as 1234h,
  // sends the code whole.
  const std::vector<Case> cases = {
      {0x444D, "4601234567893", "AB", "", "44 4D 04 2F 4E F3 B2 D5 41 42", "AB"},
      {3, "4601234567893", "ABC", "",
       "44 4D 04 2F 4E F3 B2 D5 41 42 43 20 20 20 20 20 20 20 20 20 20", "ABC          "},
      {3, "1", "ABCDEFGHIJKLMNOP", "", "44 4D 00 00 00 00 00 01 " + HexOf("ABCDEFGHIJKLM"),
       "ABCDEFGHIJKLM"},
      {5, "281474976710655", std::string(30, 'S'), "",
       "44 4D FF FF FF FF FF FF " + HexOf(std::string(24, 'S')), "SSSSSSSSSSSSSSSSSSSSSSSS"},
      {0x1520, "1", "Ж", "", "44 4D 00 00 00 00 00 01 86", "Ж"},
      {2, "", "RF1", "", "52 46 " + HexOf("RF1                 "), "RF1                 "},
      {0, "", "", "0123456789012345678901234567890123",
       "00 00 " + HexOf("012345678901234567890123456789"), ""},
      {0x4508, "", "", "46009333", "45 08 00 00 02 BE 0B F5", ""},
      {0x450D, "", "", "4601234567893", "45 0D 04 2F 4E F3 B2 D5", ""},
      {0x490E, "", "", "281474976710655", "49 0E FF FF FF FF FF FF", ""},
      {0xC514, "", "", std::string(30, 'E'), "C5 14 " + HexOf(std::string(23, 'E')), ""},
      {0xC51E, "", "", std::string(30, 'E'), "C5 1E " + HexOf(std::string(14, 'E')), ""},
      {0x1234, "", "", "whole code", "12 34 " + HexOf("whole code"), ""},
      // A code the register could not identify goes as the scanner read it,
      // its letters in CP866.
      {0, "", "",
       "[)>\x1E"
       "06Жук\x1D",
       "00 00 5B 29 3E 1E 30 36 86 E3 AA 1D", ""},
      {0xC514, "", "", "E\tЁ", "C5 14 45 09 F0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Type);
    emu.Device().ClearReceived();
    P.MarkingType = c.Type;
    P.GTIN = c.Gtin;
    P.SerialNumber = c.Serial;
    P.BarCode = c.BarCode;
    ASSERT_EQ(P.FNSendItemCodeData(), 0) << P.ResultCodeDescription;
    const size_t length = (c.Value.size() + 1) / 3;
    const std::string tlv =
        "8A 04 " +
        Hex(std::string{static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)}) + " " +
        c.Value;
    EXPECT_EQ(Received(), std::vector<std::string>{"FF 4D " + kPwHex + " " + tlv});
    EXPECT_EQ(Hex(UnicodeToAnsi(P.TLVData, CP_ACP)), tlv);
    // An empty expectation means that SerialNumber is not checked for this case.
    if (*c.SerialAfter != '\0') {
      EXPECT_EQ(P.SerialNumber, c.SerialAfter);
    }
  }
  // A numeric type with no number fails as a conversion.
  emu.Device().ClearReceived();
  P.MarkingType = 0x4508;
  P.BarCode = "46A";
  EXPECT_EQ(P.FNSendItemCodeData(), -8);
  EXPECT_TRUE(Received().empty());
}

// The state is filled with mostly different numbers, and the two wide ones have different bytes,
// so a field read from the wrong place or in the wrong byte order shows.
TEST_P(FNMarkingTest, DecisionsAndStates) {
  Connect([](DeviceState& s) {
    auto& m = s.fn.marking;
    m.messageState = 1;
    m.messageCount = 0x0203;
    m.messageNumber = 0x01020304;
    m.freeMemory = 77;
    m.checkStatus = 1;
    m.notificationStatus = 2;
    m.commandFlags = 3;
    m.realizationCount = 5;
    m.storageSize = 6;
  });
  P.BarCode = "0104601234567893";
  P.ItemStatus = 1;
  P.CheckItemMode = 0;
  // Three codes go into the FN's buffer: one to accept, one to decline and one to remain, which is
  // the saved count of 1 checked below.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(P.FNCheckItemBarcode(), 0);
  // Set to a value the FN does not give here, so the 15 has to come from the answer to the
  // acceptance.
  P.KMServerCheckingStatus = -1;
  ASSERT_EQ(P.FNAcceptMakringCode(), 0);
  EXPECT_EQ(P.KMServerCheckingStatus, 15);
  ASSERT_EQ(P.FNDeclineMarkingCode(), 0);
  ASSERT_EQ(P.FNGetMarkingCodeWorkStatus(), 0);
  EXPECT_EQ(P.MCCheckResultSavedCount, 1);
  EXPECT_EQ(P.MCCheckStatus, 1);
  EXPECT_EQ(P.MCNotificationStatus, 2);
  EXPECT_EQ(P.MCCommandFlags, 3);
  EXPECT_EQ(P.MCRealizationCount, 5);
  EXPECT_EQ(P.MCStorageSize, 6);
  EXPECT_EQ(P.MessageCount, 0x0203);
  ASSERT_EQ(P.FNMarkingClearBuffer(), 0);
  EXPECT_EQ(P.FNDeclineMarkingCode(), 2);  // nothing left to decide
  const auto m = Marking();
  EXPECT_EQ(m.accepted.size(), 1u);
  EXPECT_EQ(m.declined.size(), 1u);
  EXPECT_TRUE(m.buffer.empty());
  ASSERT_EQ(P.FNGetKMServerExchangeStatus(), 0);
  EXPECT_EQ(P.MessageState, 1);
  EXPECT_EQ(P.MessageNumber, 0x01020304);
  EXPECT_EQ(P.FreeMemorySize, 77);
  EXPECT_EQ(P.MessageCount, 0x0203);
  EXPECT_EQ(P.FNCheckItemBarcodeCrpt(), 0);
  // Six calls, six frames: FF69h with 01 accepts, 00 declines and 02 clears the buffer. The second
  // 00 is the refused decline, which was sent all the same.
  const std::vector<std::string> frames = {"FF 69 " + kPwHex + " 01", "FF 69 " + kPwHex + " 00",
                                           "FF 70 " + kPwHex,         "FF 69 " + kPwHex + " 02",
                                           "FF 69 " + kPwHex + " 00", "FF 68 " + kPwHex};
  std::vector<std::string> got;
  for (const auto& c : Received())
    if (c.rfind("FF 61", 0) != 0) got.push_back(c);
  EXPECT_EQ(got, frames);
}

// With the setting on, a code the FN took is followed by a second command, FE0Bh, that fetches a
// 49-byte status from the register. The status then goes to the scanner on MCScannerComNumber and,
// as hex, into MCScannerStatusHex.
TEST_P(FNMarkingTest, StatusHandedToTheScannerAfterACode) {
  Connect();
  P.MCScannerAutoSendMCStatus = true;
  P.MCScannerComNumber = 5;
  P.BarCode = "0104601234567893";
  P.MCOSUSign = false;
  ASSERT_EQ(P.FNSendItemBarcode(), 0) << P.ResultCodeDescription;
  const std::string status = Marking().lastStatus;
  ASSERT_EQ(status.size(), 49u);
  EXPECT_EQ(Received(), (std::vector<std::string>{"FF 67 " + kPwHex + " 10 " + HexOf(P.BarCode),
                                                  "FE 0B 00 00 00 00"}));
  EXPECT_EQ(gScanner.Statuses, std::vector<std::string>{status});
  EXPECT_EQ(gScanner.Ports, std::vector<int32_t>{5});
  EXPECT_EQ(P.MCScannerStatusHex, Hex(status));

  // FF61h hands over too; a refused code hands nothing over.
  emu.Device().ClearReceived();
  P.ItemStatus = 2;
  P.CheckItemMode = 0;
  P.TLVData.clear();
  ASSERT_EQ(P.FNCheckItemBarcode(), 0);
  EXPECT_EQ(Received().back(), "FE 0B 00 00 00 00");
  EXPECT_EQ(gScanner.Statuses.size(), 2u);
  emu.Device().ClearReceived();
  // The fault works once, so the next FNSendItemBarcode reaches the FN normally and fails only at
  // the scanner.
  emu.Device().WithState([](DeviceState& s) { s.fn.faults[0xFF67].errorCount = 1; });
  EXPECT_EQ(P.FNSendItemBarcode(), 2);
  EXPECT_EQ(Received(), std::vector<std::string>{"FF 67 " + kPwHex + " 10 " + HexOf(P.BarCode)});
  EXPECT_EQ(gScanner.Statuses.size(), 2u);

  // A failed hand-over is the result although the FN took the code.
  gScanner.Error = "Нет ответа";
  EXPECT_EQ(P.FNSendItemBarcode(), -50);
  EXPECT_EQ(P.ResultCodeDescription, "VMC Scanner Error: Нет ответа");
  // Without the setting only the FN command goes.
  gScanner.Error.clear();
  P.MCScannerAutoSendMCStatus = false;
  emu.Device().ClearReceived();
  ASSERT_EQ(P.FNCheckItemBarcode2(), 0);
  EXPECT_EQ(Received().size(), 1u);
  EXPECT_EQ(gScanner.Statuses.size(), 2u);
}

// These members talk to the scanner alone: up to the removal of the link the register receives
// nothing. Reading the device status uses the port that is set, while the search replaces it.
TEST_P(FNMarkingTest, ScannerMembers) {
  Connect();
  P.MCScannerComNumber = 3;
  ASSERT_EQ(P.MCScannerReadDeviceStatus(), 0);
  EXPECT_EQ(P.MCScannerFirmwareVersion, 0x1234);
  EXPECT_EQ(P.MCScannerHardwareVersion, 2);
  EXPECT_EQ(P.MCScannerDeviceType, 151);
  EXPECT_EQ(P.MCScannerDeviceName, "");  // only the search names it
  ASSERT_EQ(P.MCScannerSearchDevice(), 0);
  EXPECT_EQ(P.MCScannerComNumber, 5);
  EXPECT_EQ(P.MCScannerDeviceName, "burstscan_hd");
  gScanner.Found = false;
  EXPECT_EQ(P.MCScannerSearchDevice(), -1);
  EXPECT_EQ(P.ResultCodeDescription, "Нет связи");
  EXPECT_EQ(P.MCScannerComNumber, 5);

  // Blanks in the hex text need not stand between all the bytes.
  P.MCScannerStatusHex = "0102 03";
  ASSERT_EQ(P.MCScannerSendMCStatus(), 0);
  EXPECT_EQ(gScanner.Statuses, std::vector<std::string>{Bytes("01 02 03")});
  gScanner.Error = "Неверная контрольная сумма";
  for (auto member : {&TFiscalPrinter::MCScannerReadDeviceStatus, &TFiscalPrinter::MCScannerReadKey,
                      &TFiscalPrinter::MCScannerSendMCStatus}) {
    EXPECT_EQ((P.*member)(), -50);
    EXPECT_EQ(P.ResultCodeDescription, "VMC Scanner Error: Неверная контрольная сумма");
  }
  EXPECT_TRUE(Received().empty());

  // Without a scanner link the members are not carried out.
  SetMCScannerLink({});
  // -12 is the result for an operation that is not supported, as opposed to -50, a scanner that
  // was reached and failed.
  EXPECT_EQ(P.MCScannerReadKey(), -12);
  EXPECT_EQ(P.MCScannerSearchDevice(), -12);
}

TEST_P(FNMarkingTest, ScannerKeyReachesTheRegisterButNotTheLog) {
  // A bench of its own, because this test reads the engine's log as well as the emulator's state.
  enginetest::Bench b(8, GetParam());
  SetMCScannerLink(kFakeLink);
  ASSERT_EQ(b.printer->Connect(), 0) << b.printer->ResultCodeDescription;
  TFiscalPrinter& p = *b.printer;
  ASSERT_EQ(p.MCScannerReadKey(), 0);
  EXPECT_EQ(p.MCScannerKeyHex, Hex(gScanner.Key));
  ASSERT_EQ(p.MCScannerKeyAgreement(), 0) << p.ResultCodeDescription;
  EXPECT_EQ(b.emu.Device().State().fn.marking.scannerKey, gScanner.Key);
  // The key goes to the register as a block of data: its 16 bytes, loaded from block 0.
  EXPECT_EQ(p.BarcodeDataLength, 16);
  EXPECT_EQ(p.BarcodeStartBlockNumber, 0);
  ASSERT_EQ(p.MCScannerGetLastMCStatus(), 0);
  // No code has been sent on this bench, so the register's last status is 49 zero bytes.
  EXPECT_EQ(p.MCScannerStatusHex, Hex(std::string(49, '\0')));
  const std::string log = b.Log();
  EXPECT_NE(log.find("MCScannerKeyAgreement"), std::string::npos);
  // Other data does appear in the log as hex pairs, so the missing key bytes below are not just a
  // matter of the log's format.
  EXPECT_NE(log.find("MCScannerStatus: 00 00"), std::string::npos);
  // No run of the key's bytes, with or without blanks, anywhere.
  for (const std::string& part : {Hex(gScanner.Key.substr(0, 4)), Hex(gScanner.Key.substr(6, 4))}) {
    EXPECT_EQ(log.find(part), std::string::npos) << part;
    EXPECT_EQ(p.ECRInput.find(part), std::string::npos) << p.ECRInput;
  }
  SetMCScannerLink({});
}

}  // namespace
