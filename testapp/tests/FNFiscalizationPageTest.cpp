// The page "Фискализация ФН" against the emulator: the codes following the
// boxes, the INN and the reason mask refused before anything is written,
// the registration with the FN table's fields and the driver's time-out
// raised for the report only, the re-registration refused and built, the
// OSU question, the results read back with their fall-backs, the document,
// tag and serial number, and the reason-code dialog with its wheel and its
// stored boxes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <memory>
#include <string>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "testapp/fmuFNFiscalization.h"
#include "testapp/fmuMain.h"
#include "testapp/fmuReasonCodes.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"

namespace fnfiscalizationpagetest {
namespace {

namespace ut = velkor::ui::testing;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::LeBytes;
using velprobetest::B;
using velprobetest::Join;
using velprobetest::MemoLines;

const std::string kRule = " " + std::string(40, '-');
const std::string kPassword = LeBytes(30, 4);
const char* const kReasonField = "Коды причин изм. сведений о ККТ (ФФД 1.2)";

std::string Flag(const std::string& Label, bool Set) {
  std::string line = "   " + Label;
  // Padded to 40 characters after the line's own blank (UTF-8 counted).
  int chars = 0;
  for (unsigned char c : Label)
    if ((c & 0xC0) != 0x80) ++chars;
  line += std::string(static_cast<size_t>(std::max(0, 38 - chars)), ' ');
  return line + (Set ? ": [да]" : ": [нет]");
}

void Wheel(QWidget* Target, int Delta, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  const QPointF at(Target->width() / 2.0, Target->height() / 2.0);
  QWheelEvent event(at, Target->mapToGlobal(at), QPoint(), QPoint(0, Delta), Qt::NoButton,
                    Modifiers, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Target, &event);
}

class FNFiscalizationPage : public velprobetest::TVelprobeTest {
 protected:
  TfmFNFiscalization& Open() {
    FPage = &Page<TfmFNFiscalization>();
    return *FPage;
  }
  std::vector<std::string> Memo() { return MemoLines(FPage->Memo); }
  size_t SentCount() { return Dev().Received().size(); }
  // The FN table fields of the writes since the command with index From.
  std::vector<int> FNTableWrites(size_t From) {
    std::vector<int> fields;
    const std::vector<std::string> all = Dev().Received();
    for (size_t i = From; i < all.size(); ++i)
      if (EmulatorDevice::CodeOf(all[i]) == 0x1E && static_cast<uint8_t>(all[i][5]) == 18)
        fields.push_back(static_cast<uint8_t>(all[i][8]));
    return fields;
  }
  std::string OneBox() {
    const auto boxes = TakeBoxes();
    if (boxes.size() != 1) return "boxes: " + std::to_string(boxes.size());
    return boxes[0].Text.toStdString();
  }
  std::string Table(uint8_t Table, uint8_t Field) {
    std::string v;
    State([&](DeviceState& s) { v = s.tableValues[{Table, 1, Field}]; });
    return v;
  }
  // The page's boxes ticked as given, all others cleared, by clicks.
  void Tick(const std::vector<QString>& Names) {
    for (QCheckBox* box : FPage->findChildren<QCheckBox*>()) {
      const bool wanted = std::find(Names.begin(), Names.end(), box->objectName()) != Names.end();
      if (box->isChecked() != wanted) Click(box->objectName());
    }
  }

  TfmFNFiscalization* FPage = nullptr;
};

TEST_F(FNFiscalizationPage, RegistrationAndReregistration) {
  TfmFNFiscalization& page = Open();
  Screenshot("fmFNFiscalization");
  EXPECT_EQ(Text("edtINN"), "123456789012");
  EXPECT_EQ(Text("edtReasonCodeEx"), "0");
  // The page's own default, not the main window's first-item reset.
  EXPECT_EQ(page.cbReasonCode->currentText(), "2. Замена ОФД");
  EXPECT_EQ(page.cbReportTypeInt->currentIndex(), 0);
  EXPECT_FALSE(page.edtAutomatNumber->isEnabled());
  State([](DeviceState& s) { velkor::emu::MakeFreshFN(s); });

  // The codes follow the boxes; bit 3 of the tax systems has none.
  Tick({"chkTax0", "chkTax1", "chkTax2", "chkTax4", "chkTax5"});
  EXPECT_EQ(Text("edtTaxType"), "55");
  Tick({"chkTax0", "chkTax5", "chkWorkMode2", "chkWorkModeEx0", "chkWorkModeEx4"});
  EXPECT_EQ(Text("edtTaxType"), "33");
  EXPECT_EQ(Text("edtWorkMode"), "4");
  EXPECT_EQ(Text("edtWorkModeEx"), "17");
  EXPECT_TRUE(page.edtAutomatNumber->isEnabled());
  Type("edtAutomatNumber", "A-17");
  Type("edtKKTRegistrationNumber", " 0000000001033376 ");
  // Letters are swallowed, "." passes.
  Type("edtINN", "1234x5678901");
  EXPECT_EQ(Text("edtINN"), "12345678901");

  // Refused before anything is sent: 11 digits for a person's INN, a "."
  // in it, a reason mask outside 32 bits (whose conversion comes after the
  // FFD version is read, before any write).
  size_t before = SentCount();
  Click("btnFNFiscalization");
  EXPECT_EQ(OneBox(), "Длина ИНН должна быть 12 символов");
  EXPECT_EQ(SentCount(), before);
  Type("edtINN", "12345.789012");
  Click("btnFNFiscalization");
  EXPECT_EQ(OneBox(), "Некорректное значение в поле \"ИНН\"");
  EXPECT_EQ(SentCount(), before);
  Type("edtINN", "500100732259");
  for (const char* mask : {"4294967296", "99999999999999999999999"}) {
    SCOPED_TRACE(mask);
    Type("edtReasonCodeEx", mask);
    Click("btnFNFiscalization");
    EXPECT_EQ(OneBox(), std::string("Некорректное значение в поле \"") + kReasonField + "\"");
    EXPECT_EQ(Count(0x1E), 0);
    EXPECT_EQ(Count(0xFF06), 0);
    EXPECT_TRUE(page.btnFNFiscalization->isEnabled());
  }

  // The registration: the automatic device's number in the table model
  // parameter 75 names, fields 21 and 22 of the FN table, the report with
  // the time-out raised to 10 s for it alone.
  Type("edtReasonCodeEx", "2147483649");
  Driver().Set_Timeout(5000);
  const std::string log = StartDriverLog();
  Click("btnFNFiscalization");
  Driver().Set_LogOn(VARIANT_FALSE);
  ASSERT_EQ(Result(), "(0) Ошибок нет");
  const std::vector<std::string> ff06 = CommandsOf(0xFF06);
  ASSERT_EQ(ff06.size(), 1u);
  EXPECT_EQ(ff06[0],
            B({0xFF, 0x06}) + kPassword + "500100732259" + "0000000001033376    " + B({33, 4}));
  EXPECT_EQ(Table(18, 21), B({17}));
  EXPECT_EQ(Table(18, 22), LeBytes(0x80000001u, 4));
  EXPECT_EQ(Table(24, 1).substr(0, 5), std::string("A-17") + '\0');
  uint32_t sign = 0;
  State([&](DeviceState& s) {
    ASSERT_EQ(s.fn.registrations.size(), 1u);
    EXPECT_EQ(s.fn.registrations[0].workModeEx, 17);
    EXPECT_EQ(s.fn.registrations[0].reasonEx, 0x80000001u);
    sign = s.fn.documents.back().fiscalSign;
  });
  EXPECT_EQ(Join(Memo()),
            Join({" Сформировать отчет о регистрации ККТ", kRule, " Номер ФД                : 1",
                  " Фискальный признак      : " + std::to_string(sign)}));
  const std::string text = linktest::ReadFile(log);
  const size_t raised = text.find("Set_Timeout: 10000");
  const size_t report = text.find("TVelkor FNBuildRegistrationReport");
  const size_t back = text.find("Set_Timeout: 5000", report);
  EXPECT_TRUE(raised < report && report != std::string::npos && back != std::string::npos) << text;
  EXPECT_EQ(Driver().Get_Timeout(), 5000);

  // A refused re-registration gives the time-out back too; its header stays.
  Tick({"chkTax0"});
  // A legal entity's INN: the 12 digits stay for the check to refuse, no
  // more than 10 are typed.
  Pick("cbINNType", "ЮР. лицо (10 цифр)");
  EXPECT_EQ(Text("edtINN"), "500100732259");
  Click("btnFNBuildReregistrationReport");
  EXPECT_EQ(OneBox(), "Длина ИНН должна быть 10 символов");
  Type("edtINN", "770123456089");
  EXPECT_EQ(Text("edtINN"), "7701234560");
  Type("edtKKTRegistrationNumber", "0000000001036455");
  Pick("cbReasonCode", "4. Изменение настроек ККТ");
  Refuse(0xFF34, 0x09);
  Click("btnFNBuildReregistrationReport");
  EXPECT_NE(Result(), "(0) Ошибок нет");
  EXPECT_EQ(Driver().Get_Timeout(), 5000);
  EXPECT_EQ(Join(Memo()), Join({" Сформировать отчет о перерегистрации", kRule}));
  Restore(0xFF34);

  // Built with a longer time-out left as it is; on FFD 1.05 (17.1.17 = 2)
  // field 22 keeps what it held.
  State([](DeviceState& s) {
    s.tableValues[{17, 1, 17}] = B({2});
    s.tableValues[{18, 1, 22}] = LeBytes(0x1234, 4);
  });
  Driver().Set_Timeout(30000);
  before = SentCount();
  Click("btnFNBuildReregistrationReport");
  ASSERT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_EQ(Driver().Get_Timeout(), 30000);
  EXPECT_EQ(CommandsOf(0xFF34).back(),
            B({0xFF, 0x34}) + kPassword + "7701234560  " + "0000000001036455    " + B({1, 0, 4}));
  EXPECT_EQ(FNTableWrites(before), std::vector<int>{21});
  EXPECT_EQ(Table(18, 22), LeBytes(0x1234, 4));
  EXPECT_EQ(Memo()[0], " Сформировать отчет о перерегистрации");
  EXPECT_EQ(Memo()[2], " Номер ФД                : 2");

  // A model of the second family: neither field is written.
  State([](DeviceState& s) { s.model = 16; });
  Reconnect();
  before = SentCount();
  Click("btnFNBuildReregistrationReport");
  ASSERT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_TRUE(FNTableWrites(before).empty());
  EXPECT_EQ(Count(0xFF34), 3);
  NoBoxes();
}

TEST_F(FNFiscalizationPage, OSUQuestion) {
  TfmFNFiscalization& page = Open();
  const auto osuQueries = [this] {
    int n = 0;
    for (const std::string& c : CommandsOf(0xFE))
      if (c.size() > 1 && static_cast<uint8_t>(c[1]) == 0x0F) ++n;
    return n;
  };
  // No OSU mode ticked: no query, the report begun as chosen.
  Type("edtINN", "123456789012");
  Pick("cbReportTypeInt", "Отчет об изменении параметров регистрации ККТ без замены ФН");
  page.Memo->setPlainText("old");
  Click("btnFNBeginFiscalization");
  EXPECT_EQ(osuQueries(), 0);
  ASSERT_EQ(CommandsOf(0xFF05).size(), 1u);
  EXPECT_EQ(CommandsOf(0xFF05)[0], B({0xFF, 0x05}) + kPassword + B({2}));
  EXPECT_EQ(Join(Memo()), "");
  NoBoxes();

  const std::string modes =
      "\r\n ККТ в обществ. питании,\r\n Опт. торговля с организациями и ИП,\r\n"
      " ККТ с торговым автоматом.\r\nПродолжить в любом случае?";
  struct Case {
    const char* Name;
    const char* Box;
    uint8_t Refusal;  // of FEh 0Fh; 0: answered
    std::string State;
    int Answer;
    std::string Asked;  // "" for no question
    bool Begun;
  };
  const std::string noOSU = "ФН не поддерживает ОСУ.\r\nСледующие параметры не поддерживаются:";
  const std::string oldFirmware = "Текущая прошивка ККТ \r\nне поддерживает следующие параметры: ";
  const Case cases[] = {
      {"supported", "chkWorkMode6", 0, B({1}), 0, "", true},
      {"no OSU, Cancel", "chkWorkMode7", 0, B({0xFF}), velkor::ui::mrCancel, noOSU + modes, false},
      {"no OSU, OK", "chkWorkModeEx7", 0, B({0xFF}), 0, noOSU + modes, true},
      {"55, Cancel", "chkWorkMode6", 55, B({0}), velkor::ui::mrCancel, oldFirmware + modes, false},
      {"51, OK", "chkWorkModeEx7", 51, B({0}), 0, oldFirmware + modes, true},
  };
  const EmulatorDevice::Handler service = Normal(0xFE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Tick({c.Box});
    State([&](DeviceState& s) { s.board.osuState = c.State; });
    const uint8_t refusal = c.Refusal;
    Dev().SetHandler(0xFE, [service, refusal](const std::string& C, DeviceState& S) {
      if (refusal != 0 && C.size() > 1 && static_cast<uint8_t>(C[1]) == 0x0F)
        return EmulatorDevice::Answer(C, refusal);
      return service(C, S);
    });
    const int queries = osuQueries();
    const int begun = Count(0xFF05);
    page.Memo->setPlainText("kept");
    Answer = c.Answer;
    Click("btnFNBeginFiscalization");
    Answer = 0;
    EXPECT_EQ(osuQueries(), queries + 1);
    const auto boxes = TakeBoxes();
    if (c.Asked.empty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].Text.toStdString(), c.Asked);
      EXPECT_EQ(boxes[0].Caption, "Внимание");
    }
    EXPECT_EQ(Count(0xFF05), begun + (c.Begun ? 1 : 0));
    EXPECT_EQ(Join(Memo()), c.Begun ? "" : "kept");
    EXPECT_TRUE(page.btnFNBeginFiscalization->isEnabled());
    // The FN's begun document ended for the next round.
    State([](DeviceState& s) { s.fn.openDocument = 0; });
  }
  Dev().SetHandler(0xFE, service);

  // Cancel stops the registration before its INN check and before anything
  // is sent.
  Tick({"chkWorkMode6"});
  State([](DeviceState& s) { s.board.osuState = B({0xFF}); });
  Type("edtINN", "1");
  const size_t sent = Dev().Received().size();
  Answer = velkor::ui::mrCancel;
  Click("btnFNFiscalization");
  Answer = 0;
  const auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.toStdString(), noOSU + modes);
  EXPECT_EQ(Dev().Received().size(), sent + 1);  // the OSU query alone
}

TEST_F(FNFiscalizationPage, ResultsDocumentTagAndSerial) {
  TfmFNFiscalization& page = Open();
  // The driver learns the device's flags first: the long status it would
  // send before the document's FF0Ah sets RegistrationNumber.
  ASSERT_EQ(Driver().GetECRStatus(), 0);
  // The registration of the emulator's FN (document 1), then a
  // re-registration with extended modes and reasons 1 and 32.
  State([](DeviceState& s) {
    s.tableValues[{18, 1, 21}] = B({0x05});
    s.tableValues[{18, 1, 22}] = LeBytes(0x80000001u, 4);
  });
  const std::string re = Dev().Execute(B({0xFF, 0x34}) + kPassword + "7701234560  " +
                                       "0000000001036455    " + B({33, 0x24, 2}));
  ASSERT_EQ(re.substr(0, 3), B({0xFF, 0x34, 0}));
  uint32_t sign = 0;
  uint32_t number = 0;
  State([&](DeviceState& s) {
    number = s.fn.documents.back().number;
    sign = s.fn.documents.back().fiscalSign;
  });

  const std::vector<std::string> tail = {
      " Дата                    : 15.12.2026",
      " Время                   : 12:00:00",
  };
  Click("btnFNGetFiscalizationResult");
  ASSERT_EQ(Result(), "(0) Ошибок нет");
  const std::vector<std::string> expected = velprobetest::Concat({
      {" Запрос итогов фискализации ФН",
       kRule,
       " ИНН                     : 7701234560",
       " ИНН ОФД                 : 7709876545",
       " Рег. номер ККТ          : 0000000001036455    ",
       " Код сист. налогообложения: 33",
       Flag("ОСН", true),
       Flag("УСН доход", false),
       Flag("УСН доход минус расход", false),
       Flag("ЕНВД", false),
       Flag("ЕСХН", false),
       Flag("Патент", true),
       " Режим работы            : 36",
       Flag("Шифрование", false),
       Flag("Автономный режим", false),
       Flag("Автоматический режим", true),
       Flag("Применение в сфере услуг", false),
       Flag("Режим БСО", false),
       Flag("Применение в Интернет", true),
       Flag("ККТ в общественном питании", false),
       Flag("Оптовая торговля с организациями и ИП", false),
       " Расширенные признаки работы ККТ: 5",
       Flag("Продажа подакцизного товара", true),
       Flag("Признак проведения азартных игр", false),
       Flag("Признак проведения лотереи", true),
       Flag("Признак установки принтера в автомате", false),
       Flag("Признак торговли маркиров. товарами (1.2)", false),
       Flag("Признак ломбардной деятельности (1.2)", false),
       Flag("Признак страховой деятельности (1.2)", false),
       Flag("ККТ с торговым автоматом (1.2)", false)},
      tail,
      {" Код причины перерегистрации: 0, ", " Код причины изменения сведений о ККТ: 2147483649",
       Flag("Замена фискального накопителя", true), Flag("Иные причины", true),
       " Номер ФД                : " + std::to_string(number),
       " Фискальный признак      : " + std::to_string(sign)},
  });
  EXPECT_EQ(Join(Memo()), Join(expected));
  EXPECT_EQ(Text("edtINN"), "7701234560");
  EXPECT_EQ(Text("edtKKTRegistrationNumber"), "0000000001036455");
  EXPECT_EQ(Text("edtTaxType"), "33");
  EXPECT_EQ(Text("edtWorkMode"), "36");
  EXPECT_EQ(Text("edtWorkModeEx"), "5");
  EXPECT_TRUE(page.WorkModeExBoxes[2]->isChecked());
  EXPECT_TRUE(page.edtAutomatNumber->isEnabled());
  Screenshot("fmFNFiscalization_result");

  // An FN of the 48-byte answers: the reason named, the OFD INN and the
  // extended modes from the FN table; by number the INN keeps its blanks.
  State([](DeviceState& s) {
    s.fn.shortRegistrationAnswers = true;
    s.tableValues[{18, 1, 21}] = B({0x40});
  });
  Click("btnFNGetFiscalizationResult");
  std::vector<std::string> lines = Memo();
  ASSERT_EQ(lines.size(), expected.size() - 2);
  EXPECT_EQ(lines[3], " ИНН ОФД                 : 7709876545");
  EXPECT_EQ(lines[21], " Расширенные признаки работы ККТ: 64");
  EXPECT_EQ(lines[28], Flag("Признак страховой деятельности (1.2)", true));
  EXPECT_EQ(lines[32], " Код причины перерегистрации: 2, Замена ОФД");
  EXPECT_EQ(lines[33], " Код причины изменения сведений о ККТ: 0");
  EXPECT_EQ(Text("edtWorkModeEx"), "64");
  page.edtINN->clear();
  Type("edtRegistrationNumber", "1");
  Click("btnFNGetFiscalizationResultByNumber");
  lines = Memo();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], " Запрос итогов фискализации ФН по номеру");
  EXPECT_EQ(lines[2], " ИНН                     : 7701234560  ");
  EXPECT_EQ(lines[3], " ИНН ОФД                 : ");
  EXPECT_EQ(lines[21], " Расширенные признаки работы ККТ: 0");
  EXPECT_EQ(lines[32], " Код причины перерегистрации: 0, ");
  EXPECT_EQ(Text("edtINN"), "7701234560");
  EXPECT_EQ(Text("edtWorkModeEx"), "0");

  // The second registration read back: its text, one tag, the serial.
  Type("edtRegistrationNumber", "2");
  Click("btnReadRegistrationDoc");
  const QString document = page.Memo->toPlainText();
  EXPECT_TRUE(document.contains("0012345678")) << document.toStdString();
  EXPECT_TRUE(document.contains("1013")) << document.toStdString();
  Type("edtTagNumber", "1037");
  Click("btnReadRegistrationTag");
  EXPECT_EQ(page.Memo->toPlainText(),
            "0D 04 14 00 30 30 30 30 30 30 30 30 30 31 30 33 36 34 35 35 20 20 20 20");
  Click("btnReadFNSerial");
  EXPECT_EQ(page.Memo->toPlainText(), "0012345678");
  // A registration the FN does not have: the output shown as it stands.
  Type("edtRegistrationNumber", "9");
  Click("btnReadFNSerial");
  EXPECT_NE(Result(), "(0) Ошибок нет");
  EXPECT_EQ(page.Memo->toPlainText(), "0012345678");
  NoBoxes();
}

TEST_F(FNFiscalizationPage, ReasonCodesDialogAndWheels) {
  TfmFNFiscalization& page = Open();
  // Made with the window, as the program starts.
  TfmReasonCodes& dialog = ReasonCodes();
  EXPECT_FALSE(dialog.isVisible());
  ASSERT_EQ(dialog.Boxes.size(), 23u);
  EXPECT_EQ(dialog.Boxes[0]->text(), "1. Замена фискального накопителя");
  EXPECT_EQ(dialog.Boxes[22]->text(), "32. Иные причины");
  EXPECT_EQ(velkor::ui::Tag(dialog.Boxes[22]), 31);
  EXPECT_GE(dialog.minimumWidth(), 736);

  // Bit 25 has no box: SetCode leaves every box as it was, GetCode drops it.
  dialog.Boxes[3]->setChecked(true);
  dialog.SetCode(1u << 25);
  for (QCheckBox* box : dialog.Boxes)
    EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
  EXPECT_EQ(dialog.GetCode(), 0u);

  // "...": the edit's mask ticked, OK gives the boxes back unsigned.
  Type("edtReasonCodeEx", QString::number(0x82000001u));
  ut::WhenModal("fmReasonCodes", [](QWidget& form) {
    auto& d = static_cast<TfmReasonCodes&>(form);
    ut::SaveScreenshot(form, "fmReasonCodes", "velprobe");
    EXPECT_TRUE(d.Boxes[0]->isChecked());
    EXPECT_TRUE(d.Boxes[22]->isChecked());
    EXPECT_EQ(d.GetCode(), 0x80000001u);
    d.Boxes[1]->click();
    d.btnOK->click();
  });
  Click("btn1");
  EXPECT_EQ(Text("edtReasonCodeEx"), QString::number(0x80000003u));
  // Closed otherwise: the edit stays.
  ut::WhenModal("fmReasonCodes", [](QWidget& form) {
    static_cast<TfmReasonCodes&>(form).Boxes[5]->click();
    static_cast<QDialog&>(form).reject();
  });
  Click("btn1");
  EXPECT_EQ(Text("edtReasonCodeEx"), QString::number(0x80000003u));

  // The dialog's wheel moves a bar by the delta, Shift the horizontal one.
  dialog.resize(736, 200);
  dialog.show();
  QApplication::processEvents();
  QScrollBar* vertical = dialog.scrlbx->verticalScrollBar();
  QScrollBar* horizontal = dialog.scrlbx->horizontalScrollBar();
  ASSERT_GT(vertical->maximum(), 120);
  ASSERT_GT(horizontal->maximum(), 120);
  vertical->setValue(0);
  horizontal->setValue(0);
  Wheel(dialog.scrlbx->viewport(), -120);
  EXPECT_EQ(vertical->value(), 120);
  Wheel(dialog.scrlbx->viewport(), -120, Qt::ShiftModifier);
  EXPECT_EQ(horizontal->value(), 120);
  EXPECT_EQ(vertical->value(), 120);
  Wheel(&dialog, 120);
  EXPECT_EQ(vertical->value(), 0);
  dialog.hide();

  // The page's wheel moves its box a tenth of the delta, within its range.
  Main().resize(760, 420);
  QApplication::processEvents();
  QScrollBar* bar = page.scrlbx1->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 24);
  bar->setValue(0);
  Wheel(page.scrlbx1->viewport(), -125);
  EXPECT_EQ(bar->value(), 12);
  Wheel(page.scrlbx1->viewport(), 245);
  EXPECT_EQ(bar->value(), 0);

  // The lists open as wide as their widest item.
  page.cbReportTypeInt->showPopup();
  const int widest =
      page.cbReportTypeInt->fontMetrics().horizontalAdvance(page.cbReportTypeInt->itemText(1));
  EXPECT_EQ(page.cbReportTypeInt->view()->minimumWidth(), widest + 10);
  page.cbReportTypeInt->hidePopup();

  // A mask outside 32 bits: the field's error, no dialog.
  bool shown = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (!dialog.isVisible()) return;
    shown = true;
    dialog.reject();
  });
  guard.start(2000);
  Type("edtReasonCodeEx", "-1");
  Click("btn1");
  EXPECT_FALSE(shown);
  EXPECT_EQ(OneBox(), std::string("Некорректное значение в поле \"") + kReasonField + "\"");

  // The boxes are kept under the dialog's own name and come back.
  FreeReasonCodes();
  {
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    EXPECT_TRUE(reg.ReadBool("fmReasonCodes.scrlbx.chk1"));
    EXPECT_FALSE(reg.ReadBool("fmReasonCodes.scrlbx.chk2"));
    EXPECT_TRUE(reg.ReadBool("fmReasonCodes.scrlbx.chk5"));
    EXPECT_TRUE(reg.ReadBool("fmReasonCodes.scrlbx.chk22"));
  }
  CreateReasonCodes();
  EXPECT_EQ(ReasonCodes().GetCode(), 0x80000023u);
  NoBoxes();
}

}  // namespace
}  // namespace fnfiscalizationpagetest
