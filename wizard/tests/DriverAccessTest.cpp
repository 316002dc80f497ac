// The wizard's driver access on the real driver and the emulator: the model's
// own table numbers, the reads of a table the device lacks, typed writes, the
// FFD version where each model keeps it, and the FN members of a busy device.

#include <QElapsedTimer>
#include <string>
#include <tuple>
#include <vector>

#include "emulator/EmulatorFN.h"
#include "foundation/DriverError.h"
#include "wizard/tests/WizardTestSupport.h"
#include "wizard/untDriver.h"

namespace wizardtest {
namespace {

class WizardDriver : public TWizardTest {
 protected:
  // (table, row, field, value) of every table write the device received.
  std::vector<std::tuple<int, int, int, std::string>> Writes() {
    std::vector<std::tuple<int, int, int, std::string>> out;
    for (const std::string& c : CommandsOf(0x1E))
      out.emplace_back(static_cast<uint8_t>(c[5]),
                       static_cast<uint8_t>(c[6]) | (static_cast<uint8_t>(c[7]) << 8),
                       static_cast<uint8_t>(c[8]), c.substr(9));
    return out;
  }
  static void Field(DeviceState& s, int Table, int Field, bool Text, int Size) {
    s.fields[{static_cast<uint8_t>(Table), static_cast<uint8_t>(Field)}] = {
        "Поле", Text, static_cast<uint8_t>(Size), 0, Text ? 0u : 0xFFFFu};
  }
};

std::string Le(unsigned Value, int Size) {
  std::string s;
  for (int i = 0; i < Size; ++i) s += static_cast<char>((Value >> (8 * i)) & 0xFF);
  return s;
}

TEST_F(WizardDriver, TablesGoToTheModelsOwnNumbersAndAMissingTableReadsEmptyOnlyWhenAsked) {
  // This model keeps its FN table as 20 and its OFD table as 21.
  State([](DeviceState& s) {
    s.modelParams[31] = 20;
    s.modelParams[32] = 21;
    Field(s, 20, 1, true, 20);  // the connection reads the serial number there
    s.SetTableText(20, 1, 1, "0012345678");
    Field(s, 20, 7, true, 64);
    Field(s, 20, 16, false, 1);
    Field(s, 21, 2, false, 2);
    s.SetTableText(20, 1, 7, "ООО Ромашка");
    s.tableValues[{21, 1, 2}] = Le(7790, 2);
  });
  UseEmulator();
  EXPECT_EQ(CorrectTableNumber(18), 20);
  EXPECT_EQ(CorrectTableNumber(19), 21);
  EXPECT_EQ(CorrectTableNumber(17), 17);
  EXPECT_EQ(ReadTableStr(18, 1, 7), "ООО Ромашка");
  EXPECT_EQ(ReadTableInt(19, 1, 2), 7790);

  // Table 30 is none of the device's: 93.
  EXPECT_EQ(ReadTableStrDef(30, 1, 1), "");
  EXPECT_EQ(ReadTableIntDef(30, 1, 1), 0);
  try {
    ReadTableStr(30, 1, 1);
    ADD_FAILURE() << "no error";
  } catch (const EDriverError& e) {
    EXPECT_EQ(e.ErrorCode, 93);
    EXPECT_EQ(std::string(e.what()).rfind("Ошибка 93, ", 0), 0u) << e.what();
    EXPECT_GT(std::string(e.what()).size(), std::string("Ошибка 93, ").size());
  }
  Refuse(0x1F, 0x33);  // another error still raises
  EXPECT_THROW(ReadTableIntDef(19, 1, 2), EDriverError);
  EXPECT_THROW(ReadTableStrDef(18, 1, 7), EDriverError);
  Refuse(0x1F, 0);

  Dev().ClearReceived();
  WriteTableInt(18, 1, 7, 1234);  // a number into a text field goes as its digits
  WriteTableInt(19, 1, 2, 7779);
  WriteTableIntRow1(18, 16, 3);
  WriteTableStr(18, 1, 7, "Тест");
  const auto w = Writes();
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(std::get<0>(w[0]), 20);
  EXPECT_EQ(std::get<3>(w[0]).substr(0, 5), std::string("1234") + '\0');
  EXPECT_EQ(w[1], std::make_tuple(21, 1, 2, Le(7779, 2)));
  EXPECT_EQ(w[2], std::make_tuple(20, 1, 16, Le(3, 1)));
  EXPECT_EQ(std::get<3>(w[3]).substr(0, 5), std::string("\xD2\xE5\xF1\xF2") + '\0');
}

TEST_F(WizardDriver, TheFFDVersionIsReadAndWrittenWhereTheModelKeepsIt) {
  struct Case {
    int Model;
    bool CashCore;
    int Table, Field;  // where the version is read
    // (table, field, value) written for the versions 1, 4 and 0
    std::vector<std::tuple<int, int, int>> Written;
  } cases[] = {
      {0, false, 17, 17, {{17, 17, 1}, {17, 3, 2}, {17, 17, 4}, {17, 3, 2}, {17, 17, 0}}},
      {152, true, 17, 17, {{17, 17, 1}, {17, 3, 2}, {17, 17, 4}, {17, 3, 2}, {17, 17, 0}}},
      {19, true, 10, 4, {{10, 4, 1}, {10, 4, 4}, {10, 4, 0}}},
      {16, true, 10, 29, {{10, 29, 0}, {10, 29, 4}, {10, 29, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Model);
    State([&](DeviceState& s) {
      velkor::emu::SetModelIdentity(s, {static_cast<uint8_t>(c.Model), true, true, c.CashCore});
      for (auto [t, f] : {std::pair{10, 4}, {10, 29}, {17, 17}, {17, 3}}) {
        Field(s, t, f, false, 1);
        s.tableValues[{static_cast<uint8_t>(t), 1, static_cast<uint8_t>(f)}] = Le(t + f, 1);
      }
    });
    UseEmulator();
    Driver().Disconnect();  // the identity is read at the next connection
    EXPECT_EQ(GetFFDVersion(), c.Table + c.Field);
    Dev().ClearReceived();
    for (int v : {1, 4, 0}) SetFFDVersion(v);
    std::vector<std::tuple<int, int, int>> written;
    for (const auto& [t, r, f, value] : Writes()) {
      EXPECT_EQ(r, 1);
      written.emplace_back(t, f, static_cast<uint8_t>(value[0]));
    }
    EXPECT_EQ(written, c.Written);
  }
}

TEST_F(WizardDriver, ABusyDeviceIsAskedAgainUntilItTakesTheCall) {
  State([](DeviceState& s) { velkor::emu::MakeFreshFN(s); });
  UseEmulator();
  const EmulatorDevice::Handler begin = Normal(0xFF05);
  int busy = 3;
  Dev().SetHandler(0xFF05, [&](const std::string& c, DeviceState& s) {
    if (busy-- > 0) return EmulatorDevice::Answer(c, 0x50);
    return begin(c, s);
  });
  const EmulatorDevice::Handler tag = Normal(0xFF0C);
  int full = 2;
  Dev().SetHandler(0xFF0C, [&](const std::string& c, DeviceState& s) {
    if (full-- > 0) return EmulatorDevice::Answer(c, 0x4B);
    return tag(c, s);
  });
  Dev().ClearReceived();
  Driver().Set_ReportTypeInt(0);
  EXPECT_NO_THROW(BeginRegistrationReport());
  EXPECT_EQ(Count(0xFF05), 4);
  EXPECT_NO_THROW(SendTagStr(1203, "7701234560"));
  EXPECT_EQ(Count(0xFF0C), 3);
}

TEST_F(WizardDriver, ADeviceBusyForEverEndsTheCallWithItsErrorAfterThirtySeconds) {
  State([](DeviceState& s) { velkor::emu::MakeFreshFN(s); });
  UseEmulator();
  Refuse(0xFF06, 0x50);
  Dev().ClearReceived();
  QElapsedTimer clock;
  clock.start();
  try {
    BuildRegistrationReport();
    ADD_FAILURE() << "no error";
  } catch (const EDriverError& e) {
    EXPECT_EQ(e.ErrorCode, 80);
    EXPECT_EQ(std::string(e.what()).rfind("Ошибка 80, ", 0), 0u) << e.what();
  }
  EXPECT_GE(clock.elapsed(), kBusyLimitMs);
  EXPECT_LT(clock.elapsed(), kBusyLimitMs + 5000);
  // One try every 50 ms at most.
  EXPECT_LE(Count(0xFF06), kBusyLimitMs / kBusyPauseMs + 1);
  EXPECT_GE(Count(0xFF06), 10);
}

}  // namespace
}  // namespace wizardtest
