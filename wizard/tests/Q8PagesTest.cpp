// The Q8 edition on the emulator: the device-parameters report, the
// parameter file read and checked before anything reaches the device, the
// cashier page, the re-registration with the file's data and its report,
// and the archive-closing report.

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "foundation/BinUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/testing/UiTesting.h"
#include "wizard/Q8File.h"
#include "wizard/RNMUtil.h"
#include "wizard/fmuBeforeCloseFN.h"
#include "wizard/fmuCloseFN.h"
#include "wizard/fmuFiscalizationBefore.h"
#include "wizard/fmuFiscalizationInfo.h"
#include "wizard/fmuKKTParamsQ8.h"
#include "wizard/fmuOpenRegParamsQ8.h"
#include "wizard/fmuRegParamsQ8.h"
#include "wizard/fmuSelectWorkType.h"
#include "wizard/tests/ExecPagesTestSupport.h"

namespace wizardtest {
namespace {

// The serial goes into the registration number that ParamText builds and into the expected report
// names. It has to equal the serial of the emulated device, and the report lines below spell it
// out again as a literal, so both change together.
constexpr char kQ8Serial[] = "0012345678";

// The helpers work around a click: a file is written or a dialog answer prepared first, the button
// is pressed, then the boxes, the current page and the saved file are read.
class Q8Pages : public TExecPagesTest {
 protected:
  void SetUp() override {
    TExecPagesTest::SetUp();
    FDir = velkor::testing::MakeTempDir("q8");
  }

  // A parameter file of the firm: INN and RNM right for the emulator's
  // serial; Replace swaps the line that begins with it.
  static std::string ParamText(const std::string& Replace = "", const std::string& With = "") {
    // One INN feeds both the INN line and the registration number. Replacing the INN line alone
    // therefore leaves a number built for the old INN, and the bad INN case still expects the INN
    // message, not one about the number.
    const std::string inn = "7701234560";
    // The text is uneven on purpose of the checks below: a blank after the INN, one name in
    // capitals, no blank after "Порт:". The good file must still give a trimmed INN, the lottery
    // bit and port 7779.
    std::string text =
        "наименование пользователя: ООО \"Ромашка\"\r\n"
        "Адрес: г. Москва, ул. Садовая, 5\r\n"
        "ИНН пользователя: " +
        inn + " \r\nрег. номер ККТ: " + BuildRNM("1", inn, kQ8Serial) +
        "\r\n"
        "системы налогообложения: 2\r\n"
        "Признак банковского агента: 0\r\n"
        "Признак банковского субагента: 0\r\n"
        "признак платежного агента: 0\r\n"
        "Признак платежного субагента: 0\r\n"
        "автономный режим: 0\r\n"
        "признак АС БСО: 0\r\n"
        "признак шифрования: 1\r\n"
        "автоматический режим: 0\r\n"
        "признак услуги: 1\r\n"
        "признак расчетов в интернете: 0\r\n"
        "ПРИЗНАК ЛОТЕРЕИ: 1\r\n"
        "признак развозной торговли: 0\r\n"
        "признак продажи подакцизных товаров: 1\r\n"
        "признак проведения игр: 0\r\n"
        "признак платежный терминал: 0\r\n"
        "признак установки принтера в автомате: 0\r\n"
        "место расчетов: Магазин 2\r\n"
        "наименование ОФД: ОФД Пример\r\n"
        "ИНН ОФД: 7709876545\r\n"
        "Сервер ОФД: ofd.example.ru\r\n"
        "Порт:7779\r\n";
    if (!Replace.empty()) {
      // The search is by exact bytes and takes the first match in the text. Replace must occur in
      // it: otherwise the position is npos and replace() throws std::out_of_range.
      const size_t at = text.find(Replace);
      // The span ends before CR LF, so the line break stays. With an empty With the line becomes
      // blank instead of disappearing, which is how the case without a port is made.
      text.replace(at, text.find("\r\n", at) - at, With);
    }
    return text;
  }

  // The next dialog of that name: its proposed file name into Proposed, then
  // cancelled or given Path.
  static void Dialog(const char* Name, std::string* Proposed, const std::string& Path = "") {
    // The handler runs later, when the click opens the dialog, so Dialog() has to be called before
    // that click. Path is captured by copy because the argument is gone by then; Proposed is a
    // bare pointer and must outlive the click.
    velkor::ui::testing::WhenModal(Name, [Proposed, Path](QWidget& w) {
      auto* name = w.findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      // Read before setText below overwrites the field, so this is the name the page itself
      // proposed.
      if (Proposed) *Proposed = name->text().toStdString();
      if (Path.empty()) {
        static_cast<QDialog&>(w).reject();
        return;
      }
      name->setText(QString::fromStdString(Path));
      static_cast<QDialog&>(w).accept();
    });
  }

  std::string Box() {
    // Exactly one box is expected. With none, the empty string lets the caller's comparison fail
    // with a readable message instead of indexing an empty list.
    auto boxes = TakeBoxes();
    EXPECT_EQ(boxes.size(), 1u);
    return boxes.empty() ? std::string() : boxes[0].Text.toStdString();
  }

  static std::vector<std::string> FileLines(const std::string& Path) {
    // Reports are stored in code page 1251; decoding them here lets the tests compare with plain
    // literals.
    const std::string text = AnsiToUnicode(ReadFileData(Path), 1251);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
      lines.push_back(text.substr(start, at - start));
    // After the loop, start is just past the last CR LF. For "a\r\nb" that is 3 while the size is
    // 4, so an unfinished last line fails here, and it is not among the returned lines either. An
    // empty file passes with no lines.
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return lines;
  }

  static bool Has(const std::vector<std::string>& Lines, const std::string& Line) {
    for (const std::string& l : Lines)
      if (l == Line) return true;
    return false;
  }

  // Either name: the day may turn while the page runs.
  static bool NameOfToday(const std::string& Name, int DocType, const std::string& Factory,
                          TDateTime Before) {
    // DocType is 4 for the device parameters, 2 for the registration report and 3 for the archive
    // closing in these tests.
    return Name == ReportFileName(DocType, kQ8Serial, Before, Factory) ||
           Name == ReportFileName(DocType, kQ8Serial, Now(), Factory);
  }

  std::string FDir;
};

// One walk through the wizard in which later steps rest on earlier ones: the factory code typed on
// the first page comes back in the name of the last report, and the file's values come back in the
// device's tables.
TEST_F(Q8Pages, ReRegistrationFromTheDeviceReportToTheRegistrationReport) {
  // An FN whose registration answer carries the reason (the long one has
  // only the extended reasons).
  State([](DeviceState& s) { s.fn.shortRegistrationAnswers = true; });
  Start();
  // Set before the work-type page is left, since Next has to lead from there to the Q8 parameters
  // page.
  Controller().Q8Mode = true;
  Go<TfmSelectWorkType>();
  PickRow("listBox", 1);
  NextClick();
  NoBoxes();
  // A fatal check, because the steps after it look up controls of this very page.
  ASSERT_EQ(Current(), Controller().FindPage<TfmKKTParamsQ8>());
  EXPECT_EQ(Caption(), "Сохранить параметры ФР (Q8)");
  EXPECT_EQ(Find<QComboBox>("cbbModelFN")->currentText(), "1.0");
  SaveScreenshot("wiz_kkt_params_q8_shown");

  // The device-parameters report: cancelled, nothing and no next page.
  Type("edtFactoryCode", "17");
  Type("edtAutomatNumber", "A-12");
  // Index 1 stands for FN 1.05, which the seventh line of the report has to name.
  Find<QComboBox>("cbbModelFN")->setCurrentIndex(1);
  const std::string kktPath = FDir + "/kkt.txt";
  std::string proposed;
  // Taken before the click, so that a midnight between the click and the comparison cannot fail
  // the name check.
  TDateTime before = Now();
  Dialog("SaveDialog", &proposed);
  NextClick();
  NoBoxes();
  EXPECT_EQ(Current(), Controller().FindPage<TfmKKTParamsQ8>());
  EXPECT_FALSE(FileExists(kktPath));
  EXPECT_TRUE(NameOfToday(proposed, 4, "17", before)) << proposed;
  Dialog("SaveDialog", nullptr, kktPath);
  NextClick();
  NoBoxes();
  ASSERT_EQ(Current(), Controller().FindPage<TfmOpenRegParamsQ8>());
  const std::vector<std::string> kkt = FileLines(kktPath);
  ASSERT_EQ(kkt.size(), 10u);
  EXPECT_EQ(kkt[0], "Параметры ФР");
  EXPECT_EQ(kkt[2], "Код завода: 17");
  EXPECT_EQ(kkt[3], "зав. номер ККТ: 0012345678");
  EXPECT_EQ(kkt[6],
            "Модель ФН: ФН Шифровальное (криптографическое) средство защиты фискальных данных "
            "фискальный накопитель ФН-1.05");
  EXPECT_EQ(kkt[8], "Номер автомата: A-12");
  // In 1251 the three letters take three bytes, the same length as a UTF-8 mark, so a mark at the
  // start would show up in exactly these bytes.
  EXPECT_EQ(ReadFileData(kktPath).substr(0, 3), UnicodeToAnsi("Пар", 1251)) << "no BOM";
  EXPECT_EQ(Controller().RegParams.Q8FactoryCode, "17");
  EXPECT_EQ(Controller().RegParams.WorkModeEx, 255) << "cleared by the work-type page";
  EXPECT_EQ(Caption(), "Открыть файл с парметрами (Q8)");
  SaveScreenshot("wiz_open_reg_params_q8_shown");

  // Files the device must not get: their message, the page kept, nothing written.
  struct Bad {
    // Replace and With go to ParamText, Message is the expected box, Shot the end of the
    // screenshot's name. The wrong INNs differ from the good ones in the last digit, which is the
    // check digit; the short number has 15 digits.
    std::string Replace, With, Message, Shot;
  } bad[] = {
      {"ИНН пользователя", "ИНН пользователя: 7701234567", "Введен некорректный ИНН!", "bad_inn"},
      {"рег. номер", "рег. номер ККТ: 000000000103645", "РНМ должен состоять из 16 цифр!",
       "bad_rnm"},
      {"ИНН ОФД", "ИНН ОФД: 7709876544", "ИНН ОФД не валидный!", "bad_ofd_inn"},
      {"Порт", "", "Не найден атрибут файла: Порт", "no_port"},
      {"Порт", "Порт: x", "Некорректное значение атрибута файла\"Порт\": x", "bad_port"},
  };
  const std::string paramPath = FDir + "/params.txt";
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.Message);
    WriteFileData(paramPath, UnicodeToAnsi(ParamText(b.Replace, b.With), 1251));
    // Clears the log of received commands, so the count of 0x1E below covers this attempt alone.
    Dev().ClearReceived();
    velkor::ui::testing::ChooseFile("OpenDialog", paramPath);
    NextClick();
    EXPECT_EQ(Box(), b.Message);
    EXPECT_EQ(Current(), Controller().FindPage<TfmOpenRegParamsQ8>());
    EXPECT_EQ(Count(0x1E), 0);
    SaveScreenshot("wiz_open_reg_params_q8_" + b.Shot);
  }
  // An RNM of another device: the INN page's question, Cancel keeps the page.
  WriteFileData(
      paramPath,
      UnicodeToAnsi(ParamText("рег. номер", "рег. номер ККТ: " + BuildRNM("1", "7701234560", "1")),
                    1251));
  // The number was built for serial "1": it has 16 digits and passes the length check, but does
  // not match this device. That leads to a question, where the cases above got a plain refusal.
  velkor::ui::testing::ChooseFile("OpenDialog", paramPath);
  NextClick();
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.toStdString(),
            "Введен некорректный РНМ для данной ККТ\r\nВсе равно продолжить?");
  EXPECT_EQ(boxes[0].DefaultButton, QMessageBox::Cancel);
  EXPECT_EQ(Current(), Controller().FindPage<TfmOpenRegParamsQ8>());
  // The open dialog cancelled: the page kept.
  Dialog("OpenDialog", nullptr);
  NextClick();
  NoBoxes();
  EXPECT_EQ(Current(), Controller().FindPage<TfmOpenRegParamsQ8>());

  // The good file, UTF-8 with its mark.
  WriteFileData(paramPath, std::string(kUtf8Bom) + ParamText());
  // This text is written unconverted behind the mark, while the earlier files were in 1251, so
  // both encodings go through the same page.
  velkor::ui::testing::ChooseFile("OpenDialog", paramPath);
  NextClick();
  NoBoxes();
  ASSERT_EQ(Current(), Controller().FindPage<TfmRegParamsQ8>());
  // A reference, not a copy: the checks further down read what later pages put into the same
  // object.
  const TRegParams& r = Controller().RegParams;
  EXPECT_EQ(r.INN, "7701234560") << "trimmed";
  // The file holds the number of the tax system's bit, the field holds the mask: 2 becomes 1 << 2
  // = 4. The report turns it back into 2.
  EXPECT_EQ(r.TaxSystem, 4);
  EXPECT_EQ(r.OFDPort, 7779);
  EXPECT_EQ(r.WorkModeEx, 0b101) << "excise and lottery";
  EXPECT_EQ(r.KKTSerial, kQ8Serial);
  EXPECT_EQ(Caption(), "Параметры регистрации (Q8)");
  EXPECT_TRUE(Visible("cbbReasonCode"));
  EXPECT_TRUE(Visible("lblReasonCode"));
  EXPECT_EQ(Text("edtFNSSite"), "www.nalog.gov.ru");
  EXPECT_EQ(Text("edtSenderEmail"), "kkt@example.com");
  SaveScreenshot("wiz_reg_params_q8_shown");

  // The cashier page's checks.
  NextClick();
  EXPECT_EQ(Box(), "Введите ФИО кассира!");
  Type("edtCashierName", "Иванова А.А.");
  NextClick();
  EXPECT_EQ(Box(), "Введите должность кассира!");
  Type("edtCashierPosition", "Кассир");
  // The last digit is wrong. The weighted sum of the first eleven digits is 317, and 317 mod 11 =
  // 9, so the number must end in 9, as the second attempt does.
  Type("edtCashierINN", "771234567850");
  NextClick();
  EXPECT_EQ(Box(), "Некорректный ИНН кассира!");
  SaveScreenshot("wiz_reg_params_q8_bad_cashier_inn");
  Type("edtCashierINN", "771234567859");
  auto* ffd = Find<QComboBox>("cbbFFD");
  ASSERT_EQ(ffd->count(), 4);
  ffd->setCurrentIndex(2);
  EXPECT_EQ(ffd->currentText(), "1.05");
  Find<QComboBox>("cbbReasonCode")->setCurrentIndex(2);
  NextClick();
  NoBoxes();
  ASSERT_EQ(Current(), Controller().FindPage<TfmFiscalizationBefore>());
  EXPECT_EQ(r.FFD, 2);
  EXPECT_EQ(r.ReasonCode, 4);
  // The position and the name are joined with a blank, position first.
  EXPECT_EQ(r.Cashier, "Кассир Иванова А.А.");
  EXPECT_EQ(r.CashierINN, "771234567859");

  // The re-registration with the file's data.
  Dev().ClearReceived();
  NextClick();
  NoBoxes();
  ASSERT_EQ(Current(), Controller().FindPage<TfmFiscalizationInfo>());
  EXPECT_EQ(Written(17, 1, 17), std::string(1, '\x02')) << "FFD 1.05";
  EXPECT_EQ(Written(18, 1, 21), std::string(1, '\x05')) << "excise and lottery";
  ASSERT_EQ(Count(0xFF34), 1);
  EXPECT_EQ(CommandsOf(0xFF34)[0].back(), '\x04') << "reason index 2 + 2";
  std::string server = "ofd.example.ru";
  // The table field has a fixed width: the 14 characters of the name are followed by 50 zero
  // bytes.
  server.resize(64, '\0');
  EXPECT_EQ(Written(19, 1, 1), server);
  EXPECT_TRUE(Visible("btnSaveQ8"));
  SaveScreenshot("wiz_fiscalization_info_q8");

  const std::string regPath = FDir + "/reg.txt";
  Dialog("SaveDialog", &proposed, regPath);
  Click("btnSaveQ8");
  NoBoxes();
  // The name is built from the registration's own time, not the clock, so one exact name can be
  // expected here.
  EXPECT_EQ(proposed, ReportFileName(2, kQ8Serial, r.DateTime, "17"));
  const std::vector<std::string> reg = FileLines(regPath);
  ASSERT_FALSE(reg.empty());
  EXPECT_EQ(reg[0], "Отчёт о регистрации");
  for (const char* line :
       {"системы налогообложения: 2", "Тип документа: 2", "Код причины перерегистрации: 4",
        "версия ФФД: 2", "кассир: Кассир Иванова А.А.", "зав. номер ККТ: 0012345678",
        "признак лотереи: 1", "признак продажи подакцизных товаров: 1", "признак услуги: 1",
        "адрес сайта ФНС: www.nalog.gov.ru",
        "адрес электронной почты отправителя чека: kkt@example.com"})
    EXPECT_TRUE(Has(reg, line)) << line;
  // Comparing with RegistrationReport alone would not notice wrong text inside it; the literal
  // lines above pin the content, and this pins the encoding and that nothing is added.
  EXPECT_EQ(ReadFileData(regPath), UnicodeToAnsi(RegistrationReport(r), 1251));
}

TEST_F(Q8Pages, FFDItemsCarryTheCodesOfTheirNames) {
  Start();
  Controller().Q8Mode = true;
  // Set before the page is entered, because the visibility of the reason list is checked right
  // after.
  Controller().RegParams.FirstTime = true;
  Go<TfmRegParamsQ8>();
  EXPECT_FALSE(Visible("cbbReasonCode")) << "a first registration has no reason";
  Type("edtCashierName", "Иванова А.А.");
  Type("edtCashierPosition", "Кассир");
  // The list order is not the code order: the first two items are swapped, index 0 giving code 1
  // and index 1 giving code 0.
  const struct {
    const char* Name;
    int Code;
  } items[] = {{"1.0", 1}, {"1.0 beta", 0}, {"1.05", 2}, {"1.1", 3}};
  for (int i = 0; i < 4; ++i) {
    // Next has left the page on the previous pass, so it is entered again. The cashier fields must
    // keep their text, or the click would raise a box.
    Go<TfmRegParamsQ8>();
    Find<QComboBox>("cbbFFD")->setCurrentIndex(i);
    EXPECT_EQ(Find<QComboBox>("cbbFFD")->currentText(), items[i].Name);
    NextClick();
    NoBoxes();
    EXPECT_EQ(Controller().RegParams.FFD, items[i].Code) << items[i].Name;
  }
}

TEST_F(Q8Pages, ArchiveClosingReport) {
  Start();
  Controller().Q8Mode = true;
  Go<TfmBeforeCloseFN>();
  Type("edtCashier", "Кассир Петров");
  NextClick();
  NoBoxes();
  // Next on the cashier page is enough to close the archive: the page it leads to already shows
  // the result.
  ASSERT_EQ(Current(), Controller().FindPage<TfmCloseFN>());
  EXPECT_EQ(Text("lblStatus"), "Архив ФН успешно закрыт ");
  EXPECT_TRUE(Visible("btnSaveQ8"));
  EXPECT_TRUE(Visible("edtQ8FactoryCode"));
  SaveScreenshot("wiz_close_fn_q8");
  auto* page = Controller().FindPage<TfmCloseFN>();
  const TQ8CloseFNRec& q = page->FQ8Params;
  // The emulator's last document is the closing one, which gives the number and fiscal sign from a
  // source independent of the page.
  const velkor::emu::FNDocument doc = Dev().State().fn.documents.back();
  EXPECT_EQ(q.DocNumber, static_cast<int>(doc.number));
  EXPECT_EQ(q.FiscalSign, std::to_string(doc.fiscalSign));
  EXPECT_EQ(q.KKTSerial, kQ8Serial);
  EXPECT_GT(q.DateTime, 0);

  // A slash cannot stand in a file name; the proposed name is expected to carry "17".
  Type("edtQ8FactoryCode", "1/7");
  const std::string path = FDir + "/close.txt";
  std::string proposed;
  // The first dialog is cancelled, and the same button must then work again with a path.
  Dialog("SaveDialog", &proposed);
  Click("btnSaveQ8");
  EXPECT_FALSE(FileExists(path));
  Dialog("SaveDialog", &proposed, path);
  Click("btnSaveQ8");
  NoBoxes();
  EXPECT_EQ(proposed, ReportFileName(3, kQ8Serial, q.DateTime, "17"));
  EXPECT_EQ(ReadFileData(path), UnicodeToAnsi(CloseFNReport(q), 1251));
  const std::vector<std::string> lines = FileLines(path);
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[2], "Тип документа: 3");
  EXPECT_EQ(lines[15], "порядковый номер ФД: " + std::to_string(doc.number));

  // Without the edition: no Q8 controls.
  Controller().Q8Mode = false;
  // Going to another page first makes the closing page be entered anew, now with the mode off.
  Go<TfmSelectWorkType>();
  Go<TfmCloseFN>();
  // The archive is closed already, so the second attempt fails. Only the beginning is compared, as
  // the error's own text follows it.
  EXPECT_TRUE(Text("lblStatus").startsWith("Ошибка при закрытии архива ФН: "));
  EXPECT_FALSE(Visible("btnSaveQ8"));
  EXPECT_FALSE(Visible("edtQ8FactoryCode"));
}

}  // namespace
}  // namespace wizardtest
