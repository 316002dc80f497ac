// Answer decoders: dispatch by code, the minimum lengths, field layouts and
// their edge cases, from byte fixtures.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/tests/EmulatorTestSupport.h"
#include "engine/FiscalPrinter.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "foundation/untUtil.h"
#include "platform/testing/TestSupport.h"

namespace {

using enginetest::TTestPrinter;
using velkor::emu::B;
using velkor::emu::Z;

// Feeds hand-built answers to DecodeAnswer and checks the properties they leave behind. The
// fixture's Decode turns a raised EDriverError into its code, with 0 for success and -7 for an
// answer that is too short; conversion errors are checked by calling DecodeAnswer directly. One
// printer serves a whole test, so what was set before, such as RegisterNumber, FieldType, FECode
// or a model capability, steers how the next answer is read. Date1970 is the date several decoders
// are expected to store when the date bytes are invalid or absent.
TDateTime Date1970() {
  return EncodeDate(1970, 1, 1);
}

// GoogleTest builds a new fixture for each test, so changes to P do not reach the next one. The
// logger is not part of the fixture, and tests that enable it must disable it themselves.
class AnswerDecodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P.FSummFactor = 1;  // amounts never ask the device
    P.FECRFlagsValid = true;
    // Plain INN and RNM texts unless a test asks for leading zeros.
    P.GetPrinterModelRef().SetCapInnLeadingZeros(false);
    P.GetPrinterModelRef().SetCapRnmLeadingZeros(false);
  }
  // The decoder's result code: 0, or the error it raised.
  int Decode(uint16_t Code, const std::string& Payload) {
    // Returning the code instead of letting the error escape lets a test go on and check which
    // fields were stored before the failure.
    try {
      P.DecodeAnswer(Code, Payload);
      return 0;
    } catch (const EDriverError& e) {
      return e.ErrorCode;
    }
  }
  TTestPrinter P;
};

// Every code with a minimum: one byte short fails with -7 before any field
// changes, the minimum itself decodes.
TEST_F(AnswerDecodingTest, ShortAnswersFailWithAnswerLength) {
  struct Case {
    uint16_t Code;
    size_t Min;
  };
  const std::vector<Case> cases = {
      {0x01, 2},    {0x02, 4},    {0x0D, 7},    {0x65, 7},    {0x15, 2},    {0x18, 3},
      {0x1A, 7},    {0x1B, 3},    {0x26, 5},    {0x28, 1},    {0x2D, 43},   {0x2E, 42},
      {0x4B, 65},   {0x4F, 1},    {0x50, 3},    {0x51, 3},    {0x57, 6},    {0x76, 6},
      {0x85, 6},    {0x8E, 6},    {0x62, 27},   {0x63, 5},    {0x64, 10},   {0x66, 10},
      {0x67, 10},   {0x69, 20},   {0x6A, 3},    {0x6B, 1},    {0x70, 3},    {0x71, 3},
      {0x77, 10},   {0x89, 6},    {0xAB, 5},    {0xAD, 20},   {0xAE, 26},   {0xB1, 18},
      {0xB3, 1},    {0xB4, 16},   {0xBB, 16},   {0xBD, 11},   {0xC8, 4},    {0xCC, 7},
      {0xCD, 10},   {0xD0, 42},   {0xD1, 10},   {0xD2, 36},   {0xD3, 36},   {0xD4, 2},
      {0xD5, 1},    {0xD6, 1},    {0xD7, 5},    {0xD8, 1},    {0xD9, 1},    {0xDA, 5},
      {0xE5, 4},    {0xE6, 98},   {0xEA, 3},    {0xEB, 46},   {0xEE, 46},   {0xEC, 1},
      {0xED, 40},   {0xEF, 1},    {0xF0, 1},    {0xF1, 1},    {0xF9, 2},    {0xFC, 6},
      {0xFD, 1},    {0xFF1A, 49}, {0xFF01, 30}, {0xFF02, 16}, {0xFF03, 5},  {0xFF04, 17},
      {0xFF06, 8},  {0xFF09, 48}, {0xFF0B, 10}, {0xFF30, 3},  {0xFF32, 1},  {0xFF34, 8},
      {0xFF36, 10}, {0xFF38, 15}, {0xFF39, 13}, {0xFF3A, 4},  {0xFF3C, 27}, {0xFF3E, 8},
      {0xFF3F, 2},  {0xFF40, 5},  {0xFF43, 10}, {0xFF45, 13}, {0xFF4A, 10}, {0xFF4C, 47},
      {0xFF53, 10}, {0xFF61, 4},  {0xFF63, 8},  {0xFF67, 3},  {0xFF68, 13}, {0xFF70, 8},
      {0xFF71, 8},  {0xFF72, 10}, {0xFF74, 48}, {0xFF75, 8},  {0xFF76, 13}, {0xFF77, 10},
      {0x04, 1},    {0x05, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "code " << c.Code);
    // Set again in each round because the successful decode below may change them. The filler
    // bytes are 01h, so a field stored too early would not read 77.
    P.OperatorNumber = 77;
    P.DocumentNumber = 77;
    P.SessionNumber = 77;
    // For a minimum of 1 this is the empty answer.
    EXPECT_EQ(Decode(c.Code, std::string(c.Min - 1, '\x01')), -7);
    EXPECT_EQ(P.OperatorNumber, 77);
    EXPECT_EQ(P.DocumentNumber, 77);
    EXPECT_EQ(P.SessionNumber, 77);
    EXPECT_EQ(Decode(c.Code, std::string(c.Min, '\x01')), 0);
  }
}

// An empty answer leaves the old operator number in place; otherwise the first byte is taken and
// the rest ignored, so 30, 1, 2 gives 30.
TEST_F(AnswerDecodingTest, OperatorNumberOnlyCodesNeedNoLength) {
  const std::vector<uint16_t> codes = {
      0x12, 0x13, 0x17, 0x19, 0x25, 0x29, 0x2A, 0x2B, 0x2C, 0x2F, 0x40, 0x41, 0x42,
      0x43, 0x44, 0x45, 0x46, 0x4A, 0x4C, 0x4D, 0x4E, 0x55, 0x56, 0x72, 0x73, 0x74,
      0x75, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x80, 0x81, 0x82, 0x83, 0x84,
      0x86, 0x87, 0x88, 0x8A, 0x8B, 0x8C, 0x8D, 0x8F, 0xB0, 0xC0, 0xC1, 0xC2, 0xC3,
      0xC4, 0xC5, 0xCB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE7};
  for (uint16_t code : codes) {
    SCOPED_TRACE(::testing::Message() << std::hex << "code " << code);
    P.OperatorNumber = 5;
    EXPECT_EQ(Decode(code, ""), 0);
    EXPECT_EQ(P.OperatorNumber, 5);
    EXPECT_EQ(Decode(code, B({30, 1, 2})), 0);
    EXPECT_EQ(P.OperatorNumber, 30);
  }
}

TEST_F(AnswerDecodingTest, CodesWithoutDecoderChangeNothing) {
  for (uint16_t code : {0x03, 0x14, 0x16, 0x24, 0xFF05, 0xFF07, 0xFF08, 0xFFFF}) {
    P.OperatorNumber = 5;
    P.DocumentNumber = 9;
    // The filler 21h is 33, which differs from both preset values, so a stray store would show.
    EXPECT_EQ(Decode(code, std::string(300, '\x21')), 0) << code;
    EXPECT_EQ(P.OperatorNumber, 5);
    EXPECT_EQ(P.DocumentNumber, 9);
  }
}

TEST_F(AnswerDecodingTest, DumpBlockLengthFollowsDeviceCode) {
  const std::string block(300, '\xAB');
  // The block number is low byte first: 2, 1 reads as 0102h. The 300 bytes that follow exceed both
  // block sizes, so the device code sets the length: 248 for 134 and 32 for 5.
  ASSERT_EQ(Decode(0x02, B({134, 2, 1}) + block), 0);
  EXPECT_EQ(P.DeviceCode, 134);
  EXPECT_EQ(P.DataBlockNumber, 0x0102);
  EXPECT_EQ(P.DataBlock.size(), 248u);
  ASSERT_EQ(Decode(0x02, B({5, 0, 0, 0x0A, 0xFF, 0x01}) + block), 0);
  EXPECT_EQ(P.DataBlock.size(), 32u);
  EXPECT_EQ(P.BlockDataHex.substr(0, 12), "0A FF 01 AB ");
  // A short block takes what there is.
  ASSERT_EQ(Decode(0x02, B({134, 0, 0, 0x41})), 0);
  EXPECT_EQ(P.BlockDataHex, "41");
}

TEST_F(AnswerDecodingTest, CashRegisterScaling) {
  struct Case {
    int Register;
    int Factor;
    Currency Expected;
  };
  // The raw value is 1 in each case. Registers 4228 and 4361 turn it into 100 units, 241 and 4231
  // into 1, and a factor of 100 makes it 0.01.
  const Case cases[] = {
      {4228, 1, 100 * kCurrencyScale},  {4361, 1, 100 * kCurrencyScale},
      {241, 1, 1 * kCurrencyScale},     {4231, 1, 1 * kCurrencyScale},
      {241, 100, kCurrencyScale / 100},
  };
  for (const auto& c : cases) {
    P.RegisterNumber = c.Register;
    P.FSummFactor = static_cast<uint16_t>(c.Factor);
    ASSERT_EQ(Decode(0x1A, B({3, 1, 0, 0, 0, 0, 0})), 0);
    EXPECT_EQ(P.ContentsOfCashRegister, c.Expected) << c.Register;
    EXPECT_EQ(P.OperatorNumber, 3);
  }
  // All FFh is no value.
  ASSERT_EQ(Decode(0x1A, B({3, 255, 255, 255, 255, 255, 255})), 0);
  EXPECT_EQ(P.ContentsOfCashRegister, 0);
  // A scaled value the money type cannot hold fails, and the old value stays.
  P.RegisterNumber = 4228;
  P.FSummFactor = 1;
  P.ContentsOfCashRegister = 7;
  // The six bytes are 2^48 - 2, one below the all-FFh mark for no value, so this is the largest
  // amount that can arrive. The register's factor of 100 then takes it out of range.
  EXPECT_THROW(P.DecodeAnswer(0x1A, B({3, 254, 255, 255, 255, 255, 255})), EConvertError);
  EXPECT_EQ(P.ContentsOfCashRegister, 7);
}

TEST_F(AnswerDecodingTest, FieldStructureIsCachedOncePerTableAndField) {
  P.TableNumber = 1;
  P.FieldNumber = 2;
  // The name field is 40 bytes, blank-padded here and zero-padded in the second answer. After it
  // come the type, the size and then a minimum and a maximum of that many bytes, low byte first:
  // 10h 00h is 16 and FFh 7Fh is 32767.
  std::string name = "Name" + std::string(36, ' ');
  ASSERT_EQ(Decode(0x2E, name + B({0, 2, 0x10, 0x00, 0xFF, 0x7F})), 0);
  EXPECT_EQ(P.FieldName, "Name");
  EXPECT_FALSE(P.FieldType);
  EXPECT_EQ(P.FieldSize, 2);
  EXPECT_EQ(P.MinValueOfField, 16);
  EXPECT_EQ(P.MaxValueOfField, 0x7FFF);
  ASSERT_EQ(P.FCachedFieldStruct.size(), 1u);

  // A second answer for the same pair updates the properties only.
  ASSERT_EQ(Decode(0x2E, "Other" + Z(35) + B({1, 40})), 0);
  EXPECT_EQ(P.FieldName, "Other");
  EXPECT_TRUE(P.FieldType);
  ASSERT_EQ(P.FCachedFieldStruct.size(), 1u);
  // The cache still holds the first answer, although the properties already show the second.
  TTestPrinter::TFieldStruct f;
  ASSERT_TRUE(P.FindCachedField(1, 2, f));
  EXPECT_EQ(f.FieldName, "Name");
  EXPECT_EQ(f.MaxValue, 0x7FFFu);

  // A negative four-byte minimum is kept sign-extended.
  P.FieldNumber = 3;
  // Four FFh bytes give -1 in the property and all 64 bits set in the cache, whose values are
  // unsigned.
  ASSERT_EQ(Decode(0x2E, name + B({0, 4, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0})), 0);
  EXPECT_EQ(P.MinValueOfField, -1);
  ASSERT_TRUE(P.FindCachedField(1, 3, f));
  EXPECT_EQ(f.MinValue, ~uint64_t{0});
  // Minimum and maximum beyond the answer read 0, never past its end.
  P.FieldNumber = 4;
  // The size claims 200 bytes, but the answer ends right after it.
  ASSERT_EQ(Decode(0x2E, name + B({0, 200})), 0);
  EXPECT_EQ(P.MinValueOfField, 0);
  EXPECT_EQ(P.MaxValueOfField, 0);
}

TEST_F(AnswerDecodingTest, FiscalisationParametersNeverTouchTheOperatorPassword) {
  // The password field is 4 bytes, low byte first: 075BCD15h is 123456789. It belongs in
  // NewPasswordTI, while FPassword, preset to 30 below, must stay as it is. The trailing text
  // counts when the model has the SKNO capability, and loses its blanks.
  const std::string answer = B({0x15, 0xCD, 0x5B, 0x07,         // tax-inspector password
                                0x39, 0x30, 0,    0,    0,      // RNM 12345
                                0xD2, 0x02, 0x96, 0x49, 0, 0,   // INN 1234567890
                                0x05, 0x00, 24,   3,    24}) +  // session, date
                             "KSA-INFO" +
                             std::string(12, ' ');
  for (bool skno : {false, true}) {
    SCOPED_TRACE(skno);
    P.GetPrinterModelRef().SetCapSKNO(skno);
    P.FPassword = 30;
    P.KSAInfo.clear();
    ASSERT_EQ(Decode(0x69, answer), 0);
    EXPECT_EQ(P.FPassword, 30);
    EXPECT_EQ(P.NewPasswordTI, 123456789u);
    EXPECT_EQ(P.RNM, "12345");
    EXPECT_EQ(P.INN, "1234567890");
    EXPECT_EQ(P.SessionNumber, 5);
    EXPECT_EQ(P.FECRDate, EncodeDate(2024, 3, 24));
    EXPECT_EQ(P.KSAInfo, skno ? "KSA-INFO" : "");
  }
}

TEST_F(AnswerDecodingTest, InnAndRnmTexts) {
  struct Case {
    bool Zeros;
    int Digits;
    std::string RnmBytes, InnBytes, Rnm, Inn;
  };
  // With leading zeros on, the digit count sets the width: 12345 becomes 000000012345 at 12
  // digits. All FFh bytes mean no number and give an empty text, whereas zero bytes give "0".
  const Case cases[] = {
      {false, 0, B({0x39, 0x30, 0, 0, 0}), B({0xD2, 0x02, 0x96, 0x49, 0, 0}), "12345",
       "1234567890"},
      {true, 12, B({0x39, 0x30, 0, 0, 0}), B({0xD2, 0x02, 0x96, 0x49, 0, 0}), "000000012345",
       "001234567890"},
      {true, 12, std::string(5, '\xFF'), std::string(6, '\xFF'), "", ""},
      {false, 0, B({0, 0, 0, 0, 0}), B({0, 0, 0, 0, 0, 0}), "0", "0"},
  };
  for (const auto& c : cases) {
    auto& model = P.GetPrinterModelRef();
    model.SetCapInnLeadingZeros(c.Zeros);
    model.SetCapRnmLeadingZeros(c.Zeros);
    model.SetInnDigitCount(c.Digits);
    model.SetRnmDigitCount(c.Digits);
    // The 4 zero bytes stand in the password's place and the last 5 in those of the session and
    // date, which makes the minimum of 20. A date of zeros does not fail the answer.
    ASSERT_EQ(Decode(0x69, Z(4) + c.RnmBytes + c.InnBytes + Z(5)), 0);
    EXPECT_EQ(P.RNM, c.Rnm);
    EXPECT_EQ(P.INN, c.Inn);
  }
}

// The FN's implementation text: its 48 bytes in code page 866, padded with
// blanks, zeros or line ends on either side.
TEST_F(AnswerDecodingTest, FNImplementationTrimsBlanksAndControlCharacters) {
  // In code page 866 each character is one byte, so this text takes 14 of the 48. The blanks
  // inside it must survive the trimming.
  const std::string text = UnicodeToAnsi("ФН-1.1М исп. 5", 866);
  const std::pair<std::string, std::string> pads[] = {
      {"", ""}, {"  ", "  "}, {B({0x0A, 0x0D}), B({0x0A})}, {Z(2) + " ", " " + Z(1)}};
  for (const auto& [before, after] : pads) {
    std::string field = before + text + after;
    field.resize(48, '\0');
    ASSERT_EQ(Decode(0xFF74, field), 0);
    EXPECT_EQ(P.FNImplementation, "ФН-1.1М исп. 5") << StrToHex(field);
  }
  // A field of nothing but padding trims down to the empty text.
  ASSERT_EQ(Decode(0xFF74, B({0x0A}) + std::string(47, ' ')), 0);
  EXPECT_EQ(P.FNImplementation, "");
}

TEST_F(AnswerDecodingTest, DeviceErrorText) {
  P.ResultCodeDescription = "old";
  // A single byte is not taken as a message, yet the old description is still cleared.
  ASSERT_EQ(Decode(0x6B, B({0x41})), 0);
  EXPECT_EQ(P.ResultCodeDescription, "");
  // The message ends at the first zero byte, so the "xx" behind it is dropped.
  ASSERT_EQ(Decode(0x6B, "Paper out" + Z(1) + "xx"), 0);
  EXPECT_EQ(P.ResultCodeDescription, "Paper out");
  // With this flag set the message goes to ErrorDescription instead, and ResultCodeDescription is
  // cleared. CEh F8h is "Ош" in code page 1251.
  P.FReadErrorDescription = true;
  P.ResultCodeDescription = "kept?";
  ASSERT_EQ(Decode(0x6B, B({0xCE, 0xF8})), 0);
  EXPECT_EQ(P.ErrorDescription, "Ош");
  EXPECT_EQ(P.ResultCodeDescription, "");
}

TEST_F(AnswerDecodingTest, FNStatusDateAndTimeFallbacks) {
  // Date and time fall back separately. Hour 25 gives 03:00 while 29 February 2024 stays; below,
  // month 13 gives the 1970 date while 12:00 stays.
  std::string a = B({1, 2, 3, 4, 5, 24, 2, 29, 25, 0}) + "9999078900001234" + B({1, 0, 0, 0x80});
  ASSERT_EQ(Decode(0xFF01, a), 0);
  EXPECT_EQ(P.FNLifeState, 1);
  EXPECT_EQ(P.FNWarningFlags, 5);
  EXPECT_EQ(P.FECRDate, EncodeDate(2024, 2, 29));
  EXPECT_DOUBLE_EQ(P.FECRTime, 3.0 / 24);  // 25:00 is no time
  EXPECT_EQ(P.SerialNumber, "9999078900001234");
  EXPECT_EQ(P.DocumentNumber, static_cast<int32_t>(0x80000001u));  // negative, as signed
  a[6] = 13;
  a[8] = 12;
  ASSERT_EQ(Decode(0xFF01, a), 0);
  EXPECT_EQ(P.FECRDate, Date1970());
  EXPECT_DOUBLE_EQ(P.FECRTime, 0.5);
}

// FF39h counts the documents the OFD has not confirmed in two bytes: a
// backlog above 255 is no smaller one, and 0 only when nothing waits.
TEST_F(AnswerDecodingTest, ExchangeStatusCountsUnsentDocumentsInTwoBytes) {
  const struct {
    uint8_t Low, High;
    int32_t Count;
  } cases[] = {{0, 0, 0}, {255, 0, 255}, {0, 1, 256}, {0x2C, 1, 300}, {0xFF, 0xFF, 65535}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Count);
    // Starts at -1 so that the case expecting 0 cannot pass on a value left from before.
    P.MessageCount = -1;
    // The count is low byte first: 2Ch, 1 is 44 + 256 = 300. The document number follows in four
    // bytes, then the date as year, month, day.
    ASSERT_EQ(Decode(0xFF39, B({2, 1, c.Low, c.High, 0x0A, 0x0B, 0, 0, 24, 3, 5, 14, 30})), 0);
    EXPECT_EQ(P.MessageCount, c.Count);
    EXPECT_EQ(P.InfoExchangeStatus, 2);
    EXPECT_EQ(P.MessageState, 1);
    EXPECT_EQ(P.DocumentNumber, 0x0B0A);
    EXPECT_EQ(P.FECRDate, EncodeDate(2024, 3, 5));
  }
}

TEST_F(AnswerDecodingTest, FiscalisationTotalsByLength) {
  // These 39 bytes are shared by both forms: 5 of date and time, 12 of INN, 20 of registration
  // number, then tax type and work mode.
  const std::string head =
      B({24, 5, 6, 10, 30}) + "7701234567  " + "0000000001012345    " + B({1, 2});
  ASSERT_EQ(head.size(), 39u);
  // Short form, 48 bytes.
  P.INNOFD = "old";
  // 39 + 9 = 48 bytes: a one-byte reason code, then the document number and fiscal sign of four
  // bytes each. This form has no INNOFD, so the "old" value must be cleared.
  ASSERT_EQ(Decode(0xFF09, head + B({9, 7, 0, 0, 0, 8, 0, 0, 0})), 0);
  EXPECT_EQ(P.INN, "7701234567");
  EXPECT_EQ(P.KKTRegistrationNumber, "0000000001012345    ");
  EXPECT_EQ(P.TaxType, 1);
  EXPECT_EQ(P.WorkMode, 2);
  EXPECT_EQ(P.RegistrationReasonCode, 9);
  EXPECT_EQ(P.DocumentNumber, 7);
  EXPECT_EQ(P.FiscalSign, 8);
  EXPECT_EQ(P.INNOFD, "");
  EXPECT_EQ(P.FECRDate, EncodeDate(2024, 5, 6));
  // Long form, 64 bytes.
  const std::string tail = B({3}) + "7704211201  " + B({0x10, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0});
  ASSERT_EQ(Decode(0xFF09, head + tail), 0);
  EXPECT_EQ(P.WorkModeEx, 3);
  EXPECT_EQ(P.INNOFD, "7704211201");
  EXPECT_EQ(P.RegistrationReasonCode, 0);
  EXPECT_EQ(P.RegistrationReasonCodeEx, 16);
  EXPECT_EQ(P.DocumentNumber, 5);
  EXPECT_EQ(P.FiscalSign, 6);
  // 49 to 63 bytes fit neither form.
  for (size_t n = 49; n < 64; ++n) EXPECT_EQ(Decode(0xFF09, std::string(n, '\x01')), -7) << n;
  // The second form keeps the INN's blanks; 47 bytes keep the reason code.
  P.RegistrationReasonCode = 4;
  // 39 + 8 = 47 bytes, with no room for a reason code, so the 4 set above stays.
  ASSERT_EQ(Decode(0xFF4C, head + B({7, 0, 0, 0, 8, 0, 0, 0})), 0);
  EXPECT_EQ(P.INN, "7701234567  ");
  EXPECT_EQ(P.RegistrationReasonCode, 4);
  EXPECT_EQ(P.DocumentNumber, 7);
  EXPECT_EQ(P.FiscalSign, 8);
  ASSERT_EQ(Decode(0xFF4C, head + tail), 0);
  EXPECT_EQ(P.INNOFD, "7704211201");
}

TEST_F(AnswerDecodingTest, FNDocumentsByType) {
  // Date and time in 5 bytes, then document number 10 and fiscal sign 20 in 4 bytes each. The two
  // bytes put in front of it are the document type and the ticket flag.
  const std::string head = B({24, 1, 2, 3, 4, 10, 0, 0, 0, 20, 0, 0, 0});
  // Type 31 is a receipt: operation type and sum.
  ASSERT_EQ(Decode(0xFF0A, B({31, 1}) + head + B({2, 0x10, 0x27, 0, 0, 0})), 0);
  EXPECT_EQ(P.DocumentType, 31);
  EXPECT_TRUE(P.OFDTicketReceived);
  EXPECT_EQ(P.DocumentNumber, 10);
  EXPECT_EQ(P.FiscalSign, 20);
  EXPECT_EQ(P.OperationType, 2);
  EXPECT_EQ(P.Summ1, 10000 * kCurrencyScale);
  EXPECT_EQ(P.FECRDate, EncodeDate(2024, 1, 2));
  // Type 7: the three fields only.
  P.DocumentNumber = 99;
  ASSERT_EQ(Decode(0xFF0A, B({7, 0}) + head), 0);
  EXPECT_EQ(P.DocumentType, 7);
  EXPECT_FALSE(P.OFDTicketReceived);
  EXPECT_EQ(P.DocumentData.size(), head.size());
  EXPECT_EQ(P.DocumentNumber, 99);
  // Type 21 with an invalid count date: the document's own date stays.
  ASSERT_EQ(Decode(0xFF0A, B({21, 0}) + head + B({5, 0, 0, 0, 24, 13, 1})), 0);
  EXPECT_EQ(P.FECRDate, EncodeDate(2024, 1, 2));
  EXPECT_EQ(P.DocumentCount, 5);
  EXPECT_EQ(P.Date2, Date1970());
  EXPECT_EQ(P.Time2, 0);
  // A short document keeps the three fields stored before its check.
  EXPECT_EQ(Decode(0xFF0A, B({3, 1}) + head), -7);
  EXPECT_EQ(P.DocumentType, 3);
  // Registration report with and without the long tail.
  const std::string reg = head + "7701234567  " + std::string(20, '1') + B({1, 2});
  ASSERT_EQ(Decode(0xFF0A, B({1, 0}) + reg), 0);
  EXPECT_EQ(P.WorkModeEx, 0);
  // One byte of the tail without its INNOFD is refused: the tail counts as absent or must be
  // complete. Here INNOFD keeps its blanks, unlike in the FF09h answer.
  EXPECT_EQ(Decode(0xFF0A, B({1, 0}) + reg + B({3})), -7);
  ASSERT_EQ(Decode(0xFF0A, B({1, 0}) + reg + B({3}) + "7704211201  "), 0);
  EXPECT_EQ(P.WorkModeEx, 3);
  EXPECT_EQ(P.INNOFD, "7704211201  ");
}

TEST_F(AnswerDecodingTest, MarkingCodeAnswers) {
  struct Case {
    uint16_t Code;
    std::string Payload;
    int Error, Status;
    std::string Tlv;
  };
  // In FF61h the fourth byte counts what follows: error code, status, then TLV data. A count of 4
  // with 0, 9, 41h, 42h gives error 0, status 9 and "AB". Parts not covered by the count become -1
  // or empty, so "old" must vanish in every case.
  const Case cases[] = {
      {0xFF61, B({1, 2, 3, 0}), -1, -1, ""},
      {0xFF61, B({1, 2, 3, 1, 7}), 7, -1, ""},
      {0xFF61, B({1, 2, 3, 2, 32, 9}), 32, 9, ""},
      {0xFF61, B({1, 2, 3, 4, 0, 9, 0x41, 0x42}), 0, 9, "AB"},
      {0xFF61, B({1, 2, 3, 200, 0, 9, 0x41}), 0, 9, "A"},  // the answer ends first
      {0xFF67, B({0x45, 0x08, 1, 1, 2, 3, 2, 32, 9}), 32, 9, ""},
      {0xFF67, B({0x45, 0x08, 1, 1, 2, 3, 3, 0, 9, 0x43}), 0, 9, "C"},
  };
  for (const auto& c : cases) {
    P.TLVData = "old";
    ASSERT_EQ(Decode(c.Code, c.Payload), 0);
    EXPECT_EQ(P.KMServerErrorCode, c.Error);
    EXPECT_EQ(P.KMServerCheckingStatus, c.Status);
    EXPECT_EQ(P.TLVData, c.Tlv);
  }
  // The marking type is high byte first, 45h 08h, unlike most numbers in these answers.
  EXPECT_EQ(P.MarkingType, 0x4508);
  // The FF67h count must be there in full; the fields before the check stay.
  EXPECT_EQ(Decode(0xFF67, B({0, 1, 2, 5, 6, 7, 3, 0})), -7);
  EXPECT_EQ(P.CheckItemLocalResult, 5);
  EXPECT_EQ(P.KMServerErrorCode, -1);
  // Three bytes end before the local result, which then reads -1 and not the 5 from the answer
  // before.
  ASSERT_EQ(Decode(0xFF67, B({0, 1, 2})), 0);
  EXPECT_EQ(P.CheckItemLocalResult, -1);
}

TEST_F(AnswerDecodingTest, ServiceAnswersBySubCommand) {
  struct Case {
    int32_t Sub;
    size_t Min;
  };
  for (const Case& c : {Case{0x09, 32}, Case{0x0B, 49}, Case{0x0C, 1}, Case{0x0F, 1}, Case{0xEC, 4},
                        Case{0xF2, 5}, Case{0xF4, 32}}) {
    // The answer code is FEh for all of these, so the decoder chooses the layout by the
    // sub-command held in FECode.
    P.FECode = c.Sub;
    EXPECT_EQ(Decode(0xFE, Z(c.Min - 1)), -7) << c.Sub;
    EXPECT_EQ(Decode(0xFE, Z(c.Min)), 0) << c.Sub;
  }
  P.FECode = 0xEC;
  // The version is an unsigned 32-bit number, so four FFh bytes do not turn into -1.
  ASSERT_EQ(Decode(0xFE, std::string(4, '\xFF')), 0);
  EXPECT_EQ(P.LoaderVersion, "4294967295");
  P.FECode = 0xF4;
  // Sums of eight bytes: the first is 5, and the second, all FFh, counts as no value and gives 0.
  ASSERT_EQ(Decode(0xFE, B({5, 0, 0, 0, 0, 0, 0, 0}) + std::string(8, '\xFF') + Z(16)), 0);
  EXPECT_EQ(P.Summ1, 5 * kCurrencyScale);
  EXPECT_EQ(P.Summ2, 0);
  // With CheckType 1 this sub-command needs sixteen sums of eight bytes, 128 in all, so 127 fail
  // and the last eight bytes land in Summ16. With CheckType 5, 32 bytes are enough.
  P.FECode = 0xF4FF;
  P.CheckType = 1;
  EXPECT_EQ(Decode(0xFE, Z(127)), -7);
  P.Summ16 = 1;
  ASSERT_EQ(Decode(0xFE, Z(120) + B({3, 0, 0, 0, 0, 0, 0, 0})), 0);
  EXPECT_EQ(P.Summ16, 3 * kCurrencyScale);
  P.CheckType = 5;
  EXPECT_EQ(Decode(0xFE, Z(32)), 0);
  P.FECode = 0x03;  // nothing to decode
  EXPECT_EQ(Decode(0xFE, ""), 0);
}

TEST_F(AnswerDecodingTest, ModelVariants) {
  auto& model = P.GetPrinterModelRef();
  // Month 13 on an SKNO model fails the command (a conversion error).
  model.SetCapSKNO(true);
  // The conversion error leaves the decoder here, where other answers replace a bad date with
  // 1970.
  EXPECT_THROW(P.DecodeAnswer(0xAE, B({1, 0, 24, 13, 1, 10, 0, 0})), EConvertError);
  ASSERT_EQ(Decode(0xAE, B({1, 2, 24, 12, 1, 10, 20, 30})), 0);
  EXPECT_EQ(P.SKNOStatus, 0x0201);
  EXPECT_EQ(P.FECRDate, EncodeDate(2024, 12, 1));
  EXPECT_EQ(Decode(0xAD, B({1, 2})), -7);
  ASSERT_EQ(Decode(0xBD, B({3, 0}) + "ID-000000001"), 0);
  EXPECT_EQ(P.SKNOIdentifier, "ID-000000001");
  model.SetCapSKNO(false);
  // The EKLZ status is not stored during the connection check.
  P.FEKLZNumber = "kept";
  P.FCheckEJConnStatus = true;
  // The answer is accepted with code 0, but its number is not stored.
  ASSERT_EQ(Decode(0xAD, std::string(20, '\x01')), 0);
  EXPECT_EQ(P.FEKLZNumber, "kept");
  P.FCheckEJConnStatus = false;
  // The number has five bytes, low byte first, from offset 14: 39h 30h is 12345. The flags are the
  // twentieth byte.
  ASSERT_EQ(Decode(0xAD, Z(14) + B({0x39, 0x30, 0, 0, 0, 6})), 0);
  EXPECT_EQ(P.FEKLZNumber, "12345");
  EXPECT_EQ(P.FEKLZFlags, 6);
}

TEST_F(AnswerDecodingTest, ActivationAnswersEBAndEEAlike) {
  // Apart from the serial text, the numbers are mostly packed BCD, high digits first: 24h 12h 31h
  // is 24 December 2031, and 00h 77h 01h 23h 45h 67h is 7701234567. The session number is binary,
  // low byte first. The last of the 46 bytes is the remaining count.
  std::string a = B({0x24, 0x12, 0x31, 0x23, 0x59, 0x58}) + " SN0001     " +
                  B({0x00, 0x77, 0x01, 0x23, 0x45, 0x67}) + std::string(6, '\x55') + B({9, 0}) +
                  B({0, 0, 0, 0x12, 0x34}) + B({0x87, 0x65, 0x43, 0x21}) + B({0x99, 0x88, 0x77}) +
                  B({1, 2});
  ASSERT_EQ(a.size(), 46u);
  for (uint16_t code : {0xEB, 0xEE}) {
    ASSERT_EQ(Decode(code, a), 0);
    EXPECT_EQ(P.FECRDate, EncodeDate(2031, 12, 24));
    EXPECT_EQ(P.SerialNumber, "SN0001");
    EXPECT_EQ(P.ECRINN, 7701234567);
    EXPECT_EQ(P.INN, "7701234567");
    EXPECT_EQ(P.SessionNumber, 9);
    EXPECT_EQ(P.MFPNumber, "1234");
    EXPECT_EQ(P.KPKNumber, 87654321);
    EXPECT_EQ(P.KPKValue, 998877);
    EXPECT_EQ(P.PrepareActivizationRemainCount, 2);
    // Changed after the first round, so EEh has to give the same fields from a different byte.
    a[24] = '\x11';  // bytes 24 to 29 are not read
  }
}

TEST_F(AnswerDecodingTest, BufferLinesAreFilteredByFormat) {
  P.PrintBufferFormat = 1;
  // Format 1 puts words in place of control bytes: the three before "AB" come out as "ФП" and the
  // 08h after it as "Графика:".
  ASSERT_EQ(Decode(0xC9, B({0x0D, 0x0E, 0x0F, 0x41, 0x42, 0x08})), 0);
  EXPECT_EQ(P.StringForPrinting, "ФПABГрафика:");
  P.PrintBufferFormat = 2;
  // Format 2 shows a control byte as its hex code, so 0Ah becomes "#0a " with a blank behind it.
  ASSERT_EQ(Decode(0xC9, B({0x41, 0x0A, 0x42})), 0);
  EXPECT_EQ(P.StringForPrinting, "A#0a B");
  P.PrintBufferFormat = 0;
  ASSERT_EQ(Decode(0xC9, B({0xC0, 0x20})), 0);
  EXPECT_EQ(P.StringForPrinting, "А ");
  // The report line: operator, six header bytes, text in CP866.
  P.PrintBufferFormat = 2;
  // In code page 866, 80h is "А"; FEh comes out as "=", and the trailing blanks are cut.
  ASSERT_EQ(Decode(0xDB, B({4, 1, 2, 3, 4, 5, 6, 0x80, 0xFE, 0x20, 0x20})), 0);
  EXPECT_EQ(P.OperatorNumber, 4);
  EXPECT_EQ(P.StringForPrinting, "А=");
  P.PrintBufferFormat = 1;
  // Format 1 shows the bytes after the operator in hex and does not skip the six header bytes.
  ASSERT_EQ(Decode(0xDB, B({4, 0xAB, 0x01})), 0);
  EXPECT_EQ(P.StringForPrinting, "AB 01");
  ASSERT_EQ(Decode(0xDB, ""), 0);
  EXPECT_EQ(P.StringForPrinting, "");
}

TEST_F(AnswerDecodingTest, DeviceMetricsSetTheModel) {
  // Cleared first, so that the 1000 below must come from the decoder.
  P.QuantityFactor = 0;
  // The fourth byte is the minor protocol version and the fifth the model; the name starts at the
  // seventh and ends at the zero byte.
  ASSERT_EQ(Decode(0xFC, B({0, 0, 1, 2, 7, 1}) + "ECR-01" + Z(1) + "junk"), 0);
  EXPECT_EQ(P.UMinorProtocolVersion, 2);
  EXPECT_EQ(P.FUModel, 7);
  EXPECT_EQ(P.UDescription, "ECR-01");
  EXPECT_EQ(P.QuantityFactor, 1000);
  EXPECT_EQ(P.FModel, MetricsToModel(7, 0, 0, 1, 2));
}

TEST_F(AnswerDecodingTest, SessionRangesAndDates) {
  // Dates here run day, month, year, the reverse of the FN answers: 5, 3, 24 is 5 March 2024. The
  // last session number is 2710h, or 10000.
  ASSERT_EQ(Decode(0x64, B({5, 3, 24, 31, 12, 25, 1, 0, 0x10, 0x27})), 0);
  EXPECT_EQ(P.Get_FirstSessionDate(), EncodeDate(2024, 3, 5));
  EXPECT_EQ(P.Get_LastSessionDate(), EncodeDate(2025, 12, 31));
  EXPECT_EQ(P.LastSessionNumber, 10000);
  // Bytes that are no date read as the empty date.
  ASSERT_EQ(Decode(0x66, B({5, 13, 24}) + Z(7)), 0);
  EXPECT_EQ(P.Get_FirstSessionDate(), 0);
  // The short report stores its dates through the setters.
  ASSERT_EQ(Decode(0xD2, B({1, 0, 2, 0, 5, 3, 24, 6, 4, 24}) + Z(26)), 0);
  EXPECT_EQ(P.FFirstSessionDay, 5);
  EXPECT_EQ(P.FFirstSessionYear, 24);
  EXPECT_EQ(P.Get_LastSessionDate(), EncodeDate(2024, 4, 6));
  // The setter splits the date into the day, month and year fields that the decoder fills.
  P.Set_FirstSessionDate(EncodeDate(2024, 3, 5));
  EXPECT_EQ(P.FFirstSessionMonth, 3);
}

TEST_F(AnswerDecodingTest, CloseCheckDateOnlyWithTheLongAnswer) {
  // Change in five bytes, then the document number and the fiscal sign in four each, 13 bytes in
  // all.
  const std::string base = B({0x10, 0x27, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0});
  P.FECRDate = EncodeDate(2020, 1, 1);
  // Without date bytes the old date is not kept but replaced by 1970. The five extra bytes of the
  // long answer bring year, month, day, hour and minute.
  ASSERT_EQ(Decode(0xFF45, base), 0);
  EXPECT_EQ(P.Change, 10000 * kCurrencyScale);
  EXPECT_EQ(P.FECRDate, Date1970());
  ASSERT_EQ(Decode(0xFF76, base + B({24, 6, 1, 12, 30})), 0);
  EXPECT_EQ(P.FECRDate, EncodeDate(2024, 6, 1));
  EXPECT_DOUBLE_EQ(P.FECRTime, 12.5 / 24);
}

// The value of a password-table field never reaches the log.
TEST_F(AnswerDecodingTest, PasswordTableValuesAreMaskedInTheLog) {
  const std::string log = velkor::testing::MakeTempDir("log") + "/decode.log";
  Logger()->SetFileName(log);
  Logger()->SetEnabled(true);
  P.FieldType = false;
  P.FieldSize = 4;
  P.TableNumber = 2;
  // Low byte first, 0012D687h is 1234567. The property still receives the real value; the masking
  // concerns the log.
  ASSERT_EQ(Decode(0x1F, B({0x87, 0xD6, 0x12, 0x00})), 0);  // 1234567
  EXPECT_EQ(P.ValueOfFieldString, "1234567");
  P.FieldType = true;
  P.FieldSize = 20;
  ASSERT_EQ(Decode(0x1F, "7654321" + Z(1)), 0);
  // A table whose values are logged in clear. Finding "Header" below proves that the log was being
  // written, without which the three absence checks would pass on an empty file.
  P.TableNumber = 4;
  ASSERT_EQ(Decode(0x1F, "Header" + Z(1)), 0);
  Logger()->SetEnabled(false);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find("1234567"), std::string::npos);
  EXPECT_EQ(text.str().find("7654321"), std::string::npos);
  // The start of "7654321" as a hex dump, in case the raw answer is logged.
  EXPECT_EQ(text.str().find("37 36 35"), std::string::npos);
  EXPECT_NE(text.str().find("ValueOfFieldString.s = (Header)"), std::string::npos) << text.str();
}

TEST_F(AnswerDecodingTest, IBMStatusLogShortAndFull) {
  const std::string log = velkor::testing::MakeTempDir("log") + "/ibm.log";
  Logger()->SetFileName(log);
  Logger()->SetEnabled(true);
  // Ten bytes are the minimum for this code, so the serial number and date lines must be missing
  // from the log. The fifth byte, AAh, is status byte 4, and the last one holds the flags.
  ASSERT_EQ(Decode(0xD1, B({1, 0x01, 0, 0, 0xAA, 0, 0, 0, 0, 0x01})), 0);
  Logger()->SetEnabled(false);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  EXPECT_NE(s.find("IBM Status byte 4 = aa"), std::string::npos);
  EXPECT_NE(s.find(" [+] Command complete"), std::string::npos);
  EXPECT_NE(s.find(" [ ] Cash receipt right home position"), std::string::npos);
  EXPECT_NE(s.find(" [+] Print buffer empty"), std::string::npos);
  EXPECT_EQ(s.find("Serialized"), std::string::npos);
  EXPECT_EQ(s.find("IBM Date"), std::string::npos);
  EXPECT_EQ(P.FIBMStatusByte4, 0xAA);
  EXPECT_EQ(P.FIBMFlags, 1);
}

TEST_F(AnswerDecodingTest, TableFieldValues) {
  P.FieldType = false;
  P.FieldSize = 6;  // bytes beyond the fourth are ignored
  ASSERT_EQ(Decode(0x1F, B({0xFF, 0xFF, 0xFF, 0xFF, 1, 1})), 0);
  EXPECT_EQ(P.ValueOfFieldString, "4294967295");
  // Three bytes are fewer than the field size of 6 still set from above.
  EXPECT_EQ(Decode(0x1F, B({1, 2, 3})), -7);
  P.FieldType = true;
  P.FieldSize = 3;
  ASSERT_EQ(Decode(0x1F, "ABCDEF"), 0);
  EXPECT_EQ(P.ValueOfFieldString, "ABC");
  // With this capability the text is no longer cut at FieldSize, so all six characters arrive
  // although the size is 3.
  P.GetPrinterModelRef().SetCapVazuRovo(true);
  ASSERT_EQ(Decode(0x1F, "ABCDEF"), 0);
  EXPECT_EQ(P.ValueOfFieldString, "ABCDEF");
}

}  // namespace
