// The registration data pages on the real driver and the emulator: what each
// page takes from the device, what it refuses and asks before anything is
// sent, and what it stores for the registration: the INN and registration
// number only as checked digits, the tax systems and the extended reason
// codes the device knows, the OFD settings from the device or a trusted
// template, the place of installation.

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <fstream>
#include <string>
#include <vector>

#include "emulator/EmulatorFN.h"
#include "platform/ui/testing/UiTesting.h"
#include "platform/ui/testing/WindowTests.h"
#include "wizard/fmuFFD.h"
#include "wizard/fmuFiscalizationBefore.h"
#include "wizard/fmuINN.h"
#include "wizard/fmuOFDParams.h"
#include "wizard/fmuReasonCodes.h"
#include "wizard/fmuSelectClientType.h"
#include "wizard/fmuUserParams.h"
#include "wizard/fmuWorkMode.h"
#include "wizard/tests/WizardTestSupport.h"
#include "wizard/untOFDTemplate.h"

namespace wizardtest {
namespace {

namespace ut = velkor::ui::testing;
using ut::ChooseFile;

class WizardDataPages : public TWizardTest {
 protected:
  // The main window on the emulator, the data as the work-type page leaves
  // them for a new registration.
  void Start() {
    StartMain();
    UseEmulator();
    Controller().ClearRegParams();
    TRegParams& r = Controller().RegParams;
    r.FirstTime = true;
    r.NewFN = false;
    r.FFD = 2;
  }
  // Page T shown as Next shows it.
  template <class T>
  T& Show() {
    T* page = Controller().FindPage<T>();
    EXPECT_NE(page, nullptr);
    // A page shown anew runs its show handler again.
    if (Index() == page->Index()) Main().ShowPage(0);
    Controller().CurrentPage = page;
    Main().ShowPage(page->Index());
    return *page;
  }
  template <class T>
  bool On() {
    return dynamic_cast<T*>(Current()) != nullptr;
  }
  // The only box since the last look: its text.
  std::string OneBox() {
    const auto boxes = TakeBoxes();
    EXPECT_EQ(boxes.size(), 1u);
    return boxes.empty() ? std::string() : boxes.back().Text.toStdString();
  }
  void Paste(const QString& Edit, const QString& Text) {
    auto* e = Find<QLineEdit>(Edit);
    QApplication::clipboard()->setText(Text);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
  }
  // Typed over what the edit holds; an empty text as select all, Delete.
  void Enter(const QString& Edit, const QString& Text) {
    if (!Text.isEmpty()) return Type(Edit, Text);
    auto* e = Find<QLineEdit>(Edit);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    EXPECT_EQ(e->text(), "");
  }
  size_t Sent() { return Dev().Received().size(); }
  TRegParams& Reg() { return Controller().RegParams; }
};

TEST_F(WizardDataPages, TheINNPageSendsOnlyCheckedDigitsAndQuestionsANumberOfAnotherDevice) {
  Start();
  Controller().Yur = true;
  Show<TfmINN>();
  EXPECT_TRUE(Enabled("edtINN"));
  EXPECT_TRUE(Enabled("edtRNM"));
  EXPECT_FALSE(Visible("lblInfo"));
  EXPECT_EQ(QApplication::focusWidget(), Find<QWidget>("edtINN"));

  // An INN whose check digit is wrong: refused before the device is asked.
  Type("edtINN", "7701234567");
  Type("edtRNM", "0000000001036455");
  const size_t before = Sent();
  NextClick();
  EXPECT_EQ(OneBox(), "Введен некорректный ИНН!");
  EXPECT_EQ(Sent(), before);
  EXPECT_TRUE(On<TfmINN>());
  SaveScreenshot("wiz_inn_bad_inn");

  // Only digits come in, whatever is typed; a legal entity's INN has ten.
  Type("edtINN", "77a01 2345600");
  EXPECT_EQ(Text("edtINN"), "7701234560");
  // A letter typed over the whole text is refused, the text kept.
  auto* inn = Find<QLineEdit>("edtINN");
  inn->selectAll();
  QTest::keyClick(inn, Qt::Key_X);
  EXPECT_EQ(Text("edtINN"), "7701234560");
  // No number asks for one; a wrong one names the rule it breaks.
  const struct {
    const char* Rnm;
    const char* Message;
  } rnms[] = {{"", "Введите РНМ!"},
              {"0000000001036", "РНМ должен состоять из 16 цифр!"},
              {"0000000001036455123", "РНМ должен состоять из 16 цифр!"}};
  for (const auto& r : rnms) {
    Enter("edtRNM", r.Rnm);
    NextClick();
    EXPECT_EQ(OneBox(), r.Message) << r.Rnm;
  }
  EXPECT_EQ(Sent(), before);

  // The number of this device and INN: no question, on to the work modes.
  Type("edtRNM", "0000000001036455");
  NextClick();
  NoBoxes();
  EXPECT_TRUE(On<TfmWorkMode>());
  EXPECT_EQ(Reg().INN, "7701234560");
  EXPECT_EQ(Reg().RNM, "0000000001036455");

  // Another device's number: the question, Cancel being Enter's answer, so
  // Enter keeps the wizard on the page and stores nothing.
  Reg().RNM.clear();
  Show<TfmINN>();
  EXPECT_EQ(Text("edtINN"), "");
  Type("edtINN", "7701234560");
  Type("edtRNM", "0000000001036456");
  Key(Qt::Key_Return, Find<QWidget>("edtRNM"));
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.toStdString(),
            "Введен некорректный РНМ для данной ККТ\r\nВсе равно продолжить?");
  EXPECT_EQ(boxes[0].Caption.toStdString(), "Внимание!");
  EXPECT_EQ(boxes[0].Icon, QMessageBox::Warning);
  EXPECT_EQ(boxes[0].Buttons, QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(boxes[0].DefaultButton, QMessageBox::Cancel);
  EXPECT_TRUE(On<TfmINN>());
  EXPECT_EQ(Reg().RNM, "");
  SaveScreenshot("wiz_inn_rnm_question");
  // OK goes on with the number as entered.
  Answer = [](const velkor::ui::TMessageRequest&) { return velkor::ui::mrOk; };
  NextClick();
  EXPECT_EQ(TakeBoxes().size(), 1u);
  EXPECT_TRUE(On<TfmWorkMode>());
  EXPECT_EQ(Reg().RNM, "0000000001036456");
  Answer = nullptr;

  // Pasted with blanks around them, the numbers come in as their digits and
  // are stored so.
  Controller().Yur = false;
  Show<TfmINN>();
  Paste("edtINN", " 7701234560 ");
  Paste("edtRNM", " 0000000001036455");
  EXPECT_EQ(Text("edtINN"), "7701234560");
  EXPECT_EQ(Text("edtRNM"), "0000000001036455");
  NextClick();
  NoBoxes();
  EXPECT_TRUE(On<TfmWorkMode>());
  EXPECT_EQ(Reg().INN, "7701234560");
  EXPECT_EQ(Reg().RNM, "0000000001036455");
  // A person's INN has twelve digits; 500100732259 is one.
  Show<TfmINN>();
  Paste("edtINN", "500100732259");
  EXPECT_EQ(Text("edtINN"), "500100732259");
  Paste("edtINN", "5001007322591");
  EXPECT_EQ(Text("edtINN"), "500100732259");
}

TEST_F(WizardDataPages, ARegistrationWithoutANewFNTakesTheINNAndNumberFromTheDeviceAndChecksThem) {
  State([](DeviceState& s) {
    s.SetTableText(18, 1, 2, "7701234560  ");
    s.SetTableText(18, 1, 3, "0000000001036455    ");
  });
  Start();
  Reg().FirstTime = false;
  Controller().Yur = true;
  Show<TfmINN>();
  EXPECT_TRUE(Visible("lblInfo"));
  EXPECT_FALSE(Enabled("edtINN"));
  EXPECT_FALSE(Enabled("edtRNM"));
  EXPECT_EQ(Text("edtINN"), "7701234560");
  EXPECT_EQ(Text("edtRNM"), "0000000001036455");
  SaveScreenshot("wiz_inn_reregistration");
  NextClick();
  NoBoxes();
  EXPECT_TRUE(On<TfmWorkMode>());
  EXPECT_EQ(Reg().RNM, "0000000001036455");

  // A number the device holds for another INN is questioned as well.
  State([](DeviceState& s) { s.SetTableText(18, 1, 2, "500100732259"); });
  Show<TfmINN>();
  NextClick();
  EXPECT_EQ(OneBox(), "Введен некорректный РНМ для данной ККТ\r\nВсе равно продолжить?");
  EXPECT_TRUE(On<TfmINN>());
  // With a new FN both may be changed.
  Reg().NewFN = true;
  Show<TfmINN>();
  EXPECT_FALSE(Visible("lblInfo"));
  EXPECT_TRUE(Enabled("edtINN"));
}

TEST_F(WizardDataPages, TheWorkModePageNeedsATaxSystemAndOnlyReasonCodesTheDeviceKnows) {
  State([](DeviceState& s) {
    // The agent field holds the payment agent, the extended modes excise
    // goods and gambling.
    s.tableValues[{18, 1, 16}] = std::string(1, '\x04');
    s.tableValues[{18, 1, 21}] = std::string(1, '\x03');
  });
  Start();
  Reg().FFD = 4;
  Show<TfmWorkMode>();
  // A first registration: no reasons; FFD 1.2: its modes, no agents.
  EXPECT_FALSE(Enabled("edtReasonCodes"));
  EXPECT_FALSE(Enabled("btnSelectReasonCodes"));
  EXPECT_FALSE(Enabled("chkAgent0"));
  EXPECT_TRUE(Enabled("chkWorkModeEx7"));
  EXPECT_TRUE(Enabled("chkWorkMode6"));
  EXPECT_FALSE(Enabled("edtAutomatNumber"));
  EXPECT_TRUE(Find<QCheckBox>("chkAgent2")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("chkWorkModeEx0")->isChecked());
  Click("chkWorkMode2");
  EXPECT_TRUE(Enabled("edtAutomatNumber"));
  Click("chkWorkMode2");
  EXPECT_FALSE(Enabled("edtAutomatNumber"));

  // No tax system: the message, nothing stored, nothing asked of the device.
  const size_t before = Sent();
  NextClick();
  EXPECT_EQ(OneBox(), "Внимание!\r\nВыберите систему налогообложения");
  EXPECT_EQ(Reg().TaxSystem, 255);
  EXPECT_EQ(Sent(), before);
  SaveScreenshot("wiz_workmode_no_tax");

  // A first registration with FFD 1.2 passes with no extended reason.
  Click("chkTax1");
  Click("chkWorkMode5");
  NextClick();
  NoBoxes();
  EXPECT_TRUE(On<TfmFiscalizationBefore>());
  EXPECT_EQ(Reg().TaxSystem, 0x02);
  EXPECT_EQ(Reg().WorkMode, 0x20);
  EXPECT_EQ(Reg().WorkModeEx, 0);
  EXPECT_EQ(Reg().Agent, 0x04);
  EXPECT_EQ(Reg().ReasonCodesEx, 0u);

  // A re-registration: the device's extended modes and its registration's
  // tax system and modes are shown; an extended reason is required.
  Controller().ClearRegParams();
  Reg().FirstTime = false;
  Reg().FFD = 4;
  Show<TfmWorkMode>();
  EXPECT_TRUE(Visible("cbReasonCode"));
  EXPECT_TRUE(Enabled("edtReasonCodes"));
  EXPECT_TRUE(Find<QCheckBox>("chkWorkModeEx0")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>("chkWorkModeEx1")->isChecked());
  const velkor::emu::FNRegistration last = Dev().State().fn.registrations.back();
  EXPECT_EQ(Find<QCheckBox>("chkTax0")->isChecked(), (last.taxType & 1) != 0);
  Find<QCheckBox>("chkTax0")->setChecked(true);
  NextClick();
  EXPECT_EQ(OneBox(),
            "Внимание!\r\nНе выбрана ни один из расширенных кодов\r\nпричин изменения "
            "сведений о ККТ.\r\nЕсли причины нет в списке, укажите \"32. Иные причины\"");

  // The dialog: "32. Иные причины" alone is 2147483648.
  ut::WhenModal("fmReasonCodes", [this](QWidget& d) {
    auto* dialog = static_cast<TfmReasonCodes*>(&d);
    EXPECT_EQ(dialog->Boxes.size(), 23u);
    for (QCheckBox* b : dialog->Boxes)
      EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
    auto* other = dialog->findChild<QCheckBox*>("chk22");
    EXPECT_EQ(other->text().toStdString(), "32. Иные причины");
    EXPECT_EQ(dialog->findChild<QCheckBox*>("chk21")->text().toStdString(),
              "22. Изменение версии ФФД");
    other->setChecked(true);
    ut::SaveScreenshot(d, "wiz_reasoncodes_other");
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  });
  Click("btnSelectReasonCodes");
  EXPECT_EQ(Text("edtReasonCodes"), "2147483648");
  Find<QComboBox>("cbReasonCode")->setCurrentIndex(1);
  SaveScreenshot("wiz_workmode_reregistration");
  NextClick();
  NoBoxes();
  EXPECT_TRUE(On<TfmFiscalizationBefore>());
  EXPECT_EQ(Reg().ReasonCodesEx, 2147483648u);
  EXPECT_EQ(Reg().ReasonCode, 3);
  EXPECT_EQ(Reg().TaxSystem & 1, 1);

  // Codes above 32 bits or with a bit no reason has are the conversion
  // error, and nothing is stored; the dialog shows a known code again.
  Controller().ClearRegParams();
  Reg().FirstTime = false;
  Reg().FFD = 2;
  Show<TfmWorkMode>();
  Find<QCheckBox>("chkTax0")->setChecked(true);
  for (const char* bad : {"4294967296", "4194304", "1073741824"}) {
    Type("edtReasonCodes", bad);
    NextClick();
    EXPECT_EQ(OneBox(), std::string("'") + bad + "' is not a valid integer value");
    EXPECT_EQ(Reg().TaxSystem, 255);
    EXPECT_TRUE(On<TfmWorkMode>());
  }
  Type("edtReasonCodes", "2097153");  // bits 0 and 21
  ut::WhenModal("fmReasonCodes", [](QWidget& d) {
    auto* dialog = static_cast<TfmReasonCodes*>(&d);
    for (QCheckBox* b : dialog->Boxes) {
      const int tag = velkor::ui::Tag(b);
      EXPECT_EQ(b->isChecked(), tag == 0 || tag == 21) << tag;
    }
    // The wheel scrolls the list: down, and sideways with Shift.
    QWidget* view = dialog->ScrollBox1->viewport();
    const QPointF at(20, 20);
    QWheelEvent down(at, view->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &down);
    EXPECT_EQ(dialog->ScrollBox1->verticalScrollBar()->value(), 120);
    QWheelEvent side(at, view->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::ShiftModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(dialog->Boxes[0], &side);
    EXPECT_EQ(dialog->ScrollBox1->horizontalScrollBar()->value(), 120);
    dialog->Boxes[21]->setChecked(false);
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  });
  Click("btnSelectReasonCodes");
  EXPECT_EQ(Text("edtReasonCodes"), "1");
  NextClick();
  NoBoxes();
  EXPECT_EQ(Reg().ReasonCodesEx, 1u);
  EXPECT_EQ(Reg().Agent & 0x04, 0x04);
}

TEST_F(WizardDataPages, TheOSUModesAndTheVendingDeviceAskBeforeTheRegistration) {
  Start();
  Reg().FFD = 4;
  Show<TfmWorkMode>();
  Click("chkTax0");
  // None of the three OSU modes: the device is not asked about OSU.
  NextClick();
  NoBoxes();
  EXPECT_EQ(Count(0xFE), 0);

  // An FN without OSU: the question, Cancel stopping silently.
  State([](DeviceState& s) { s.board.osuState = std::string(1, '\xFF'); });
  Show<TfmWorkMode>();
  Click("chkWorkMode6");
  NextClick();
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.toStdString(),
            "ФН не поддерживает ОСУ.\r\nСледующие параметры не поддерживаются:\r\n ККТ в обществ. "
            "питании,\r\n Опт. торговля с организациями и ИП,\r\n ККТ с торговым "
            "автоматом.\r\nПродолжить в любом случае?");
  EXPECT_EQ(boxes[0].Caption.toStdString(), "Внимание");
  EXPECT_EQ(boxes[0].DefaultButton, QMessageBox::Cancel);
  EXPECT_TRUE(On<TfmWorkMode>());
  EXPECT_EQ(Count(0xFE), 1);
  // A firmware that does not know the request: the other question.
  Refuse(0xFE, 0x37);
  State([](DeviceState& s) { s.board.osuState = std::string(1, '\0'); });
  NextClick();
  boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].Text.startsWith("Текущая прошивка ККТ \r\nне поддерживает следующие"));
  Refuse(0xFE, 0);
  EXPECT_TRUE(On<TfmWorkMode>());

  // The vending device: three questions for its mandatory tags, each OK.
  State([](DeviceState& s) { s.model = 255; });
  Show<TfmWorkMode>();
  // The tax system stored by the first Next is shown again.
  EXPECT_TRUE(Find<QCheckBox>("chkTax0")->isChecked());
  Answer = [](const velkor::ui::TMessageRequest&) { return velkor::ui::mrOk; };
  NextClick();
  boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 3u) << boxes[0].Text.toStdString();
  EXPECT_EQ(boxes[0].Text.toStdString(),
            "При регистрации ККТ в составе автомата не выбран один из обязательных "
            "тегов:\"Автоматический режим\"\r\nПродолжить в любом случае?");
  EXPECT_EQ(boxes[1].Text.toStdString(),
            "При регистрации ККТ в составе автомата не введен один из обязательных тегов:\"Номер "
            "автомата\"\r\nПродолжить в любом случае?");
  EXPECT_NE(boxes[2].Text.toStdString().find(
                "тегов:\"Применение в интернет\" либо \"Установка принтера в автомате\""),
            std::string::npos);
  for (const auto& b : boxes) EXPECT_EQ(b.DefaultButton, QMessageBox::Cancel);
  EXPECT_TRUE(On<TfmFiscalizationBefore>());
  // All three given: no question.
  Answer = nullptr;
  Show<TfmWorkMode>();
  Click("chkWorkMode2");
  Type("edtAutomatNumber", "A-17");
  Click("chkWorkModeEx3");
  NextClick();
  NoBoxes();
  EXPECT_EQ(Reg().AutomatNumber, "A-17");
  EXPECT_EQ(Reg().WorkModeEx, 0x08);
}

// A text field of the FN table the emulator keeps as a number.
void TextField(DeviceState& s, int Field, const std::string& Text) {
  s.fields[{18, static_cast<uint8_t>(Field)}] = {"Поле", true, 64, 0, 0};
  s.SetTableText(18, 1, static_cast<uint8_t>(Field), Text);
}

void PutFile(const std::string& FileName, const std::string& Text, mode_t Mode) {
  std::ofstream(FileName, std::ios::binary) << Text;
  chmod(FileName.c_str(), Mode);
}

std::string Template(const std::string& Server, const std::string& Port, const std::string& Name,
                     const std::string& INN) {
  TOFDTemplate t;
  t.OFDServer = Server;
  t.OFDPort = Port;
  t.OFDName = Name;
  t.OFDUrl = "www." + Server;
  t.INNOFD = INN;
  t.TaxOfficeURL = "www.nalog.gov.ru";
  t.ServerKM = "km." + Server;
  t.PortKM = "8888";
  t.SenderEmail = "box@" + Server;
  return TemplateToXml(t);
}

TEST_F(WizardDataPages, TheOFDPageTakesTheDeviceOrATrustedTemplateAndRefusesWhatIsNoPort) {
  const std::string folder = TemplateFolder();
  PutFile(folder + "/Alpha.xml", Template("alpha.example.ru", "7001", "Альфа", "7709876545"), 0644);
  PutFile(folder + "/Beta.xml", "<Settings/>", 0644);
  // Anyone may have written this one: it is not offered.
  PutFile(folder + "/Planted.xml", Template("evil.example.ru", "7002", "Злой", "7709876545"), 0666);
  PutFile(folder + "/notes.txt", "", 0644);
  State([](DeviceState& s) {
    TextField(s, 10, "ООО Оператор");
    TextField(s, 11, "www.ofd.example.ru");
    s.SetTableText(18, 1, 12, "7709876545");
    s.SetTableText(18, 1, 15, "kkt@example.ru");
  });
  Start();
  Reg().OFDEnabled = true;
  Reg().FFD = 4;
  Show<TfmOFDParams>();
  auto* templates = Find<QComboBox>("cbTemplate");
  ASSERT_EQ(templates->count(), 3);
  EXPECT_EQ(templates->itemText(0).toStdString(), "--Выбрать шаблон--");
  EXPECT_EQ(templates->itemText(1).toStdString(), "Alpha");
  EXPECT_EQ(templates->itemText(2).toStdString(), "Beta");
  EXPECT_EQ(templates->currentIndex(), 0);
  EXPECT_EQ(templates->maxVisibleItems(), 3);
  const std::vector<std::pair<const char*, const char*>> device = {
      {"edtOFDServer", "ofd.example.ru"},
      {"edtOFDPort", "7790"},
      {"edtOFDName", "ООО Оператор"},
      {"edtOFDUrl", "www.ofd.example.ru"},
      {"edtINNOFD", "7709876545"},
      {"edtTaxOfficeURL", "www.nalog.gov.ru"},
      {"edtServerKM", ""},
      {"edtPortKM", "0"},
      {"edtSenderEmail", "kkt@example.ru"},
  };
  for (const auto& [edit, text] : device) EXPECT_EQ(Text(edit).toStdString(), text) << edit;
  EXPECT_TRUE(Enabled("edtOFDServer"));
  EXPECT_TRUE(Enabled("edtServerKM"));
  SaveScreenshot("wiz_ofdparams_device");

  // A template fills all nine; one without OFDParams changes nothing; the
  // first item brings back what the page showed.
  templates->setCurrentIndex(1);
  EXPECT_EQ(Text("edtOFDServer"), "alpha.example.ru");
  EXPECT_EQ(Text("edtOFDPort"), "7001");
  EXPECT_EQ(Text("edtOFDName"), "Альфа");
  EXPECT_EQ(Text("edtPortKM"), "8888");
  SaveScreenshot("wiz_ofdparams_template");
  templates->setCurrentIndex(2);
  EXPECT_EQ(Text("edtOFDServer"), "alpha.example.ru");
  templates->setCurrentIndex(0);
  for (const auto& [edit, text] : device) EXPECT_EQ(Text(edit).toStdString(), text) << edit;
  NoBoxes();

  // What the page refuses, in its order.
  const auto refused = [this](const char* Edit, const QString& Value, const std::string& Message) {
    const QString old = Text(Edit);
    Enter(Edit, Value);
    NextClick();
    EXPECT_EQ(OneBox(), Message) << Edit << " " << Value.toStdString();
    EXPECT_TRUE(On<TfmOFDParams>());
    Enter(Edit, old);
  };
  refused("edtOFDPort", "", "Введите значение \"Порт сервера ОФД\"!");
  for (const char* port : {"0", "65536", "70000", "7a"})
    refused("edtOFDPort", port, "Значение \"Порт сервера ОФД\" должно быть числом от 1 до 65535!");
  refused("edtOFDServer", "", "Введите значение \"Сервер ОФД\"!");
  refused("edtOFDName", "", "Введите значение \"Имя ОФД\"!");
  refused("edtINNOFD", "", "Введите значение \"ИНН ОФД\"!");
  Enter("edtTaxOfficeURL", "www.nalog.ru");
  NextClick();
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Text.toStdString(),
            "URL налогового органа отличается от \r\n\"www.nalog.gov.ru\"\r\nПродолжить?");
  EXPECT_EQ(boxes[0].Caption.toStdString(), "Внимание!");
  EXPECT_EQ(boxes[0].DefaultButton, QMessageBox::Cancel);
  EXPECT_EQ(boxes[1].Text.toStdString(), "Исправьте URL налогового органа");
  Enter("edtTaxOfficeURL", "www.nalog.gov.ru");
  refused("edtServerKM", "", "Введите значение \"Сервер KM\"!");
  Enter("edtServerKM", "km.example.ru");
  // The marking server's port takes digits only.
  refused("edtPortKM", "", "Введите значение \"Порт сервера KM\"!");
  refused("edtPortKM", "0", "Значение \"Порт сервера KM\" должно быть числом от 1 до 65535!");
  // A letter never comes in: typed over the port, it leaves the port.
  const QString portKM = Text("edtPortKM");
  Enter("edtPortKM", "x");
  EXPECT_EQ(Text("edtPortKM"), portKM);
  Enter("edtPortKM", "8888");
  refused("edtSenderEmail", "", "Введите значение \"E-mail отправителя\"!");
  refused("edtSenderEmail", "kkt@", "Введен некорректный E-mail отправителя");
  refused("edtINNOFD", "7709876543", "ИНН ОФД не валидный!");

  // Pasted with a blank, the INN comes in and is stored as its digits.
  Paste("edtINNOFD", " 7709876545");
  EXPECT_EQ(Text("edtINNOFD"), "7709876545");
  NextClick();
  NoBoxes();
  EXPECT_TRUE(On<TfmUserParams>());
  EXPECT_EQ(Reg().OFDServer, "ofd.example.ru");
  EXPECT_EQ(Reg().OFDPort, 7790);
  EXPECT_EQ(Reg().OFDINN, "7709876545");
  EXPECT_EQ(Reg().ServerKM, "km.example.ru");
  EXPECT_EQ(Reg().PortKM, 8888);
  EXPECT_EQ(Reg().SenderEmail, "kkt@example.ru");

  // Saved as a template: the shown values, offered next time.
  Show<TfmOFDParams>();
  EXPECT_EQ(Text("edtServerKM"), "km.example.ru");
  ChooseFile("SaveDialog", folder + "/Saved");
  Click("btnSaveFile");
  TOFDTemplate saved;
  ASSERT_TRUE(ReadTemplate(folder + "/Saved.xml", saved));
  EXPECT_EQ(saved.OFDPort, "7790");
  EXPECT_EQ(saved.PortKM, "8888");
  EXPECT_EQ(saved.INNOFD, "7709876545");
  Show<TfmOFDParams>();
  EXPECT_EQ(Find<QComboBox>("cbTemplate")->findText("Saved"), 3);
  // Opened from a file, even one the list does not offer; a file that is
  // no XML changes nothing.
  ChooseFile("OpenDialog", folder + "/Planted.xml");
  Click("btnOpenFile");
  EXPECT_EQ(Text("edtOFDServer"), "evil.example.ru");
  PutFile(folder + "/Broken.xml", "<OFDParams><OFDName>x", 0644);
  ChooseFile("OpenDialog", folder + "/Broken.xml");
  Click("btnOpenFile");
  EXPECT_NE(OneBox().find(folder + "/Broken.xml: "), std::string::npos);
  EXPECT_EQ(Text("edtOFDServer"), "evil.example.ru");

  // Without an OFD table the server and port are neither filled nor needed;
  // with FFD 1.05 neither is the marking server. The link set-up goes on to
  // the network type.
  Controller().ClearRegParams();
  Reg().OFDEnabled = false;
  Reg().FFD = 2;
  Controller().IsOFDSettingMode = true;
  Show<TfmOFDParams>();
  EXPECT_FALSE(Enabled("edtOFDServer"));
  EXPECT_FALSE(Enabled("edtOFDPort"));
  EXPECT_FALSE(Enabled("edtServerKM"));
  EXPECT_FALSE(Enabled("edtPortKM"));
  Find<QLineEdit>("edtOFDPort")->setText("");
  Find<QLineEdit>("edtServerKM")->setText("");
  NextClick();
  NoBoxes();
  EXPECT_EQ(Current()->objectName().toStdString(), "fmSelectNetType");
  EXPECT_EQ(Reg().OFDPort, 0);
}

TEST_F(WizardDataPages, ClientTypeFFDAndThePlaceOfInstallation) {
  State([](DeviceState& s) {
    TextField(s, 8, "Иванов И.И.");
    s.tableValues[{17, 1, 17}] = std::string(1, '\x03');
  });
  Start();
  Show<TfmSelectClientType>();
  EXPECT_EQ(Find<QListWidget>("listBox")->currentRow(), 0);
  EXPECT_EQ(QApplication::focusWidget(), Find<QWidget>("listBox"));
  SaveScreenshot("wiz_selectclienttype_start");
  NextClick();
  EXPECT_TRUE(Controller().Yur);
  ASSERT_TRUE(On<TfmFFD>());
  Show<TfmSelectClientType>();
  DoubleClickRow("listBox", 1);
  EXPECT_FALSE(Controller().Yur);
  ASSERT_TRUE(On<TfmFFD>());

  // The device's FFD 1.1 is not offered: 1.05 is shown.
  EXPECT_EQ(Text("cbbFFD"), "ФФД 1.05");
  SaveScreenshot("wiz_ffd_device");
  Find<QComboBox>("cbbFFD")->setCurrentIndex(1);
  // This firmware (A.4) is not known to take FFD 1.2: asked, Cancel stays.
  NextClick();
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.toStdString(),
            "Установленная в ККТ версия прошивки\r\nскорее всего несовместима ФФД 1.2\r\nВы "
            "уверены, что хотите продолжить?");
  EXPECT_EQ(boxes[0].DefaultButton, QMessageBox::Cancel);
  EXPECT_TRUE(On<TfmFFD>());
  EXPECT_EQ(Reg().FFD, 2);
  Answer = [](const velkor::ui::TMessageRequest&) { return velkor::ui::mrOk; };
  NextClick();
  EXPECT_EQ(TakeBoxes().size(), 1u);
  EXPECT_TRUE(On<TfmOFDParams>());
  EXPECT_EQ(Reg().FFD, 4);
  // Firmware D: no question.
  Answer = nullptr;
  State([](DeviceState& s) { s.softVersion[0] = 'D'; });
  Show<TfmFFD>();
  EXPECT_EQ(Text("cbbFFD"), "ФФД 1.05");
  Find<QComboBox>("cbbFFD")->setCurrentIndex(1);
  NextClick();
  NoBoxes();
  EXPECT_TRUE(On<TfmOFDParams>());

  // The place of installation: the device's texts as it holds them.
  Show<TfmUserParams>();
  EXPECT_EQ(Text("edtUser"), "ООО \"ЭМУЛЯТОР\"");
  EXPECT_EQ(Text("edtOperator"), "Иванов И.И.");
  EXPECT_EQ(Text("edtAddress"), "г. Москва, ул. Тестовая, 1");
  EXPECT_EQ(Text("edtPaymentPlace"), "Магазин 1");
  EXPECT_EQ(Text("edtSenderEmail"), "");
  SaveScreenshot("wiz_userparams_device");
  const auto refused = [this](const char* Edit, const QString& Value, const std::string& Message) {
    const QString old = Text(Edit);
    Enter(Edit, Value);
    NextClick();
    EXPECT_EQ(OneBox(), Message) << Edit << " " << Value.toStdString();
    EXPECT_TRUE(On<TfmUserParams>());
    Enter(Edit, old);
  };
  refused("edtUser", "", "Введите значение \"Наименование организации\"!");
  refused("edtOperator", "", "Введите значение \"Имя оператора\"!");
  // A place without an address.
  refused("edtAddress", "", "Введите значение \"Адрес организации\"!");
  refused("edtSenderEmail", "", "Введите значение \"E-mail отправителя\"!");
  for (const char* email : {"@box", "box@", "box"})
    refused("edtSenderEmail", email, "Введен некорректный E-mail отправителя");
  Enter("edtSenderEmail", "box@example.ru");
  refused("edtCashierINN", "7701234567", "Введен невалидный \"ИНН кассира\" !");
  // An address without a place: asked, OK being the default; Cancel is the
  // missing value.
  Enter("edtPaymentPlace", "");
  Answer = [](const velkor::ui::TMessageRequest&) { return velkor::ui::mrCancel; };
  NextClick();
  boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Text.toStdString(), "Не введено место расчета\r\nПродолжить?\r\n");
  EXPECT_EQ(boxes[0].Caption.toStdString(), "Внимание");
  EXPECT_EQ(boxes[0].DefaultButton, QMessageBox::Ok);
  EXPECT_EQ(boxes[1].Text.toStdString(), "Введите значение \"Место расчетов\"!");
  Answer = nullptr;

  Paste("edtCashierINN", " 7701234560 ");
  NextClick();
  EXPECT_EQ(TakeBoxes().size(), 1u);
  EXPECT_TRUE(On<TfmINN>());
  EXPECT_EQ(Reg().User, "ООО \"ЭМУЛЯТОР\"");
  EXPECT_EQ(Reg().Cashier, "Иванов И.И.");
  EXPECT_EQ(Reg().PayPlace, "");
  EXPECT_EQ(Reg().SenderEmail, "box@example.ru");
  EXPECT_EQ(Reg().CashierINN, "7701234560");

  // Neither address nor place: no question. FFD 1.05 needs no e-mail.
  Reg().User.clear();
  Reg().Cashier.clear();
  Reg().Address.clear();
  Reg().FFD = 1;
  Show<TfmUserParams>();
  Enter("edtAddress", "");
  Enter("edtPaymentPlace", "");
  Enter("edtSenderEmail", "");
  Enter("edtCashierINN", "");
  NextClick();
  NoBoxes();
  EXPECT_TRUE(On<TfmINN>());
  EXPECT_EQ(Reg().CashierINN, "");
}

}  // namespace
}  // namespace wizardtest
