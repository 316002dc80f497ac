// The table manager over the real driver's ITableWriter and the emulator on
// a pty: the questions asked while reading (the stop button, a device
// error), the current value of a write whose read failed, a table list that
// never ends, and the member log of the password table.

#include <gtest/gtest.h>

#include <QAbstractItemDelegate>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>

#include "emulator/Emulator.h"
#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorTables.h"
#include "foundation/FileUtils.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "foundation/ui/fmuProgress.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "platform/ui/testing/WindowTests.h"
#include "settings/TranslationUtil.h"
#include "settings/ui/TableManager.h"
#include "settings/ui/fmuImportExport.h"
#include "settings/ui/fmuTables.h"
#include "settings/ui/tests/DriverObject.h"

namespace {

using velkor::emu::DeviceState;
using velkor::emu::EmulatedTable;
using velkor::emu::EmulatorDevice;

// Table 1: one integer field in ten rows holding 1 to 10; the operator
// passwords (the driver's, 30, among them); a one-row text.
std::vector<EmulatedTable> ThreeTables() {
  std::vector<std::string> values;
  for (int r = 1; r <= 10; ++r) values.push_back(std::to_string(r));
  return {EmulatedTable{1, "ЧАСЫ", 10, {{"ЧАС", false, 1, 0, 255, values}}},
          EmulatedTable{2, "КАССИРЫ", 1, {{"ПАРОЛЬ", false, 4, 0, 99999999, {"30"}}}},
          EmulatedTable{3, "СВЯЗЬ", 1, {{"АДРЕС", true, 20, 0, 0, {"192.168.0.1"}}}}};
}

// The texts of List's column Column that their cells cut short, measured
// as the style lays a cell out (its check box first where it has one).
QStringList CutTexts(QTreeWidget& List, int Column) {
  const int margin = List.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &List) + 1;
  QStringList cut;
  for (int i = 0; i < List.topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = List.topLevelItem(i);
    QStyleOptionViewItem option;
    option.initFrom(&List);
    option.features = QStyleOptionViewItem::HasDisplay;
    if (item->data(Column, Qt::CheckStateRole).isValid()) {
      option.features |= QStyleOptionViewItem::HasCheckIndicator;
      option.checkState = item->checkState(Column);
    }
    option.rect = QRect(0, 0, List.columnWidth(Column), List.visualItemRect(item).height());
    option.text = item->text(Column);
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    const QRect text = List.style()->subElementRect(QStyle::SE_ItemViewItemText, &option, &List);
    if (List.fontMetrics().horizontalAdvance(item->text(Column)) > text.width() - 2 * margin)
      cut << item->text(Column);
  }
  return cut;
}

class TableManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    velkor::ui::testing::TestApplication();
    driver = settingstest::MakeDriver();
    ASSERT_TRUE(driver);
    emu.Device().WithState([](DeviceState& s) { velkor::emu::ReplaceTables(s, ThreeTables()); });
    linktest::MapCom(7, emu.StartPty());
    log = settingstest::UseEmulator(*driver, 7);
    ComPtr<ITableWriter> writer;
    driver->QueryInterface(IID_ITableWriter, writer.PutVoid());
    ASSERT_TRUE(writer);
    manager = std::make_unique<TTableManager>(writer);
    velkor::ui::SetMessageBoxHook([this](const velkor::ui::TMessageRequest& r) {
      Boxes.push_back(r.Text.toStdString());
      if (Answers.empty()) return velkor::ui::mrNo;
      const int answer = Answers.front();
      Answers.pop_front();
      return answer;
    });
  }
  void TearDown() override { velkor::ui::SetMessageBoxHook({}); }

  // The device's answers to 1Fh for row Row of table 1: the first Times
  // ones are Answer(command) instead of the cell's value.
  void FailRead(uint16_t Row, int Times, std::function<std::string(const std::string&)> Answer) {
    auto left = std::make_shared<std::atomic<int>>(Times);
    EmulatorDevice::Handler read = emu.Device().GetHandler(0x1F);
    emu.Device().SetHandler(0x1F, [=](const std::string& c, DeviceState& s) {
      if (c.size() >= 9 && c[5] == 1 && velkor::emu::Le(c, 6, 2) == Row && left->fetch_sub(1) > 0)
        return Answer(c);
      return read(c, s);
    });
  }
  // The rows of table 1 asked for with 1Fh, in order.
  std::vector<int> ReadRows() {
    std::vector<int> rows;
    for (const std::string& c : emu.Device().Received())
      if (c.size() >= 9 && static_cast<uint8_t>(c[0]) == 0x1F && c[5] == 1)
        rows.push_back(static_cast<int>(velkor::emu::Le(c, 6, 2)));
    return rows;
  }
  static std::vector<std::string> Values(const TPrinterTable& T) {
    std::vector<std::string> v;
    for (int i = 0; i < T.Fields().Count(); ++i) v.push_back(T.Fields().Items(i).Value);
    return v;
  }
  std::string LogText() {
    driver->Set_LogOn(VARIANT_FALSE);
    return AnsiToUnicode(ReadFileData(log), LogFileCodePage());
  }

  velkor::emu::Emulator emu{2};
  ComPtr<IVelkor49> driver;
  std::unique_ptr<TTableManager> manager;
  std::string log;
  std::vector<std::string> Boxes;
  std::deque<int> Answers;
};

TEST_F(TableManagerTest, TheStopButtonAsksAndYesEndsKeepingTheCellsRead) {
  ASSERT_TRUE(manager->ReadTableDefs()) << ::testing::PrintToString(Boxes);
  ASSERT_EQ(manager->Tables.Count(), 3);
  TPrinterTable& table = manager->Tables.Items(0);
  EXPECT_EQ(table.Name(), "Часы");
  // "Отмена" pressed after the third cell and again after the sixth, as the
  // window sees it between two cells.
  int clicks = 0;
  QTimer user;
  user.setInterval(0);
  QObject::connect(&user, &QTimer::timeout, [&] {
    TfmProgress& p = *manager->Progress;
    if (!p.isVisible() || p.Position() < (clicks == 0 ? 3 : 6) || clicks == 2) return;
    ++clicks;
    QTest::mouseClick(p.btnBreak, Qt::LeftButton);
  });
  user.start();
  Answers = {velkor::ui::mrNo, velkor::ui::mrYes};
  emu.Device().ClearReceived();
  EXPECT_FALSE(manager->ReadTable(table));
  user.stop();
  EXPECT_EQ(Boxes, std::vector<std::string>(2, "Прервать выполнение ?"));
  EXPECT_FALSE(manager->Progress->isVisible());
  // No went on past the third cell; Yes kept every cell read, in order.
  const std::vector<int> rows = ReadRows();
  ASSERT_GE(rows.size(), 6u);
  ASSERT_LT(rows.size(), 10u);
  std::vector<std::string> read;
  for (int r : rows) read.push_back(std::to_string(r));
  EXPECT_EQ(Values(table), read);
}

TEST_F(TableManagerTest, ADeviceErrorAsksAndYesReadsTheSameCellAgain) {
  struct TCase {
    int Answer;
    bool Result;
    std::vector<int> Rows;  // asked for with 1Fh
    size_t Cells;           // kept
  } cases[] = {
      {velkor::ui::mrYes, true, {1, 2, 3, 4, 4, 5, 6, 7, 8, 9, 10}, 10},
      {velkor::ui::mrNo, false, {1, 2, 3, 4}, 3},
  };
  ASSERT_TRUE(manager->ReadTableDefs()) << ::testing::PrintToString(Boxes);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Answer);
    FailRead(4, 1, [](const std::string& cmd) { return EmulatorDevice::Answer(cmd, 0x33); });
    Boxes.clear();
    Answers = {c.Answer};
    emu.Device().ClearReceived();
    TPrinterTable& table = manager->Tables.Items(0);
    EXPECT_EQ(manager->ReadTable(table), c.Result);
    EXPECT_EQ(Boxes, std::vector<std::string>{"Ошибка: (51) Некорректные параметры в команде\r\n"
                                              "Продолжить выполнение ?"});
    EXPECT_EQ(ReadRows(), c.Rows);
    ASSERT_EQ(static_cast<size_t>(table.Fields().Count()), c.Cells);
    for (int i = 0; i < table.Fields().Count(); ++i) {
      EXPECT_EQ(table.Fields().Items(i).Row(), i + 1);
      EXPECT_EQ(table.Fields().Items(i).Value, std::to_string(i + 1));
    }
  }
}

TEST_F(TableManagerTest, ACellWhoseReadFailedIsWrittenWithTheReadErrorAsItsValue) {
  ASSERT_TRUE(manager->ReadTableDefs()) << ::testing::PrintToString(Boxes);
  TPrinterTable& table = manager->Tables.Items(0);
  ASSERT_TRUE(manager->ReadTable(table));
  for (int i = 0; i < manager->Tables.Count(); ++i) manager->Tables.Items(i).Selected = i == 0;
  table.Fields().Items(1).Value = "20";
  // The device answers row 2's reads without a value (the driver's retries
  // too) and refuses its write.
  FailRead(2, 100, [](const std::string& cmd) { return EmulatorDevice::Answer(cmd, 0); });
  emu.Device().WithState([](DeviceState& s) {
    s.tables.faultTable = 1;
    s.tables.faultRow = 2;
    s.tables.faultField = 1;
    s.tables.faultError = 0x33;
  });
  Answers = {velkor::ui::mrYes};
  emu.Device().ClearReceived();
  EXPECT_TRUE(manager->WriteSelected());
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0], "Ошибка: (-7) Неверная длина ответа\r\nПродолжить выполнение ?");
  ASSERT_EQ(manager->TableReport.Count(), 1);
  const TTableReportItem& item = manager->TableReport.Items(0);
  EXPECT_EQ(item.RowNumber, 2);
  EXPECT_EQ(item.CurrentValue, "Ошибка чтения -7 Неверная длина ответа");
  EXPECT_EQ(item.NewValue, "20");
  EXPECT_EQ(item.ErrorText, "Некорректные параметры в команде (51)");
  // Only the changed cell was written.
  int writes = 0;
  for (const std::string& c : emu.Device().Received()) writes += static_cast<uint8_t>(c[0]) == 0x1E;
  EXPECT_EQ(writes, 1);
}

TEST_F(TableManagerTest, AListWithoutEndStopsAfterTable255) {
  emu.Device().SetHandler(0x2D, [](const std::string& c, DeviceState&) {
    return EmulatorDevice::Answer(c, 0, std::string(40, 'T') + std::string("\x01\x00\x01", 3));
  });
  EXPECT_TRUE(manager->ReadTableDefs());
  EXPECT_EQ(manager->Tables.Count(), 255);
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(TableManagerTest, PasswordTableValuesNeverReachTheLog) {
  emu.Device().WithState([](DeviceState& s) {
    velkor::emu::ReplaceTables(
        s, {EmulatedTable{1, "СВЯЗЬ", 1, {{"ПОРТ", false, 2, 0, 65535, {"7790"}}}},
            EmulatedTable{2, "КАССИРЫ", 2, {{"ПАРОЛЬ", false, 4, 0, 99999999, {"314159", "30"}}}}});
  });
  ASSERT_TRUE(manager->ReadTableDefs()) << ::testing::PrintToString(Boxes);
  ASSERT_EQ(manager->Tables.Count(), 2);
  TPrinterTable& passwords = manager->Tables.Items(1);
  ASSERT_TRUE(manager->ReadTable(passwords));
  EXPECT_EQ(Values(passwords), (std::vector<std::string>{"314159", "30"}));
  manager->WriteField(passwords.Fields().Items(0), "271828");
  manager->ReadField(passwords.Fields().Items(0));
  EXPECT_EQ(passwords.Fields().Items(0).Value, "271828");
  // Another table's value is logged as it is.
  TPrinterTable& other = manager->Tables.Items(0);
  ASSERT_TRUE(manager->ReadTable(other));
  manager->WriteField(other.Fields().Items(0), "8080");
  const std::string text = LogText();
  for (const char* secret : {"271828", "314159", "D4 25 04", "2F CB 04"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  EXPECT_NE(text.find("Set_ValueOfFieldString: **"), std::string::npos);
  EXPECT_NE(text.find("Get_ValueOfFieldString: **"), std::string::npos);
  EXPECT_NE(text.find("Set_ValueOfFieldString: 8080"), std::string::npos);
}

// The import/export window over the device: empty at first (nothing to
// write or save), read, then written with two cells the device refuses
// (33h). The error window counts them and opens the report, whose "Ошибка"
// column fills the grid and shows the device's text as it opens, and which
// saves itself under the name chosen; a write the device takes whole ends
// with the information message and no error window.
TEST_F(TableManagerTest, AWriteWithRefusedCellsReportsThemAndTheReportShowsWhy) {
  using velkor::ui::testing::ClickButton;
  using velkor::ui::testing::WhenModal;
  ASSERT_TRUE(manager->ReadTableDefs()) << ::testing::PrintToString(Boxes);
  const std::string dir = velkor::testing::MakeTempDir("report");
  const std::string saved = dir + "/отчет";  // no extension is added
  const QString refused = "Некорректные параметры в команде (51)";
  EmulatorDevice::Handler write = emu.Device().GetHandler(0x1E);
  emu.Device().SetHandler(0x1E, [=](const std::string& c, DeviceState& s) {
    const uint16_t row = c.size() >= 9 && c[5] == 1 ? velkor::emu::Le(c, 6, 2) : 0;
    if (row == 2 || row == 3) return EmulatorDevice::Answer(c, 0x33);
    return write(c, s);
  });
  struct TSeen {
    QString Count, Status, Cells;
    std::string Report;
    int Rows = 0;
    int ErrorWidth = 0, TitleWidth = 0, Unfilled = -1;
  } seen;
  bool reported = false;
  WhenModal("fmImportExport", [&](QWidget& w) {
    auto& f = static_cast<TfmImportExport&>(w);
    EXPECT_FALSE(f.btnWrite->isEnabled());
    EXPECT_FALSE(f.btnSave->isEnabled());
    EXPECT_TRUE(f.StatusBar->currentMessage().startsWith("Данные таблиц не загружены."));
    ClickButton(f.btnRead, "btnRead");
    EXPECT_TRUE(f.btnWrite->isEnabled());
    EXPECT_TRUE(f.btnSave->isEnabled());
    EXPECT_TRUE(f.StatusBar->currentMessage().startsWith("Данные таблиц загружены."));
    TPrinterTable& clock = manager->Tables.Items(0);
    for (int r = 1; r <= 3; ++r) clock.Fields().Items(r).Value = std::to_string(20 + r);
    WhenModal("fmWriteTableError", [&](QWidget& e) {
      seen.Count = e.findChild<QLabel*>("lblCount")->text();
      velkor::ui::testing::SaveScreenshot(e, "fmWriteTableError");
      WhenModal("fmWriteTableReport", [&](QWidget& r) {
        auto* grid = r.findChild<QTableWidget*>("Grid");
        seen.Rows = grid->rowCount();
        for (int row = 0; row < grid->rowCount(); ++row)
          for (int c = 0; c < grid->columnCount(); ++c)
            seen.Cells += grid->item(row, c)->text() + (c == 5 ? "\n" : "|");
        seen.ErrorWidth = grid->columnWidth(5);
        seen.TitleWidth = grid->fontMetrics().horizontalAdvance("Ошибка");
        seen.Unfilled =
            grid->viewport()->width() - grid->columnViewportPosition(5) - grid->columnWidth(5);
        seen.Status = r.findChild<QStatusBar*>("StatusBar")->currentMessage();
        seen.Report = manager->TableReport.SaveToData();
        velkor::ui::testing::SaveScreenshot(r, "fmWriteTableReport");
        velkor::ui::testing::ChooseFile("SaveDialog", saved);
        ClickButton(r.findChild<QPushButton*>("btnSave"), "btnSave");
        ClickButton(r.findChild<QPushButton*>("btnClose"), "btnClose");
      });
      ClickButton(e.findChild<QPushButton*>("btnShowReport"), "btnShowReport");
      reported = true;
      ClickButton(e.findChild<QPushButton*>("btnClose"), "btnClose");
    });
    ClickButton(f.btnWrite, "btnWrite");
    EXPECT_TRUE(reported);
    EXPECT_TRUE(Boxes.empty()) << Boxes.front();
    // The device takes every cell now: the message, no error window.
    emu.Device().SetHandler(0x1E, write);
    for (int r = 1; r <= 3; ++r) clock.Fields().Items(r).Value = std::to_string(30 + r);
    ClickButton(f.btnWrite, "btnWrite");
    ClickButton(f.btnClose, "btnClose");
  });
  ImportExportDlg(nullptr, *manager);
  EXPECT_EQ(seen.Count, "Всего ошибок: 2");
  EXPECT_EQ(seen.Rows, 2);
  EXPECT_EQ(seen.Cells, "1|2|1|2|21|" + refused + "\n1|3|1|3|22|" + refused + "\n");
  EXPECT_GE(seen.ErrorWidth, seen.TitleWidth + 10) << "the Ошибка column is shown";
  EXPECT_LE(std::abs(seen.Unfilled - 5), 1) << "and fills the grid";
  EXPECT_EQ(seen.Status, "Количество ошибок: 2");
  EXPECT_EQ(ReadFileData(saved), seen.Report);
  EXPECT_NE(AnsiToUnicode(seen.Report, 1251).find(refused.toStdString()), std::string::npos);
  EXPECT_EQ(Boxes, std::vector<std::string>{"Данные в таблицы были успешно загружены"});
}

// A refusal of two lines (the driver's range check) reads whole in the
// report as it opens: the cell wraps it into its row, and the pointer
// resting on the cell shows it whole too; so does a longer window's.
TEST_F(TableManagerTest, ARefusalOfSeveralLinesReadsWholeInTheReport) {
  using velkor::ui::testing::ClickButton;
  using velkor::ui::testing::WhenModal;
  ASSERT_TRUE(manager->ReadTableDefs()) << ::testing::PrintToString(Boxes);
  struct TCell {
    int Shown = 0, Needed = 0;
    QString Tip;
  };
  // What the cell of the error needs and has in height, and its tooltip.
  const auto cell = [](QTableWidget& Grid) {
    const QModelIndex index = Grid.model()->index(0, 5);
    QStyleOptionViewItem option;
    option.initFrom(Grid.viewport());
    option.font = Grid.font();
    option.rect = Grid.visualRect(index);
    if (Grid.wordWrap()) option.features |= QStyleOptionViewItem::WrapText;
    TCell seen;
    seen.Shown = option.rect.height();
    seen.Needed = Grid.itemDelegateForIndex(index)->sizeHint(option, index).height();
    QToolTip::hideText();
    const QPoint at = option.rect.center();
    QHelpEvent help(QEvent::ToolTip, at, Grid.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(Grid.viewport(), &help);
    if (QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000)) seen.Tip = QToolTip::text();
    QToolTip::hideText();
    return seen;
  };
  TCell opening, wider;
  QString text;
  WhenModal("fmImportExport", [&](QWidget& w) {
    auto& f = static_cast<TfmImportExport&>(w);
    ClickButton(f.btnRead, "btnRead");
    manager->Tables.Items(0).Fields().Items(1).Value = "300";
    WhenModal("fmWriteTableError", [&](QWidget& e) {
      WhenModal("fmWriteTableReport", [&](QWidget& r) {
        auto& grid = *r.findChild<QTableWidget*>("Grid");
        ASSERT_EQ(grid.rowCount(), 1);
        text = grid.item(0, 5)->text();
        opening = cell(grid);
        velkor::ui::testing::SaveScreenshot(r, "fmWriteTableReport_twoLines");
        r.resize(r.width() + 300, r.height());
        QTest::qWait(0);
        wider = cell(grid);
        ClickButton(r.findChild<QPushButton*>("btnClose"), "btnClose");
      });
      ClickButton(e.findChild<QPushButton*>("btnShowReport"), "btnShowReport");
      ClickButton(e.findChild<QPushButton*>("btnClose"), "btnClose");
    });
    ClickButton(f.btnWrite, "btnWrite");
    ClickButton(f.btnClose, "btnClose");
  });
  ImportExportDlg(nullptr, *manager);
  EXPECT_TRUE(text.startsWith("Неверное значение поля (300).")) << text.toStdString();
  EXPECT_TRUE(text.contains("Допустимые значения 0..255.")) << text.toStdString();
  for (const TCell& c : {opening, wider}) {
    EXPECT_GE(c.Shown, c.Needed) << "the cell shows its text whole";
    EXPECT_EQ(c.Tip.toStdString(), text.toStdString());
  }
}

// Seventeen tables: every number reads whole beside its check box (the
// delegate elides a text wider than its part of the column), and either
// status text stands whole at the window's least width. The save adds the
// chosen format's extension unless the name ends in it, in any case.
TEST_F(TableManagerTest, TheImportExportListShowsEveryNumberAndTheSaveAddsTheFormatsExtension) {
  using velkor::ui::testing::ClickButton;
  using velkor::ui::testing::WhenModal;
  // The driver's password stays in table 2.
  std::vector<EmulatedTable> tables = ThreeTables();
  for (int n = 4; n <= 17; ++n)
    tables.push_back(EmulatedTable{static_cast<uint8_t>(n),
                                   "ТАБЛИЦА " + std::to_string(n),
                                   1,
                                   {{"ПОЛЕ", false, 1, 0, 255, {std::to_string(n)}}}});
  emu.Device().WithState([&](DeviceState& s) { velkor::emu::ReplaceTables(s, tables); });
  ASSERT_TRUE(manager->ReadTableDefs()) << ::testing::PrintToString(Boxes);
  ASSERT_EQ(manager->Tables.Count(), 17);
  const std::string dir = velkor::testing::MakeTempDir("tables");
  const struct {
    int Filter;  // 1 the CSV files, 2 the text files
    const char* Typed;
    const char* Written;
  } saves[] = {
      {1, "tables", "tables.csv"},
      {1, "TABLES.CSV", "TABLES.CSV"},
      {2, "copy.csv", "copy.csv.txt"},
  };
  QStringList cut;
  std::vector<std::string> statuses;
  WhenModal("fmImportExport", [&](QWidget& w) {
    auto& f = static_cast<TfmImportExport&>(w);
    f.resize(f.minimumSize());
    const auto statusWhole = [&] {
      const QString text = f.StatusBar->currentMessage();
      statuses.push_back(text.toStdString());
      // The status bar draws its message from 6 pixels to 12 short of its
      // right edge.
      if (f.StatusBar->fontMetrics().horizontalAdvance(text) > f.StatusBar->width() - 18)
        cut << text;
    };
    statusWhole();
    ClickButton(f.btnRead, "btnRead");
    statusWhole();
    velkor::ui::testing::SaveScreenshot(f, "fmImportExport");
    QTreeWidget* list = f.ListView;
    cut << CutTexts(*list, 0);
    for (const auto& save : saves) {
      WhenModal("SaveDialog", [&](QWidget& d) {
        auto& dialog = static_cast<QFileDialog&>(d);
        dialog.selectNameFilter(dialog.nameFilters().value(save.Filter - 1));
        dialog.findChild<QLineEdit*>("fileNameEdit")
            ->setText(QString::fromStdString(dir + "/" + save.Typed));
        static_cast<QDialog&>(d).accept();
      });
      ClickButton(f.btnSave, "btnSave");
    }
    ClickButton(f.btnClose, "btnClose");
  });
  ImportExportDlg(nullptr, *manager);
  EXPECT_EQ(cut.join(", ").toStdString(), "") << "cut short";
  EXPECT_EQ(statuses.size(), 2u);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"TABLES.CSV", "copy.csv.txt", "tables.csv"}));
}

// The table list opens with every table's name, number and counts whole,
// the longest name a device's table may have (40 characters) among them,
// and each name's tip is the whole name.
TEST(TableList, EveryNameStandsWholeAsTheListOpensAndItsTipIsTheName) {
  velkor::ui::testing::TestApplication();
  TTableManager manager{ComPtr<ITableWriter>()};
  const std::vector<std::string> names = {"Тип и режим кассы",
                                          "Расписание отчетов",
                                          "Наименования типов оплаты",
                                          "Налоговые ставки",
                                          "Наименования отделов",
                                          "Встраиваемая техника",
                                          "Параметры встраиваемых платёжных систем."};
  for (size_t i = 0; i < names.size(); ++i)
    manager.Tables.Add({names[i], static_cast<int32_t>(i + 1), 1000, 120});
  TfmTables tables(nullptr, manager);
  tables.UpdatePage();
  tables.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tables));
  velkor::ui::testing::SaveScreenshot(tables, "fmTables");
  QStringList cut;
  for (int column = 0; column < 4; ++column) cut << CutTexts(*tables.ListView, column);
  EXPECT_EQ(cut.join(", ").toStdString(), "") << "cut short";
  EXPECT_LT(tables.ListView->geometry().right(), tables.btnOpen->geometry().left())
      << "the list runs under the buttons";
  for (int i = 0; i < tables.ListView->topLevelItemCount(); ++i)
    EXPECT_EQ(tables.ListView->topLevelItem(i)->toolTip(1).toStdString(), names[i]);
}

// The language is the process's: English in a child of its own. Each text
// comes through the catalogue, so a message id that does not match the
// form's text byte for byte fails here.
VELKOR_CHILD(EnglishTableTexts) {
  velkor::ui::testing::TestApplication();
  SetCustomTranslationLanguage("EN");
  TTableManager manager{ComPtr<ITableWriter>()};
  manager.Tables.Add({"Часы", 1, 10, 1}).Fields().Add({1, 1, 1, "Час", 1, 0, 0, 255});
  TfmTables tables(nullptr, manager);
  tables.UpdatePage();
  TfmImportExport files(nullptr, manager);
  files.UpdatePage();
  const TField& cell = manager.Tables.Items(0).Fields().Items(0);
  const QTreeWidgetItem* head = tables.ListView->headerItem();
  const std::pair<QString, const char*> texts[] = {
      {manager.Progress->windowTitle(), "Operation progress"},
      {tables.windowTitle(), "Tables"},
      {head->text(0) + "|" + head->text(1) + "|" + head->text(2) + "|" + head->text(3),
       "No.|Name|Rows|Fields"},
      {tables.btnOpen->text() + "|" + tables.btnReset->text() + "|" +
           tables.btnImportExport->text() + "|" + tables.btnClose->text(),
       "Open...|Reset settings|Import/Export|Close"},
      {files.windowTitle(), "Import/export of tables"},
      {files.btnRead->text() + "|" + files.btnWrite->text() + "|" + files.btnOpen->text() + "|" +
           files.btnSave->text() + "|" + files.btnSelectAll->text() + "|" +
           files.btnClearAll->text(),
       "Read|Write|Open|Save|Select all|Clear all"},
      {files.StatusBar->currentMessage(),
       "The table data are loaded. You can write them to the device or save them to a file."},
      {QString::fromStdString(manager.FileFilter()),
       "Table files (*.csv)|*.csv|Table files (*.txt)|*.txt|"},
      {QString::fromStdString(cell.FieldTypeText() + "|" + cell.Range() + "|" + cell.MaxLen()),
       "Type: number|Range:0..255|Size, bytes: 1"},
  };
  int failed = 0;
  for (const auto& [shown, english] : texts) {
    if (shown == QString::fromUtf8(english)) continue;
    std::fprintf(stderr, "\"%s\" instead of \"%s\"\n", shown.toUtf8().constData(), english);
    ++failed;
  }
  return failed;
}

TEST(TableTexts, InEnglishThroughTheCatalogue) {
  EXPECT_EQ(velkor::testing::RunChild("EnglishTableTexts"), 0);
}

}  // namespace
