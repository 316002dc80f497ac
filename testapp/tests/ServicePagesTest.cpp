// The service pages in the main window against the emulator: the clock set
// from the pickers and from the computer's clock (across midnight too), the
// device programmed, reset only after a Yes, its UIN, reboot and token, and
// the secrets of these pages kept out of the stored settings and the log.

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "foundation/BinUtils.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "testapp/fmuAuthKey.h"
#include "testapp/fmuDateTime.h"
#include "testapp/fmuMono.h"
#include "testapp/fmuReboot.h"
#include "testapp/fmuResetSettings.h"
#include "testapp/fmuUIN.h"
#include "testapp/fmuWriteSerial.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"

namespace servicepagestest {
namespace {

using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::LeBytes;
using velprobetest::B;

const char* const kSettingsKey = "\\SOFTWARE\\Korvath\\Ostvel\\TestApp";
const char* const kOk = "(0) Ошибок нет";

// The operator password the driver sends by default (30).
const std::string kPassword = LeBytes(30, 4);

// The test's clock: a fixed moment, or one that turns to the next day once
// the device has confirmed a date.
TDateTime GNow = 0;
TDateTime GAfterMidnight = 0;
std::atomic<bool> GPastMidnight{false};
TDateTime TestClock() {
  return GPastMidnight ? GAfterMidnight : GNow;
}

class ServicePages : public velprobetest::TVelprobeTest {
 protected:
  void SetUp() override {
    TVelprobeTest::SetUp();
    FClock = fmuDateTime::Clock;
  }
  void TearDown() override {
    TVelprobeTest::TearDown();
    fmuDateTime::Clock = FClock;
  }

  // The commands of these codes (FFh and FEh codes by their first byte)
  // received since the last call.
  std::vector<std::string> Take(std::initializer_list<uint16_t> Codes) {
    std::vector<std::string> out;
    for (const std::string& c : Dev().Received())
      for (uint16_t code : Codes)
        if (EmulatorDevice::CodeOf(c) == code || static_cast<uint8_t>(c[0]) == code)
          out.push_back(c);
    Dev().ClearReceived();
    return out;
  }

 private:
  TDateTime (*FClock)() = nullptr;
};

std::string SetDate(int Day, int Month, int Year) {
  return B({0x22}) + kPassword + B({Day, Month, Year});
}
std::string ConfirmDate(int Day, int Month, int Year) {
  return B({0x23}) + kPassword + B({Day, Month, Year});
}
std::string SetTime(int Hour, int Min, int Sec) {
  return B({0x21}) + kPassword + B({Hour, Min, Sec});
}

TEST_F(ServicePages, DateTimePageSetsTheClockOnceDateAndTimeAgree) {
  GNow = EncodeDate(2026, 12, 17) + EncodeTime(13, 45, 30, 0);
  GPastMidnight = false;
  fmuDateTime::Clock = &TestClock;
  StartMain();
  UseEmulator();
  auto& page = ShowPage<TfmDateTime>();
  EXPECT_TRUE(page.Timer->isActive());
  EXPECT_EQ(page.Timer->interval(), 1000);

  // The label follows the clock in the one format of the system.
  GNow = EncodeDate(2027, 1, 2) + EncodeTime(9, 5, 7, 0);
  ASSERT_TRUE(PumpUntil([&] { return Text("lblDateTime") == "02.01.2027  9:05:07"; }, 3000))
      << Text("lblDateTime").toStdString();
  Click("btnCurrentDate");
  Click("btnCurrentTime");
  EXPECT_EQ(page.dtpDate->date(), QDate(2027, 1, 2));
  EXPECT_EQ(page.dtpTime->time(), QTime(9, 5, 7));
  NoBoxes();

  // The pickers' values, one command each.
  page.dtpDate->setDate(QDate(2027, 2, 1));
  page.dtpTime->setTime(QTime(10, 20, 30));
  Take({});
  Click("btnSetDate");
  Click("btnConfirmDate");
  Click("btnSetTime");
  EXPECT_EQ(Result(), kOk);
  EXPECT_EQ(
      Take({0x21, 0x22, 0x23}),
      (std::vector<std::string>{SetDate(1, 2, 27), ConfirmDate(1, 2, 27), SetTime(10, 20, 30)}));
  Screenshot("fmDateTime");

  // The computer's clock: one date for both date steps, then the time.
  GNow = EncodeDate(2026, 12, 17) + EncodeTime(13, 45, 30, 0);
  Click("btnSetCurrentDateTime");
  EXPECT_EQ(Result(), kOk);
  EXPECT_EQ(Take({0x21, 0x22, 0x23}),
            (std::vector<std::string>{SetDate(17, 12, 26), ConfirmDate(17, 12, 26),
                                      SetTime(13, 45, 30)}));

  // Midnight passes while the date is set: the new date goes first, then
  // the time read after the date steps.
  GNow = EncodeDate(2026, 12, 31) + EncodeTime(23, 59, 59, 0);
  GAfterMidnight = EncodeDate(2027, 1, 1) + EncodeTime(0, 0, 1, 0);
  Dev().SetHandler(0x23, [confirm = Dev().GetHandler(0x23)](const std::string& c, DeviceState& s) {
    GPastMidnight = true;
    return confirm(c, s);
  });
  Click("btnSetCurrentDateTime");
  EXPECT_EQ(Result(), kOk);
  EXPECT_EQ(Take({0x21, 0x22, 0x23}),
            (std::vector<std::string>{SetDate(31, 12, 26), ConfirmDate(31, 12, 26),
                                      SetDate(1, 1, 27), ConfirmDate(1, 1, 27), SetTime(0, 0, 1)}));
  const DeviceState state = Dev().State();
  EXPECT_EQ(B({state.date[0], state.date[1], state.date[2]}), B({1, 1, 27}));
  EXPECT_EQ(B({state.time[0], state.time[1], state.time[2]}), B({0, 0, 1}));

  // A refused step ends the sequence; the buttons come back.
  GPastMidnight = false;
  for (const auto& [code, sent] :
       {std::pair<uint16_t, size_t>{0x22, 1}, std::pair<uint16_t, size_t>{0x23, 2}}) {
    SCOPED_TRACE(code);
    Refuse(code, 0x33);
    Click("btnSetCurrentDateTime");
    EXPECT_EQ(Take({0x21, 0x22, 0x23}).size(), sent);
    EXPECT_NE(Result(), kOk);
    EXPECT_TRUE(page.btnSetCurrentDateTime->isEnabled());
    Refuse(code, 0);
  }
  Screenshot("fmDateTime_refused");
  NoBoxes();
}

TEST_F(ServicePages, ProgrammingUINRebootAndToken) {
  StartMain();
  UseEmulator();
  auto& serial = ShowPage<TfmWriteSerial>();
  EXPECT_EQ(serial.edtSCPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(serial.edtNewSCPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(serial.edtSCPassword->text(), "0");
  EXPECT_EQ(serial.edtNewSCPassword->text(), "0");
  Screenshot("fmWriteSerial");

  // The serial number, as this model takes it.
  Take({});
  Type("edtSerialNumber", "24681357");
  Click("btnSetSerialNumber");
  EXPECT_EQ(Result(), kOk);
  EXPECT_EQ(Take({0x60, 0xFE}),
            std::vector<std::string>{B({0x60}) + kPassword + LeBytes(24681357, 4)});
  EXPECT_EQ(Dev().State().serialNumber, 24681357u);

  // The decimal point: "2" is two decimals, "0" none.
  for (const auto& [entry, flag] : {std::pair{"2", 1}, std::pair{"0", 0}, std::pair{"2", 1}}) {
    SCOPED_TRACE(entry);
    Pick("cbPointPosition", entry);
    Click("btnSetPointPosition");
    EXPECT_EQ(Result(), kOk);
    EXPECT_EQ(Take({0x20}), std::vector<std::string>{B({0x20}) + kPassword + B({flag})});
  }

  // The service-centre password: both numbers to the device, neither in the
  // driver's log.
  const std::string log = StartDriverLog();
  Type("edtSCPassword", "87654321");
  Type("edtNewSCPassword", "12345678");
  Click("btnSetSCPassword");
  Driver().Set_LogOn(VARIANT_FALSE);
  EXPECT_EQ(Result(), kOk);
  EXPECT_EQ(Dev().State().programming.scPasswordWrites,
            (std::vector<std::pair<uint32_t, uint32_t>>{{87654321u, 12345678u}}));
  const std::string text = linktest::ReadFile(log);
  EXPECT_NE(text.find("F3 ** ** ** ** ** ** ** **"), std::string::npos) << text;
  EXPECT_EQ(text.find("B1 7F 39 05"), std::string::npos) << text;
  EXPECT_EQ(text.find("4E 61 BC 00"), std::string::npos) << text;
  EXPECT_EQ(text.find("87654321"), std::string::npos);
  EXPECT_EQ(text.find("12345678"), std::string::npos);
  Screenshot("fmWriteSerial_password");

  // A password that is no number: the box names the field, not the text,
  // and nothing is sent.
  Take({});
  Type("edtNewSCPassword", "12x45");
  Click("btnSetSCPassword");
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "Некорректное значение в поле \"Новый пароль ЦТО\"");
  EXPECT_TRUE(Take({0xF3}).empty());
  EXPECT_TRUE(serial.btnSetSCPassword->isEnabled());

  // The UIN: eight bytes, least significant first; beyond the signed range
  // it is refused before anything is sent.
  auto& uin = ShowPage<TfmUIN>();
  EXPECT_EQ(uin.edtUIN->text(), "0");
  Take({});
  const std::pair<const char*, std::string> uins[] = {
      {"1", B({1, 0, 0, 0, 0, 0, 0, 0})},
      {"0", B({0, 0, 0, 0, 0, 0, 0, 0})},
      {"9223372036854775807", B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
  };
  for (const auto& [typed, bytes] : uins) {
    SCOPED_TRACE(typed);
    Type("edtUIN", typed);
    Click("btnEnterUIN");
    EXPECT_EQ(Result(), kOk);
    EXPECT_EQ(Take({0xFE}), std::vector<std::string>{B({0xFE, 0xF7}) + bytes});
  }
  EXPECT_EQ(Dev().State().programming.uins, (std::vector<int64_t>{1, 0, 9223372036854775807LL}));
  Screenshot("fmUIN");
  Type("edtUIN", "9223372036854775808");
  Click("btnEnterUIN");
  boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "'9223372036854775808' is not a valid integer value");
  Screenshot("fmUIN_out_of_range");
  EXPECT_TRUE(Take({0xFE}).empty());
  EXPECT_TRUE(uin.btnEnterUIN->isEnabled());
  // Digits only.
  Type("edtUIN", "-5");
  EXPECT_EQ(Text("edtUIN"), "5");

  ShowPage<TfmReboot>();
  Click("btnReboot");
  EXPECT_EQ(Take({0xFE}), std::vector<std::string>{B({0xFE, 0xF3}) + std::string(4, '\0')});
  Screenshot("fmReboot");

  // The token; after a failed generation the one the driver still holds.
  auto& mono = ShowPage<TfmMono>();
  std::atomic<int> calls{0};
  Dev().SetHandler(0xFF53, [&calls](const std::string& c, DeviceState&) {
    return ++calls == 1 ? EmulatorDevice::Answer(c, 0, "TOKEN-0001") : EmulatorDevice::Answer(c, 2);
  });
  Click("btnGenerateMonoToken");
  EXPECT_EQ(Result(), kOk);
  EXPECT_EQ(Text("edtToken"), "TOKEN-0001");
  Screenshot("fmMono");
  mono.edtToken->setText("typed");
  Click("btnGenerateMonoToken");
  EXPECT_NE(Result(), kOk);
  EXPECT_EQ(Text("edtToken"), "TOKEN-0001");
  EXPECT_EQ(calls, 2);
  Screenshot("fmMono_failed");
  NoBoxes();
}

TEST_F(ServicePages, ResetsAskFirstAndSecretsAreNeverStored) {
  StartMain({"-su"});
  UseEmulator();
  ShowPage<TfmResetSettings>();
  Screenshot("fmResetSettings");
  const std::pair<const char*, uint16_t> resets[] = {{"btnResetSummary", 0x27},
                                                     {"btnResetSettings", 0x16}};
  for (const auto& [button, code] : resets) {
    SCOPED_TRACE(button);
    const QString caption = Find<QPushButton>(button)->text();
    Take({});
    Answer = velkor::ui::mrNo;
    Click(button);
    auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, caption);
    EXPECT_EQ(boxes[0].Text, "Вы уверены?");
    EXPECT_TRUE(Take({code}).empty());
    Answer = velkor::ui::mrYes;
    Click(button);
    EXPECT_EQ(TakeBoxes().size(), 1u);
    EXPECT_EQ(Take({code}).size(), 1u);
    EXPECT_EQ(Result(), kOk);
  }
  Answer = 0;
  Screenshot("fmResetSettings_done");
  EXPECT_EQ(Dev().State().resetCount, 1);
  EXPECT_EQ(Dev().State().fm.summaryResets, 1);

  // The driver refuses the key: it stays for another try.
  auto& key = ShowPage<TfmAuthKey>();
  EXPECT_EQ(key.edtAuthKey->echoMode(), QLineEdit::Password);
  Type("edtAuthKey", "00112233445566778899AABBCCDDEEFF");
  for (const char* button : {"btnWriteAuthKey", "btnRewriteAuthKey"}) {
    SCOPED_TRACE(button);
    Click(button);
    EXPECT_EQ(Result().left(5), "(-12)");
    EXPECT_EQ(Text("edtAuthKey"), "00112233445566778899AABBCCDDEEFF");
  }
  Screenshot("fmAuthKey");

  // Secrets typed everywhere, the window saved: none of them is stored,
  // while the pages' other inputs are.
  ShowPage<TfmWriteSerial>();
  Type("edtSerialNumber", "445566");
  Type("edtSCPassword", "11223344");
  Type("edtNewSCPassword", "55667788");
  ShowPage<TfmUIN>();
  Type("edtUIN", "42");
  ShowPage<TfmMono>().edtToken->setText("SECRET-TOKEN");
  CloseMain();
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    std::vector<std::string> names;
    reg.GetValueNames(names);
    bool serialStored = false, uinStored = false;
    for (const std::string& n : names) {
      for (const char* secret : {"edtSCPassword", "edtNewSCPassword", "edtAuthKey", "edtToken"})
        EXPECT_EQ(n.find(secret), std::string::npos) << n;
      if (n.find("edtSerialNumber") != std::string::npos) serialStored = true;
      if (n.find("edtUIN") != std::string::npos) uinStored = reg.ReadString(n) == "42";
      if (reg.GetDataType(n) != rdString) continue;
      const std::string value = reg.ReadString(n);
      for (const char* secret :
           {"11223344", "55667788", "00112233445566778899AABBCCDDEEFF", "SECRET-TOKEN"})
        EXPECT_EQ(value.find(secret), std::string::npos) << n;
    }
    EXPECT_TRUE(serialStored);
    EXPECT_TRUE(uinStored);
  }
  StartMain({"-su"});
  EXPECT_EQ(ShowPage<TfmWriteSerial>().edtSCPassword->text(), "0");
  EXPECT_EQ(Text("edtNewSCPassword"), "0");
  EXPECT_EQ(Text("edtSerialNumber"), "445566");
  EXPECT_EQ(ShowPage<TfmAuthKey>().edtAuthKey->text(), "");
  EXPECT_EQ(ShowPage<TfmMono>().edtToken->text(), "");
  NoBoxes();
}

}  // namespace
}  // namespace servicepagestest
