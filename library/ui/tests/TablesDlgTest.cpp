// The table editor end to end: the driver and the dialog library registered
// in the test's root, the emulator on a pty, ShowTablesDlg called through
// IDispatch and the forms worked as a user would.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "automation/VelkorInterfaces.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTables.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "library/ui/tests/LibraryUiTestSupport.h"
#include "platform/com/ComObj.h"
#include "platform/com/ComServer.h"
#include "platform/com/LateBound.h"
#include "platform/paths/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialPortMap.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/EnglishTexts.h"
#include "platform/ui/testing/UiTesting.h"
#include "settings/ui/tests/DriverObject.h"

namespace {

using velkor::emu::DeviceState;
using velkor::emu::EmulatedTable;
using velkor::emu::EmulatorDevice;
using velkor::ui::testing::RegisterLibrary;
using velkor::ui::testing::SaveScreenshot;
using velkor::ui::testing::TestApplication;
using velkor::ui::testing::TypeText;
using velkor::ui::testing::WhenModal;

// Expected captions and typed texts are written in this file as UTF-8 literals. Decoding them
// explicitly lets Cyrillic text be compared with what the widgets return.
QString U(const char* S) {
  return QString::fromUtf8(S);
}

// Binary mode keeps line ends and code page bytes untouched, so the result can be compared byte
// for byte. A file that cannot be opened reads as an empty string.
std::string ReadBytes(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Golden(const std::string& Name) {
  return ReadBytes(std::string(VELKOR_SOURCE_DIR) + "/library/ui/tests/golden/" + Name);
}

// Gives two upper case digits per byte with one space between bytes, so the bytes 1E and 04 become
// "1E 04". Empty input gives an empty string.
std::string Hex(const std::string& S) {
  static const char d[] = "0123456789ABCDEF";
  std::string out;
  for (char c : S) {
    if (!out.empty()) out += ' ';
    // The cast comes before the shift because char may be signed. Byte CF as a negative char would
    // give a negative index; as uint8_t it gives 12 and 15, the digits C and F.
    out += d[static_cast<uint8_t>(c) >> 4];
    out += d[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

// The registry value is named by the device path and holds the port name, so number 7 stores
// "COM7" under the path of the pty. The driver is given only the number, and this entry ties it to
// the emulator.
void MapCom(int Number, const std::string& Path) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  reg.OpenKey(velkor::serial::kSerialCommKey, true);
  reg.WriteString(Path, "COM" + std::to_string(Number));
}

// The test's own tables: a one-row table with a text holding an apostrophe
// and a comma, the operators (the driver's password among them), tables of
// several rows and a one-field table.
std::vector<EmulatedTable> FiveTables() {
  // The number after a table's name is its row count, and every field lists one value per row:
  // table 4 has three rows, the middle one empty. The import test finds rows 1 and 3 of table 4 by
  // their quoted text and sets its fault on row 3, so those texts must stay unique and in place.
  return {EmulatedTable{1,
                        "ТИП И РЕЖИМ КАССЫ",
                        1,
                        {{"НОМЕР КАССЫ", false, 1, 1, 99, {"1"}},
                         {"НАЗВАНИЕ", true, 20, 0, 0, {"МАГАЗИН 'У ДОМА', 1"}}}},
          EmulatedTable{2, "КАССИРЫ", 2, {{"ПАРОЛЬ", false, 4, 0, 99999999, {"1", "30"}}}},
          EmulatedTable{3, "СВЯЗЬ", 1, {{"ПОРТ", false, 2, 0, 65535, {"7790"}}}},
          EmulatedTable{
              4, "ТЕКСТ В ЧЕКЕ", 3, {{"СТРОКА", true, 48, 0, 0, {"СТРОКА 1", "", "СТРОКА 3"}}}},
          EmulatedTable{5, "РАСПИСАНИЕ", 2, {{"ЧАС", false, 1, 0, 23, {"8", "20"}}}}};
}

// Opening a form blocks until that form closes, so a test sets a WhenModal handler before the call
// or click that opens it, and nests handlers as the forms nest. Each handler has to close its form
// to let the outer one go on. The emulator records the commands it receives, Answerer records the
// message boxes, and the tests check both.
class TablesDlg : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    // A fatal failure here ends SetUp, and googletest then skips the test body, so no test goes on
    // without a driver.
    ASSERT_TRUE(libraryuitest::RegisteredDriver(disp, driver));
    // The port must be mapped before the driver is pointed at number 7 on the next line.
    MapCom(7, emu.StartPty());
    log = settingstest::UseEmulator(*driver, 7);
  }

  // Calls the method by name through IDispatch, as a script host would, and returns once the table
  // list is closed. The tests here expect 0 when the dialogs ran and -16 when the dialog library
  // is not registered.
  int32_t ShowTablesDlg() {
    velkor::com::TLateBound object(disp);
    return static_cast<int32_t>(object.Call("ShowTablesDlg").AsInt64());
  }
  // Gives, in order of arrival, the commands whose first byte is Code, each as a full hex string.
  // It looks at what the emulator holds since the last ClearReceived, so a test clears first to
  // count only its own step.
  std::vector<std::string> Sent(uint8_t Code) {
    std::vector<std::string> out;
    for (const auto& c : emu.Device().Received())
      if (!c.empty() && static_cast<uint8_t>(c[0]) == Code) out.push_back(Hex(c));
    return out;
  }
  // Builds the password as it stands in a command: four bytes, lowest first. A password of 30
  // gives "1E 00 00 00".
  std::string Password() {
    int32_t pw = 0;
    driver->Get_Password(&pw);
    std::string b;
    for (int i = 0; i < 4; ++i)
      b += static_cast<char>((static_cast<uint32_t>(pw) >> (8 * i)) & 0xFF);
    return Hex(b);
  }
  // The form must have a child of this type and object name, because the pointer is dereferenced
  // at once. The same holds for Button and Grid, so renaming a widget in a form means changing the
  // tests too.
  static QTreeWidget& List(QWidget& W) { return *W.findChild<QTreeWidget*>("ListView"); }
  static QPushButton& Button(QWidget& W, const char* Name) {
    return *W.findChild<QPushButton*>(Name);
  }
  static QTableWidget& Grid(QWidget& W) { return *W.findChild<QTableWidget*>("Grid"); }
  // Chooses the table of that number in the list and opens it.
  static void Open(QWidget& Tables, int Number) {
    QTreeWidget& list = List(Tables);
    // Matches the number shown in the first column, not the position in the list. If no row has
    // that number, the current row stays chosen and is the one opened.
    for (int i = 0; i < list.topLevelItemCount(); ++i)
      if (list.topLevelItem(i)->text(0).toInt() == Number)
        list.setCurrentItem(list.topLevelItem(i));
    QTest::mouseClick(&Button(Tables, "btnOpen"), Qt::LeftButton);
  }
  // Types Text into the grid cell as a user does: the editor opened with F2,
  // the old text replaced, then the cursor moved down.
  static void TypeAndMoveDown(QTableWidget& G, int Row, int Col, const QString& Text) {
    G.setCurrentCell(Row, Col);
    G.setFocus();
    QTest::keyClick(&G, Qt::Key_F2);
    QLineEdit* editor = nullptr;
    // The grid may own more than one line edit, so the visible one is taken as the open cell
    // editor.
    for (QLineEdit* e : G.findChildren<QLineEdit*>())
      if (e->isVisible()) editor = e;
    // A failed ASSERT leaves only this helper; the handler that called it carries on.
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    TypeText(editor, Text);
    // The key goes to the editor, not the grid. Leaving the cell is what makes the form send the
    // write, so the callers look at the commands and the current row right after this.
    QTest::keyClick(editor, Qt::Key_Down);
  }
  static QStringList PanelTexts(QWidget& Editor) {
    QStringList texts;
    for (int i = 1; i <= 3; ++i)
      texts << Editor.findChild<QLabel*>(QString("StatusPanel%1").arg(i))->text();
    return texts;
  }
  // Types a full file name into the file dialog, with the filter at Index
  // (from 1), and confirms.
  static void FileDialog(QWidget& D, int Index, const std::string& Name,
                         QString* Proposed = nullptr) {
    // These are the object names inside Qt's own file dialog, so the helper needs that dialog and
    // not the platform's native one.
    auto* edit = D.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    // The proposed name has to be read before ChooseFile types over it.
    if (Proposed) *Proposed = edit->text();
    auto* combo = D.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(combo, nullptr);
    // The filter is moved by keys because setCurrentIndex does not emit the activated signal a
    // user's choice does. Index 2 means combo index 1, one step down from the first entry. Index
    // must be within the list, since the loops end only on reaching it.
    combo->setFocus();
    while (combo->currentIndex() < Index - 1) QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() > Index - 1) QTest::keyClick(combo, Qt::Key_Up);
    velkor::ui::testing::ChooseFile(static_cast<QFileDialog&>(D), QString::fromStdString(Name));
  }

  // Declared before the interface pointers and so destroyed after them: the driver is released
  // while the emulator still exists.
  velkor::emu::Emulator emu{2};
  ComPtr<IDispatch> disp;
  ComPtr<IVelkor49> driver;
  std::string log;
  // Every message box is read and answered as a user would.
  velkor::ui::testing::TBoxAnswerer Answerer;
  // Both names are references into Answerer, so a test that assigns Answer, even inside an open
  // form, changes how the next box is answered.
  std::vector<velkor::ui::testing::TSeenBox>& Boxes = Answerer.Boxes;
  std::function<int(const velkor::ui::testing::TSeenBox&)>& Answer = Answerer.Answer;
};

TEST_F(TablesDlg, ATextTypedIntoTable4ReachesTheDeviceOnce) {
  QWidget host;
  host.setObjectName("host");
  host.show();
  // The host's window id is passed as a plain number, and the list form must turn it back into
  // this very widget as its parent.
  driver->Set_ParentWnd(static_cast<int32_t>(host.winId()));
  const QString text = U("Новый адрес, д. 2");
  WhenModal("fmTables", [&](QWidget& w) {
    EXPECT_EQ(w.parentWidget(), &host);
    QTreeWidget& list = List(w);
    ASSERT_EQ(list.topLevelItemCount(), 24);
    EXPECT_EQ(list.headerItem()->text(0), U("№"));
    EXPECT_EQ(list.headerItem()->text(1), U("Название"));
    EXPECT_EQ(list.headerItem()->text(2), U("Рядов"));
    EXPECT_EQ(list.headerItem()->text(3), U("Полей"));
    EXPECT_EQ(list.topLevelItem(3)->text(1), U("Текст в чеке"));
    EXPECT_EQ(list.topLevelItem(3)->text(2), "14");
    EXPECT_EQ(list.currentItem(), list.topLevelItem(0));
    SaveScreenshot(w, "fmTables");

    WhenModal("fmTable", [&](QWidget& editor) {
      QTableWidget& grid = Grid(editor);
      EXPECT_EQ(editor.windowTitle(), U("Текст в чеке"));
      EXPECT_EQ(grid.rowCount(), 14);
      EXPECT_EQ(grid.item(4, 1)->text(), U("г. Москва, ул. Тестовая, 1"));
      SaveScreenshot(editor, "fmTable");
      // Drops the commands sent while the tables were being read, so that Sent sees only what the
      // edit causes.
      emu.Device().ClearReceived();
      TypeAndMoveDown(grid, 4, 1, text);
      // An accepted write lets the cursor move on from row 4 to row 5; a refused one keeps it in
      // place, as the next test shows.
      EXPECT_EQ(grid.currentRow(), 5);
      std::string value = UnicodeToAnsi(text.toStdString(), CP_ACP);
      // The device gets the full field width of 48 bytes. In a single-byte code page the 17
      // characters typed leave 31 zero bytes at the end.
      value.resize(48, '\0');
      // After the command byte and the password come table 04, row 05 00 with the low byte first,
      // and field 01. Grid row 4 counts from zero and so is device row 5, while grid column 1 is
      // field 1.
      EXPECT_EQ(Sent(0x1E),
                std::vector<std::string>{"1E " + Password() + " 04 05 00 01 " + Hex(value)});
      // The old value typed again writes nothing.
      emu.Device().ClearReceived();
      TypeAndMoveDown(grid, 4, 1, text);
      EXPECT_TRUE(Sent(0x1E).empty());
      editor.close();
    });
    Open(w, 4);

    WhenModal("fmVTable", [&](QWidget& editor) {
      EXPECT_EQ(PanelTexts(editor),
                QStringList({U("Тип: число"), U("Диапазон:0..255"), U("Размер, байт: 1")}));
      SaveScreenshot(editor, "fmVTable");
      editor.close();
    });
    Open(w, 17);
    QTest::mouseClick(&Button(w, "btnClose"), Qt::LeftButton);
  });
  EXPECT_EQ(ShowTablesDlg(), 0);
  EXPECT_TRUE(Boxes.empty());
  // Logging is switched off before the file is read, so the checks below work on a finished log.
  driver->Set_LogOn(VARIANT_FALSE);
  const std::string text8 = AnsiToUnicode(ReadBytes(log), LogFileCodePage());
  const size_t member = text8.find("ShowTablesDlg");
  // Both searches start at the ShowTablesDlg entry, so calls made earlier in the set-up do not
  // count. If Disconnect is absent the result is npos, the largest size_t, and the comparison
  // below fails.
  const size_t disconnect = text8.find("Disconnect", member);
  const size_t first = text8.find("Set_TableNumber", member);
  ASSERT_NE(member, std::string::npos);
  EXPECT_LT(disconnect, first);
}

TEST_F(TablesDlg, ARefusedWriteShowsTheErrorAndEachEditorKeepsItsText) {
  // The emulator will answer a write to table 4, row 5, field 1 with error 0x33. That is the cell
  // at grid row 4, column 1, edited below.
  emu.Device().WithState([](DeviceState& s) {
    s.tables.faultTable = 4;
    s.tables.faultRow = 5;
    s.tables.faultField = 1;
    s.tables.faultError = 0x33;
  });
  WhenModal("fmTables", [&](QWidget& w) {
    WhenModal("fmTable", [&](QWidget& editor) {
      QTableWidget& grid = Grid(editor);
      TypeAndMoveDown(grid, 4, 1, U("отказ"));
      // Lets events still queued after the refused write run before the cell and the cursor are
      // checked.
      QTest::qWait(20);
      // The device's value comes back and the cursor stays.
      EXPECT_EQ(grid.item(4, 1)->text(), U("г. Москва, ул. Тестовая, 1"));
      EXPECT_EQ(grid.currentRow(), 4);
      // ASSERT is used because the next lines index the first box, which must exist.
      ASSERT_EQ(Boxes.size(), 1u);
      EXPECT_EQ(Boxes[0].Caption, "Ostvel");
      EXPECT_TRUE(Boxes[0].Text.contains(U("Некорректные параметры в команде")))
          << Boxes[0].Text.toStdString();
      editor.close();
    });
    Open(w, 4);
    // Moves the fault to row 1 of table 17. The field and the error code are left from the first
    // setting.
    emu.Device().WithState([](DeviceState& s) {
      s.tables.faultTable = 17;
      s.tables.faultRow = 1;
    });
    WhenModal("fmVTable", [&](QWidget& editor) {
      QTableWidget& grid = Grid(editor);
      // In the vertical editor each field has its own line and the value is in column 2, so this
      // cell is field 1 of the table's one row.
      TypeAndMoveDown(grid, 0, 2, "7");
      QTest::qWait(20);
      // Unlike the grid, which puts the device's value back, this editor keeps the refused text.
      EXPECT_EQ(grid.item(0, 2)->text(), "7");
      // Boxes adds up over the whole test: one box from the grid and one from here.
      EXPECT_EQ(Boxes.size(), 2u);
      editor.close();
    });
    Open(w, 17);
    QTest::mouseClick(&Button(w, "btnClose"), Qt::LeftButton);
  });
  EXPECT_EQ(ShowTablesDlg(), 0);
}

TEST_F(TablesDlg, ImportExportMovesTablesBetweenDeviceFilesAndMemory) {
  // The tables are replaced before ShowTablesDlg is called, so the forms read the five small
  // tables and not the emulator's own.
  emu.Device().WithState([](DeviceState& s) { velkor::emu::ReplaceTables(s, FiveTables()); });
  const std::string dir = velkor::testing::MakeTempDir("files");
  QString proposed;
  WhenModal("fmTables", [&](QWidget& w) {
    WhenModal("fmImportExport", [&](QWidget& ie) {
      QTreeWidget& list = List(ie);
      ASSERT_EQ(list.topLevelItemCount(), 5);
      for (int i = 0; i < 5; ++i) EXPECT_EQ(list.topLevelItem(i)->checkState(0), Qt::Checked);
      EXPECT_FALSE(Button(ie, "btnWrite").isEnabled());
      EXPECT_FALSE(Button(ie, "btnSave").isEnabled());
      auto* status = ie.findChild<QStatusBar*>("StatusBar");
      EXPECT_EQ(status->currentMessage(),
                U("Данные таблиц не загружены. Вы можете прочитать их из устройства или "
                  "загрузить из файла."));
      SaveScreenshot(ie, "fmImportExport");
      // Clearing all and then ticking list rows 0 and 3 leaves tables 1 and 4 as the only ones to
      // read and save.
      QTest::mouseClick(&Button(ie, "btnClearAll"), Qt::LeftButton);
      list.topLevelItem(0)->setCheckState(0, Qt::Checked);
      list.topLevelItem(3)->setCheckState(0, Qt::Checked);
      QTest::mouseClick(&Button(ie, "btnRead"), Qt::LeftButton);
      EXPECT_TRUE(Button(ie, "btnSave").isEnabled());

      // The name is typed without an extension, and the second filter must add .txt. The name the
      // dialog proposed is kept here and checked after the forms have closed.
      WhenModal("SaveDialog", [&](QWidget& d) { FileDialog(d, 2, dir + "/t", &proposed); });
      QTest::mouseClick(&Button(ie, "btnSave"), Qt::LeftButton);
      EXPECT_EQ(ReadBytes(dir + "/t.txt"), Golden("t.txt"));

      WhenModal("SaveDialog", [&](QWidget& d) { FileDialog(d, 1, dir + "/t.csv"); });
      QTest::mouseClick(&Button(ie, "btnSave"), Qt::LeftButton);
      // The file is in the ANSI code page. Converting it to UTF-8 lets the literals below be found
      // in it; it is converted back before the edited copy is written.
      std::string csv = AnsiToUnicode(ReadBytes(dir + "/t.csv"), CP_ACP);
      std::istringstream lines(csv);
      std::string line;
      for (int i = 0; i < 4; ++i) {
        std::getline(lines, line);
        // rfind with position 0 tests only the start of the line. The file ends its lines with CR
        // LF and getline removes just the LF, which is why the expected lines here end in "\r".
        EXPECT_EQ(line.rfind("/// ", 0), 0u) << line;
        // The first names the driver library, not the dialogs' own.
        if (i == 0) {
          EXPECT_EQ(line,
                    "/// Ostvel: " + std::filesystem::canonical(VELKOR_LIBRARY).string() + "\r");
        }
      }
      std::getline(lines, line);
      EXPECT_EQ(line, "// Таблица 1, Тип и режим кассы\r");

      // The CSV file, named .txt, with one accepted and one refused change,
      // opened with the CSV filter.
      const size_t at = csv.find("'СТРОКА 3'");
      ASSERT_NE(at, std::string::npos);
      csv.replace(at, std::string("'СТРОКА 3'").size(), "'НОВАЯ СТРОКА'");
      const size_t at2 = csv.find("'СТРОКА 1'");
      csv.replace(at2, std::string("'СТРОКА 1'").size(), "'ПЕРВАЯ'");
      // The temporary stream is destroyed at the end of this statement, so the file is flushed and
      // closed before the dialog opens it.
      std::ofstream(dir + "/edited.txt", std::ios::binary) << UnicodeToAnsi(csv, CP_ACP);
      WhenModal("OpenDialog", [&](QWidget& d) { FileDialog(d, 1, dir + "/edited.txt"); });
      QTest::mouseClick(&Button(ie, "btnOpen"), Qt::LeftButton);
      EXPECT_EQ(list.topLevelItem(1)->checkState(0), Qt::Unchecked);
      EXPECT_EQ(list.topLevelItem(3)->checkState(0), Qt::Checked);

      emu.Device().WithState([](DeviceState& s) {
        s.tables.faultTable = 4;
        s.tables.faultRow = 3;
        s.tables.faultField = 1;
        s.tables.faultError = 0x33;
      });
      emu.Device().ClearReceived();
      // One click on btnWrite leads through the error form and the report form to the save dialog.
      // All three handlers are in place before that click, each set inside the one that precedes
      // it.
      WhenModal("fmWriteTableError", [&](QWidget& e) {
        EXPECT_EQ(e.windowTitle(), U("Внимание!"));
        EXPECT_EQ(e.findChild<QLabel*>("lblCount")->text(), U("Всего ошибок: 1"));
        SaveScreenshot(e, "fmWriteTableError");
        WhenModal("fmWriteTableReport", [&](QWidget& r) {
          EXPECT_EQ(Grid(r).rowCount(), 1);
          SaveScreenshot(r, "fmWriteTableReport");
          WhenModal("SaveDialog", [&](QWidget& d) { FileDialog(d, 1, dir + "/report.txt"); });
          QTest::mouseClick(&Button(r, "btnSave"), Qt::LeftButton);
          QTest::mouseClick(&Button(r, "btnClose"), Qt::LeftButton);
        });
        QTest::mouseClick(&Button(e, "btnShowReport"), Qt::LeftButton);
        QTest::mouseClick(&Button(e, "btnClose"), Qt::LeftButton);
      });
      QTest::mouseClick(&Button(ie, "btnWrite"), Qt::LeftButton);
      // Tables 1 and 4 hold five values together, but only the two that differ from the device are
      // sent. The refused one counts as well, because the emulator received it.
      EXPECT_EQ(Sent(0x1E).size(), 2u);
      QTest::mouseClick(&Button(ie, "btnClose"), Qt::LeftButton);
    });
    QTest::mouseClick(&Button(w, "btnImportExport"), Qt::LeftButton);
    QTest::mouseClick(&Button(w, "btnClose"), Qt::LeftButton);
  });
  EXPECT_EQ(ShowTablesDlg(), 0);
  std::string description, serial;
  driver->Get_UDescription(&description);
  driver->Get_SerialNumber(&serial);
  // The proposed file name is the device description and the serial number joined by an
  // underscore.
  EXPECT_EQ(proposed.toStdString(), description + "_" + serial);
  EXPECT_EQ(ReadBytes(dir + "/report.txt"), Golden("report.txt"));
}

TEST_F(TablesDlg, AnEditorReopensWhereItWasAndTheResetAsksFirst) {
  const QRect place(120, 90, 700, 480);
  // A window id of no window of this process: no owner.
  driver->Set_ParentWnd(0x7FFF0001);
  WhenModal("fmTables", [&](QWidget& w) {
    EXPECT_EQ(w.parentWidget(), nullptr);
    WhenModal("fmTable", [&](QWidget& editor) {
      // The form has to keep its geometry when it closes; the second Open of the same table below
      // reads it back.
      editor.setGeometry(place);
      editor.close();
    });
    Open(w, 5);
    // Starts as an empty rectangle, so the comparison fails if the second form never opens.
    QRect reopened;
    WhenModal("fmTable", [&](QWidget& editor) {
      reopened = editor.geometry();
      editor.close();
    });
    Open(w, 5);
    EXPECT_EQ(reopened, place);

    emu.Device().ClearReceived();
    // The first click is answered with Cancel and must send no 0x24 command; the second is
    // answered with OK and must send exactly one.
    Answer = [](const velkor::ui::testing::TSeenBox&) { return velkor::ui::mrCancel; };
    QTest::mouseClick(&Button(w, "btnReset"), Qt::LeftButton);
    EXPECT_TRUE(Sent(0x24).empty());
    Answer = [](const velkor::ui::testing::TSeenBox&) { return velkor::ui::mrOk; };
    QTest::mouseClick(&Button(w, "btnReset"), Qt::LeftButton);
    EXPECT_EQ(Sent(0x24).size(), 1u);
    QTest::mouseClick(&Button(w, "btnClose"), Qt::LeftButton);
  });
  EXPECT_EQ(ShowTablesDlg(), 0);
  // One question per click and nothing more: a reset that succeeds shows no further box.
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_EQ(Boxes[0].Text, U("Вы уверены, что хотите выполнить сброс настроек таблиц?"));
  EXPECT_EQ(Boxes[0].Caption, U("Сброс настроек"));
}

// A host that sets no language of its own (this program sets none): the
// driver's dialogs give Qt's own texts, the standard buttons of a question
// among them, in the driver's language, Russian unless the user chose
// another.
TEST_F(TablesDlg, InAHostThatSetNoLanguageQtsButtonsReadTheDriversLanguage) {
  // The dialog library reads the language once, with its first dialog.
  if (velkor::testing::RunAloneUnlessFirst()) return;
  QStringList buttons;
  // The button texts are collected while the question is being answered, since the box is on
  // screen only then. Cancel is returned so that the tables are not reset.
  Answer = [&](const velkor::ui::testing::TSeenBox&) {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
      for (const QMessageBox::StandardButton b : {QMessageBox::Ok, QMessageBox::Cancel})
        if (QAbstractButton* button = box->button(b)) buttons << button->text();
    return velkor::ui::mrCancel;
  };
  WhenModal("fmTables", [&](QWidget& w) {
    QTest::mouseClick(&Button(w, "btnReset"), Qt::LeftButton);
    QTest::mouseClick(&Button(w, "btnClose"), Qt::LeftButton);
  });
  EXPECT_EQ(ShowTablesDlg(), 0);
  ASSERT_EQ(Boxes.size(), 1u);
  // The order is that of the loop above, Ok and then Cancel, not the order of the buttons on
  // screen.
  EXPECT_EQ(buttons.join("|").toStdString(), "OK|Отмена");
}

// Lang=EN before the driver is made, as a user's choice is there before the
// program starts.
class TablesDlgInEnglish : public TablesDlg {
 protected:
  void SetUp() override {
    libraryuitest::ChooseLanguage("EN");
    TablesDlg::SetUp();
  }
};

// In English the list of tables and a table's editor read English but for
// what the device itself holds: its table and field names and the values
// in its rows, shown as the device gives them.
TEST_F(TablesDlgInEnglish, EveryTextButTheDevicesOwnReadsEnglish) {
  // The libraries read the language once, with the first text they give.
  if (velkor::testing::RunAloneUnlessFirst()) return;
  // The state is taken before any form opens, so the list of exempt texts holds what the device
  // has when the forms read it.
  const DeviceState state = emu.Device().State();
  QList<velkor::ui::testing::TDeviceText> own;
  // Each entry maps a table number to a pair of name and row count. The name is used here and the
  // row count further down, to choose a table for each editor.
  for (const auto& [number, table] : state.cash.tables)
    own.append({QString::fromStdString(table.first), "the device's table name"});
  for (const auto& [key, field] : state.fields)
    own.append({QString::fromStdString(field.name), "the device's field name"});
  for (const auto& [key, value] : state.tableValues) {
    // A stored value may be padded with zero bytes, so it is cut at the first one. Without a zero
    // byte find gives npos and the whole value is kept.
    std::string text = value.substr(0, value.find('\0'));
    own.append({QString::fromStdString(AnsiToUnicode(text, 1251)), "a value the device holds"});
  }
  QStringList faults;
  WhenModal("fmTables", [&](QWidget& w) {
    faults << velkor::ui::testing::EnglishTextFaults(w, true, own);
    // A table of one row opens in the vertical editor, one of several rows
    // in the grid.
    for (const bool several : {false, true}) {
      // With several false this finds a table with no more than one row, with true the first one
      // with more, so both kinds of editor are checked.
      const auto table =
          std::find_if(state.cash.tables.begin(), state.cash.tables.end(),
                       [&](const auto& t) { return (t.second.second > 1) == several; });
      ASSERT_NE(table, state.cash.tables.end());
      WhenModal(several ? "fmTable" : "fmVTable", [&](QWidget& editor) {
        faults << velkor::ui::testing::EnglishTextFaults(editor, true, own);
        editor.close();
      });
      Open(w, table->first);
    }
    QTest::mouseClick(&Button(w, "btnClose"), Qt::LeftButton);
  });
  EXPECT_EQ(ShowTablesDlg(), 0);
  // The same text can be at fault in more than one form, and each is reported once.
  faults.removeDuplicates();
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << "\n" << faults.join("\n").toStdString();
  // The device's own texts were there to be left alone.
  EXPECT_TRUE(std::any_of(own.begin(), own.end(),
                          [](const auto& t) { return velkor::ui::testing::HasCyrillic(t.Text); }));
}

// Runs in a process of its own, started by RunChild under this same name. The exit code tells
// which step failed: 10 for creating the object, 11 for a result other than -16, 12 for a table
// list that appeared all the same.
VELKOR_CHILD(TablesDlgNotRegistered) {
  TestApplication();
  ComPtr<IDispatch> disp = CreateOleObject("Addin.Velkor");
  if (!disp) return 10;
  velkor::com::TLateBound object(disp);
  if (static_cast<int32_t>(object.Call("ShowTablesDlg").AsInt64()) != -16) return 11;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "fmTables") return 12;
  return 0;
}

TEST(TablesDlgAlone, WithoutTheDialogLibraryAnOleFailure) {
  ASSERT_TRUE(RegisterLibrary(VELKOR_LIBRARY));
  // The dialog library is unregistered explicitly, so the outcome does not depend on whether it
  // was registered before. The driver library stays registered, as the child must still be able to
  // create its object.
  const std::string unregister =
      std::string(VELKOR_REGSVR) + " /u /s " + VELKOR_UI_LIBRARY + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(unregister.c_str()), 0);
  // A new process is used because the libraries may already be loaded in this one from earlier
  // tests.
  EXPECT_EQ(velkor::testing::RunChild("TablesDlgNotRegistered"), 0);
}

}  // namespace
