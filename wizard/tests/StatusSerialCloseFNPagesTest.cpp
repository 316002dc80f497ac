// The pages around the registration data on the emulator: the status check
// (shift, OFD backlog, clocks, the OFD exchange while it waits), the factory
// serial number, the closing of the FN archive and the settlement report.

#include <QLineEdit>
#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorDeviceSetup.h"
#include "emulator/EmulatorFN.h"
#include "foundation/TextEncoding.h"
#include "wizard/fmuBeforeCloseFN.h"
#include "wizard/fmuCalculationStateReport.h"
#include "wizard/fmuCheckStatus.h"
#include "wizard/fmuCloseFN.h"
#include "wizard/fmuEnterSerial.h"
#include "wizard/fmuSelectClientType.h"
#include "wizard/fmuSelectWorkType.h"
#include "wizard/tests/ExecPagesTestSupport.h"
#include "wizard/untDriver.h"

namespace wizardtest {
namespace {

class StatusSerialCloseFNPages : public TExecPagesTest {
 protected:
  bool Suspended() { return DriverObject()->Get_OFDExchangeSuspended() != VARIANT_FALSE; }
  bool Connected() { return DriverObject()->Get_Connected() != VARIANT_FALSE; }

  // The clocks' difference once a refresh shows Want: the device's second
  // may turn between its answer and the computer's clock.
  QString TimeDiff(const QString& Want) {
    for (int i = 0; i < 3 && Text("lblTimeDiff") != Want; ++i)
      velkor::ui::RunHandler([this] { dynamic_cast<TfmCheckStatus&>(*Current()).UpdateState(); });
    return Text("lblTimeDiff");
  }

  // The serial numbers FEh F5h carried.
  std::vector<std::string> SerialsSent() {
    std::vector<std::string> out;
    for (const std::string& c : CommandsOf(0xFE))
      if (c.size() >= 2 && static_cast<uint8_t>(c[1]) == 0xF5) out.push_back(c.substr(2));
    return out;
  }

  void SerialOfTheDevice(const std::string& Serial) {
    State([Serial](DeviceState& s) { s.SetTableText(18, 1, 1, Serial); });
  }
};

TEST_F(StatusSerialCloseFNPages, ClosedShiftWithUnsentDocumentsLetsTheExchangeRunUntilLeft) {
  State([](DeviceState& s) {
    // A shift opened and closed after the registration: three documents.
    velkor::emu::FNOpenSession(s);
    velkor::emu::FNCloseSession(s);
    velkor::emu::SetFNBacklog(s, 3);
    velkor::emu::SetClockOffset(s, 65);
  });
  Start();
  Go<TFmCheckStatusBeforeRegistration>();
  NoBoxes();
  EXPECT_EQ(Caption(), "Проверка состояния");
  EXPECT_EQ(Text("lblOFDStatus").toStdString(),
            "Внимание! Есть неотправленные сообщения для ОФД (3 шт.)\r\nПродолжение невозможно");
  EXPECT_NE(Find<QLabel>("lblOFDStatus")->styleSheet().indexOf("red"), -1);
  EXPECT_TRUE(Visible("btnSkip"));
  EXPECT_TRUE(Enabled("btnUpdataState"));
  EXPECT_FALSE(Enabled("btnCloseSession"));
  EXPECT_FALSE(Enabled("btnNext"));
  EXPECT_EQ(TimeDiff("1 мин. 5 сек.").toStdString(), "1 мин. 5 сек.");
  EXPECT_NE(Find<QLabel>("lblTimeDiff")->styleSheet().indexOf("red"), -1);
  EXPECT_FALSE(Text("lblTimeKKT").isEmpty());
  EXPECT_FALSE(Text("lblTimePC").isEmpty());
  // The driver's exchange may send them meanwhile: not suspended, connected.
  EXPECT_FALSE(Suspended());
  EXPECT_TRUE(Connected());
  SaveScreenshot("wiz_check_status_unsent");

  // A backlog above 255 is counted whole and keeps Next disabled.
  State([](DeviceState& s) {
    while (s.fn.documents.size() < 256) {
      velkor::emu::FNOpenSession(s);
      velkor::emu::FNCloseSession(s);
    }
    velkor::emu::SetFNBacklog(s, 256);
  });
  Click("btnUpdataState");
  EXPECT_EQ(Text("lblOFDStatus").toStdString(),
            "Внимание! Есть неотправленные сообщения для ОФД (256 шт.)\r\nПродолжение невозможно");
  EXPECT_FALSE(Enabled("btnNext"));

  // A refresh shows how far the exchange got.
  State([](DeviceState& s) { velkor::emu::SetFNBacklog(s, 1); });
  Click("btnUpdataState");
  EXPECT_EQ(Text("lblOFDStatus").toStdString(),
            "Внимание! Есть неотправленные сообщения для ОФД (1 шт.)\r\nПродолжение невозможно");

  // Skipped: on to the serial number, the exchange resting again.
  Click("btnSkip");
  NoBoxes();
  EXPECT_EQ(Current(), Controller().FindPage<TfmEnterSerial>());
  EXPECT_TRUE(Suspended());
  EXPECT_FALSE(Connected());

  // Back leaves it resting too.
  Go<TFmCheckStatusBeforeReRegistration>();
  EXPECT_FALSE(Suspended());
  PrevClick();
  EXPECT_TRUE(Suspended());
}

TEST_F(StatusSerialCloseFNPages, OpenShiftIsClosedFromThePageAndTheClocksSynchronised) {
  State([](DeviceState& s) {
    velkor::emu::FNOpenSession(s);
    s.mode = 2;
    s.fn.drainEvery = 1;
    velkor::emu::SetClockOffset(s, 5);
  });
  Start();
  Go<TFmCheckStatusBeforeCloseFN>();
  NoBoxes();
  EXPECT_EQ(Text("lblOFDStatus").toStdString(),
            "Внимание! Смена не закрыта.\r\nПродолжение невозможно");
  EXPECT_TRUE(Enabled("btnCloseSession"));
  EXPECT_FALSE(Visible("btnSkip"));
  EXPECT_FALSE(Enabled("btnNext"));
  EXPECT_EQ(TimeDiff(" 5 сек.").toStdString(), " 5 сек.");
  SaveScreenshot("wiz_check_status_shift_open");

  Dev().ClearReceived();
  Click("btnCloseSession");
  NoBoxes();
  EXPECT_EQ(Count(0x41), 1);
  EXPECT_EQ(Text("lblOFDStatus").toStdString(),
            "Смена закрыта. Все сообщения отправлены в ОФД.\r\nНажмите \"Далее\" для продолжения");
  EXPECT_NE(Find<QLabel>("lblOFDStatus")->styleSheet().indexOf("black"), -1);
  EXPECT_TRUE(Enabled("btnNext"));
  EXPECT_FALSE(Enabled("btnCloseSession"));
  EXPECT_FALSE(Enabled("btnUpdataState"));
  EXPECT_FALSE(Visible("btnSkip"));
  // Nothing waits: the link is closed.
  EXPECT_FALSE(Connected());

  Dev().ClearReceived();
  Click("btnSyncDateTime");
  NoBoxes();
  std::vector<uint16_t> clock;
  for (const std::string& c : Dev().Received()) {
    const uint16_t code = EmulatorDevice::CodeOf(c);
    if (code >= 0x21 && code <= 0x23) clock.push_back(code);
  }
  EXPECT_EQ(clock, (std::vector<uint16_t>{0x22, 0x23, 0x21}));
  const QString diff = Text("lblTimeDiff");
  EXPECT_TRUE(diff == "время совпадает" || diff == " 1 сек.") << diff.toStdString();
  if (diff == "время совпадает") {
    EXPECT_NE(Find<QLabel>("lblTimeDiff")->styleSheet().indexOf("green"), -1);
  }
  SaveScreenshot("wiz_check_status_ready");

  NextClick();
  EXPECT_EQ(Current(), Controller().FindPage<TfmBeforeCloseFN>());
  EXPECT_TRUE(Suspended());
}

TEST_F(StatusSerialCloseFNPages, SerialNumberEnteredOnceAndOnlyAsSixteenDigitsAtMost) {
  SerialOfTheDevice("0000000000");
  Start();
  auto* page = Go<TfmEnterSerial>();
  NoBoxes();
  EXPECT_EQ(Caption(), "Введите заводской номер");
  EXPECT_FALSE(Visible("lblSerialEntered"));
  EXPECT_TRUE(Enabled("edtSerial"));
  // Digits and ";" only, typed or pasted.
  Type("edtSerial", "12ab-3");
  EXPECT_EQ(Text("edtSerial"), "123");
  Find<QLineEdit>("edtSerial")->clear();
  Find<QLineEdit>("edtSerial")->insert("77x7");
  EXPECT_EQ(Text("edtSerial"), "");
  // A scanned code: Enter keeps its third part and is not Next.
  Type("edtSerial", "1;2;0012345679;4");
  Key(Qt::Key_Return, Find<QLineEdit>("edtSerial"));
  EXPECT_EQ(Text("edtSerial"), "0012345679");
  EXPECT_EQ(Find<QLineEdit>("edtSerial")->cursorPosition(), 10);
  EXPECT_EQ(Current(), page);
  SaveScreenshot("wiz_enter_serial_typed");
  Dev().ClearReceived();
  NextClick();
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.toStdString(),
            "Заводской номер успешно введен!\r\nПерезагрузите устройство");
  EXPECT_EQ(SerialsSent(), (std::vector<std::string>{"0000000012345679"}));
  EXPECT_EQ(Current(), Controller().FindPage<TfmSelectClientType>());
  EXPECT_FALSE(Connected());

  // Seventeen digits, or a scan whose part is no number: nothing sent.
  for (const char* typed : {"00000000012345679", "1;2;;4", "1;2"}) {
    SCOPED_TRACE(typed);
    SerialOfTheDevice("0000000000");
    Go<TfmEnterSerial>();
    Type("edtSerial", typed);
    Dev().ClearReceived();
    NextClick();
    boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text.toStdString(), "Введите заводской номер (до 16 цифр)");
    EXPECT_TRUE(SerialsSent().empty());
    EXPECT_EQ(Current(), page);
  }
  SaveScreenshot("wiz_enter_serial_too_long");

  // Entered meanwhile: the device's one is shown, nothing written.
  Type("edtSerial", "0012345679");
  SerialOfTheDevice("0012345678");
  Dev().ClearReceived();
  NextClick();
  boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Caption.toStdString(), "Внимание");
  EXPECT_EQ(boxes[0].Text.toStdString(), "Заводской номер уже введен!\r\n0012345678");
  EXPECT_TRUE(SerialsSent().empty());
  EXPECT_EQ(Current(), Controller().FindPage<TfmSelectClientType>());

  // Entered before: shown, not editable, Next moves on.
  Go<TfmEnterSerial>();
  EXPECT_TRUE(Visible("lblSerialEntered"));
  EXPECT_FALSE(Enabled("edtSerial"));
  EXPECT_EQ(Text("edtSerial"), "0012345678");
  SaveScreenshot("wiz_enter_serial_entered");
  Dev().ClearReceived();
  NextClick();
  NoBoxes();
  EXPECT_TRUE(SerialsSent().empty());
  EXPECT_EQ(Current(), Controller().FindPage<TfmSelectClientType>());

  // Nothing typed: on without a word.
  SerialOfTheDevice("");
  Go<TfmEnterSerial>();
  EXPECT_TRUE(Enabled("edtSerial"));
  Find<QLineEdit>("edtSerial")->clear();
  Dev().ClearReceived();
  NextClick();
  NoBoxes();
  EXPECT_TRUE(SerialsSent().empty());
  EXPECT_EQ(Current(), Controller().FindPage<TfmSelectClientType>());
}

// A factory number is written once per device: the next device found
// starts with an empty field, and Next writes nothing it was not given.
TEST_F(StatusSerialCloseFNPages, TheSerialFieldStartsEmptyForEachDevice) {
  SerialOfTheDevice("0000000000");
  Start();
  Go<TfmEnterSerial>();
  Type("edtSerial", "0012345679");
  NextClick();
  TakeBoxes();
  ASSERT_EQ(SerialsSent(), (std::vector<std::string>{"0000000012345679"}));

  // Another device, its number not entered yet.
  SerialOfTheDevice("0000000000");
  Go<TfmSelectWorkType>();
  Go<TfmEnterSerial>();
  EXPECT_TRUE(Enabled("edtSerial"));
  EXPECT_EQ(Text("edtSerial"), "");
  Dev().ClearReceived();
  NextClick();
  NoBoxes();
  EXPECT_TRUE(SerialsSent().empty());
}

// A status that could not be read leaves Next off; the one read enables it.
TEST_F(StatusSerialCloseFNPages, NextIsEnabledOnlyByAStatusRead) {
  Start();
  Refuse(0x11, 0x50);
  Go<TFmCheckStatusBeforeRegistration>();
  EXPECT_FALSE(TakeBoxes().empty());
  EXPECT_FALSE(Enabled("btnNext"));
  Refuse(0x11, 0);
  velkor::ui::RunHandler([this] { dynamic_cast<TfmCheckStatus&>(*Current()).UpdateState(); });
  NoBoxes();
  EXPECT_TRUE(Enabled("btnNext"));
}

TEST_F(StatusSerialCloseFNPages, SettlementReportThenTheArchiveClosedOnceWithItsCashier) {
  Start();
  // The settlement report: printed, then the work types.
  Go<TfmCalculationStateReport>();
  EXPECT_EQ(Caption(), "Отчет о текущем состоянии расчетов");
  SaveScreenshot("wiz_calculation_state_report");
  Dev().ClearReceived();
  NextClick();
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.toStdString(), "Отчет успешно распечатан");
  EXPECT_EQ(Count(0xFF38), 1);
  EXPECT_EQ(Current(), Controller().FindPage<TfmSelectWorkType>());

  // The cashier: required, and no longer than the operators' name field.
  Go<TfmBeforeCloseFN>();
  EXPECT_EQ(Caption(), "Закрытие архива ФН");
  Dev().ClearReceived();
  NextClick();
  boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.toStdString(), "Введите имя и должность кассира");
  Type("edtCashier", "Старший кассир Петров П.П.");
  NextClick();
  boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.toStdString(),
            "Значение \"Имя и должность кассира\" длиннее поля ККТ (21 байт)");
  EXPECT_EQ(Count(0x1E), 0);
  EXPECT_EQ(Count(0xFF3E), 0);
  EXPECT_EQ(Current(), Controller().FindPage<TfmBeforeCloseFN>());
  SaveScreenshot("wiz_before_close_fn_too_long");

  Type("edtCashier", "Кассир Петров");
  NextClick();
  NoBoxes();
  std::string name = UnicodeToAnsi("Кассир Петров", 1251);
  std::string field = name;
  field.resize(21, '\0');
  EXPECT_EQ(Written(2, 30, 2), field);
  ASSERT_EQ(Current(), Controller().FindPage<TfmCloseFN>());
  EXPECT_EQ(Count(0xFF3E), 1);
  EXPECT_EQ(Text("lblStatus"), "Архив ФН успешно закрыт ");
  EXPECT_NE(Find<QLabel>("lblStatus")->styleSheet().indexOf("black"), -1);
  const DeviceState s = Dev().State();
  EXPECT_EQ(s.fn.lifeState, velkor::emu::kFNPostFiscal);
  EXPECT_EQ(s.fn.documents.back().type, velkor::emu::kDocFiscalClose);
  // The FN keeps the cashier in its own code page.
  EXPECT_NE(s.fn.documents.back().tags.find(
              velkor::emu::FNTlv(1021, UnicodeToAnsi("Кассир Петров", 866))),
            std::string::npos);
  EXPECT_FALSE(Connected());
  SaveScreenshot("wiz_close_fn_closed");

  // Again: the FN is out of its fiscal mode.
  PrevClick();
  EXPECT_EQ(Current(), Controller().FindPage<TfmBeforeCloseFN>());
  NextClick();
  NoBoxes();
  ASSERT_EQ(Current(), Controller().FindPage<TfmCloseFN>());
  const QString error = Text("lblStatus");
  EXPECT_TRUE(error.startsWith("Ошибка при закрытии архива ФН: ")) << error.toStdString();
  EXPECT_TRUE(error.endsWith("2, Другое состояние ФН")) << error.toStdString();
  EXPECT_NE(Find<QLabel>("lblStatus")->styleSheet().indexOf("red"), -1);
  SaveScreenshot("wiz_close_fn_error");
  NextClick();
  EXPECT_EQ(Current(), Controller().FindPage<TfmSelectWorkType>());

  // The settlement report of a closed FN: the error, and the page stays.
  Go<TfmCalculationStateReport>();
  NextClick();
  boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].Text.startsWith("Ошибка 2, ")) << boxes[0].Text.toStdString();
  EXPECT_EQ(Current(), Controller().FindPage<TfmCalculationStateReport>());
}

}  // namespace
}  // namespace wizardtest
