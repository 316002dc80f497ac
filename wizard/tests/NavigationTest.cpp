// The wizard's roads from the first page to their ends, each step walked
// forward, back and forward again; Home from the middle of a road; a page that
// names no next page; Enter and Escape; a Next that takes its time.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <string>
#include <vector>

#include "emulator/EmulatorFN.h"
#include "foundation/BinUtils.h"
#include "foundation/FileUtils.h"
#include "platform/paths/Paths.h"
#include "wizard/fmuCheckStatus.h"
#include "wizard/fmuSelectWorkType.h"
#include "wizard/tests/WizardTestSupport.h"
#include "wizard/untDriver.h"

namespace wizardtest {
namespace {

// The rows of the work-type list.
enum { kNew, kReNoFN, kReNewFN, kReport, kCloseFN, kOFDLink };

class WizardRoads : public TWizardTest {
 protected:
  void SetUp() override {
    TWizardTest::SetUp();
    if (IsSkipped()) return;
    State([](DeviceState& s) { velkor::emu::MakeFreshFN(s); });
  }

  // The port of the device on the network, when one is.
  int TCPPort = 0;
  // The OFD page keeps the server and port the device has.
  bool KeepDeviceOFD = false;

  std::string PageName() { return Current() ? Current()->objectName().toStdString() : ""; }
  // The texts of the boxes shown since the last look, for a failure's message.
  std::string Shown() {
    std::string texts;
    for (const auto& b : TakeBoxes()) texts += " [" + b.Text.toStdString() + "]";
    return texts;
  }

  // What a user does on a page before Next: the row of a list, the data a
  // page needs.
  void Fill(int Row) {
    const std::string page = PageName();
    if (page == "fmSelectWorkType" || page == "fmSelectPortType") PickRow("listBox", Row);
    if (page == "fmSearchDevice") PickFoundDevice();
    if (page.rfind("FmCheckStatus", 0) == 0 && !Enabled("btnNext") && Enabled("btnUpdataState")) {
      // Documents wait for the OFD (the registration's): sent, then looked at again.
      State([](DeviceState& s) { velkor::emu::SetFNBacklog(s, 0); });
      Click("btnUpdataState");
    }
    auto type = [&](const char* Name, const char* Value) {
      // By name on the page shown: the network pages have edits of the same names.
      if (auto* e = Find<QLineEdit>(Name); e && e->isVisible() && e->isEnabled())
        Type(Name, QString::fromUtf8(Value));
    };
    if (page == "fmOFDParams") {
      if (!KeepDeviceOFD) {
        type("edtOFDServer", "ofd.example.ru");
        type("edtOFDPort", "7779");
      }
      type("edtOFDName", "ООО Оператор");
      type("edtOFDUrl", "www.ofd.example.ru");
      type("edtINNOFD", "7709876545");
      type("edtSenderEmail", "kassa@example.ru");
    } else if (page == "fmFFD") {
      if (auto* c = Main().findChild<QComboBox*>("cbbFFD"))
        c->setCurrentIndex(c->findText("ФФД 1.05"));
    } else if (page == "fmUserParams") {
      type("edtUser", "ООО Ромашка");
      type("edtOperator", "Кассир Иванова");
      type("edtAddress", "Москва, Тверская, 1");
      type("edtPaymentPlace", "Магазин");
      type("edtSenderEmail", "kassa@example.ru");
    } else if (page == "fmINN") {
      type("edtINN", "7701234560");
      type("edtRNM", "0000000001036455");
    } else if (page == "fmWorkMode") {
      if (auto* c = Main().findChild<QCheckBox*>("chkTax0"); c && !c->isChecked()) Click("chkTax0");
    } else if (page == "fmTCPParams") {
      type("edtIP", "127.0.0.1");
      type("edtTCPPort", std::to_string(TCPPort).c_str());
      Click("btnCheckConnection");
    } else if (page == "fmBeforeCloseFN") {
      type("edtCashier", "Кассир Иванова");
    }
  }

  // The boxes a page shows on its way on: only the news of its success.
  void OnlySuccessBoxes(const std::string& From) {
    for (const auto& b : TakeBoxes()) {
      const std::string text = b.Text.toStdString();
      EXPECT_TRUE(From == "fmCalculationStateReport" && text == "Отчет успешно распечатан")
          << From << ": " << text;
    }
  }

  // Next leads to Page, whose PrevPage is the page left; Back (when the page
  // allows it) returns there and Next again comes back.
  void Step(const std::string& Page, int Row = 0) {
    TWizardPage* from = Current();
    Fill(Row);
    NextClick();
    ASSERT_EQ(PageName(), Page) << "from " << from->objectName().toStdString() << Shown();
    // The focus is on the page's own controls, never on a frame button
    // that a Space would press.
    if (QWidget* focused = Main().focusWidget()) {
      EXPECT_TRUE(Current()->isAncestorOf(focused))
          << Page << ": " << focused->objectName().toStdString();
    }
    EXPECT_EQ(Caption(), Current()->windowTitle());
    EXPECT_EQ(Controller().CurrentPage, Current());
    OnlySuccessBoxes(from->objectName().toStdString());
    if (Page == "fmSelectWorkType") {
      // Back from here is always the first page.
      EXPECT_EQ(Current()->PrevPage, PageAt(0));
      return;
    }
    EXPECT_EQ(Current()->PrevPage, from);
    if (!Enabled("btnPrev")) return;
    PrevClick();
    ASSERT_EQ(Current(), from) << "Back from " << Page;
    Fill(Row);
    NextClick();
    ASSERT_EQ(PageName(), Page) << "again" << Shown();
    EXPECT_EQ(Current()->PrevPage, from);
    OnlySuccessBoxes(from->objectName().toStdString());
  }

  // From the first page over the serial port to the work-type page.
  void ToWorkTypes() {
    if (PageName() != "fmConnectDevice") {
      HomeClick();
      ASSERT_EQ(Index(), 0);
    }
    ASSERT_NO_FATAL_FAILURE(Step("fmSelectPortType"));
    ASSERT_NO_FATAL_FAILURE(Step("fmSearchDevice", 0));
    EXPECT_TRUE(Controller().IsComConnection);
    ASSERT_NO_FATAL_FAILURE(Step("fmSelectWorkType"));
  }

  void Walk(int Row, const std::vector<std::string>& Pages) {
    ASSERT_NO_FATAL_FAILURE(ToWorkTypes());
    for (size_t i = 0; i < Pages.size(); ++i)
      ASSERT_NO_FATAL_FAILURE(Step(Pages[i], i == 0 ? Row : 0)) << "step " << i;
  }
};

const std::vector<std::string> kRegistration = {"FmCheckStatusBeforeRegistration",
                                                "fmEnterSerial",
                                                "fmSelectClientType",
                                                "fmFFD",
                                                "fmOFDParams",
                                                "fmUserParams",
                                                "fmINN",
                                                "fmWorkMode",
                                                "fmFiscalizationBefore",
                                                "fmFiscalizationInfo",
                                                "fmFinalMessage",
                                                "fmConnectDevice"};

TEST_F(WizardRoads, RegistrationReRegistrationAndReportRoadsEachWalkedBackAndForth) {
  StartMain();
  ASSERT_NO_FATAL_FAILURE(Walk(kNew, kRegistration));
  EXPECT_TRUE(Controller().RegParams.FirstTime);
  EXPECT_EQ(Index(), 0);
  EXPECT_FALSE(Enabled("btnPrev"));

  for (int row : {kReNoFN, kReNewFN}) {
    SCOPED_TRACE(row);
    ASSERT_NO_FATAL_FAILURE(Walk(row, {"FmCheckStatusBeforeReRegistration", "fmSelectClientType",
                                       "fmFFD", "fmOFDParams", "fmUserParams", "fmINN"}));
    EXPECT_FALSE(Controller().RegParams.FirstTime);
    EXPECT_EQ(Controller().RegParams.NewFN, row == kReNewFN);
    EXPECT_FALSE(Controller().IsOFDSettingMode);
    // Home from the middle of a road: the first page; its Next is its own.
    HomeClick();
    EXPECT_EQ(Index(), 0);
    EXPECT_EQ(Controller().CurrentPage, PageAt(0));
    EXPECT_TRUE(Controller().NextPageClass == PageClass<TfmSelectWorkType>());
  }

  ASSERT_NO_FATAL_FAILURE(Walk(kReport, {"fmCalculationStateReport", "fmSelectWorkType"}));
  ASSERT_NO_FATAL_FAILURE(Walk(kCloseFN, {"FmCheckStatusBeforeCloseFN", "fmBeforeCloseFN",
                                          "fmCloseFN", "fmSelectWorkType"}));
  // The first of the two status pages of the FN closing, never the second.
  ASSERT_NO_FATAL_FAILURE(Walk(kCloseFN, {"FmCheckStatusBeforeCloseFN"}));
  EXPECT_EQ(Index(), 26);
  EXPECT_TRUE(dynamic_cast<TFmCheckStatusBeforeCloseFN*>(PageAt(29)) != nullptr);
  EXPECT_FALSE(PageAt(29)->isVisible());
  SaveScreenshot("wiz_roads_closefn_status");
}

// The bundled device as a user starts it for a first registration: its FN
// waits for fiscalisation until the wizard's windows register it with the
// INN and registration number typed.
TEST_F(WizardRoads, AFirstRegistrationOnTheUnregisteredEmulatorProgramEndsInTheFiscalMode) {
  ASSERT_NO_FATAL_FAILURE(UseEmulatorProgram({"--protocol", "1", "--unregistered"}));
  StartMain();
  ASSERT_NO_FATAL_FAILURE(ToWorkTypes());
  {
    velkor::client::TVelkor& d = Driver();
    ASSERT_EQ(d.FNGetStatus(), 0) << d.Get_ResultCodeDescription();
    EXPECT_EQ(d.Get_FNLifeState(), 1);
    // Consistent with itself: firmware that takes the FFD 1.2 its FN offers,
    // a preset OFD INN that passes the checksum, the computer's time.
    ASSERT_EQ(d.GetECRStatus(), 0) << d.Get_ResultCodeDescription();
    EXPECT_EQ(d.Get_ECRSoftVersion().substr(0, 1), "D");
    EXPECT_NEAR(d.Get_Date() + d.Get_Time(), Now(), 60.0 / 86400);
    EXPECT_EQ(TrimText(ReadTableStr(18, 1, 12)), "7709876545");
    d.Disconnect();
  }
  for (size_t i = 0; i < kRegistration.size(); ++i)
    ASSERT_NO_FATAL_FAILURE(Step(kRegistration[i], i == 0 ? kNew : 0)) << "step " << i;
  velkor::client::TVelkor& d = Driver();
  ASSERT_EQ(d.FNGetStatus(), 0) << d.Get_ResultCodeDescription();
  EXPECT_EQ(d.Get_FNLifeState(), 3);
  EXPECT_EQ(TrimText(ReadTableStr(18, 1, 2)), "7701234560");
  EXPECT_EQ(TrimText(ReadTableStr(18, 1, 3)), "0000000001036455");
  d.Disconnect();
}

// After the first registration the FN holds its report unsent. With the
// emulator's OFD stand-in (and the OFD page keeping the server the device
// has) the status page's exchange sends it while the page shows; without one
// nothing takes it, and only "Пропустить проверку..." leads on: the device
// itself refuses neither the re-registration nor the closing.
TEST_F(WizardRoads, ReRegistrationAndClosingTheArchiveGetPastTheUnsentReportOnTheEmulatorProgram) {
  for (bool ofd : {true, false}) {
    SCOPED_TRACE(ofd ? "--ofd" : "no OFD");
    std::vector<std::string> args{"--protocol", "1", "--unregistered"};
    if (ofd) args.push_back("--ofd");
    ASSERT_NO_FATAL_FAILURE(UseEmulatorProgram(args));
    KeepDeviceOFD = ofd;
    StartMain();
    ASSERT_NO_FATAL_FAILURE(ToWorkTypes());
    for (size_t i = 0; i < kRegistration.size(); ++i)
      ASSERT_NO_FATAL_FAILURE(Step(kRegistration[i], i == 0 ? kNew : 0)) << "step " << i;

    struct Road {
      int Row;
      std::vector<std::string> Pages;  // after the status page
      int LifeState;
    };
    const Road roads[] = {
        {kReNoFN,
         {"fmSelectClientType", "fmFFD", "fmOFDParams", "fmUserParams", "fmINN", "fmWorkMode",
          "fmFiscalizationBefore", "fmFiscalizationInfo", "fmFinalMessage", "fmConnectDevice"},
         3},
        {kCloseFN, {"fmBeforeCloseFN", "fmCloseFN", "fmSelectWorkType"}, 7},
    };
    int unsent = 1;
    for (const Road& road : roads) {
      SCOPED_TRACE(road.Row);
      ASSERT_NO_FATAL_FAILURE(ToWorkTypes());
      PickRow("listBox", road.Row);
      NextClick();
      ASSERT_EQ(PageName().rfind("FmCheckStatusBefore", 0), 0u) << PageName() << Shown();
      EXPECT_EQ(Text("lblOFDStatus").toStdString(),
                "Внимание! Есть неотправленные сообщения для ОФД (" + std::to_string(unsent) +
                    " шт.)\r\nПродолжение невозможно");
      EXPECT_FALSE(Enabled("btnNext"));
      EXPECT_TRUE(Visible("btnSkip"));
      if (ofd) {
        // The exchange runs while the page shows: a refresh sees it sent.
        EXPECT_TRUE(PumpUntil(
            [&] {
              if (Enabled("btnUpdataState")) Click("btnUpdataState");
              return Enabled("btnNext");
            },
            60000))
            << Text("lblOFDStatus").toStdString();
        EXPECT_EQ(Text("lblOFDStatus").toStdString(),
                  "Смена закрыта. Все сообщения отправлены в ОФД.\r\nНажмите \"Далее\" для "
                  "продолжения");
        NextClick();
      } else {
        Click("btnSkip");
      }
      ASSERT_EQ(PageName(), road.Pages.front()) << Shown();
      for (size_t i = 1; i < road.Pages.size(); ++i) {
        Fill(0);
        NextClick();
        ASSERT_EQ(PageName(), road.Pages[i]) << Shown();
      }
      NoBoxes();
      velkor::client::TVelkor& d = Driver();
      ASSERT_EQ(d.FNGetStatus(), 0) << d.Get_ResultCodeDescription();
      EXPECT_EQ(d.Get_FNLifeState(), road.LifeState);
      ASSERT_EQ(d.FNGetInfoExchangeStatus(), 0) << d.Get_ResultCodeDescription();
      // The new report waits; without the stand-in, the old ones too.
      unsent = ofd ? 1 : unsent + 1;
      EXPECT_EQ(d.Get_MessageCount(), unsent);
      d.Disconnect();
    }
    CloseMain();
  }
}

// doc/velwizard.md walked as it is written, with its values, on the bundled
// device as it starts it: each text a step names is in the doc and in the
// window at that step.
class WizardDoc : public WizardRoads {
 protected:
  void SetUp() override {
    WizardRoads::SetUp();
    if (IsSkipped()) return;
    Doc = Squeezed(ReadFileData(VELWIZARD_DOC));
    // As the program starts: no data collected by an earlier road.
    Controller().RegParams = TRegParams();
  }

  // The FN's life state as the wizard's driver reads it; the driver lets go
  // of the device after.
  void ExpectLifeState(int State) {
    velkor::client::TVelkor& d = Driver();
    ASSERT_EQ(d.FNGetStatus(), 0) << d.Get_ResultCodeDescription();
    EXPECT_EQ(d.Get_FNLifeState(), State);
    d.Disconnect();
  }

  // Line breaks and runs of blanks read as one blank, as the doc wraps.
  static std::string Squeezed(const std::string& Text) {
    std::string out;
    for (char c : Text) {
      const bool blank = c == ' ' || c == '\n' || c == '\r';
      if (blank && (out.empty() || out.back() == ' ')) continue;
      out += blank ? ' ' : c;
    }
    return out;
  }

  // Every text the window shows: captions, labels, buttons, lists, edits.
  std::vector<std::string> WindowTexts() {
    std::vector<std::string> texts{Caption().toStdString()};
    for (QWidget* w : Main().findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      if (auto* l = qobject_cast<QLabel*>(w)) texts.push_back(l->text().toStdString());
      if (auto* b = qobject_cast<QAbstractButton*>(w)) texts.push_back(b->text().toStdString());
      if (auto* g = qobject_cast<QGroupBox*>(w)) texts.push_back(g->title().toStdString());
      if (auto* e = qobject_cast<QLineEdit*>(w)) texts.push_back(e->text().toStdString());
      if (auto* c = qobject_cast<QComboBox*>(w))
        for (int i = 0; i < c->count(); ++i) texts.push_back(c->itemText(i).toStdString());
      if (auto* list = qobject_cast<QListWidget*>(w))
        for (int i = 0; i < list->count(); ++i)
          texts.push_back(list->item(i)->text().toStdString());
    }
    for (std::string& t : texts) t = Squeezed(t);
    return texts;
  }

  // The doc names Text, as it is or with its quotes escaped.
  bool InDoc(const std::string& Text) {
    std::string escaped;
    for (char c : Text) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
    return Doc.find(Text) != std::string::npos || Doc.find(escaped) != std::string::npos;
  }

  // The doc names Text and the window shows it now.
  void Says(const std::string& Text) {
    EXPECT_TRUE(InDoc(Text)) << "the doc does not say \"" << Text << "\"";
    bool shown = false;
    for (const std::string& t : WindowTexts()) shown = shown || t.find(Text) != std::string::npos;
    EXPECT_TRUE(shown) << PageName() << " does not show \"" << Text << "\"";
  }

  // The box Next raised says Text, which the doc names.
  void Refused(const std::string& Text) {
    const auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u) << PageName();
    EXPECT_EQ(Squeezed(boxes[0].Text.toStdString()), Text);
    EXPECT_TRUE(InDoc(Text)) << "the doc does not say \"" << Text << "\"";
  }

  void Next(const std::string& To) {
    NextClick();
    ASSERT_EQ(PageName(), To) << Shown();
    NoBoxes();
  }

  // Steps 1 and 2: the serial port, the administrator's password, the device.
  void DocToWorkTypes() {
    Says("Подключите устройство");
    ASSERT_NO_FATAL_FAILURE(Next("fmSelectPortType"));
    Says("Выберите тип подключения к ККТ");
    Says("COM-порт");
    Says("Пароль системного администратора:");
    EXPECT_EQ(Text("edtSysAdminPassword"), "30");
    PickRow("listBox", 0);
    ASSERT_NO_FATAL_FAILURE(Next("fmSearchDevice"));
    Says("Поиск устройств");
    ASSERT_NO_FATAL_FAILURE(PickFoundDevice());
    ASSERT_NO_FATAL_FAILURE(Next("fmSelectWorkType"));
  }

  // Steps 5 to 9 of both roads, up to the final page.
  void DataAndRegistration(bool First) {
    ASSERT_EQ(PageName(), "fmSelectClientType");
    Says("Юридическое лицо");
    Says("Индивидуальный предприниматель");
    PickRow("listBox", 0);
    ASSERT_NO_FATAL_FAILURE(Next("fmFFD"));
    Says("ФФД 1.05");
    Says("ФФД 1.2");
    EXPECT_EQ(Text("cbbFFD"), "ФФД 1.2") << "the device's own";
    ASSERT_NO_FATAL_FAILURE(Next("fmOFDParams"));
    Says("Настройки ОФД");
    Says("127.0.0.1");
    Says("7709876545");
    Says("Сервер КМ:");
    Says("Порт сервера КМ:");
    Type("edtOFDName", "ООО Оператор");
    Type("edtOFDUrl", "www.ofd.example.ru");
    Type("edtSenderEmail", "kassa@example.ru");
    if (First) {
      EXPECT_EQ(Text("edtServerKM"), "");
      EXPECT_EQ(Text("edtPortKM"), "0");
      NextClick();
      ASSERT_NO_FATAL_FAILURE(Refused("Введите значение \"Сервер KM\"!"));
      Type("edtServerKM", "km.example.ru");
      NextClick();
      ASSERT_NO_FATAL_FAILURE(
          Refused("Значение \"Порт сервера KM\" должно быть числом от 1 до 65535!"));
      Type("edtPortKM", "7791");
    } else {
      // What the registration wrote.
      EXPECT_EQ(Text("edtServerKM"), "km.example.ru");
      EXPECT_EQ(Text("edtPortKM"), "7791");
    }
    Says("km.example.ru");
    Says("7791");
    ASSERT_NO_FATAL_FAILURE(Next("fmUserParams"));
    Says("Настройки места установки ККТ");
    const std::pair<const char*, const char*> user[] = {{"edtUser", "ООО Ромашка"},
                                                        {"edtOperator", "Кассир Иванова"},
                                                        {"edtAddress", "Москва, Тверская, 1"},
                                                        {"edtPaymentPlace", "Магазин"},
                                                        {"edtSenderEmail", "kassa@example.ru"}};
    for (const auto& [edit, value] : user) Type(edit, QString::fromUtf8(value));
    for (const char* label : {"Наименование организации:", "Имя оператора:", "Адрес расчетов:",
                              "Место расчетов:", "E-mail отправителя:"})
      Says(label);
    ASSERT_NO_FATAL_FAILURE(Next("fmINN"));
    Says("Введите ИНН и РНМ ККТ");
    if (First) {
      Type("edtINN", "7701234560");
      Type("edtRNM", "0000000001036455");
    } else {
      Says("Внимание! Менять ИНН и РНМ при перерегистрации без замены ФН нельзя!");
    }
    Says("7701234560");
    Says("0000000001036455");
    ASSERT_NO_FATAL_FAILURE(Next("fmWorkMode"));
    Says("Тип налогообложения и режим работы ККТ");
    Says("Системы налогообложения");
    if (auto* c = Main().findChild<QCheckBox*>("chkTax0"); c && !c->isChecked()) Click("chkTax0");
    if (!First) {
      Says("Код причины перерегистрации:");
      Says("Выбрать коды...");
      NextClick();
      ASSERT_NO_FATAL_FAILURE(Refused(
          "Внимание! Не выбрана ни один из расширенных кодов причин изменения сведений о ККТ. "
          "Если причины нет в списке, укажите \"32. Иные причины\""));
      bool chosen = false;
      velkor::ui::testing::WhenModal("fmReasonCodes", [&](QWidget& d) {
        for (QCheckBox* box : d.findChildren<QCheckBox*>())
          if (box->text() == "32. Иные причины") {
            box->click();
            chosen = true;
          }
        d.findChild<QPushButton*>("btnOK")->click();
      });
      Click("btnSelectReasonCodes");
      EXPECT_TRUE(chosen);
      EXPECT_EQ(Text("edtReasonCodes"), "2147483648");
    }
    ASSERT_NO_FATAL_FAILURE(Next("fmFiscalizationBefore"));
    Says("Регистрация ККТ");
    Says(First ? "Будет произведена регистрация ККТ со следующими параметрами:"
               : "Будет произведена перерегистрация ККТ со следующими параметрами:");
    ASSERT_NO_FATAL_FAILURE(Next("fmFiscalizationInfo"));
    Says("Печать чека о фискализации");
    Says(First ? "Произведена фискализация ККТ со следующими параметрами:"
               : "Произведена перерегистрация ККТ со следующими параметрами:");
    Says("Распечатать чек для регистрации в ЛК ОФД");
    Click("btnPrintReceipt");
    NoBoxes();
    ASSERT_NO_FATAL_FAILURE(Next("fmFinalMessage"));
    Says("Завершение");
    Says("Все шаги выполнены.");
    ASSERT_NO_FATAL_FAILURE(Next("fmConnectDevice"));
  }

  std::string Doc;
};

TEST_F(WizardDoc, ARegistrationARegistrationAgainAndTheArchiveClosedOnTheEmulatorAsWritten) {
  ASSERT_NO_FATAL_FAILURE(UseEmulatorProgram({"--unregistered", "--ofd"}));
  StartMain();
  ASSERT_NO_FATAL_FAILURE(DocToWorkTypes());
  Says("Регистрация новой ККТ");
  PickRow("listBox", kNew);
  ASSERT_NO_FATAL_FAILURE(Next("FmCheckStatusBeforeRegistration"));
  Says("Проверка состояния");
  Says("Смена закрыта. Все сообщения отправлены в ОФД.");
  Says("Разница во времени:");
  Says("Синхронизировать дату и время");
  ASSERT_NO_FATAL_FAILURE(Next("fmEnterSerial"));
  Says("Введите заводской номер");
  Says("0012345678");
  EXPECT_FALSE(Enabled("edtSerial"));
  ASSERT_NO_FATAL_FAILURE(Next("fmSelectClientType"));
  ASSERT_NO_FATAL_FAILURE(DataAndRegistration(true));
  ASSERT_NO_FATAL_FAILURE(ExpectLifeState(3));

  // The registration again, then the archive closed: each time the report
  // the OFD has had, or has yet to have.
  const auto pastTheStatus = [this](int Row, const char* Job, const char* Status) {
    ASSERT_NO_FATAL_FAILURE(DocToWorkTypes());
    Says(Job);
    PickRow("listBox", Row);
    ASSERT_NO_FATAL_FAILURE(Next(Status));
    if (!Enabled("btnNext")) {
      Says("Внимание! Есть неотправленные сообщения для ОФД (1 шт.) Продолжение невозможно");
      Says("Обновить состояние");
      Says("Пропустить проверку...");
      EXPECT_TRUE(PumpUntil(
          [&] {
            if (Enabled("btnUpdataState")) Click("btnUpdataState");
            return Enabled("btnNext");
          },
          60000));
    }
    Says("Смена закрыта. Все сообщения отправлены в ОФД.");
  };
  ASSERT_NO_FATAL_FAILURE(pastTheStatus(kReNoFN, "Перерегистрация ККТ без замены ФН",
                                        "FmCheckStatusBeforeReRegistration"));
  ASSERT_NO_FATAL_FAILURE(Next("fmSelectClientType"));
  ASSERT_NO_FATAL_FAILURE(DataAndRegistration(false));
  ASSERT_NO_FATAL_FAILURE(ExpectLifeState(3));

  ASSERT_NO_FATAL_FAILURE(
      pastTheStatus(kCloseFN, "Закрытие архива ФН", "FmCheckStatusBeforeCloseFN"));
  ASSERT_NO_FATAL_FAILURE(Next("fmBeforeCloseFN"));
  Says("Имя и должность кассира:");
  Type("edtCashier", "Кассир Иванова");
  ASSERT_NO_FATAL_FAILURE(Next("fmCloseFN"));
  Says("Архив ФН успешно закрыт");
  ASSERT_NO_FATAL_FAILURE(Next("fmSelectWorkType"));
  ASSERT_NO_FATAL_FAILURE(ExpectLifeState(7));
}

TEST_F(WizardRoads, TheOFDLinkRoadReachesTheNetworkTypesAndTheTCPRoadLeadsToTheWorkTypes) {
  StartMain();
  // The network pages after it walk their own roads (NetworkPages).
  ASSERT_NO_FATAL_FAILURE(Walk(kOFDLink, {"fmOFDParams", "fmSelectNetType"}));
  EXPECT_TRUE(Controller().IsOFDSettingMode);

  // The device on the network: its connection checked before Next.
  Emulator network(1);
  TCPPort = network.StartTcp();
  HomeClick();
  ASSERT_NO_FATAL_FAILURE(Step("fmSelectPortType"));
  ASSERT_NO_FATAL_FAILURE(Step("fmTCPParams", 1));
  EXPECT_FALSE(Controller().IsComConnection);
  ASSERT_NO_FATAL_FAILURE(Step("fmSelectWorkType"));
  EXPECT_EQ(Driver().Get_ConnectionType(), 6);
  ASSERT_NO_FATAL_FAILURE(Step("fmCalculationStateReport", kReport));

  // The controller's Home as a page calls it: the first page is the one
  // whose Next runs next.
  Controller().Home();
  EXPECT_EQ(Index(), 0);
  EXPECT_EQ(Controller().CurrentPage, PageAt(0));
  NextClick();
  EXPECT_EQ(PageName(), "fmSelectPortType");
  NoBoxes();
}

TEST_F(WizardRoads, TheQ8EditionTakesBothReRegistrationsAndTheSerialPageToItsOwnPages) {
  const std::string marker =
      velkor::paths::Join(velkor::paths::CommonDataDir("Korvath/Velwizard"), "Q8.ini");
  WriteFileData(marker, "");
  TfmMain& m = StartMain();
  EXPECT_TRUE(Controller().Q8Mode);
  EXPECT_EQ(m.windowTitle().toStdString(), "Корват: Velwizard 5.20.0.0 (64-bit) [Q8]");
  for (int row : {kReNoFN, kReNewFN}) {
    ASSERT_NO_FATAL_FAILURE(Walk(row, {"fmKKTParamsQ8"}));
    HomeClick();
  }
  ASSERT_NO_FATAL_FAILURE(
      Walk(kNew, {"FmCheckStatusBeforeRegistration", "fmEnterSerial", "fmKKTParamsQ8"}));
  CloseMain();
  std::remove(marker.c_str());
  EXPECT_EQ(StartMain().windowTitle().toStdString(), "Корват: Velwizard 5.20.0.0 (64-bit)");
  EXPECT_FALSE(Controller().Q8Mode);
}

TEST_F(WizardRoads, EnterIsNextEscapeClosesNothingAndADoubleClickIsNext) {
  TfmMain& m = StartMain();
  Key(Qt::Key_Return, &m);
  ASSERT_EQ(PageName(), "fmSelectPortType");
  // From the list and from the password edit alike.
  Find<QListWidget>("listBox")->setFocus();
  Key(Qt::Key_Escape);
  EXPECT_TRUE(m.isVisible());
  EXPECT_TRUE(Current()->isVisible());
  Key(Qt::Key_Return);
  ASSERT_EQ(PageName(), "fmSearchDevice");
  PrevClick();
  Find<QLineEdit>("edtSysAdminPassword")->setFocus();
  Key(Qt::Key_Enter);
  ASSERT_EQ(PageName(), "fmSearchDevice");
  PickFoundDevice();
  NextClick();
  ASSERT_EQ(PageName(), "fmSelectWorkType");
  Key(Qt::Key_Escape, Find<QListWidget>("listBox"));
  EXPECT_TRUE(m.isVisible());
  EXPECT_EQ(PageName(), "fmSelectWorkType");

  // A double click is Next, and nothing while Next is off.
  Controller().EnableNext(false);
  DoubleClickRow("listBox", kReport);
  EXPECT_EQ(PageName(), "fmSelectWorkType");
  Key(Qt::Key_Return, Find<QListWidget>("listBox"));
  EXPECT_EQ(PageName(), "fmSelectWorkType");
  Controller().EnableNext(true);
  DoubleClickRow("listBox", kReport);
  EXPECT_EQ(PageName(), "fmCalculationStateReport");
  NoBoxes();
}

// A page whose Next waits for a busy device, the window live meanwhile.
class TBusyPage : public TWizardPage {
 public:
  explicit TBusyPage(QWidget* Parent) : TWizardPage(Parent) {
    setObjectName("fmBusy");
    setWindowTitle("Busy");
  }
  void Next() override {
    ++Nexts;
    // An INN and a registration number whose checks hold.
    Driver().Set_INN("7701234560");
    Driver().Set_KKTRegistrationNumber("0000000001036455");
    BuildRegistrationReport();
    Controller().NextPageClass = PageClass<TfmSelectWorkType>();
  }
  int Nexts = 0;
};

TEST_F(WizardRoads, WhileANextRunsTheButtonsAreOffAndClosingWaitsForIt) {
  TfmMain& m = StartMain();
  UseEmulator();
  auto* page = new TBusyPage(m.pnlSite);
  page->SetOwner(&m.Pages());
  Controller().CurrentPage = page;
  m.ShowPage(page->Index());
  ASSERT_EQ(Current(), page);

  // The device prints for ten tries of the report.
  const EmulatorDevice::Handler build = Normal(0xFF06);
  int busy = 10;
  Dev().SetHandler(0xFF06, [&](const std::string& c, DeviceState& s) {
    if (busy-- > 0) return EmulatorDevice::Answer(c, 0x50);
    return build(c, s);
  });
  Dev().ClearReceived();
  bool tried = false;
  std::vector<bool> enabled;
  QTimer::singleShot(150, &m, [&] {
    tried = true;
    for (QWidget* b : std::initializer_list<QWidget*>{m.btnHome, m.btnPrev, m.btnNext, m.btnMenu})
      enabled.push_back(b->isEnabled());
    EXPECT_TRUE(m.Busy());
    // A second Next by every way there is, and a close.
    m.btnNext->click();
    Controller().Next();
    QTest::keyClick(&m, Qt::Key_Return);
    m.close();
    EXPECT_TRUE(m.isVisible());
  });
  NextClick();
  EXPECT_TRUE(tried);
  EXPECT_EQ(enabled, std::vector<bool>(4, false));
  EXPECT_EQ(page->Nexts, 1);
  EXPECT_EQ(Count(0xFF06), 11);
  // The close asked for meanwhile came after the Next.
  EXPECT_FALSE(m.isVisible());
  NoBoxes();
}

}  // namespace
}  // namespace wizardtest
