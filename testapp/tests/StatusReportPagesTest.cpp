// The full status report and the register pages against the emulator: the
// report as the user reads and saves it, its ends (the table list, the
// stop button, a refused register, a device with fewer registers), the
// registers joined from two halves, the count registers, and amounts a
// hostile device can send.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorTables.h"
#include "foundation/FileUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/testing/UiTesting.h"
#include "testapp/fmuCashTotalizer.h"
#include "testapp/fmuFullStatus.h"
#include "testapp/fmuNonClearableSumm.h"
#include "testapp/fmuTotalizers.h"
#include "testapp/fmuWorkTotalizer.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"

namespace statusreportpagestest {
namespace {

using velkor::emu::DeviceState;
using velkor::emu::EmulatedField;
using velkor::emu::EmulatedTable;
using velkor::emu::EmulatorDevice;
using velprobetest::Concat;
using velprobetest::Contains;
using velprobetest::Join;
using velprobetest::MemoLines;

// The lines from the first that starts with First, Count of them.
std::vector<std::string> Slice(const std::vector<std::string>& Lines, const std::string& First,
                               size_t Count) {
  // rfind with position 0 can match only at the start of the line, so this is a starts-with test.
  // The first match wins, which matters when a prefix fits several rows of a report.
  auto it = std::find_if(Lines.begin(), Lines.end(),
                         [&](const std::string& l) { return l.rfind(First, 0) == 0; });
  // No match gives an empty vector, so a missing section fails the caller's comparison instead of
  // reading past the end.
  if (it == Lines.end()) return {};
  // Count is cut to the lines that are left: asking for 3 lines when the match is the last but one
  // returns 2.
  return {it,
          it + static_cast<std::ptrdiff_t>(std::min(Count, static_cast<size_t>(Lines.end() - it)))};
}

// Fixture that lets a test make the emulator refuse chosen requests of one command while the rest
// get their usual answer. The predicate sees the raw command bytes, so each test picks its request
// by length and by the byte that holds the register number or the type.
class StatusReportPages : public velprobetest::TVelprobeTest {
 protected:
  // Refuses the command Code with Error while When says so.
  void Refuse(uint16_t Code, uint8_t Error, std::function<bool(const std::string&)> When) {
    EmulatorDevice& dev = Device().Device();
    // The fallback comes from Normal(Code) and not from the handler installed at the moment, so a
    // second Refuse for the same code does not build on the condition of the first. It is kept by
    // value in the lambda, as is When, because the handler runs long after Refuse has returned.
    dev.SetHandler(Code,
                   [normal = Normal(Code), Error, When](const std::string& c, DeviceState& s) {
                     return When(c) ? EmulatorDevice::Answer(c, Error) : normal(c, s);
                   });
  }
  // A refusal stays in force until the handler is set again, so a test that goes on to a full
  // reading must call this first.
  void Restore(uint16_t Code) { Device().Device().SetHandler(Code, Normal(Code)); }
};

// One space and 52 dashes. The saved file's head is checked against a separately built string of
// the same length, so a change here has to be made there too.
const std::string kRule52 = " ----------------------------------------------------";

// The flags block on the emulator's model with a fiscal storage (flags
// 0013h): no EKLZ rows.
// clang-format off
const std::vector<std::string> kFlagsOfFNModel = {
    kRule52,
    " Флаги                   : 0013h, 19",
    kRule52,
    " Увеличенная точность количества  : [нет]",
    " Бумага на выходе из накопителя   : [нет]",
    " Бумага на входе в накопитель     : [нет]",
    " Денежный ящик открыт             : [нет]",
    " Крышка корпуса поднята           : [нет]",
    " Рычаг термоголовки чека опущен   : [да]",
    " Рычаг термоголовки журнала опущен: [да]",
    " Оптический датчик чека           : [да]",
    " Оптический датчик журнала        : [да]",
    " 2 знака после запятой в цене     : [да]",
    " Нижний датчик ПД                 : [да]",
    " Верхний датчик ПД                : [да]",
    " Рулон чековой ленты              : [да]",
    " Рулон контрольной ленты          : [да]",
};
// clang-format on

// Two small tables, the third missing.
void SmallTables(DeviceState& s) {
  // Each field lists one value per row: table 1 has two rows, so "7" and "8" are the register's
  // number field in rows 1 and 2. The report must turn this round and print row by row. Leaving
  // out table 3 is what ends the report's table list.
  velkor::emu::ReplaceTables(
      s, {EmulatedTable{1,
                        "Тип и режим кассы",
                        2,
                        {EmulatedField{"Номер кассы", false, 1, 0, 99, {"7", "8"}},
                         EmulatedField{"Имя", true, 10, 0, 0, {"Касса", "Вторая"}}}},
          EmulatedTable{2, "Кассиры", 1, {EmulatedField{"Пароль", false, 4, 0, 9999, {"30"}}}}});
}

// Runs the page's save dialog and answers it with FileName.
void SaveAs(const std::string& FileName, bool& Seen) {
  // This has to be set up before the click, since the click does not return until the dialog is
  // closed. FileName is copied into the handler because callers pass a temporary that is gone once
  // SaveAs returns; Seen is held by reference and must outlive the click.
  velkor::ui::testing::WhenModal("dlgSave", [&, FileName](QWidget& w) {
    // The checks below run only if the dialog opens. The caller clears this flag before and tests
    // it after the click, so a dialog that did not appear cannot pass unnoticed.
    Seen = true;
    auto& dialog = static_cast<QFileDialog&>(w);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(dialog.nameFilters(), QStringList({QString::fromUtf8("Текстовые файлы (*.txt)"),
                                                 QString::fromUtf8("Все файлы (*.*)")}));
    EXPECT_EQ(dialog.defaultSuffix(), "");
    velkor::ui::testing::SaveScreenshot(dialog, "fmFullStatus_save", "velprobe");
    // The edit is found by the object name Qt gives it in its own, non-native file dialog; a
    // native dialog would have no such child.
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(FileName));
    // QFileDialog declares accept() protected while in QDialog it is a public slot, hence the cast
    // to the base. The call is virtual, so the file dialog's own handling still runs.
    static_cast<QDialog&>(dialog).accept();
  });
}

// An empty memo saved, then one that cannot be; the whole report of a device
// with a fiscal storage read under the window lock, and saved as the memo
// holds it.
TEST_F(StatusReportPages, FullReportAsTheUserReadsAndSavesIt) {
  TfmFullStatus& page = Page<TfmFullStatus>();
  const std::string folder = velkor::testing::MakeTempDir("fullstatus");
  bool seen = false;
  // Nothing has been read yet, so the memo is empty. The file must then hold zero bytes, not one
  // empty line with its CR LF.
  SaveAs(folder + "/empty.txt", seen);
  Click("btnSaveToFile");
  EXPECT_TRUE(seen);
  EXPECT_EQ(ReadFileData(folder + "/empty.txt"), "");
  // A file that cannot be made: the system's error in the error box.
  seen = false;
  // The subfolder "missing" was not created, so the file cannot be made although the dialog
  // accepts the name.
  SaveAs(folder + "/missing/report.txt", seen);
  Click("btnSaveToFile");
  EXPECT_TRUE(seen);
  const auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // Only the beginning is compared, because the text after it comes from the system and differs
  // between platforms.
  EXPECT_TRUE(boxes[0].Text.startsWith(
      QString::fromStdString("Cannot create file \"" + folder + "/missing/report.txt\".")))
      << boxes[0].Text.toStdString();
  EXPECT_EQ(boxes[0].Icon, QMessageBox::Critical);

  // Raw values are in hundredths: cash register 0 with 12345 must show as 123,45. Operation
  // register 5 gets a value that is not zero so that its row can be told from the others.
  State([](DeviceState& s) {
    SmallTables(s);
    s.cashRegisters[0] = 12345;
    s.operationRegisters[5] = 7;
  });
  EXPECT_TRUE(ClickLocked("btnFullEcrStatus"));
  const std::vector<std::string> lines = MemoLines(page.Memo);
  // The exact beginning of the memo, down to the first two cash registers. The flags block stands
  // in it twice because both the full and the short status print it. The flags word 0013h is 19 in
  // decimal, and its bit 10h is the one behind the row about two decimal places.
  const std::vector<std::string> start = Concat({
      {
          "",
          kRule52,
          " Полное состояние",
          kRule52,
          "",
          kRule52,
          " Запрос состояния:",
          kRule52,
          " Режим: ",
          " 4, Закрытая смена",
          kRule52,
          " Версия ПО               : A.4",
          " Сборка ПО               : 1234",
          " Дата ПО                 : 01.12.2026",
          kRule52,
          " Подрежим                : 0, Бумага присутствует",
          " Статус режима           : 0",
          " Номер ККМ в зале        : 1",
          " Номер документа         : 0",
          " Интерфейс подключения   : 0",
          " Последняя закрытая смена: 0",
          " Дата                    : 15.12.2026",
          " Время                   : 30.12.1899 12:00:00",
          " ИНН                     : 7701234560",
      },
      kFlagsOfFNModel,
      {
          kRule52,
          kRule52,
          kRule52,
          "",
          kRule52,
          " Краткий запрос состояния:",
          kRule52,
          " Режим: ",
          " 4, Закрытая смена",
          kRule52,
          " Подрежим                : 0, Бумага присутствует",
          " Статус режима           : 0",
          " Количество операций в чеке: 0",
          " Напряжение батареи, В   : 3,92",
          " Напряжение источника, В : 12",
      },
      kFlagsOfFNModel,
      {
          kRule52,
          "",
          kRule52,
          " Параметры принтера:",
          kRule52,
          " Кодовая страница    : 0",
          " Описание устройства : ККТ-ЭМУЛЯТОР",
          " Версия протокола    : 1",
          " Подверсия протокола : 13",
          " Тип устройства      : 0",
          " Подтип устройства   : 0",
          " Модель устройства   : 0",
          "",
          kRule52,
          " ТАБЛИЦЫ:",
          kRule52,
          "",
          kRule52,
          " ТАБЛИЦА 1. Тип и режим кассы. Рядов:2 Полей:2",
          " Ряд.Поле. Наименование:Значение",
          kRule52,
          " 01.01. Номер кассы:7",
          " 01.02. Имя:Касса",
          kRule52,
          " 02.01. Номер кассы:8",
          " 02.02. Имя:Вторая",
          kRule52,
          "",
          kRule52,
          " ТАБЛИЦА 2. Кассиры. Рядов:1 Полей:1",
          " Ряд.Поле. Наименование:Значение",
          kRule52,
          " 01.01. Пароль:30",
          kRule52,
          // Table 3 answered 93: the list's end, no message.
          "",
          " ДЕНЕЖНЫЕ РЕГИСТРЫ:",
          " ------------------------------------------------------",
          "   0.Накопление прихода в 1 отдел в чеке          : 123,45",
          "   1.Накопление расхода в 1 отдел в чеке          : 0,00",
      },
  });
  // The range built below runs start.size() lines into the memo, so a shorter memo has to stop the
  // test here.
  ASSERT_GT(lines.size(), start.size());
  EXPECT_EQ(Join({lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(start.size())}),
            Join(start));
  // 256 cash registers, the operation registers' header, 256 of them and
  // the final separator.
  const auto cash = std::find(lines.begin(), lines.end(), " ДЕНЕЖНЫЕ РЕГИСТРЫ:") - lines.begin();
  // After the heading's index come 2 lines of heading and rule, 256 cash registers, 4 header
  // lines, 256 operation registers and the closing rule. Were the heading missing, the search
  // would give lines.size() and this check would fail before any index is used.
  ASSERT_EQ(lines.size(), static_cast<size_t>(cash) + 2 + 256 + 4 + 256 + 1);
  EXPECT_EQ(lines[static_cast<size_t>(cash) + 2 + 255].rfind(" 255.", 0), 0u);
  const std::vector<std::string> operationHeader = {"", kRule52,
                                                    " ОПЕРАЦИОННЫЕ РЕГИСТРЫ:", kRule52};
  // The cash registers take the indexes from cash + 2 to cash + 257, so the next header must fill
  // exactly cash + 258 to cash + 261.
  EXPECT_EQ(
      std::vector<std::string>(lines.begin() + cash + 2 + 256, lines.begin() + cash + 2 + 260),
      operationHeader);
  // In this report the operation registers are written like amounts, so a count of 7 reads 7,00.
  // The separate listing of operation registers writes plain integers instead.
  EXPECT_TRUE(Contains(lines, "   5.Количество расходов в 2 отдел в чеке         : 7,00"));
  EXPECT_EQ(lines[lines.size() - 2].rfind(" 255.", 0), 0u) << lines[lines.size() - 2];
  EXPECT_EQ(lines.back(), kRule52);
  // The cursor is back at the top, so the user sees the start of the report and not its last
  // registers.
  EXPECT_EQ(page.Memo->textCursor().position(), 0);
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_TRUE(page.btnFullEcrStatus->isEnabled());
  EXPECT_TRUE(page.btnInterrupt->isEnabled());
  EXPECT_TRUE(page.btnSaveToFile->isEnabled());
  EXPECT_TRUE(TakeBoxes().empty());
  Screenshot("fmFullStatus_report");

  // The memo's lines in CP1251, each ended by CR LF.
  seen = false;
  SaveAs(folder + "/report.txt", seen);
  Click("btnSaveToFile");
  EXPECT_TRUE(seen);
  const std::string file = ReadFileData(folder + "/report.txt");
  std::string expected;
  // The last line gets its CR LF as well, which is why the count of line feeds further down equals
  // the number of lines.
  for (const std::string& l : lines) expected += UnicodeToAnsi(l, 1251) + "\r\n";
  EXPECT_EQ(file, expected);
  // The heading is spelled out as bytes so that this check does not depend on UnicodeToAnsi, which
  // made the expected text above.
  const std::string head = "\r\n " + std::string(52, '-') +
                           "\r\n \xCF\xEE\xEB\xED\xEE\xE5 \xF1\xEE\xF1\xF2\xEE\xFF\xED\xE8\xE5\r\n";
  EXPECT_EQ(file.substr(0, head.size()), head);
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), static_cast<long>(lines.size()));
  // The report has empty lines, which must appear as CR LF CR LF. Two line feeds side by side
  // would mean that a line was ended without its CR.
  EXPECT_EQ(file.find("\n\n"), std::string::npos);
}

// The report's early ends: "Прервать" during the tables, a refused cash
// register on a cash-core model without a fiscal storage, and a device with
// 100 operation registers.
TEST_F(StatusReportPages, FullReportEndsEarly) {
  TfmFullStatus& page = Page<TfmFullStatus>();
  State(SmallTables);
  // The user presses "Прервать" once table 2 shows.
  bool pressed = false;
  // The memo's change signal is the way into a report that is still running: the click on the stop
  // button happens inside the click on the read button.
  auto press = QObject::connect(page.Memo, &QPlainTextEdit::textChanged, [&] {
    // The text of table 2 stays in the memo, so every later change would match again; the flag
    // keeps it to one press.
    if (pressed || !page.Memo->toPlainText().contains(QString::fromUtf8("ТАБЛИЦА 2."))) return;
    // Set before the click, so that a change of the memo caused by the click itself cannot press
    // the button a second time.
    pressed = true;
    Click("btnInterrupt");
  });
  Click("btnFullEcrStatus");
  // The handler refers to local variables and to this one scenario, and the same memo is filled
  // twice more below.
  QObject::disconnect(press);
  std::vector<std::string> lines = MemoLines(page.Memo);
  EXPECT_TRUE(pressed);
  ASSERT_GE(lines.size(), 3u);
  // The stop takes effect between steps: the heading of table 2 is finished down to its rule, then
  // comes the message, and the value of its single field is not printed.
  EXPECT_EQ(lines.back(), "<Прервано пользователем>");
  EXPECT_EQ(lines[lines.size() - 2], kRule52);
  EXPECT_EQ(lines[lines.size() - 3], " Ряд.Поле. Наименование:Значение");
  EXPECT_FALSE(Contains(lines, " 01.01. Пароль:30"));
  EXPECT_TRUE(page.btnFullEcrStatus->isEnabled());
  EXPECT_TRUE(page.btnInterrupt->isEnabled());
  Screenshot("fmFullStatus_interrupted");

  // Without a fiscal storage, with the cash core: the fiscal-memory rows;
  // then cash register 3 refused.
  State([](DeviceState& s) {
    SetModelIdentity(s, {0, false, true, true});
    // Both bytes mix set and clear bits, so the rows below show yes as well as no. They are also
    // printed as numbers: 55h is 85 and A6h is 166.
    s.fmFlags = 0x55;
    s.fmFlagsEx = 0xA6;
    s.registrationCount = 2;
  });
  // The model's identity has changed, so the connection is made anew before the report that has to
  // follow the new model.
  Reconnect();
  // The register number is taken from byte 5 of the command. The length is tested first so that a
  // shorter command is not read past its end.
  Refuse(0x1A, velkor::emu::kErrBadPassword,
         [](const std::string& c) { return c.size() >= 6 && static_cast<uint8_t>(c[5]) == 3; });
  Click("btnFullEcrStatus");
  lines = MemoLines(page.Memo);
  const std::vector<std::string> withoutFN = {
      " Версия ПО               : A.4",
      " Сборка ПО               : 1234",
      " Дата ПО                 : 01.12.2026",
      kRule52,
      " Версия ПО ФП            : A.1",
      " Сборка ПО ФП            : 100",
      " Дата ПО ФП              : 01.12.2026",
      kRule52,
      " Подрежим                : 0, Бумага присутствует",
      " Статус режима           : 0",
      " Номер ККМ в зале        : 1",
      " Номер документа         : 0",
      " Интерфейс подключения   : 0",
      " Количество фискализаций : 2",
      " Осталось фискализаций   : 16",
      " Последняя закрытая смена: 0",
      " Свободных записей в ФП  : 2100",
      " Дата                    : 15.12.2026",
      " Время                   : 30.12.1899 12:00:00",
      " Заводской номер         : 12345678",
      " ИНН                     : 7701234560",
      kRule52,
      " Флаги                   : 0013h, 19",
      kRule52,
      " Увеличенная точность количества  : [нет]",
      " Бумага на выходе из накопителя   : [нет]",
      " Бумага на входе в накопитель     : [нет]",
      " ЭКЛЗ почти заполнена             : [нет]",
      " Денежный ящик открыт             : [нет]",
      " Крышка корпуса поднята           : [нет]",
      " Рычаг термоголовки чека опущен   : [да]",
      " Рычаг термоголовки журнала опущен: [да]",
      " Оптический датчик чека           : [да]",
      " Оптический датчик журнала        : [да]",
      " ЭКЛЗ есть                        : [нет]",
      " 2 знака после запятой в цене     : [да]",
      " Нижний датчик ПД                 : [да]",
      " Верхний датчик ПД                : [да]",
      " Рулон чековой ленты              : [да]",
      " Рулон контрольной ленты          : [да]",
      kRule52,
      " Флаги ФП                : 55h, 85",
      " Доп. Флаги ФП           : A6h, 166",
      kRule52,
      " 24 часа в ФП кончились           : [нет]",
      " Смена в ФП открыта               : [да]",
      " Последняя запись в ФП повреждена : [нет]",
      " Батарея ФП заряжена более 80 %   : [нет]",
      " Переполнение ФП                  : [нет]",
      " ФП2 есть                         : [нет]",
      " ФП1 есть                         : [да]",
      " Режим АСПД                       : [да]",
      " Повреждены 3 или более записей   : [нет]",
      " Повреждена запись фискализации   : [да]",
      kRule52,
  };
  // The row of the fiscal memory's version starts with the same prefix, but it comes later; Slice
  // takes the first match, which is the software version.
  EXPECT_EQ(Join(Slice(lines, " Версия ПО ", withoutFN.size())), Join(withoutFN));
  const std::vector<std::string> shortRows = {
      " Напряжение источника, В : 12",
      " Ошибка ФП               : 0",
      " Ошибка ЭКЛЗ             : 0",
  };
  // The supply voltage closes the short status on the model with a fiscal storage. Here two error
  // rows must follow it.
  EXPECT_EQ(Slice(lines, " Напряжение источника", 3), shortRows);
  ASSERT_GE(lines.size(), 2u);
  // The refused register 3 leaves no row of its own: register 2 is the last one listed and the
  // message follows directly.
  EXPECT_EQ(lines[lines.size() - 2].rfind("   2.", 0), 0u) << lines[lines.size() - 2];
  EXPECT_EQ(lines.back(), "<Прервано в результате ошибки: 79 Неверный пароль>");
  Screenshot("fmFullStatus_refused");

  // 100 operation registers: the 101st read fails the step check.
  Restore(0x1A);
  // Registers 0 to 99 exist, so the read of number 100 is the first to fail. Here that ends the
  // report with an abort line, whereas the listing page takes the same answer as the normal end of
  // the list.
  State([](DeviceState& s) { s.registers.operationRegisterCount = 100; });
  Click("btnFullEcrStatus");
  lines = MemoLines(page.Memo);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].rfind("  99.", 0), 0u) << lines[lines.size() - 2];
  EXPECT_EQ(lines.back(), "Operation aborted");
  EXPECT_EQ(Result(), "(51) Некорректные параметры в команде");
  EXPECT_TRUE(TakeBoxes().empty());
  Screenshot("fmFullStatus_aborted");
}

// The length test keeps Start and End from sharing characters and keeps the position passed to
// compare from wrapping below zero. An empty Start matches any line, so some callers check the
// ending alone.
bool StartsEnds(const std::string& Line, const std::string& Start, const std::string& End) {
  return Line.size() >= Start.size() + End.size() && Line.rfind(Start, 0) == 0 &&
         Line.compare(Line.size() - End.size(), End.size(), End) == 0;
}

// The line of register Number in a listing ("%3d." first).
std::string RegisterLine(const std::vector<std::string>& Lines, int Number) {
  // The number is right-aligned to three places: 5 gives "   5." and 186 gives " 186.". Longer
  // numbers are not cut, so 4227 gives " 4227.". The point at the end keeps 18 from matching 186.
  const std::string start = fmt::format(" {:3}.", Number);
  for (const std::string& l : Lines)
    if (l.rfind(start, 0) == 0) return l;
  // A missing register gives an empty line, which fails any StartsEnds check with a non-empty
  // ending.
  return {};
}

// One register read by number on "Регистры", then the listing of the
// operation registers on models with and without a fiscal storage: the
// counters joined from two halves, the end at the device's last register,
// and a refusal that is not that end.
TEST_F(StatusReportPages, OperationRegistersAndTheirJoinedHalves) {
  TfmTotalizers& single = Page<TfmTotalizers>();
  State([](DeviceState& s) {
    s.operationRegisters[186] = 2;
    s.cashRegisters[0] = 12345;
    s.cashRegisters[4228] = 3;
  });
  // One read on the page: the number typed, the button pressed and the content expected. The order
  // of the rows matters, since the first read teaches the driver the decimal point that the later
  // ones show.
  struct TRead {
    int Number;
    const char* Button;
    const char* Content;  // empty: the read failed, both edits empty
  } reads[] = {
      // The amount read first: the driver learns the decimal point from it.
      {0, "btnGetCashReg", "123,45"},    {186, "btnGetOperationReg", "2,00"},
      {4228, "btnGetCashRegEx", "3,00"}, {256, "btnGetOperationReg", ""},
      {-1, "btnGetCashReg", ""},
  };
  for (const TRead& r : reads) {
    SCOPED_TRACE(r.Number);
    single.seRegisterNumber->setValue(r.Number);
    Click(r.Button);
    // The number goes to the driver as typed, a negative one too.
    EXPECT_EQ(Driver().Get_RegisterNumber(), r.Number);
    EXPECT_EQ(Text("edtRegContent").toStdString(), r.Content);
    // The name and the content are filled or cleared together: a failed read must not leave the
    // name of the register read before it.
    EXPECT_EQ(Text("edtRegName").isEmpty(), *r.Content == 0) << Text("edtRegName").toStdString();
    if (r.Number == 186) Screenshot("fmTotalizers_read");
  }
  // The last row of the table, register -1, failed, so its error is still the result shown.
  EXPECT_NE(Result(), "(0) Ошибок нет");
  EXPECT_TRUE(TakeBoxes().empty());
  Screenshot("fmTotalizers_failed");

  TfmWorkTotalizer& page = ShowPage<TfmWorkTotalizer>();
  EXPECT_FALSE(page.btnStop->isEnabled());
  // Register numbers of two counters kept as a low and a high half of 16 bits; without a fiscal
  // storage they lie one lower. The total is high * 65536 + low: 1 and 40000 give 105536, while
  // 32768 and 0 give 2147483648, which a signed 32-bit number shows as -2147483648.
  struct TModel {
    bool FN;
    int Low40000, High1, Low0, High32768;
  } models[] = {{true, 196, 197, 198, 199}, {false, 195, 196, 197, 198}};
  for (const TModel& m : models) {
    SCOPED_TRACE(m.FN);
    // The whole set of operation registers is replaced, so nothing from the single reads or from
    // the previous model remains.
    State([&](DeviceState& s) {
      SetModelIdentity(s, {0, m.FN, true, false});
      s.operationRegisters = {{185, 5},     {186, 2},    {m.Low40000, 40000},
                              {m.High1, 1}, {m.Low0, 0}, {m.High32768, 32768},
                              {199, 0xFFFF}};
      s.registers.operationRegisterCount = 200;
    });
    Reconnect();
    EXPECT_TRUE(ClickLocked("btnReadAll"));
    const std::vector<std::string> lines = MemoLines(page.Memo);
    EXPECT_EQ(
        std::vector<std::string>(lines.begin(), lines.begin() + 3),
        std::vector<std::string>({"", " ОПЕРАЦИОННЫЕ РЕГИСТРЫ:",
                                  " ------------------------------------------------------"}));
    EXPECT_TRUE(StartsEnds(RegisterLine(lines, 185), " 185.", " : 5"));
    // The total is printed on the row of the high half, with the low half taken from the row
    // before: 2 * 65536 + 5 = 131077. The low half's own row, 185, shows its bare value.
    EXPECT_TRUE(StartsEnds(RegisterLine(lines, 186), " 186.", " : 2 (Total: 131077)"));
    EXPECT_TRUE(StartsEnds(RegisterLine(lines, m.Low40000), "", " : 40000"));
    EXPECT_TRUE(StartsEnds(RegisterLine(lines, m.High1), "", " : 1 (Total: 105536)"));
    EXPECT_TRUE(StartsEnds(RegisterLine(lines, m.High32768), "", " : 32768 (Total: -2147483648)"));
    // The name padded to 50 characters, as far as it is shorter.
    EXPECT_EQ(QString::fromStdString(RegisterLine(lines, 0)).indexOf(" : "), 1 + 4 + 50)
        << RegisterLine(lines, 0);
    // 51 for register 200: the device's end, no message.
    ASSERT_EQ(lines.size(), 3u + 200);
    // With a fiscal storage 199 is the high half of the second pair and carries a total. Without
    // one it belongs to no pair and shows just its value.
    EXPECT_TRUE(
        StartsEnds(lines.back(), " 199.", m.FN ? " : 32768 (Total: -2147483648)" : " : 65535"));
    // The listing ended normally, yet the code of the last read stays in the result: reaching the
    // end is known only from that refusal.
    EXPECT_EQ(Result(), "(51) Некорректные параметры в команде");
    EXPECT_EQ(page.Memo->textCursor().position(), 0);
    EXPECT_TRUE(page.btnReadAll->isEnabled());
    EXPECT_FALSE(page.btnStop->isEnabled());
  }
  Screenshot("fmWorkTotalizer_listing");

  // Any other refusal is the listing's error.
  Refuse(0x1B, velkor::emu::kErrBadPassword,
         [](const std::string& c) { return c.size() >= 6 && static_cast<uint8_t>(c[5]) == 3; });
  Click("btnReadAll");
  const std::vector<std::string> lines = MemoLines(page.Memo);
  // Three header lines, registers 0 to 2 and the message. Rows read before the refusal are kept.
  ASSERT_EQ(lines.size(), 3u + 3 + 1);
  EXPECT_EQ(lines.back(), "<Прервано в результате ошибки: 79 Неверный пароль>");
  EXPECT_FALSE(page.btnStop->isEnabled());
  EXPECT_TRUE(TakeBoxes().empty());
  Screenshot("fmWorkTotalizer_refused");
}

// The cash register listings: an amount as large as the device can send, a
// refused register, the count registers rounded to whole numbers, the stop
// button, and the decimal point the device reports; the FN counters'
// synchronisation.
TEST_F(StatusReportPages, CashRegisterListings) {
  TfmCashTotalizer& page = Page<TfmCashTotalizer>();
  EXPECT_FALSE(page.btnStop->isEnabled());
  // In hundredths this is 281474976710654, so as an amount it must read 2814749767106,54 with no
  // digit lost to rounding.
  constexpr uint64_t kLargest = 0xFFFFFFFFFFFEull;  // six bytes of FFh read as 0
  State([](DeviceState& s) {
    s.cashRegisters[10] = kLargest;
    s.cashRegisters[11] = 1;
    s.cashRegisters[4227] = 300;
    s.cashRegisters[4228] = 3;
    s.cashRegisters[4229] = kLargest;
  });
  // The exact length of 6 picks commands with a one-byte register number. Numbers from 4096 up
  // need two bytes and make a command of 7, so register 20 is refused without touching the
  // extended listing.
  Refuse(0x1A, velkor::emu::kErrBadPassword,
         [](const std::string& c) { return c.size() == 6 && static_cast<uint8_t>(c[5]) == 20; });
  EXPECT_TRUE(ClickLocked("btnReadAll"));
  std::vector<std::string> lines = MemoLines(page.Memo);
  ASSERT_EQ(lines.size(), 3u + 20 + 1);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
            std::vector<std::string>({"", " ДЕНЕЖНЫЕ РЕГИСТРЫ:",
                                      " ------------------------------------------------------"}));
  EXPECT_TRUE(StartsEnds(RegisterLine(lines, 10), "  10.", " : 2814749767106,54"));
  EXPECT_TRUE(StartsEnds(RegisterLine(lines, 11), "  11.", " : 0,01"));
  // The name column is 56 characters wide here, against 50 in the listing of operation registers.
  EXPECT_EQ(QString::fromStdString(RegisterLine(lines, 0)).indexOf(" : "), 1 + 4 + 56);
  EXPECT_EQ(lines.back(), "<Прервано в результате ошибки: 79 Неверный пароль>");
  EXPECT_FALSE(page.btnStop->isEnabled());
  Screenshot("fmCashTotalizer_refused");

  // The user presses "Прервать" once register 4230 shows.
  bool pressed = false;
  auto press = QObject::connect(page.Memo, &QPlainTextEdit::textChanged, [&] {
    // The row of register 4230 is already in the memo when the button is pressed, so it must be
    // the last one before the message.
    if (pressed || !page.Memo->toPlainText().contains(" 4230.")) return;
    pressed = true;
    Click("btnStop");
  });
  Click("btnReadExCashReg");
  QObject::disconnect(press);
  EXPECT_TRUE(pressed);
  lines = MemoLines(page.Memo);
  // The extended listing starts at 4096: three header lines, 135 registers up to 4230 and the
  // message, 139 lines in all.
  ASSERT_EQ(lines.size(), 3u + (4230 - 4096 + 1) + 1);
  EXPECT_EQ(lines[1], " ДЕНЕЖНЫЕ РЕГИСТРЫ (К):");
  // Register 4227 is still an amount, so 300 reads 3,00. From 4228 on the registers are counts
  // without a decimal part: 3 stays 3, and the largest value is shown with all its digits.
  EXPECT_TRUE(StartsEnds(RegisterLine(lines, 4227), " 4227.", " : 3,00"));
  EXPECT_TRUE(StartsEnds(RegisterLine(lines, 4228), " 4228.", " : 3"));
  EXPECT_TRUE(StartsEnds(RegisterLine(lines, 4229), " 4229.", " : 281474976710654"));
  EXPECT_TRUE(StartsEnds(RegisterLine(lines, 4230), " 4230.", " : 0"));
  EXPECT_EQ(lines.back(), "<Прервано пользователем>");
  EXPECT_FALSE(page.btnStop->isEnabled());
  EXPECT_TRUE(page.btnReadExCashReg->isEnabled());
  Screenshot("fmCashTotalizer_interrupted");

  // A device counting in whole units: 3 is 3.
  State([](DeviceState& s) {
    // Clears the bit that stands for two decimal places and leaves the other flags alone. The cast
    // is there because the bit operation is done in int.
    s.flags = static_cast<uint16_t>(s.flags & ~0x10);
    s.cashRegisters[4227] = 3;
  });
  Reconnect();
  // Ends the listing right after the row of interest. The low byte of the number comes first: 4228
  // is 1084h, so byte 5 is 84h, and counting up from 4096 this is the first register with that low
  // byte.
  Refuse(0x1A, velkor::emu::kErrBadPassword, [](const std::string& c) {
    return c.size() == 7 && static_cast<uint8_t>(c[5]) == (4228 & 0xFF);
  });
  Click("btnReadExCashReg");
  lines = MemoLines(page.Memo);
  // The ending includes the separator before the digit, so 0,03 would not pass for 3.
  EXPECT_TRUE(StartsEnds(RegisterLine(lines, 4227), " 4227.", " : 3")) << RegisterLine(lines, 4227);
  EXPECT_EQ(lines.back(), "<Прервано в результате ошибки: 79 Неверный пароль>");

  // The synchronisation leaves the memo and the stop button as they are.
  const QString memo = page.Memo->toPlainText();
  Click("btnReadFNCounters");
  EXPECT_EQ(Result(), "(0) Ошибок нет");
  EXPECT_EQ(page.Memo->toPlainText(), memo);
  EXPECT_FALSE(page.btnStop->isEnabled());
  EXPECT_TRUE(page.btnReadFNCounters->isEnabled());
  EXPECT_TRUE(TakeBoxes().empty());
  Screenshot("fmCashTotalizer_synchronised");
}

// The non-clearable sums: the plain four, sixteen as large as the money
// type holds (their total beyond it, written exactly), the corrections, and
// all four types with a refusal at the third.
TEST_F(StatusReportPages, NonClearableSums) {
  TfmNonClearableSumm& page = Page<TfmNonClearableSumm>();
  State([](DeviceState& s) {
    // 922337203685470 roubles: the driver's money type near its end.
    constexpr uint64_t kLarge = 92233720368547000ull;
    // The index is the type of the sums: 0 for the plain four, 1 and 2 for sales and their
    // returns, 5 for corrections. The values are in hundredths, so 99999 shows as 999,99.
    s.reads.nonClearable[0] = {12345, 1, 0, 99999};
    s.reads.nonClearable[1].fill(kLarge);
    // The sums not listed are zero, which keeps the total of this type easy to check: 1,00 + 2,50
    // = 3,50.
    s.reads.nonClearable[2] = {100, 250};
    s.reads.nonClearable[5] = {1, 2, 3, 4};
  });
  Click("btnFNGetNonClearableSumm");
  EXPECT_EQ(Text("Memo").toStdString(), Join({"Приход: 123,45", "Возврат прихода: 0,01",
                                              "Расход: 0,00", "Возврат расхода: 999,99"}));
  Screenshot("fmNonClearableSumm_plain");

  Click("btnFNGetNonClearableSummEx");
  std::vector<std::string> expected = {"Необн. суммы прихода:"};
  // The number is padded on the right to two places so that the colons line up: "Summ1 :" and
  // "Summ16:".
  for (int i = 1; i <= 16; ++i) expected.push_back(fmt::format("Summ{:<2}: 922337203685470,11", i));
  expected.push_back("-------------------------");
  expected.push_back("Total : 14757395258967521,69");
  EXPECT_EQ(Text("Memo").toStdString(), Join(expected));
  Screenshot("fmNonClearableSumm_sale");

  Pick("cbCheckType", QString::fromUtf8("Коррекция"));
  Click("btnFNGetNonClearableSummEx");
  EXPECT_EQ(Text("Memo").toStdString(),
            Join({"Необн. суммы коррекции:", "Коррекция прихода         : 0,01",
                  "Коррекция возврата прихода: 0,02", "Коррекция расхода         : 0,03",
                  "Коррекция возврата расхода: 0,04"}));
  Screenshot("fmNonClearableSumm_correction");

  // Type 3 refused: the first two stay.
  Refuse(0xFE, velkor::emu::kErrBadPassword, [](const std::string& c) {
    return c.size() == 6 && static_cast<uint8_t>(c[1]) == 0xF4 && c[2] == 3;
  });
  Click("btnReadAllNonClearableSumm");
  const std::vector<std::string> lines = MemoLines(page.Memo);
  // Each type takes 20 lines: a heading, 16 sums, a rule, the total and a closing rule. The second
  // block therefore starts at index 20, with its total at 38 and its last rule at 39.
  ASSERT_EQ(lines.size(), 2u * 20);
  EXPECT_EQ(lines[0], "Необн. суммы прихода:");
  EXPECT_EQ(lines[20], "Необн. суммы возврата прихода:");
  EXPECT_EQ(lines[21], "Summ1 : 1,00");
  EXPECT_EQ(lines[22], "Summ2 : 2,50");
  EXPECT_EQ(lines[38], "Total : 3,50");
  EXPECT_EQ(lines[39], "-------------------------");
  // The refusal shows in the result alone: the memo ends with the second block's rule and gets no
  // message line.
  EXPECT_EQ(Result(), "(79) Неверный пароль");
  EXPECT_TRUE(page.btnReadAllNonClearableSumm->isEnabled());
  EXPECT_TRUE(TakeBoxes().empty());
  Screenshot("fmNonClearableSumm_all");
}

}  // namespace
}  // namespace statusreportpagestest
