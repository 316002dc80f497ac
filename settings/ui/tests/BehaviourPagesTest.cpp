// The pages of the driver's own behaviour (log, printing, settings storage,
// reports, translation, barcode, language, authorisation key) on real
// widgets against a real driver object, clicked and typed into as a user does.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/DriverTypes.h"
#include "foundation/LangUtils.h"
#include "platform/paths/Paths.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "platform/ui/testing/UrlRecorder.h"
#include "settings/ui/ParamPage.h"
#include "settings/ui/fmuAuthKey.h"
#include "settings/ui/fmuBarcode.h"
#include "settings/ui/fmuCutParams.h"
#include "settings/ui/fmuLanguageParams.h"
#include "settings/ui/fmuLogParams.h"
#include "settings/ui/fmuReportParams.h"
#include "settings/ui/fmuSaveSettingsParams.h"
#include "settings/ui/fmuTranslation.h"
#include "settings/ui/tests/DriverObject.h"

// Named: the test sources of a folder may be compiled as one unit.
namespace behaviourpagestest {

namespace fs = std::filesystem;
using velkor::ui::testing::Control;
using velkor::ui::testing::SaveScreenshot;
using velkor::ui::testing::TestApplication;
using velkor::ui::testing::TUrlRecorder;
using velkor::ui::testing::TypeText;
using velkor::ui::testing::WhenModal;

// One message box as the hook received it, in place of a window on the screen. Tests count these
// records and compare their text, caption and icon.
struct TBox {
  std::string Text;
  std::string Caption;
  QMessageBox::Icon Icon;
};

// Near the left edge: a check box or radio button takes a click on its box
// or caption only, and a layout may make it wider than those.
void Click(QWidget& Page, const char* Name) {
  auto* button = Control<QAbstractButton>(Page, Name);
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// Replaces the number of an up-down by typing, as a user does.
void TypeNumber(QWidget& Page, const char* UpDown, const QString& Text) {
  QLineEdit* edit = Control<QSpinBox>(Page, UpDown)->findChild<QLineEdit*>();
  // The spin box keeps its text in a child line edit. With the old number selected, the first
  // typed digit replaces it; otherwise the new digits would join the old ones.
  edit->selectAll();
  TypeText(edit, Text);
}

// Picks a line of a drop-down list with the keyboard.
void Choose(QWidget& Page, const char* List, int Index) {
  // Goes one line per key press, so the list changes as it does under a user's hands. Index must
  // be a line the list has: Down on the last line moves nothing, and the loop would not end.
  auto* box = Control<QComboBox>(Page, List);
  while (box->currentIndex() < Index) QTest::keyClick(box, Qt::Key_Down);
  while (box->currentIndex() > Index) QTest::keyClick(box, Qt::Key_Up);
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error, so
// a caller has to look for text it expects.
std::string ReadText(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives each test its own driver object, a host for the pages and a hook that records message
// boxes. Pages made by Add join the host, so a test can update one page directly or all of them
// through pages.
class BehaviourPages : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    driver = settingstest::MakeDriver();
    // A fatal failure in SetUp skips the test body, so no test runs with a null driver; TearDown
    // still runs.
    ASSERT_TRUE(driver) << "the driver object was not made";
    pages = std::make_unique<TParamPages>(driver.Get());
    // Answers every box with mrOk at once, so no test waits for a user. The lambda holds this
    // fixture's address and must not outlive it.
    velkor::ui::SetMessageBoxHook([this](const velkor::ui::TMessageRequest& r) {
      Boxes.push_back({r.Text.toStdString(), r.Caption.toStdString(), r.Icon});
      return velkor::ui::mrOk;
    });
  }
  void TearDown() override {
    // The hook goes first because it refers to this fixture. The pages follow while the driver
    // they were built on is still held.
    velkor::ui::SetMessageBoxHook({});
    pages.reset();
  }

  template <class T>
  T& Add() {
    // The page is made without a parent and then attached to the host, whose updates reach it from
    // then on. Tests that call pages->UpdatePage() therefore add their pages first.
    auto* page = new T();
    page->SetOwner(pages.get());
    return *page;
  }

  // The page as the host shows it, into the screenshots.
  void Shot(QWidget& Page, const char* Name) {
    // The minimum size gives the tightest layout the page allows, where cut-off texts would show.
    Page.resize(Page.minimumSize());
    Page.show();
    SaveScreenshot(Page, Name);
  }

  // Takes a pointer to the getter, so one helper serves every integer property. The starting value
  // of -12345 makes a getter that returns S_OK without writing anything fail the caller's
  // comparison.
  int32_t Int(HRESULT (IVelkor49::*Get)(int32_t*)) {
    int32_t value = -12345;
    EXPECT_EQ(((*driver).*Get)(&value), S_OK);
    return value;
  }
  bool Bool(HRESULT (IVelkor49::*Get)(VARIANT_BOOL*)) {
    VARIANT_BOOL value = VARIANT_FALSE;
    EXPECT_EQ(((*driver).*Get)(&value), S_OK);
    return value != VARIANT_FALSE;
  }
  TCodePage CodePage() {
    TCodePage value = CODE_PAGE_DEFAULT;
    EXPECT_EQ(driver->Get_CodePage(&value), S_OK);
    return value;
  }
  std::string LogFile() {
    std::string value;
    EXPECT_EQ(driver->Get_ComLogFile(&value), S_OK);
    return value;
  }

  // Declared before pages and so destroyed after it, since members are destroyed in reverse order.
  ComPtr<IVelkor49> driver;
  std::unique_ptr<TParamPages> pages;
  std::vector<TBox> Boxes;
};

// Takes the page through reading, editing, writing and defaults. The starting values 7 and 3
// differ from the defaults of 10 and 10 checked at the end, so a value left over from the start
// cannot pass for a default.
TEST_F(BehaviourPages, LogPageReadsWritesPicksAFileAndSetsItsDefaultsAtOnce) {
  const std::string root = velkor::testing::MakeTempDir("log");
  ASSERT_EQ(driver->Set_LogOn(VARIANT_TRUE), S_OK);
  ASSERT_EQ(driver->Set_ComLogFile(root + "/first.log"), S_OK);
  ASSERT_EQ(driver->Set_LogMaxFileSize(7), S_OK);
  ASSERT_EQ(driver->Set_LogMaxFileCount(3), S_OK);
  auto& page = Add<TfmLogParams>();
  EXPECT_EQ(page.objectName(), "fmLogParams");
  EXPECT_EQ(page.windowTitle(), "Лог");
  page.UpdatePage();
  EXPECT_TRUE(Control<QCheckBox>(page, "chbComLog")->isChecked());
  EXPECT_EQ(Control<QLineEdit>(page, "edtLogFileName")->text().toStdString(), root + "/first.log");
  EXPECT_EQ(Control<QSpinBox>(page, "udMaxFileSize")->value(), 7);
  EXPECT_EQ(Control<QSpinBox>(page, "udMaxFileCount")->value(), 3);
  Shot(page, "fmParams_01");

  // A file that does not exist yet can be chosen: the log makes it.
  WhenModal("dlgLogFileName", [&](QWidget& w) {
    auto& dialog = static_cast<QFileDialog&>(w);
    EXPECT_EQ(dialog.nameFilters(), QStringList({"Log files (*.log)", "All files (*.*)"}));
    // The dialog must open in the folder of the file named in the edit, not in the working
    // directory.
    EXPECT_EQ(QDir(dialog.directory()).absolutePath().toStdString(), root);
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    // The current file (the log writes it) is selected in the list; the
    // user clicks it away and types the new name.
    dialog.findChild<QAbstractItemView*>("listView")->clearSelection();
    // A bare name is resolved against the dialog's folder, which is why the edit shows root +
    // "/new.log" afterwards.
    name->setText("new.log");
    // QFileDialog declares accept as protected, while QDialog has it public. The call through the
    // base is still virtual, so the file dialog's own accept runs.
    static_cast<QDialog&>(dialog).accept();
  });
  // The click opens the dialog and returns only after it closes, so the handler that fills it in
  // has to be registered beforehand.
  Click(page, "btnLogFileName");
  EXPECT_EQ(Control<QLineEdit>(page, "edtLogFileName")->text().toStdString(), root + "/new.log");

  // Nothing reaches the driver before UpdateObject.
  Click(page, "chbComLog");
  TypeNumber(page, "udMaxFileSize", "12");
  TypeNumber(page, "udMaxFileCount", "32768");  // the last digit is past the range
  EXPECT_EQ(LogFile(), root + "/first.log");
  page.UpdateObject();
  EXPECT_FALSE(Bool(&IVelkor49::Get_LogOn));
  EXPECT_EQ(LogFile(), root + "/new.log");
  EXPECT_EQ(Int(&IVelkor49::Get_LogMaxFileSize), 12);
  EXPECT_EQ(Int(&IVelkor49::Get_LogMaxFileCount), 3276);

  // UpdateObject has just turned the log off; it is turned on again so that SetDefaults has
  // something to change.
  ASSERT_EQ(driver->Set_LogOn(VARIANT_TRUE), S_OK);
  // On this page the defaults go to the driver without an UpdateObject and also refresh the
  // widgets, so both sides are checked.
  page.SetDefaults();
  EXPECT_FALSE(Bool(&IVelkor49::Get_LogOn));
  EXPECT_EQ(LogFile(), GetDefaultLogFileName());
  EXPECT_EQ(Int(&IVelkor49::Get_LogMaxFileSize), 10);
  EXPECT_EQ(Int(&IVelkor49::Get_LogMaxFileCount), 10);
  EXPECT_EQ(Control<QLineEdit>(page, "edtLogFileName")->text().toStdString(),
            GetDefaultLogFileName());
  EXPECT_FALSE(Control<QCheckBox>(page, "chbComLog")->isChecked());
}

TEST_F(BehaviourPages, LogPageFolderButtonsSetCheckAndOpenTheFolder) {
  auto& page = Add<TfmLogParams>();
  page.UpdatePage();
  auto* edit = Control<QLineEdit>(page, "edtLogFileName");
  const std::string root = velkor::testing::MakeTempDir("folders");
  const std::string logFile = LogFile();

  // Each system folder with the file name kept, or Ostvel.log when it has none.
  struct {
    const char* Button;
    std::string Before;
    std::string After;
  } const cases[] = {
      {"btnUseTemp", root + "/a/my.log", QDir::tempPath().toStdString() + "/Korvath/Logs/my.log"},
      {"btnUseCommonAppData", "my.log", velkor::paths::CommonDataRoot() + "/Korvath/Logs/my.log"},
      {"btnUseDefault", root + "/a/", velkor::paths::UserDataRoot() + "/Korvath/Logs/Ostvel.log"},
      {"btnUseTemp", "", QDir::tempPath().toStdString() + "/Korvath/Logs/Ostvel.log"},
  };
  // What follows the last slash counts as the file name: root + "/a/my.log" keeps my.log, while
  // root + "/a/" has no name and gets the standard one. Each case sets its own starting text, so
  // their order does not matter.
  for (const auto& c : cases) {
    // The inner brackets make a std::string first; without them two char pointers would be added,
    // which does not compile.
    SCOPED_TRACE(c.Button + (" " + c.Before));
    edit->setText(QString::fromStdString(c.Before));
    Click(page, c.Button);
    EXPECT_EQ(edit->text().toStdString(), c.After);
  }
  EXPECT_EQ(LogFile(), logFile) << "the driver waits for UpdateObject";

  // The check makes the missing folders and leaves nothing in them.
  const std::string folder = root + "/new/deeper";
  edit->setText(QString::fromStdString(folder + "/my.log"));
  Click(page, "btnCheckLog");
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, "Запись в данный каталог прошла успешно");
  EXPECT_EQ(Boxes[0].Caption, "Ostvel");
  // An ASSERT, because fs::is_empty throws when the folder does not exist.
  ASSERT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));

  // A folder that cannot be made: the system's error, nothing made.
  std::ofstream(root + "/plain") << "x";
  // Here plain is a regular file, so no folder can be created beneath it.
  edit->setText(QString::fromStdString(root + "/plain/sub/my.log"));
  Click(page, "btnCheckLog");
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_EQ(Boxes[1].Caption, "Ostvel");
  EXPECT_EQ(Boxes[1].Icon, QMessageBox::Critical);
  // Looks for a part of the message, so any text around the system's own words does not matter.
  EXPECT_NE(Boxes[1].Text.find("Not a directory"), std::string::npos) << Boxes[1].Text;

  // The folder opens in the desktop's file manager, by a file URL.
  TUrlRecorder urls({"file"});
  edit->setText(QString::fromStdString(folder + "/my.log"));
  Click(page, "btnOpenFolder");
  // The expected URL keeps the slash at the end: the page removes the file name and nothing more.
  EXPECT_EQ(urls.Urls,
            QStringList({QUrl::fromLocalFile(QString::fromStdString(folder + "/")).toString()}));
  edit->setText(QString::fromStdString(root + "/missing/my.log"));
  Click(page, "btnOpenFolder");
  ASSERT_EQ(Boxes.size(), 3u);
  EXPECT_EQ(Boxes[2].Text, "Каталог не найден");
  // Still the single URL from the first click: a missing folder gives a box and opens nothing.
  EXPECT_EQ(urls.Urls.size(), 1);
}

// Covers the two count fields that follow their check boxes, and what is written when a field is
// disabled or was out of range.
TEST_F(BehaviourPages, CutPageEnablesACountWhileItsBoxIsTickedAndWritesTheRows) {
  ASSERT_EQ(driver->Set_FeedAfterCut(VARIANT_FALSE), S_OK);
  ASSERT_EQ(driver->Set_FeedBeforeCut(VARIANT_TRUE), S_OK);
  ASSERT_EQ(driver->Set_WrapStrings(VARIANT_FALSE), S_OK);
  ASSERT_EQ(driver->Set_FeedLineCount(4), S_OK);
  ASSERT_EQ(driver->Set_FeedLineCountBeforeCut(0), S_OK);  // below the range
  ASSERT_EQ(driver->Set_ItemNameLength(0), S_OK);
  auto& page = Add<TfmCutParams>();
  EXPECT_EQ(page.windowTitle(), "Печать и отрезка");
  EXPECT_EQ(Control<QCheckBox>(page, "chkWrapStrings")->text(),
            "Переносить строки по ширине печати  в методе PrintString");
  page.UpdatePage();
  auto* after = Control<QSpinBox>(page, "udFeedLineCount");
  auto* before = Control<QSpinBox>(page, "udFeedLineCountBeforeCut");
  // The enabled states must already match the boxes after UpdatePage, before any click.
  EXPECT_FALSE(after->isEnabled());
  EXPECT_TRUE(before->isEnabled());
  EXPECT_EQ(after->value(), 4);
  EXPECT_EQ(before->value(), 1);
  // Zero is within the range here, unlike the line count before the cut, where it shows as 1.
  EXPECT_EQ(Control<QSpinBox>(page, "udItemNameLength")->value(), 0);
  Shot(page, "fmParams_05");

  Click(page, "chkFeedAfterCut");
  EXPECT_TRUE(after->isEnabled());
  Click(page, "chkFeedBeforeCut");
  EXPECT_FALSE(before->isEnabled());
  // Ticking a box that governs neither count must leave both enabled states as they were.
  Click(page, "chkWrapStrings");
  EXPECT_TRUE(after->isEnabled());
  EXPECT_FALSE(before->isEnabled());
  TypeNumber(page, "udFeedLineCount", "255");
  TypeNumber(page, "udItemNameLength", "64");
  page.UpdateObject();
  EXPECT_TRUE(Bool(&IVelkor49::Get_FeedAfterCut));
  EXPECT_FALSE(Bool(&IVelkor49::Get_FeedBeforeCut));
  EXPECT_TRUE(Bool(&IVelkor49::Get_WrapStrings));
  EXPECT_EQ(Int(&IVelkor49::Get_FeedLineCount), 255);
  // The 0 set at the start was raised to 1 when the page read it, and that 1 is written back
  // although the field is disabled by now.
  EXPECT_EQ(Int(&IVelkor49::Get_FeedLineCountBeforeCut), 1);
  EXPECT_EQ(Int(&IVelkor49::Get_ItemNameLength), 64);
}

// The values of two roots: the local machine's and the user's.
struct TRootValues {
  int32_t LogMaxFileCount;
  int32_t FeedLineCount;
  bool PrintJournalBeforeZReport;
  bool TranslationEnabled;
  int32_t SwapBytesMode;
  TCodePage CodePage;
  int32_t AuthKeyStorageType;
};

// Saves a different set of values under each root, then loads the other root from the storage page
// and checks that the remaining pages follow.
TEST_F(BehaviourPages, StoragePageLoadsTheOtherRootIntoEveryPageAndKeepsTheType) {
  // The sets differ in every field, and each field belongs to a different page, so a page that
  // missed the reload would be noticed.
  const TRootValues machine{4, 9, true, true, 1, CODE_PAGE_ARMENIAN_UNICODE, 1};
  const TRootValues user{6, 3, false, false, 2, CODE_PAGE_KAZAKH_UNICODE, 0};
  // Type 0 is the local machine's root and 1 the user's. The type is set before the values are
  // saved, so each set lands in its own root. The loop ends with 1, which leaves the driver
  // holding the user's values for the first check.
  for (int type : {0, 1}) {
    const TRootValues& v = type == 0 ? machine : user;
    ASSERT_EQ(driver->Set_SaveSettingsType(type), S_OK);
    driver->Set_LogMaxFileCount(v.LogMaxFileCount);
    driver->Set_FeedLineCount(v.FeedLineCount);
    driver->Set_PrintJournalBeforeZReport(v.PrintJournalBeforeZReport ? VARIANT_TRUE
                                                                      : VARIANT_FALSE);
    driver->Set_TranslationEnabled(v.TranslationEnabled ? VARIANT_TRUE : VARIANT_FALSE);
    driver->Set_SwapBytesMode(v.SwapBytesMode);
    driver->Set_CodePage(v.CodePage);
    driver->Set_AuthKeyStorageType(v.AuthKeyStorageType);
    // Starts at -1, so a result that SaveParams did not write cannot pass as 0.
    int32_t res = -1;
    ASSERT_EQ(driver->SaveParams(&res), S_OK);
    ASSERT_EQ(res, 0);
  }
  auto& log = Add<TfmLogParams>();
  auto& cut = Add<TfmCutParams>();
  auto& storage = Add<TfmSaveSettingsParams>();
  auto& reports = Add<TfmReportParams>();
  auto& translation = Add<TfmTranslation>();
  auto& barcode = Add<TfmBarcode>();
  auto& language = Add<TfmLanguageParams>();
  auto& key = Add<TfmAuthKey>();
  // Checks one control on each of the seven other pages. The swap mode and the code page are
  // compared with list indexes, so those lists have to stand in the order of the values.
  auto shows = [&](const TRootValues& v) {
    EXPECT_EQ(Control<QSpinBox>(log, "udMaxFileCount")->value(), v.LogMaxFileCount);
    EXPECT_EQ(Control<QSpinBox>(cut, "udFeedLineCount")->value(), v.FeedLineCount);
    EXPECT_EQ(Control<QCheckBox>(reports, "chbPrintJournalBeforeZReport")->isChecked(),
              v.PrintJournalBeforeZReport);
    EXPECT_EQ(Control<QCheckBox>(translation, "chbTranslationEnabled")->isChecked(),
              v.TranslationEnabled);
    EXPECT_EQ(Control<QComboBox>(barcode, "cbSwapBytesMode")->currentIndex(), v.SwapBytesMode);
    EXPECT_EQ(Control<QComboBox>(language, "cbCodePage")->currentIndex(), v.CodePage);
    EXPECT_EQ(Control<QRadioButton>(key, "rbKeepDriver")->isChecked(), v.AuthKeyStorageType == 1);
  };
  pages->UpdatePage();
  EXPECT_TRUE(Control<QRadioButton>(storage, "rbCurrentUser")->isChecked());
  {
    SCOPED_TRACE("the user's root");
    shows(user);
  }
  EXPECT_EQ(storage.windowTitle(), "Сохранение настроек");
  auto* load = Control<QPushButton>(storage, "btnLoadParams");
  EXPECT_EQ(load->toolTip(), "Загрузить настройки из выбранного ключа реестра");
  Shot(storage, "fmParams_08");

  Click(storage, "rbLocalMachine");
  // Loads from the root selected on the page, although the driver's own type still names the
  // user's.
  Click(storage, "btnLoadParams");
  // The text is evaluated only if the check fails, and then Boxes has at least one element, so the
  // index is valid.
  EXPECT_TRUE(Boxes.empty()) << Boxes[0].Text;
  {
    SCOPED_TRACE("loaded from the local machine's root");
    shows(machine);
  }
  EXPECT_TRUE(Control<QRadioButton>(storage, "rbLocalMachine")->isChecked());
  // Loading replaced the values but not the type, which stays 1 until UpdateObject writes the
  // page's selection as 0.
  EXPECT_EQ(Int(&IVelkor49::Get_SaveSettingsType), 1);
  EXPECT_EQ(Int(&IVelkor49::Get_FeedLineCount), machine.FeedLineCount);
  // OK writes the selection.
  storage.UpdateObject();
  EXPECT_EQ(Int(&IVelkor49::Get_SaveSettingsType), 0);

  // Back to 1, so that UpdatePage has to move the selection and SetDefaults has a type to change.
  ASSERT_EQ(driver->Set_SaveSettingsType(1), S_OK);
  storage.UpdatePage();
  EXPECT_TRUE(Control<QRadioButton>(storage, "rbCurrentUser")->isChecked());
  storage.SetDefaults();
  EXPECT_EQ(Int(&IVelkor49::Get_SaveSettingsType), 0);
  EXPECT_TRUE(Control<QRadioButton>(storage, "rbLocalMachine")->isChecked());
}

// Two stored numbers have no exact counterpart on their pages, swap mode 7 and key storage type 2;
// the first UpdateObject shows what becomes of each before the user changes anything.
TEST_F(BehaviourPages, ReportTranslationBarcodeAndKeyPagesWriteWhatTheUserChose) {
  ASSERT_EQ(driver->Set_PrintJournalBeforeZReport(VARIANT_FALSE), S_OK);
  ASSERT_EQ(driver->Set_AutoOpenSession(VARIANT_TRUE), S_OK);
  ASSERT_EQ(driver->Set_CorrectDateTimeOnOpenSession(VARIANT_FALSE), S_OK);
  ASSERT_EQ(driver->Set_TranslationEnabled(VARIANT_FALSE), S_OK);
  ASSERT_EQ(driver->Set_SwapBytesMode(7), S_OK);  // no such line
  ASSERT_EQ(driver->Set_BarcodeFirstLine(5), S_OK);
  ASSERT_EQ(driver->Set_AuthKeyStorageType(2), S_OK);
  auto& reports = Add<TfmReportParams>();
  auto& translation = Add<TfmTranslation>();
  auto& barcode = Add<TfmBarcode>();
  auto& key = Add<TfmAuthKey>();
  pages->UpdatePage();
  EXPECT_EQ(reports.windowTitle(), "Отчеты");
  EXPECT_EQ(Control<QCheckBox>(reports, "chbPrintJournalBeforeZReport")->text(),
            "Cнимать отчет контрольной ленты перед снятием Z-отчета");  // a Latin C
  EXPECT_EQ(translation.windowTitle(), "Перевод сообщений");
  EXPECT_EQ(barcode.windowTitle(), "Штрихкод");
  EXPECT_EQ(key.windowTitle(), "Ключ авторизации");
  EXPECT_TRUE(Control<QCheckBox>(reports, "chkAutoOpenSession")->isChecked());
  // An index of -1 is how a combo box reports that no line is selected.
  EXPECT_EQ(Control<QComboBox>(barcode, "cbSwapBytesMode")->currentIndex(), -1);
  EXPECT_EQ(Control<QSpinBox>(barcode, "udBarcodeFirstLine")->value(), 5);
  EXPECT_TRUE(Control<QRadioButton>(key, "rbKeepDriver")->isChecked());
  Shot(reports, "fmParams_09");
  Shot(translation, "fmParams_10");
  Shot(barcode, "fmParams_11");
  Shot(key, "fmParams_19");

  // A mode the list does not have stays the driver's.
  pages->UpdateObject();
  EXPECT_EQ(Int(&IVelkor49::Get_SwapBytesMode), 7);
  // The stored 2 showed as rbKeepDriver, and the page writes that button as 1, so unlike the swap
  // mode it does not come back unchanged.
  EXPECT_EQ(Int(&IVelkor49::Get_AuthKeyStorageType), 1);

  // Each click reverses the state set at the start: off, on, off becomes on, off, on.
  for (const char* box :
       {"chbPrintJournalBeforeZReport", "chkAutoOpenSession", "chkCorrectDateTimeOnOpenSession"})
    Click(reports, box);
  Click(translation, "chbTranslationEnabled");
  // The list starts with nothing selected, so two presses of Down lead from -1 through 0 to 1.
  Choose(barcode, "cbSwapBytesMode", 1);
  TypeNumber(barcode, "udBarcodeFirstLine", "42");
  Click(key, "rbUseProperty");
  pages->UpdateObject();
  EXPECT_TRUE(Bool(&IVelkor49::Get_PrintJournalBeforeZReport));
  EXPECT_FALSE(Bool(&IVelkor49::Get_AutoOpenSession));
  EXPECT_TRUE(Bool(&IVelkor49::Get_CorrectDateTimeOnOpenSession));
  EXPECT_TRUE(Bool(&IVelkor49::Get_TranslationEnabled));
  EXPECT_EQ(Int(&IVelkor49::Get_SwapBytesMode), 1);
  EXPECT_EQ(Int(&IVelkor49::Get_BarcodeFirstLine), 42);
  EXPECT_EQ(Int(&IVelkor49::Get_AuthKeyStorageType), 0);

  // The barcode defaults are the page's only.
  barcode.SetDefaults();
  EXPECT_EQ(Control<QComboBox>(barcode, "cbSwapBytesMode")->currentText(), "Авто");
  EXPECT_EQ(Control<QSpinBox>(barcode, "udBarcodeFirstLine")->value(), 1);
  EXPECT_EQ(Int(&IVelkor49::Get_SwapBytesMode), 1);
  EXPECT_EQ(Int(&IVelkor49::Get_BarcodeFirstLine), 42);
}

// Runs in a process of its own, started by RunChild. The exit code is 0 when the language read
// there equals the first argument and 1 otherwise.
VELKOR_CHILD(InterfaceLanguage) {
  return GetLanguage() == args.at(0) ? 0 : 1;
}

// Contrasts the two lists of the page: the language goes to its file on selection, the code page
// to the driver on UpdateObject or SetDefaults.
TEST_F(BehaviourPages, LanguagePageWritesTheLanguageAtOnceAndTheCodePageOnUpdate) {
  ASSERT_EQ(driver->Set_CodePage(CODE_PAGE_RUSSIAN), S_OK);
  auto& page = Add<TfmLanguageParams>();
  EXPECT_EQ(page.windowTitle(), "Язык");
  page.UpdatePage();
  auto* language = Control<QComboBox>(page, "cbLanguage");
  EXPECT_EQ(language->currentText(), "Russian");
  EXPECT_EQ(Control<QComboBox>(page, "cbCodePage")->currentText(), "Русская");
  Shot(page, "fmParams_12");

  // Written before any OK, and never taken back: a new process reads it.
  Choose(page, "cbLanguage", 1);
  // One change gives one box. The count is compared with 1 again at the end, so the later steps
  // must not raise another.
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, "Restart application to apply language changes");
  EXPECT_EQ(Boxes[0].Caption, "Information");
  EXPECT_EQ(Boxes[0].Icon, QMessageBox::Warning);
  // The file's text is searched first, then a child process confirms that the setting is also read
  // back as EN.
  EXPECT_NE(ReadText(GetLanguageParamsFileName()).find("Lang=EN"), std::string::npos)
      << ReadText(GetLanguageParamsFileName());
  EXPECT_EQ(velkor::testing::RunChild("InterfaceLanguage", {"EN"}), 0);

  Choose(page, "cbCodePage", 4);
  EXPECT_EQ(CodePage(), CODE_PAGE_RUSSIAN);
  page.UpdateObject();
  EXPECT_EQ(CodePage(), CODE_PAGE_KAZAKH_UNICODE);
  // The defaults: the code page at once, the language left alone.
  page.SetDefaults();
  EXPECT_EQ(CodePage(), CODE_PAGE_DEFAULT);
  EXPECT_EQ(Control<QComboBox>(page, "cbCodePage")->currentText(), "Нет перекодировки");
  EXPECT_EQ(language->currentText(), "English");
  // Asked again after SetDefaults, to show that the stored language survived it.
  EXPECT_EQ(velkor::testing::RunChild("InterfaceLanguage", {"EN"}), 0);
  EXPECT_EQ(Boxes.size(), 1u);
}

// Types keys that are too short, broken by a wrong group, or long enough, then searches the
// driver's log for them.
TEST_F(BehaviourPages, KeyPageTakesSixteenBytesAndNeverLogsTheKey) {
  const std::string log = velkor::testing::MakeTempDir("keylog") + "/velkor.log";
  ASSERT_EQ(driver->Set_ComLogFile(log), S_OK);
  ASSERT_EQ(driver->Set_LogOn(VARIANT_TRUE), S_OK);
  auto& page = Add<TfmAuthKey>();
  page.UpdatePage();
  auto* edit = Control<QLineEdit>(page, "edtAuthKey");
  EXPECT_TRUE(edit->text().isEmpty());

  const std::string sixteen = "00112233445566778899AABBCCDDEE";  // 15 bytes so far
  struct {
    std::string Text;
    const char* Box;
  } const cases[] = {
      {sixteen, "Ключ введен некорректно"},
      // The bytes before a group that is not hexadecimal decide.
      {sixteen + "ZZ" + "FF", "Ключ введен некорректно"},
      {sixteen + "F1", "(-12) Не поддерживается в данной версии драйвера"},
      {sixteen + "F2" + "G0" + "77", "(-12) Не поддерживается в данной версии драйвера"},
  };
  // Fifteen bytes alone are too few. With ZZ the count stops at 15 and the FF behind it does not
  // help. F1 makes sixteen and the key reaches the driver, which answers -12. F2 makes sixteen
  // before G0, so the 77 behind that no longer matters.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // The records and the edit are both emptied, so Boxes[0] belongs to the current case.
    Boxes.clear();
    edit->clear();
    TypeText(edit, QString::fromStdString(c.Text));
    Click(page, "btnSaveAuthKey");
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, c.Box);
    EXPECT_EQ(Boxes[0].Caption, "Ostvel");
    // The key stays in the edit as it was typed, whichever answer came.
    EXPECT_EQ(edit->text().toStdString(), c.Text);
  }
  // The driver was given the keys and asked to keep them; its log names the
  // members only.
  const std::string text = ReadText(log);
  // The two member names have to be found first, since an empty log would also pass the last
  // check. All the typed keys begin with the same fifteen bytes, so one search for those covers
  // every case.
  EXPECT_NE(text.find("Set_AuthKey"), std::string::npos) << text;
  EXPECT_NE(text.find("SaveAuthKey"), std::string::npos) << text;
  EXPECT_EQ(text.find(sixteen), std::string::npos) << text;
}

}  // namespace behaviourpagestest
