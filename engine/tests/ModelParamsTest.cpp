// Model parameters, the modem, the banknote acceptor, short reports, check
// codes and the other reads against the emulated cash register over a pty:
// the frames the device gets, what its answers decode into, the refusals
// that send nothing, and the line length kept with the logical device.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/EmulatorModelReads.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "engine/EngineSeams.h"
#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/TextEncoding.h"
#include "link/tests/LinkTestSupport.h"

namespace {

using velkor::emu::B;
using velkor::emu::DeviceState;
using velkor::emu::kPw;
using velkor::emu::Le;
using velkor::emu::Z;

// Each test starts with its own emulator on COM 7 and an engine P already connected to it, with
// the list of received commands empty.
class ModelParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The port map is not a member of the fixture, so mappings left by earlier tests are removed
    // before COM 7 is set.
    linktest::ClearComMap();
    linktest::MapCom(7, emu.StartPty());
    // Amounts in kopecks.
    emu.Device().WithState([](DeviceState& s) { s.flags |= 0x10; });
    ConnectEngine(P);
  }

  // Also used for engines that a test makes itself. The ASSERT leaves only this helper: called
  // from SetUp, a failure keeps the test body from running, but called from a test body it lets
  // the rest go on.
  void ConnectEngine(TFiscalPrinter& Printer) {
    Printer.Set_ComNumber(7);
    Printer.Set_ProtocolType(1);
    Printer.Set_Timeout(500);
    Printer.TimeZoneAutoSetup = 0;
    ASSERT_EQ(Printer.Connect(), 0) << Printer.ResultCodeDescription;
    // Forgets the commands of connecting, so the tests count only what they cause themselves.
    emu.Device().ClearReceived();
  }

  // Commands the device received with this code (FFxxh for two bytes).
  std::vector<std::string> Sent(uint16_t Code) {
    std::vector<std::string> out;
    for (const auto& c : emu.Device().Received())
      if (velkor::emu::EmulatorDevice::CodeOf(c) == Code) out.push_back(c);
    return out;
  }

  // Declared before P so that it is destroyed after it: the engine closes its port while the
  // emulator still exists.
  velkor::emu::Emulator emu{2};
  TFiscalPrinter P;
};

using TDeviceSetup = std::function<void(TFiscalPrinter&, DeviceState&)>;
using TCall = std::function<int32_t(TFiscalPrinter&)>;
using TCheck = std::function<void(TFiscalPrinter&, const DeviceState&)>;

// Each command: its frame as the device gets it and what the answer leaves.
TEST_F(ModelParamsTest, CommandFramesAndTheirAnswers) {
  // Setup prepares the engine and the device together, Frame is the exact command expected, and
  // Check looks at both sides afterwards. Setup and Check may be null.
  struct Case {
    const char* Name;
    TDeviceSetup Setup;
    TCall Call;
    std::string Frame;
    TCheck Check;
  };
  // Ten characters, so the 16-byte field needs the six filling bytes of Z(6) in the expected frame
  // and in the device.
  const std::string rnm10 = "0000123456";
  const std::vector<Case> cases = {
      {"ReadModemParameter", [](auto& p, auto&) { p.Set_ParameterNumber(1); },
       [](auto& p) { return p.ReadModemParameter(); }, B({0x04}) + kPw + B({1}),
       [](auto& p, auto&) { EXPECT_EQ(p.Get_ParameterValue(), "user"); }},
      {"WriteModemParameter",
       [](auto& p, auto&) {
         p.Set_ParameterNumber(7);
         // Five letters of two bytes each in UTF-8 go out as five bytes in code page 1251.
         p.Set_ParameterValue("Точка");
       },
       [](auto& p) { return p.WriteModemParameter(); },
       B({0x05}) + kPw + B({7}) + UnicodeToAnsi("Точка", 1251),
       [](auto&, auto& s) { EXPECT_EQ(s.reads.modemParams.at(7), UnicodeToAnsi("Точка", 1251)); }},
      {"WriteRNMTj pads to 16", [&](auto& p, auto&) { p.RNM = rnm10; },
       [](auto& p) { return p.WriteRNMTj(); }, B({0x0E}) + kPw + rnm10 + Z(6),
       [&](auto&, auto& s) { EXPECT_EQ(s.reads.longRNM, rnm10 + Z(6)); }},
      {"WriteRNMTj cuts at 16", [](auto& p, auto&) { p.RNM = "12345678901234567890"; },
       [](auto& p) { return p.WriteRNMTj(); }, B({0x0E}) + kPw + "1234567890123456", nullptr},
      {"ReadRNMTj", [](auto&, auto& s) { s.reads.longRNM = "0000000000777777"; },
       [](auto& p) { return p.ReadRNMTj(); }, B({0x0F}) + kPw,
       [](auto& p, auto&) { EXPECT_EQ(p.RNM, "0000000000777777"); }},
      {"ReadErrorDescription", [](auto& p, auto&) { p.ErrorCode = 0x4F; },
       [](auto& p) { return p.ReadErrorDescription(); }, B({0x6B, 0x4F}),
       [](auto& p, auto&) {
         EXPECT_EQ(p.ErrorDescription, "Неверный пароль");
         EXPECT_FALSE(p.FReadErrorDescription);
       }},
      {"ReadEKLZActivizationParams",
       [](auto& p, auto& s) {
         // The device needs two registrations for number 2 to exist.
         s.registrationCount = 2;
         p.RegistrationNumber = 2;
       },
       [](auto& p) { return p.ReadEKLZActivizationParams(); }, B({0xCD}) + kPw + B({2}),
       [](auto& p, auto&) { EXPECT_EQ(p.SessionNumber, 1); }},
      {"GetShortReportInSessionRange",
       [](auto& p, auto& s) {
         s.cash.sessionTotals[0] = 12345;
         p.FirstSessionNumber = 2;
         // 300 is 0x012C, and the frame carries 2C 01: session numbers take two bytes, the low one
         // first.
         p.LastSessionNumber = 300;
       },
       [](auto& p) { return p.GetShortReportInSessionRange(); },
       B({0xD2}) + kPw + B({2, 0, 0x2C, 1}),
       [](auto& p, auto&) {
         EXPECT_EQ(p.FirstSessionNumber, 2);
         EXPECT_EQ(p.LastSessionNumber, 300);
         // The device holds 12345 kopecks, which is 123.45; sums are kept in ten-thousandths,
         // which makes 1234500.
         EXPECT_EQ(p.Summ1, 12345 * 100);
       }},
      {"GetShortReportInDatesRange",
       [](auto& p, auto&) {
         // Dates go out as day, month and year counted from 2000, one byte each: 5 March 2024
         // becomes 05 03 18 in hex.
         p.Set_FirstSessionDate(EncodeDate(2024, 3, 5));
         p.Set_LastSessionDate(EncodeDate(2024, 3, 7));
       },
       [](auto& p) { return p.GetShortReportInDatesRange(); },
       B({0xD3}) + kPw + B({5, 3, 0x18, 7, 3, 0x18}),
       [](auto& p, auto&) { EXPECT_EQ(p.Get_LastSessionDate(), EncodeDate(2024, 3, 7)); }},
      {"ReadLastReceipt", nullptr, [](auto& p) { return p.ReadLastReceipt(); }, B({0xD5}) + kPw,
       [](auto&, auto& s) { EXPECT_EQ(s.reads.lastReceiptCopies, 1); }},
      {"ReadLastReceiptLine", nullptr, [](auto& p) { return p.ReadLastReceiptLine(); },
       B({0xD6}) + kPw,
       [](auto& p, auto&) { EXPECT_EQ(p.LineData, UnicodeToAnsi("ЧЕК 0001", 1251)); }},
      {"ReadLastReceiptMac", nullptr, [](auto& p) { return p.ReadLastReceiptMac(); },
       B({0xD7}) + kPw, [](auto& p, auto&) { EXPECT_EQ(p.KPKNumber, 0x01020304); }},
      {"GetCashAcceptorStatus", nullptr, [](auto& p) { return p.GetCashAcceptorStatus(); },
       B({0xE5}) + kPw,
       [](auto& p, auto&) {
         EXPECT_EQ(p.Poll1, 0x14);
         EXPECT_EQ(p.CashAcceptorPollingMode, 1);
         EXPECT_FALSE(p.GetPollDescription().empty());
       }},
      {"GetCashAcceptorRegisters",
       [](auto& p, auto& s) {
         s.reads.banknotes[2][0] = 5;
         // Index 23 is the last of the 24 counts, and 70000 does not fit 16 bits, so a decoder
         // that stops early or reads the counts too narrow is caught.
         s.reads.banknotes[2][23] = 70000;
         p.RegisterNumber = 2;
       },
       [](auto& p) { return p.GetCashAcceptorRegisters(); }, B({0xE6}) + kPw + B({2}),
       [](auto& p, auto&) {
         EXPECT_EQ(p.Banknotes[0], 5);
         EXPECT_EQ(p.Banknotes[23], 70000);
       }},
      {"CashAcceptorReport", nullptr, [](auto& p) { return p.CashAcceptorReport(); },
       B({0xE7}) + kPw, [](auto&, auto& s) { EXPECT_EQ(s.reads.acceptorReports, 1); }},
      {"FNGetNonClearableSummEx of type 5: four sums",
       [](auto& p, auto& s) {
         p.CheckType = 5;
         // A mark that has to survive: for type 5 the answer fills Summ1 to Summ4 only and must
         // leave Summ5 alone.
         p.Summ5 = 77;
         // The device holds 100, 200, 300 kopecks and so on, that is 1, 2, 3 whole units, hence
         // the n * 10000 in the checks.
         for (size_t i = 0; i < 16; ++i) s.reads.nonClearable[5][i] = 100 * (i + 1);
       },
       [](auto& p) { return p.FNGetNonClearableSummEx(); }, B({0xFE, 0xF4, 5, 0, 0, 0}),
       [](auto& p, auto&) {
         EXPECT_EQ(p.Summ1, 1 * 10000);
         EXPECT_EQ(p.Summ4, 4 * 10000);
         EXPECT_EQ(p.Summ5, 77);
       }},
      {"FNGetNonClearableSummEx of type 0: sixteen sums",
       [](auto& p, auto& s) {
         p.CheckType = 0;
         for (size_t i = 0; i < 16; ++i) s.reads.nonClearable[0][i] = 100 * (i + 1);
       },
       [](auto& p) { return p.FNGetNonClearableSummEx(); }, B({0xFE, 0xF4, 0, 0, 0, 0}),
       [](auto& p, auto&) {
         EXPECT_EQ(p.Summ1, 1 * 10000);
         // The last of the sixteen: 1600 kopecks are 16.00, or 160000 in ten-thousandths.
         EXPECT_EQ(p.Summ16, 16 * 10000);
       }},
      {"InitEEPROM", nullptr, [](auto& p) { return p.InitEEPROM(); }, B({0xFF, 0x16}),
       [](auto&, auto& s) { EXPECT_EQ(s.reads.eepromInits, 1); }},
      {"MasterPayClearBuffer", [](auto&, auto& s) { s.reads.textBlocks[1] = "x"; },
       [](auto& p) { return p.MasterPayClearBuffer(); }, B({0xD8}) + kPw,
       [](auto&, auto& s) { EXPECT_TRUE(s.reads.textBlocks.empty()); }},
      {"MasterPayAddTextBlock of 255 characters",
       [](auto& p, auto&) {
         // The longest text accepted; 256 characters are refused in RefusedValuesSendNothing.
         p.TextBlockNumber = 3;
         p.TextBlock = std::string(255, 'A');
       },
       [](auto& p) { return p.MasterPayAddTextBlock(); },
       B({0xD9}) + kPw + B({3}) + std::string(255, 'A'), nullptr},
      {"MasterPayCreateMac",
       [](auto& p, auto& s) {
         s.reads.textBlocks = {{0, "ab"}, {1, "c"}};
         p.TextBlockNumber = 0x101;  // its low byte
       },
       [](auto& p) { return p.MasterPayCreateMac(); }, B({0xDA}) + kPw + B({1}),
       [](auto& p, auto&) {
         // KPKNumber is signed and the code is not, so it is cast before comparing; a code with
         // its top bit set would otherwise look negative.
         EXPECT_EQ(static_cast<uint32_t>(p.KPKNumber),
                   velkor::emu::TextBlockMac({{0, "ab"}, {1, "c"}}, 1));
       }},
  };
  // The cases share one engine and one device, so properties and state carry over from one to the
  // next; a new case should set all that it depends on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Setup) emu.Device().WithState([&](DeviceState& s) { c.Setup(P, s); });
    // Comes after the setup and right before the call, so that only this call's commands are
    // counted.
    emu.Device().ClearReceived();
    ASSERT_EQ(c.Call(P), 0) << P.ResultCodeDescription;
    const uint16_t code = velkor::emu::EmulatorDevice::CodeOf(c.Frame);
    // Only commands with the code of the expected frame are counted, so other commands sent along
    // the way do not fail the case, but a repeat of this one does.
    ASSERT_EQ(Sent(code).size(), 1u);
    // Compared as hex so that a difference in unprintable bytes can be read in the failure
    // message.
    EXPECT_EQ(linktest::Hex(Sent(code)[0]), linktest::Hex(c.Frame));
    if (c.Check) c.Check(P, emu.Device().State());
  }
}

// Values that do not fit their field: -9 naming the property, nothing sent.
TEST_F(ModelParamsTest, RefusedValuesSendNothing) {
  struct Case {
    std::function<void(TFiscalPrinter&)> Setup;
    TCall Call;
    std::string Text;
  };
  // The common start of the messages. The endings differ by property: some add the permitted
  // length or the refused value, so the whole text is compared.
  const std::string bad = "Неверное значение свойства ";
  // Many of the values lie just past a limit, such as 256 for a field of one byte or 129 bytes
  // where 128 are allowed.
  const std::vector<Case> cases = {
      {[](auto& p) { p.Set_ParameterNumber(256); }, [](auto& p) { return p.ReadModemParameter(); },
       bad + "ParameterNumber."},
      {[](auto& p) {
         // The case before left 256 here, which would be refused first and hide the check of the
         // value.
         p.Set_ParameterNumber(1);
         p.Set_ParameterValue(std::string(129, 'z'));
       },
       [](auto& p) { return p.WriteModemParameter(); },
       bad + "ParameterValue. Допустимая длина: 0..128"},
      // Cyrillic letters are one byte each in the device.
      {[](auto& p) {
         // Built in a loop because the letter takes two bytes in UTF-8 and cannot be repeated as a
         // single char. The parameter number is still the 1 of the previous case.
         std::string value;
         for (int i = 0; i < 129; ++i) value += "Я";
         p.Set_ParameterValue(value);
       },
       [](auto& p) { return p.WriteModemParameter(); },
       bad + "ParameterValue. Допустимая длина: 0..128"},
      {[](auto& p) { p.ErrorCode = 256; }, [](auto& p) { return p.ReadErrorDescription(); },
       bad + "ErrorCode."},
      {[](auto& p) { p.RegistrationNumber = 0; },
       [](auto& p) { return p.ReadEKLZActivizationParams(); }, bad + "RegistrationNumber."},
      {[](auto& p) {
         // The first number is valid, so the refusal has to name the last one.
         p.FirstSessionNumber = 1;
         p.LastSessionNumber = 10000;
       },
       [](auto& p) { return p.GetShortReportInSessionRange(); }, bad + "LastSessionNumber."},
      {[](auto& p) {
         // One day before the earliest year the byte can hold: counted from 2000, 1999 would be
         // -1.
         p.Set_FirstSessionDate(EncodeDate(1999, 12, 31));
         p.Set_LastSessionDate(EncodeDate(2024, 3, 7));
       },
       [](auto& p) { return p.GetShortReportInDatesRange(); }, bad + "FirstSessionDate."},
      // The year byte would wrap to 0.
      {[](auto& p) {
         p.Set_FirstSessionDate(EncodeDate(2024, 3, 5));
         p.Set_LastSessionDate(EncodeDate(2256, 1, 1));
       },
       [](auto& p) { return p.GetShortReportInDatesRange(); }, bad + "LastSessionDate."},
      {[](auto& p) { p.RegisterNumber = 3; }, [](auto& p) { return p.GetCashAcceptorRegisters(); },
       bad + "RegisterNumber."},
      {[](auto& p) { p.CheckType = 6; }, [](auto& p) { return p.FNGetNonClearableSummEx(); },
       bad + "CheckType."},
      {[](auto& p) { p.TextBlockNumber = 256; }, [](auto& p) { return p.MasterPayAddTextBlock(); },
       "Неверное значение свойства TextBlockNumber (256)."},
      {[](auto& p) {
         // Puts back a valid block number after the 256 of the previous case, so that the text is
         // what gets refused.
         p.TextBlockNumber = 1;
         p.TextBlock = std::string(256, 'A');
       },
       [](auto& p) { return p.MasterPayAddTextBlock(); }, "Неверное значение свойства TextBlock."},
      {[](auto& p) { p.BanknoteType = 24; }, [](auto& p) { return p.ReadBanknoteCount(); },
       bad + "BanknoteType."},
      {[](auto& p) { p.ModelParamNumber = 999; },
       [](auto& p) { return p.ReadModelParamDescription(); }, bad + "ModelParamNumber, 999."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    c.Setup(P);
    // Cleared for every case, since the list must still be empty after the refusal.
    emu.Device().ClearReceived();
    EXPECT_EQ(c.Call(P), -9);
    EXPECT_EQ(P.ResultCodeDescription, c.Text);
    EXPECT_TRUE(emu.Device().Received().empty());
  }
}

TEST_F(ModelParamsTest, ModemParameterRoundTripAtTheLimit) {
  std::string value;
  // The same 128 letters are 256 bytes in the engine's UTF-8, so acceptance here shows that the
  // limit counts device bytes.
  for (int i = 0; i < 128; ++i) value += "Ж";  // 128 bytes in the device
  P.Set_ParameterNumber(9);
  P.Set_ParameterValue(value);
  ASSERT_EQ(P.WriteModemParameter(), 0) << P.ResultCodeDescription;
  // Emptied so that the value compared below can come only from the device.
  P.Set_ParameterValue("");
  ASSERT_EQ(P.ReadModemParameter(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.Get_ParameterValue(), value);
  // A parameter the device does not have: its refusal, the value kept.
  P.Set_ParameterNumber(200);
  // The device's own error code is passed on unchanged as the result, unlike the negative codes of
  // the engine's refusals.
  EXPECT_EQ(P.ReadModemParameter(), 0x33);
  EXPECT_EQ(P.Get_ParameterValue(), value);
}

TEST_F(ModelParamsTest, ReadModelParamWalksEveryIndex) {
  const int count = P.GetModelParamCount();
  ASSERT_GT(count, 0);
  // Collects the numbers so that their count after the loop proves that no two indexes share one.
  std::set<int32_t> numbers;
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    P.ModelParamIndex = i;
    ASSERT_EQ(P.ReadModelParam(), 0) << P.ResultCodeDescription;
    numbers.insert(P.ModelParamNumber);
    // Copied because the reads by number below write to the same properties.
    const std::string text = P.ModelParamDescription;
    EXPECT_FALSE(text.empty());
    // The same parameter by its number.
    const std::string value = P.ModelParamValue.AsString();
    // Cleared so that a read which leaves the property alone cannot pass on the old text.
    P.ModelParamDescription.clear();
    // ReadModelParam left ModelParamNumber set, and the two reads by number depend on it.
    ASSERT_EQ(P.ReadModelParamDescription(), 0);
    EXPECT_EQ(P.ModelParamDescription, text);
    ASSERT_EQ(P.ReadModelParamValue(), 0);
    EXPECT_EQ(P.ModelParamValue.AsString(), value);
  }
  EXPECT_EQ(static_cast<int>(numbers.size()), count);
  // An index past either end: the list's own error, nothing sent.
  for (int32_t index : {count, -1}) {
    SCOPED_TRACE(index);
    P.ModelParamIndex = index;
    emu.Device().ClearReceived();
    // -8 is also what HandleException gives an exception that has no code of its own, with the
    // exception's text as the description.
    EXPECT_EQ(P.ReadModelParam(), -8);
    EXPECT_EQ(P.ResultCodeDescription, "List index out of bounds (" + std::to_string(index) + ")");
    EXPECT_TRUE(emu.Device().Received().empty());
  }
  // The model's capabilities come from the connected device.
  P.ModelParamNumber = 71;  // CapFN
  ASSERT_EQ(P.ReadModelParamValue(), 0);
  EXPECT_EQ(P.ModelParamValue.AsBool(), emu.Device().State().ModelFlag(43));
  EXPECT_EQ(P.GetModelNames(), "ККТ-ЭМУЛЯТОР");
  EXPECT_EQ(P.GetModelsCount(), 1);
}

TEST_F(ModelParamsTest, BanknoteCountsAreReadFromTheLastRegisters) {
  emu.Device().WithState([](DeviceState& s) { s.reads.banknotes[0][4] = 12; });
  P.RegisterNumber = 0;
  // Keeps the counts of set 0 in the engine; ReadBanknoteCount then picks entry 4 from them
  // without asking the device.
  ASSERT_EQ(P.GetCashAcceptorRegisters(), 0);
  // Forgets the register read, so the emptiness check covers ReadBanknoteCount alone.
  emu.Device().ClearReceived();
  P.BanknoteType = 4;
  EXPECT_EQ(P.ReadBanknoteCount(), 0);
  EXPECT_EQ(P.BanknoteCount, 12);
  EXPECT_TRUE(emu.Device().Received().empty());
}

TEST_F(ModelParamsTest, LineLengthMeasuredOnceAnEngineAndNeverStored) {
  emu.Device().WithState([](DeviceState& s) { s.cash.printWidth = 480; });  // 40 characters
  P.Disconnect();  // the port is the other engines' now
  TFiscalPrinter first;
  ASSERT_EQ(first.LoadParams(true), 0);
  ConnectEngine(first);
  // Connecting does not measure the line; the length stays 0 until it is first needed.
  EXPECT_EQ(first.Get_CharLineLength(), 0);
  // The request below goes out with 1 and not with this 3, and the property must still be 3
  // afterwards.
  first.FontType = 3;
  ASSERT_EQ(first.GetCharLineLength(), 0) << first.ResultCodeDescription;
  EXPECT_EQ(first.Get_CharLineLength(), 40);
  EXPECT_EQ(first.FontType, 3);
  ASSERT_EQ(Sent(0x26).size(), 1u);
  EXPECT_EQ(Sent(0x26)[0], B({0x26}) + kPw + B({1}));
  ASSERT_EQ(first.GetCharLineLength(), 0);
  // Still one request: the second call answers from the length already kept in the engine.
  EXPECT_EQ(Sent(0x26).size(), 1u);
  // Saves while the engine holds 40, so a length stored with the settings would appear in the next
  // engine.
  ASSERT_EQ(first.SaveParams(true), 0);

  // The register replaced by one of 48 characters a line, the settings kept:
  // the next engine measures it and lays the one-line sale out in 48.
  first.Disconnect();
  // 480 dots gave 40 characters, which is 12 dots each, so 576 give 48.
  emu.Device().WithState([](DeviceState& s) { s.cash.printWidth = 576; });
  TFiscalPrinter second;
  ASSERT_EQ(second.LoadParams(true), 0);
  // 0 and not 40 shows that the saved settings carry no line length.
  EXPECT_EQ(second.Get_CharLineLength(), 0);
  ConnectEngine(second);
  second.StringForPrinting = "Кефир";
  second.Quantity = 1;
  second.Price = 1.10;
  ASSERT_EQ(second.SaleEx(), 0) << second.ResultCodeDescription;
  // ConnectEngine emptied the list, so this one request is the second engine's own, made by SaleEx
  // without a call of GetCharLineLength.
  EXPECT_EQ(Sent(0x26).size(), 1u);
  ASSERT_EQ(Sent(0x80).size(), 1u);
  // 5 letters, 27 spaces and the 16 characters of " 1.000000 X 1.10" make 48; with the old length
  // of 40 there would be 19 spaces.
  const std::string text = UnicodeToAnsi("Кефир", 1251) + std::string(27, ' ') + " 1.000000 X 1.10";
  // The text begins after the first 20 bytes of the command, which hold its other fields.
  EXPECT_EQ(linktest::Hex(Sent(0x80)[0].substr(20)), linktest::Hex(text));
}

TEST_F(ModelParamsTest, PaymentGatewayMembersAreNotSupported) {
  const std::vector<std::pair<const char*, TCall>> cases = {
      {"TessalSetParam", [](auto& p) { return p.TessalSetParam(); }},
      {"TessalReadParam", [](auto& p) { return p.TessalReadParam(); }},
      {"TessalCreatePayData", [](auto& p) { return p.TessalCreatePayData(); }},
      {"TessalGetPayStatus", [](auto& p) { return p.TessalGetPayStatus(); }},
      {"TessalCancel", [](auto& p) { return p.TessalCancel(); }},
      {"TessalRefund", [](auto& p) { return p.TessalRefund(); }},
      {"TessalCreateCashRegisterCode", [](auto& p) { return p.TessalCreateCashRegisterCode(); }},
      {"TessalCreatePayDataByCode", [](auto& p) { return p.TessalCreatePayDataByCode(); }},
      {"ShowPayParams", [](auto& p) { return p.ShowPayParams(); }},
      {"PayMobile", [](auto& p) { return p.PayMobile(); }},
  };
  for (const auto& [name, call] : cases) {
    SCOPED_TRACE(name);
    // Another value is put in first, so that -12 has to be written by each call and cannot be left
    // from the one before.
    P.ResultCode = 5;
    EXPECT_EQ(call(P), -12);
    EXPECT_EQ(P.ResultCode, -12);
    EXPECT_EQ(P.ResultCodeDescription, "Не поддерживается в данной версии драйвера");
  }
  // Checked once for all the calls; the list has been empty since the fixture connected.
  EXPECT_TRUE(emu.Device().Received().empty());
}

// A cash-control link that records what reaches it.
class TFakeCashControl : public ICashControl {
 public:
  // Static because the engine makes the object through the factory and the test cannot reach it
  // beforehand. The value outlives a test, so it is reset before counting.
  static inline int Made = 0;
  // Makes Open fail in whichever link the engine holds; it has to be put back to false after use.
  static inline bool FailOpen = false;
  bool Enabled = false;
  std::string Port = "COM1";
  uint32_t Protocol = 0;
  int Opened = 0;
  int Loaded = 0;

  bool GetEnabled() override { return Enabled; }
  void SetEnabled(bool Value) override { Enabled = Value; }
  std::string GetPort() override { return Port; }
  void SetPort(const std::string& Value) override { Port = Value; }
  std::string GetHost() override { return {}; }
  void SetHost(const std::string&) override {}
  bool GetUseTCP() override { return false; }
  void SetUseTCP(bool) override {}
  uint32_t GetProtocol() override { return Protocol; }
  void SetProtocol(uint32_t Value) override { Protocol = Value; }
  int32_t GetccHeaderLineCount() override { return 0; }
  void SetccHeaderLineCount(int32_t) override {}
  bool GetccUseTextAsWareName() override { return false; }
  void SetccUseTextAsWareName(bool) override {}
  int32_t GetccWareNameLineNumber() override { return 0; }
  void SetccWareNameLineNumber(int32_t) override {}
  std::string GetPosControlReceiptSeparator() override { return {}; }
  void SetPosControlReceiptSeparator(const std::string&) override {}
  std::string GetProtocolNames() override { return "A\nB\nC"; }
  void Open() override {
    // Carries both a code and a text, so the test can see each of them arrive in the engine's
    // results.
    if (FailOpen) throw EDriverError(-16, "нет связи с сервером");
    ++Opened;
  }
  void Close() override {}
  void LoadParams() override { ++Loaded; }
  void SaveParams() override {}
  void SetDefParams() override {}
  void BeforeCommand(int32_t) override {}
  void AfterCommand(int32_t) override {}
};

// The factory given to the engine; counting here shows how often the engine asks for a link.
std::shared_ptr<ICashControl> MakeFake(TFiscalPrinter&) {
  ++TFakeCashControl::Made;
  return std::make_shared<TFakeCashControl>();
}

TEST_F(ModelParamsTest, CashControlMembersForwardToTheLink) {
  // Without a factory there is no link to make, and the call answers like the other members that
  // are not supported.
  SetCashControlFactory(nullptr);
  EXPECT_EQ(P.CashControlOpen(), -12);
  EXPECT_EQ(P.ResultCodeDescription, "Не поддерживается в данной версии драйвера");

  SetCashControlFactory(&MakeFake);
  TFakeCashControl::Made = 0;
  // A separate engine that has not touched cash control yet, so its first use is what calls the
  // factory.
  TFiscalPrinter p;
  EXPECT_FALSE(p.Get_CashControlEnabled());  // made on first use, with its defaults
  EXPECT_EQ(TFakeCashControl::Made, 1);
  // The getters below return what the fake stored, so each pair shows that the setter and the
  // getter reach the same link.
  p.Set_CashControlEnabled(true);
  p.Set_CashControlPort("COM5");
  p.SetProtocol(2);
  EXPECT_TRUE(p.Get_CashControlEnabled());
  EXPECT_EQ(p.Get_CashControlPort(), "COM5");
  EXPECT_EQ(p.GetProtocol(), 2u);
  EXPECT_EQ(p.GetCashControlProtocols(), "A\nB\nC");
  EXPECT_EQ(p.CashControlOpen(), 0);
  EXPECT_EQ(p.LoadCashControlParams(), 0);
  // The cast is valid because MakeFake is the factory in force and makes only this type.
  auto& link = static_cast<TFakeCashControl&>(p.GetCashControl());
  EXPECT_EQ(link.Opened, 1);
  EXPECT_EQ(link.Loaded, 1);
  // Still one: all the calls above went to the link made on first use.
  EXPECT_EQ(TFakeCashControl::Made, 1);
  // A failing link: its error becomes the result.
  TFakeCashControl::FailOpen = true;
  // The code and the text thrown by Open come back as the results, and no exception leaves the
  // engine.
  EXPECT_EQ(p.CashControlOpen(), -16);
  EXPECT_EQ(p.ResultCodeDescription, "нет связи с сервером");
  TFakeCashControl::FailOpen = false;
  // The factory is shared by all engines of the process, so it is removed here to keep the fake
  // out of later tests.
  SetCashControlFactory(nullptr);
}

}  // namespace
