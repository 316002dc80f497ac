// The ware base, the fiscal-memory module, the printer status and the raw
// exchange against the emulated cash register over a pty, in both frame
// protocols; the members that refuse before sending and the number
// conversions that send nothing at all.

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "engine/FiscalPrinter.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/BinUtils.h"
#include "foundation/TextEncoding.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestSupport.h"

namespace {

using enginetest::Invalid;
using velkor::emu::B;
using velkor::emu::DeviceState;
using velkor::emu::kPw;
using velkor::emu::Le;

// Takes a string, not a char, because a Cyrillic letter is two bytes in UTF-8 and std::string(n,
// ch) can repeat only one byte. A Count of zero or less gives an empty string.
std::string Repeat(const std::string& Text, int Count) {
  std::string out;
  for (int i = 0; i < Count; ++i) out += Text;
  return out;
}

// Adds nothing to the shared fixture; the suite has its own name so that the instantiation below
// applies to it alone.
class WaresTest : public enginetest::TProtocolTest {};

// Each TEST_P below runs twice, once with parameter 1 and once with 2, and the suffix tells which
// run failed. The plain TEST at the end of the file takes no parameter and runs once.
INSTANTIATE_TEST_SUITE_P(Protocols, WaresTest, ::testing::Values(1, 2),
                         [](const auto& Info) { return "Protocol" + std::to_string(Info.param); });

TEST_P(WaresTest, WareWrittenReadBackAndRemoved) {
  Connect();
  const std::string name = "Хлеб «Бородинский» 400 г";
  P.WareCode = 17;
  P.Price = 125;
  P.Department = 3;
  P.Tax1 = 1, P.Tax2 = 2, P.Tax3 = 0, P.Tax4 = 4;
  P.StringForPrinting = name;
  ASSERT_EQ(P.UpdateWare(), 0) << P.ResultCodeDescription;
  std::vector<std::string> sent = Sent(0x4A);
  ASSERT_EQ(sent.size(), 1u);
  // The name goes out whole, neither padded nor cut.
  const std::string device = UnicodeToAnsi(name, 1251);
  // Seven bytes: the command, four of password and two of ware code, low byte first, so 17 is 11
  // 00. Bytes 7 to 11 are not compared here; the price is checked by reading it back.
  EXPECT_EQ(sent[0].substr(0, 7), B({0x4A}) + kPw + Le(17, 2));
  // From byte 12 come the department, the four taxes in order and then the name up to the end of
  // the request. The expected name is in code page 1251, one byte per letter, while the property
  // holds UTF-8.
  EXPECT_EQ(sent[0].substr(12), B({3, 1, 2, 0, 4}) + device);

  // Wiped so that the values checked after ReadWare can only have come from the device's answer.
  // WareCode stays, since it selects the ware to read.
  P.Price = 0, P.Department = 0, P.Tax1 = P.Tax2 = P.Tax4 = 0, P.StringForPrinting.clear();
  ASSERT_EQ(P.ReadWare(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Sent(0x4B), std::vector<std::string>{B({0x4B}) + kPw + Le(17, 2)});
  EXPECT_EQ(P.StringForPrinting, name);
  EXPECT_DOUBLE_EQ(P.Price, 125);
  EXPECT_EQ(P.Department, 3);
  EXPECT_EQ(std::vector<int32_t>({P.Tax1, P.Tax2, P.Tax3, P.Tax4}),
            std::vector<int32_t>({1, 2, 0, 4}));
  EXPECT_EQ(P.OperatorNumber, 30);

  ASSERT_EQ(P.RemoveWare(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Sent(0x4C), std::vector<std::string>{B({0x4C}) + kPw + Le(17, 2)});
  // Looks into the emulator's own table, so a result of 0 without a real removal would not pass.
  EXPECT_EQ(emu.Device().State().wares.wares.count(17), 0u);
  // Gone: the device refuses to read it.
  EXPECT_GT(P.ReadWare(), 0);
}

// The name is 60 characters long and 54 come back: 30 Latin letters and 24 of the 30 Cyrillic
// ones. The limit therefore counts characters, not UTF-8 bytes, of which the kept text has 78.
TEST_P(WaresTest, LongNameReadBackAsTheDeviceKeptIt) {
  Connect();
  // The largest code accepted; 10000 is refused in RefusedBeforeSending.
  P.WareCode = 9999;
  P.StringForPrinting = std::string(30, 'a') + Repeat("б", 30);
  ASSERT_EQ(P.UpdateWare(), 0) << P.ResultCodeDescription;
  P.StringForPrinting.clear();
  ASSERT_EQ(P.ReadWare(), 0);
  EXPECT_EQ(P.StringForPrinting, std::string(30, 'a') + Repeat("б", 24));
}

TEST_P(WaresTest, RefusedBeforeSending) {
  Connect();
  // Each row holds a label, the property values to set, the call and the name of the property to
  // be blamed. Values sit just outside a range where there is one: 0 and 10000 for a ware code,
  // 256 for a one-byte number, 10^14 for a number of at most 14 digits. The RNM rows also set a
  // valid INN, so that the refusal can only be about the RNM.
  const std::vector<TRefusal> cases = {
      {"write ware 0", [](auto& p) { p.WareCode = 0; }, [](auto& p) { return p.UpdateWare(); },
       "WareCode"},
      {"write ware 10000", [](auto& p) { p.WareCode = 10000; },
       [](auto& p) { return p.UpdateWare(); }, "WareCode"},
      {"read ware 0", [](auto& p) { p.WareCode = 0; }, [](auto& p) { return p.ReadWare(); },
       "WareCode"},
      {"remove ware 10000", [](auto& p) { p.WareCode = 10000; },
       [](auto& p) { return p.RemoveWare(); }, "WareCode"},
      {"ware tax 256", [](auto& p) { p.WareCode = 1, p.Tax3 = 256; },
       [](auto& p) { return p.UpdateWare(); }, "Tax3"},
      {"permit 999999", [](auto& p) { p.PermitActivizationCode = 999999; },
       [](auto& p) { return p.MFPSetPermitActivizationCode(); }, "PermitActivizationCode"},
      {"permit -1", [](auto& p) { p.PermitActivizationCode = -1; },
       [](auto& p) { return p.MFPSetPermitActivizationCode(); }, "PermitActivizationCode"},
      {"customer 256", [](auto& p) { p.CustomerCode = 256; },
       [](auto& p) { return p.MFPSetCustomerCode(); }, "CustomerCode"},
      {"prepare INN text", [](auto& p) { p.INN = "77O1"; },
       [](auto& p) { return p.MFPPrepareActivization(); }, "INN"},
      {"prepare INN 10^14", [](auto& p) { p.INN = "100000000000000"; },
       [](auto& p) { return p.MFPPrepareActivization(); }, "INN"},
      {"activate RNM 10^14", [](auto& p) { p.INN = "1", p.RNM = "100000000000000"; },
       [](auto& p) { return p.MFPActivization(); }, "RNM"},
      {"activate RNM empty", [](auto& p) { p.INN = "1", p.RNM.clear(); },
       [](auto& p) { return p.MFPActivization(); }, "RNM"},
      {"raw text without a pair", [](auto& p) { p.BinaryConversion = 1, p.TransferBytes = "G0"; },
       [](auto& p) { return p.ExchangeBytes(); }, "TransferBytes"},
  };
  ExpectRefusals(cases);
}

// The steps build on one another: the permit code, preparation with the INN, activation with the
// RNM, then closing the archive. Properties set in an early step are still used by later ones, so
// the order matters.
TEST_P(WaresTest, FiscalMemoryModuleActivation) {
  // The date is day, month, two-digit year: 5, 3, 24 is the 5 March 2024 expected in FECRDate
  // below. The time is set too but must not show up in that value.
  Connect([](DeviceState& s) {
    s.date[0] = 5, s.date[1] = 3, s.date[2] = 24;
    s.time[0] = 13, s.time[1] = 45, s.time[2] = 7;
  });
  P.CustomerCode = 200;
  ASSERT_EQ(P.MFPSetCustomerCode(), 0) << P.ResultCodeDescription;
  P.CustomerCode = 0;
  ASSERT_EQ(P.MFPGetCustomerCode(), 0);
  EXPECT_EQ(P.CustomerCode, 200);

  ASSERT_EQ(P.MFPGetPermitActivizationCode(), 0);
  EXPECT_EQ(P.PermitActivizationCode, 123456);
  P.PermitActivizationCode = 1234;
  // A rejected code is still a successful exchange: the method returns 0 and the verdict is in
  // AnswerCode. Checking the return value alone would miss the rejection.
  ASSERT_EQ(P.MFPSetPermitActivizationCode(), 0);
  EXPECT_EQ(P.AnswerCode, velkor::emu::kPermitRejected);
  P.PermitActivizationCode = 123456;
  ASSERT_EQ(P.MFPSetPermitActivizationCode(), 0);
  EXPECT_EQ(P.AnswerCode, velkor::emu::kPermitAccepted);
  // The code travels as three bytes of packed decimal, high digits first: 1234 is padded to 001234
  // and sent as 00 12 34. The outer parentheses are needed because the macro would otherwise split
  // its arguments at the comma between the two list elements.
  EXPECT_EQ(Sent(0xEC), (std::vector<std::string>{B({0xEC}) + kPw + B({0x00, 0x12, 0x34}),
                                                  B({0xEC}) + kPw + B({0x12, 0x34, 0x56})}));

  P.INN = "7701234567";
  ASSERT_EQ(P.MFPPrepareActivization(), 0) << P.ResultCodeDescription;
  // Here the INN is a six-byte binary number, low byte first, not packed decimal. 7701234567 does
  // not fit in 32 bits, so a narrower type on the way would change it.
  EXPECT_EQ(Sent(0xEB), std::vector<std::string>{B({0xEB}) + kPw + Le(7701234567, 6)});
  EXPECT_EQ(P.ECRINN, 7701234567);
  EXPECT_EQ(P.SerialNumber, "12345678");
  EXPECT_EQ(P.MFPNumber, "1234567890");
  EXPECT_EQ(P.KPKNumber, 1);
  EXPECT_EQ(P.PrepareActivizationRemainCount, 2);
  TDateTime date = 0;
  ASSERT_TRUE(DoEncodeDate(2024, 3, 5, date));
  EXPECT_DOUBLE_EQ(P.FECRDate, date);

  // Cleared so that the separate result request has to fill them again instead of passing on what
  // the preparation left.
  P.MFPNumber.clear(), P.PrepareActivizationRemainCount = 0;
  ASSERT_EQ(P.MFPGetPrepareActivizationResult(), 0);
  EXPECT_EQ(P.MFPNumber, "1234567890");
  EXPECT_EQ(P.PrepareActivizationRemainCount, 2);
  ASSERT_EQ(P.GetMFPCode3Status(), 0);
  EXPECT_EQ(P.ActivizationStatus, velkor::emu::kMfpPrepared);

  P.RNM = "1234567890";
  ASSERT_EQ(P.MFPActivization(), 0) << P.ResultCodeDescription;
  // The INN was not set again: it is the one left from the preparation, sent ahead of the RNM.
  EXPECT_EQ(Sent(0xED),
            std::vector<std::string>{B({0xED}) + kPw + Le(7701234567, 6) + Le(1234567890, 6)});
  // The text is 20 characters followed by 20 blanks, 40 in all; the trailing blanks are kept.
  EXPECT_EQ(P.KPKStr, "KPK 1 RNM 1234567890" + std::string(20, ' '));

  ASSERT_EQ(P.MFPCloseArchive(), 0);
  EXPECT_EQ(Sent(0xF2), std::vector<std::string>{B({0xF2}) + kPw});
  ASSERT_EQ(P.GetMFPCode3Status(), 0);
  // Two separate states: closing the archive changes MFPStatus, while ActivizationStatus stays at
  // activated.
  EXPECT_EQ(P.MFPStatus, velkor::emu::kMfpArchiveClosed);
  EXPECT_EQ(P.ActivizationStatus, velkor::emu::kMfpActivated);
}

TEST_P(WaresTest, PrinterStatus) {
  Connect([](DeviceState& s) { s.wares.printerStatus = 0x15; });
  ASSERT_EQ(P.GetECRPrinterStatus(), 0);
  EXPECT_EQ(Sent(0xF9), std::vector<std::string>{B({0xF9}) + kPw});
  EXPECT_EQ(P.FPrinterStatus, 0x15);
  EXPECT_EQ(P.OperatorNumber, 30);
}

TEST_P(WaresTest, RawExchange) {
  Connect();
  const std::string status = B({0x10}) + kPw;
  // Hex text: exactly the bytes of its pairs; the whole answer comes back in
  // upper-case pairs with single blanks.
  P.BinaryConversion = 1;
  // Lower-case digits are accepted on input, though the answer comes back in upper case.
  P.TransferBytes = "10 1e 00 00 00";
  ASSERT_EQ(P.ExchangeBytes(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Sent(0x10), std::vector<std::string>{status});
  EXPECT_TRUE(std::regex_match(P.TransferBytes, std::regex("[0-9A-F]{2}( [0-9A-F]{2})*")))
      << P.TransferBytes;
  std::string answer = HexToStr(P.TransferBytes);
  // A copy, because the handler takes the state by reference and may change it; the emulator's own
  // state stays as the exchange left it.
  DeviceState state = emu.Device().State();
  // The expected answer is made by calling the emulator's handler directly with the same request,
  // so the test does not repeat the answer's layout.
  EXPECT_EQ(answer, emu.Device().GetHandler(0x10)(status, state));
  // The command byte echoed, the error byte 0, then the operator number 30.
  EXPECT_EQ(answer.substr(0, 3), B({0x10, 0x00, 30}));

  // Without conversion the characters are the bytes, both ways.
  emu.Device().ClearReceived();
  P.BinaryConversion = 0;
  P.TransferBytes = status;
  ASSERT_EQ(P.ExchangeBytes(), 0);
  EXPECT_EQ(Sent(0x10), std::vector<std::string>{status});
  EXPECT_EQ(P.TransferBytes, answer);

  // Reading stops at the first bad pair; the device's refusal keeps the text.
  emu.Device().ClearReceived();
  P.BinaryConversion = 1;
  // The pairs 10 and 1E are good and 0G is not, so two bytes go out and the device refuses the cut
  // request with 0x4F. Text whose very first pair is bad, such as G0, is refused before sending
  // instead.
  P.TransferBytes = "10 1E 0G";
  EXPECT_EQ(P.ExchangeBytes(), 0x4F);
  EXPECT_EQ(Sent(0x10), std::vector<std::string>{B({0x10, 0x1E})});
  EXPECT_EQ(P.TransferBytes, "10 1E 0G");

  // Empty: the link is synchronised and nothing reaches the device.
  emu.Device().ClearReceived();
  P.TransferBytes.clear();
  // Set to a non-zero value beforehand, so that the 0 checked below shows that the call itself
  // resets it.
  P.ResultCode = 5;
  EXPECT_EQ(P.ExchangeBytes(), 0);
  EXPECT_EQ(P.ResultCode, 0);
  EXPECT_TRUE(P.TransferBytes.empty());
  EXPECT_TRUE(emu.Device().Received().empty());
}

TEST_P(WaresTest, FuelMembersAreNotSupported) {
  Connect();
  // Pointers to members let one loop check them all; the name beside each is for the trace of a
  // failure.
  const std::vector<std::pair<const char*, int32_t (TFiscalPrinter::*)()>> members = {
      {"LaunchRK", &TFiscalPrinter::LaunchRK},
      {"StopRK", &TFiscalPrinter::StopRK},
      {"ResetRK", &TFiscalPrinter::ResetRK},
      {"ResetAllTRK", &TFiscalPrinter::ResetAllTRK},
      {"GetRKStatus", &TFiscalPrinter::GetRKStatus},
      {"SetRKParameters", &TFiscalPrinter::SetRKParameters},
      {"SetDozeInMilliliters", &TFiscalPrinter::SetDozeInMilliliters},
      {"SetDozeInMoney", &TFiscalPrinter::SetDozeInMoney},
      {"DozeOilCheck", &TFiscalPrinter::DozeOilCheck},
      {"SummOilCheck", &TFiscalPrinter::SummOilCheck},
      {"OilSale", &TFiscalPrinter::OilSale},
      {"GetLiterSumCounter", &TFiscalPrinter::GetLiterSumCounter},
  };
  for (const auto& [name, member] : members) {
    SCOPED_TRACE(name);
    // Without a reset between members, the -12 left by one would satisfy the ResultCode check of
    // the next.
    P.ClearResult();
    EXPECT_EQ((P.*member)(), -12);
    EXPECT_EQ(P.ResultCode, -12);
    EXPECT_EQ(P.ResultCodeDescription, "Не поддерживается в данной версии драйвера");
  }
  // The cloud cash desk reads nothing and leaves the result alone.
  P.ResultCode = 7;
  EXPECT_EQ(P.GetCloudCashDeskParams(), 0);
  EXPECT_EQ(P.ResultCode, 7);
  // Covers the whole test: neither the fuel members nor the cloud cash desk call sent a command.
  EXPECT_TRUE(emu.Device().Received().empty());
}

TEST(WaresConversions, NumbersOfTheTaxpayerSerialAndRegistration) {
  // One object serves all the cases and is never connected. Values set by one case remain for the
  // next, so a case must set each property its call depends on.
  TFiscalPrinter P;
  struct TCase {
    const char* Name;
    std::function<void(TFiscalPrinter&)> Set;
    std::function<std::string(TFiscalPrinter&)> Call;
    std::string Expected;  // empty: -9 naming Property
    const char* Property;
  };
  // Turns the integer results into text, so that numbers and byte strings share one Expected
  // field.
  auto num = [](int64_t v) { return std::to_string(v); };
  // Packed decimal is padded on the left to six bytes, so 7701234567 becomes 00 77 01 23 45 67;
  // thirteen digits take seven bytes. The RNM has two limits: GetRNMAsInt64 refuses 10^12, while
  // GetRNMBin still takes 14 digits and refuses 10^14.
  const std::vector<TCase> cases = {
      {"INN ten digits", [](auto& p) { p.INN = "7701234567"; },
       [](auto& p) { return p.GetINNBCD(); }, B({0x00, 0x77, 0x01, 0x23, 0x45, 0x67}), ""},
      {"INN 0", [](auto& p) { p.INN = "0"; }, [](auto& p) { return p.GetINNBCD(); },
       std::string(6, '\0'), ""},
      {"INN thirteen digits", [](auto& p) { p.INN = "1234567890123"; },
       [](auto& p) { return p.GetINNBCD(); }, B({0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23}), ""},
      {"INN 10^14", [](auto& p) { p.INN = "100000000000000"; },
       [](auto& p) { return p.GetINNBCD(); }, "", "INN"},
      {"INN negative", [](auto& p) { p.INN = "-5"; },
       [&](auto& p) { return num(p.GetINNAsInt64()); }, "", "INN"},
      {"INN letters", [](auto& p) { p.INN = "12a"; },
       [&](auto& p) { return num(p.GetINNAsInt64()); }, "", "INN"},
      {"INN largest", [](auto& p) { p.INN = "99999999999999"; },
       [&](auto& p) { return num(p.GetINNAsInt64()); }, "99999999999999", ""},
      {"serial, not INN", [](auto& p) { p.INN = "1", p.SerialNumber = "00123456789"; },
       [&](auto& p) { return num(p.GetSerialNumberAsInt64()); }, "123456789", ""},
      {"serial text", [](auto& p) { p.INN = "1", p.SerialNumber = "x"; },
       [&](auto& p) { return num(p.GetSerialNumberAsInt64()); }, "", "SerialNumber"},
      {"serial BCD", [](auto& p) { p.SerialNumber = "12345678"; },
       [](auto& p) { return p.GetSerialNumberBCD(); }, B({0, 0, 0x12, 0x34, 0x56, 0x78}), ""},
      {"RNM largest", [](auto& p) { p.RNM = "999999999999"; },
       [&](auto& p) { return num(p.GetRNMAsInt64()); }, "999999999999", ""},
      {"RNM 10^12", [](auto& p) { p.RNM = "1000000000000"; },
       [&](auto& p) { return num(p.GetRNMAsInt64()); }, "", "RNM"},
      {"RNM BCD", [](auto& p) { p.RNM = "1234567890"; }, [](auto& p) { return p.GetRNMBCD(); },
       B({0x00, 0x12, 0x34, 0x56, 0x78, 0x90}), ""},
      {"RNM binary, 14 digits", [](auto& p) { p.RNM = "12345678901234"; },
       [](auto& p) { return p.GetRNMBin(); }, Le(12345678901234, 6), ""},
      {"RNM binary 10^14", [](auto& p) { p.RNM = "100000000000000"; },
       [](auto& p) { return p.GetRNMBin(); }, "", "RNM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Set(P);
    // INN 0 is not an error case: its expected value is six zero bytes, which is not an empty
    // string.
    if (c.Expected.empty()) {
      try {
        c.Call(P);
        // Reached only if the call did not throw. It records the failure without leaving the loop,
        // so the remaining cases still run.
        ADD_FAILURE() << "no error";
      } catch (const EDriverError& e) {
        // These conversions report a bad number by throwing, since their return value is the
        // converted number and has no room for a result code.
        EXPECT_EQ(e.ErrorCode, -9);
        EXPECT_EQ(e.WideMessage, Invalid(c.Property));
      }
    } else {
      EXPECT_EQ(c.Call(P), c.Expected);
    }
  }
}

}  // namespace
