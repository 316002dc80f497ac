// The page "Расширенное" in the main window against the emulator: table 10
// writes with the user's password kept, the service commands byte for byte,
// the answers shown, and the guarded command that needs the registry's guard.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <iterator>
#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"
#include "testapp/fmuExtendedService.h"
#include "testapp/fmuMain.h"
#include "testapp/fmuTest.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"
#include "testapp/untKeyUpdateGuard.h"

namespace extendedservicetest {
namespace {

using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velprobetest::B;

constexpr uint16_t kWriteTable = 0x1E;
const std::string kGuard("\x5A\xC3\x01\x9E", 4);

// Table 10 as a firmware has it: the tape, FN time-out, sensor, workaround,
// logging and MGM fields; Mgm names field 15 or 16 "ПРОВЕРЯТЬ…" (0: neither).
void Table10(DeviceState& S, int Mgm) {
  const std::pair<int, const char*> fields[] = {
      {7, "ШИРИНА ЛЕНТЫ"},     {10, "ТАЙМАУТ ФН"},  {11, "ЧУВСТВИТЕЛЬНОСТЬ ДАТЧИКА"},
      {14, "ОБХОД ОШИБКИ ФН"}, {15, "ЛОГИРОВАНИЕ"}, {16, "РЕЗЕРВ"}};
  for (const auto& [number, name] : fields) {
    auto& f = S.fields[{10, static_cast<uint8_t>(number)}];
    f.name = number == Mgm ? "ПРОВЕРЯТЬ СТАТУС МГМ" : name;
    f.isString = false;
    f.size = 1;
    f.min = 0;
    f.max = 255;
    S.tableValues[{10, 1, static_cast<uint8_t>(number)}] = std::string(1, '\0');
  }
}

class ExtendedService : public velprobetest::TVelprobeTest {
 protected:
  uint8_t Value(int Field) {
    const auto values = Device().Device().State().tableValues;
    return static_cast<uint8_t>(values.at({10, 1, static_cast<uint8_t>(Field)})[0]);
  }
  bool Arrived(const std::string& Bytes) {
    for (const std::string& c : Device().Device().Received())
      if (c == Bytes) return true;
    return false;
  }
  void Profile(int Mgm, bool ZeroPassword = true) {
    Device().Device().WithState([=](DeviceState& s) {
      Table10(s, Mgm);
      if (ZeroPassword)
        s.passwords.insert(0);
      else
        s.passwords.erase(0);
    });
  }
};

TEST_F(ExtendedService, TableWritesAndServiceCommands) {
  StartMain();
  UseEmulator();
  Profile(15);
  auto& page = ShowPage<TfmExtendedService>();
  // No guard in the registry: its button cannot be clicked.
  EXPECT_FALSE(page.SetLastFDDate->isEnabled());
  Screenshot("fmExtendedService");
  Driver().Set_Password(30);

  // Each write goes with password zero; the user's password is back after it.
  const struct {
    const char* Button;
    int Field;
    int Value;
  } writes[] = {
      {"btnSetNarrowTape", 7, 1},
      {"btnSetWideTape", 7, 0},
      {"btnSetFNTimeout2sec", 10, 2},
      {"btnSetFNTimeout30sec", 10, 30},
      {"btnDecreaseReceiptSensorSensitive", 11, 50},
      {"btnResetReceiptSensorSensitive", 11, 130},
      {"btnEnableWorkaroundBugFN", 14, 1},
      {"DisableWorkaroundBugFN", 14, 0},
      {"btnCheckStatusMGM", 15, 1},
      {"btnDontCheckStatusMGM", 15, 0},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.Button);
    Device().Device().ClearReceived();
    Click(w.Button);
    EXPECT_EQ(Result(), "(0) Ошибок нет");
    EXPECT_EQ(Value(w.Field), w.Value);
    ASSERT_EQ(CommandsOf(kWriteTable).size(), 1u);
    EXPECT_EQ(CommandsOf(kWriteTable)[0], B({0x1E, 0, 0, 0, 0, 10, 1, 0, w.Field, w.Value}));
    EXPECT_EQ(Driver().Get_Password(), 30);
  }

  // The logging field takes the item's index; a typed text that is no item
  // sends -1.
  Pick("cbLogSettings", "2 - По сети ");
  Click("btnSetLogging");
  EXPECT_EQ(Value(15), 2);
  Device().Device().ClearReceived();
  Type("cbLogSettings", "5 - Куда-то");
  Click("btnSetLogging");
  EXPECT_EQ(Driver().Get_ValueOfFieldInteger(), -1);
  EXPECT_EQ(Result(), "(-9) Неверное значение поля (-1).\r\nДопустимые значения 0..255.")
      << Result().toStdString();
  EXPECT_TRUE(CommandsOf(kWriteTable).empty());
  EXPECT_EQ(Value(15), 2);
  EXPECT_EQ(page.cbLogSettings->count(), 4);

  // A refused write leaves the password as it was.
  Profile(15, false);
  Click("btnSetNarrowTape");
  EXPECT_NE(Result(), "(0) Ошибок нет");
  EXPECT_EQ(Value(7), 0);
  EXPECT_EQ(Driver().Get_Password(), 30);
  // So does a field the firmware lacks (its structure read fails first).
  Device().Device().WithState([](DeviceState& s) { s.fields.erase({10, 14}); });
  Device().Device().ClearReceived();
  Click("btnEnableWorkaroundBugFN");
  EXPECT_NE(Result(), "(0) Ошибок нет");
  EXPECT_TRUE(CommandsOf(kWriteTable).empty());
  EXPECT_EQ(Driver().Get_Password(), 30);
  EXPECT_TRUE(TakeBoxes().empty());

  // The MGM field is 16 when that one is named so; with neither, an error
  // box and nothing written.
  Profile(16);
  Click("btnCheckStatusMGM");
  EXPECT_EQ(Value(16), 1);
  EXPECT_EQ(Value(15), 0);
  Profile(0);
  Device().Device().ClearReceived();
  Click("btnCheckStatusMGM");
  EXPECT_TRUE(CommandsOf(kWriteTable).empty());
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "Данный параметр не поддерживается прошивкой");
  EXPECT_TRUE(page.btnCheckStatusMGM->isEnabled());

  // The service commands arrive byte for byte.
  Device().Device().ClearReceived();
  Click("btnEnable100Mbit");
  Click("btnDisable100Mbit");
  Click("btnFormatSD");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_TRUE(Arrived(B({0xFE, 0x0E, 0x01, 0x01, 0, 0})));
  EXPECT_TRUE(Arrived(B({0xFE, 0x0E, 0x01, 0x00, 0, 0})));
  EXPECT_TRUE(Arrived(B({0xFE, 0x04, 0, 0, 0, 0})));

  // The OSU state and the board's version as the device answers them.
  const std::pair<std::string, QString> osu[] = {
      {B({0x00}), "0x00, ФН поддерживает ОСУ, режим ОСУ не активен"},
      {B({0x01}), "0x01, ФН поддерживает ОСУ и ОСУ активна"},
      {B({0x05}), "5, Неизвестное значение"},
      {B({0xFF}), "0xFF, ФН не поддерживает ОСУ"},
      {B({0x01, 0x01}), "257, Неизвестное значение"},
      {std::string(9, '\x01'), "0x00, ФН поддерживает ОСУ, режим ОСУ не активен"},
  };
  for (const auto& [answer, text] : osu) {
    SCOPED_TRACE(text.toStdString());
    Device().Device().WithState([&](DeviceState& s) { s.board.osuState = answer; });
    Click("btnFNOSUSupport");
    EXPECT_EQ(Text("edtOSUSupport"), text);
  }
  EXPECT_TRUE(Arrived(B({0xFE, 0x0F, 0x02, 0, 0, 0})));
  Click("btnGetFwVersion");
  EXPECT_EQ(Text("edtFwVersion"), "2.14.7");
  EXPECT_TRUE(Arrived(B({0xFE, 0xEB, 0, 0, 0, 0})));
  Screenshot("fmExtendedService_answers");

  // A refused query leaves its edit empty.
  Device().Device().SetHandler(
      0xFE, [](const std::string& c, DeviceState&) { return EmulatorDevice::Answer(c, 0x37); });
  Click("btnGetFwVersion");
  EXPECT_EQ(Text("edtFwVersion"), "");
  Click("btnFNOSUSupport");
  EXPECT_EQ(Text("edtOSUSupport"), "");
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(ExtendedService, GuardFromTheRegistryHiddenInTheLog) {
  // A guard of the wrong length counts as none.
  {
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteBinaryData(untKeyUpdateGuard::kValueName, kGuard.substr(0, 3));
  }
  EXPECT_FALSE(untKeyUpdateGuard::Read().has_value());
  StartMain();
  UseEmulator();
  EXPECT_FALSE(ShowPage<TfmExtendedService>().SetLastFDDate->isEnabled());
  {
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteBinaryData(untKeyUpdateGuard::kValueName, kGuard);
  }
  Device().Device().WithState([](DeviceState& s) { s.board.guard = kGuard; });
  const std::string log = StartDriverLog();

  // Shown again, the page finds the guard.
  ShowPage<TfmTest>();
  auto& page = ShowPage<TfmExtendedService>();
  ASSERT_TRUE(page.SetLastFDDate->isEnabled());
  Screenshot("fmExtendedService_guard");
  Click("SetLastFDDate");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_TRUE(Arrived(B({0xFE, 0xE2}) + kGuard));
  // The info panel shows the frame as the log does.
  EXPECT_TRUE(Sent().contains("FE E2 ** ** ** **")) << Sent().toStdString();
  EXPECT_FALSE(Sent().contains("5A C3"));
  EXPECT_EQ(Device().Device().State().board.lastFDDateSets, 1);
  EXPECT_TRUE(page.SetLastFDDate->isEnabled());

  // The DFU switch last: the device is silent after it.
  Click("btnSetDFU");
  EXPECT_TRUE(Arrived(B({0xFE, 0xED, 0, 0, 0, 0})));
  Driver().Set_LogOn(VARIANT_FALSE);

  const std::string text = linktest::ReadFile(log);
  EXPECT_NE(text.find("FE E2 ** ** ** **"), std::string::npos) << text;
  EXPECT_EQ(text.find("5A C3"), std::string::npos);
  EXPECT_NE(text.find("FE ED 00 00 00 00"), std::string::npos);
  EXPECT_TRUE(TakeBoxes().empty());
}

}  // namespace
}  // namespace extendedservicetest
