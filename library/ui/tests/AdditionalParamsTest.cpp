// The additional-settings dialog end to end: the driver and the dialog
// library registered in the test's root, ShowAdditionalParams called through
// IDispatch, the pages worked as a user would.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "automation/VelkorInterfaces.h"
#include "library/ui/tests/LibraryUiTestSupport.h"
#include "platform/com/ComObj.h"
#include "platform/com/LateBound.h"
#include "platform/paths/Paths.h"
#include "platform/testing/BlockedHives.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/EnglishTexts.h"
#include "platform/ui/testing/UiTesting.h"
#include "settings/ui/tests/DriverObject.h"

namespace additionalparamstest {

using velkor::ui::testing::SaveScreenshot;
using velkor::ui::testing::TBoxAnswerer;
using velkor::ui::testing::TestApplication;
using velkor::ui::testing::WhenModal;

QString U(const char* S) {
  return QString::fromUtf8(S);
}

// Reads the whole file without newline translation, so a size taken earlier can serve as an offset
// into a later read. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names of the members the log shows, in their order; a call's own
// lines (the call, its result) count once.
std::vector<std::string> LoggedMembers(const std::string& Log) {
  std::vector<std::string> names;
  std::istringstream in(Log);
  for (std::string line; std::getline(in, line);) {
    // A line yields at most one name: the first prefix found wins and the break below skips the
    // other. Lines with neither prefix are ignored.
    for (const char* prefix : {"Set_", "SaveParams"}) {
      const size_t at = line.find(prefix);
      if (at == std::string::npos) continue;
      size_t end = at;
      // Extends over letters, digits and underscores, so a line holding "Set_LockTimeout(5)" gives
      // "Set_LockTimeout". The cast is needed because isalnum is undefined for negative char
      // values, which UTF-8 text can contain.
      while (end < line.size() &&
             (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_'))
        ++end;
      std::string name = line.substr(at, end - at);
      // Compares with the previous name alone, so the sequence A, A, B, A becomes A, B, A. A
      // setter that comes back later therefore still shows up.
      if (names.empty() || names.back() != name) names.push_back(std::move(name));
      break;
    }
  }
  return names;
}

// Gives each test a registered driver that logs to a file of its own. A test first hands WhenModal
// the steps to perform, then calls Show, which blocks until those steps have closed the dialog;
// values captured in the steps are checked afterwards.
class AdditionalParams : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    // A fatal failure here leaves SetUp, and the test body is then skipped, so tests can use
    // driver without checking it.
    ASSERT_TRUE(libraryuitest::RegisteredDriver(disp, driver));
    log = velkor::testing::MakeTempDir("log") + "/velkor.log";
    // The file is set before logging is switched on, so the logged calls go to this test's file.
    driver->Set_ComLogFile(log);
    driver->Set_LogOn(VARIANT_TRUE);
  }
  // Calls the member by name through IDispatch, as a script host would, and returns the driver's
  // result code. Arm WhenModal beforehand, because this does not return while the dialog is open.
  int32_t Show() {
    velkor::com::TLateBound object(disp);
    return static_cast<int32_t>(object.Call("ShowAdditionalParams").AsInt64());
  }
  std::string Description() {
    std::string text;
    driver->Get_ResultCodeDescription(&text);
    return text;
  }
  int32_t PageIndex() {
    // Starts at -1, so a getter that writes nothing cannot pass for page 0.
    int32_t index = -1;
    driver->Get_ParamsPageIndex(&index);
    return index;
  }
  // Dereferenced without a check: the dialog must contain a list with this object name.
  static QListWidget& List(QWidget& D) { return *D.findChild<QListWidget*>("ListBox"); }
  static QPushButton& Button(QWidget& D, const char* Name) {
    return *D.findChild<QPushButton*>(Name);
  }
  static QStringList Lines(QWidget& D) {
    QStringList lines;
    for (int i = 0; i < List(D).count(); ++i) lines << List(D).item(i)->text();
    return lines;
  }
  // The page widgets the panel shows.
  static QStringList Shown(QWidget& D) {
    QStringList names;
    // Direct children alone are taken, so the controls inside a page are not counted as pages.
    for (QWidget* w :
         D.findChild<QWidget*>("pnlData")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w->isVisible()) names << w->objectName();
    return names;
  }
  static void ClickLine(QWidget& D, int Row) {
    QListWidget& list = List(D);
    // The item's rectangle is in viewport coordinates, which is why the click goes to the viewport
    // and not to the list widget.
    const QRect r = list.visualItemRect(list.item(Row));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, r.center());
  }

  ComPtr<IDispatch> disp;
  ComPtr<IVelkor49> driver;
  std::string log;
  // Records the message boxes that come up, so a test can check their number and text.
  TBoxAnswerer Answerer;
};

TEST_F(AdditionalParams, OpensOnTheStoredPageAndAClickStoresTheChoiceAtOnce) {
  driver->Set_ParamsPageIndex(2);
  QStringList lines;
  QString current;
  QStringList shown;
  int32_t chosen = -1;
  QSize size;
  WhenModal("fmParams", [&](QWidget& d) {
    // Taken before the first click, so these values show what the stored index 2 opened by itself.
    lines = Lines(d);
    shown = Shown(d);
    current = List(d).currentItem() ? List(d).currentItem()->text() : QString();
    size = d.size();
    ClickLine(d, 0);
    // Read while the dialog is still open, which proves that the click alone stored the choice.
    chosen = PageIndex();
    // Every page in turn, as the user walks the list.
    for (int i = 0; i < List(d).count(); ++i) {
      ClickLine(d, i);
      EXPECT_EQ(Shown(d).size(), 1) << i;
      SaveScreenshot(d, QString("fmParams_%1").arg(i + 1, 2, 10, QChar('0')).toStdString());
    }
    QTest::mouseClick(&Button(d, "btnCancel"), Qt::LeftButton);
  });
  EXPECT_EQ(Show(), 0) << Description();
  const char* captions[] = {"Лог",
                            "Блокировка",
                            "Таймауты",
                            "Повтор команд",
                            "Печать и отрезка",
                            "Подключение",
                            "Запрос состояния",
                            "Сохранение настроек",
                            "Отчеты",
                            "Перевод сообщений",
                            "Штрихкод",
                            "Язык",
                            "Поиск",
                            "Описание ошибок",
                            "БД чеков",
                            "Тестов. передача в ОФД",
                            "Velrelay",
                            "Обновление прошивки",
                            "Ключ авторизации",
                            "PPP"};
  QStringList expected;
  for (int i = 0; i < 20; ++i)
    expected << QString("%1. %2").arg(i + 1, 2, 10, QChar('0')).arg(U(captions[i]));
  EXPECT_EQ(lines.join("\n").toStdString(), expected.join("\n").toStdString());
  EXPECT_EQ(current, U("03. Таймауты"));
  EXPECT_EQ(shown, QStringList{"fmTimeouts"});
  // Before OK or Cancel.
  EXPECT_EQ(chosen, 0);
  // The walk ended on the last of the 20 lines, index 19, and Cancel did not bring back the 2
  // stored at the start.
  EXPECT_EQ(PageIndex(), 19);
  // As large as its largest page, and no smaller.
  EXPECT_GE(size.width(), 498);
  EXPECT_GE(size.height(), 344);
}

TEST_F(AdditionalParams, APageIndexOutsideTheListShowsNoPageAndOKStillSaves) {
  // Valid indexes run from 0 to 19, so 25 matches no line.
  driver->Set_ParamsPageIndex(25);
  // The placeholder makes the isEmpty check below fail if the dialog never came and the steps
  // never ran.
  QStringList shown{"?"};
  size_t mark = 0;
  WhenModal("fmParams", [&](QWidget& d) {
    shown = Shown(d);
    EXPECT_EQ(List(d).currentRow(), -1);
    QTest::mouseClick(&Button(d, "btnSetDefault"), Qt::LeftButton);
    // Marked after the defaults button, so anything that click logged stays out of the part
    // examined for OK.
    mark = ReadFile(log).size();
    QTest::mouseClick(&Button(d, "btnOK"), Qt::LeftButton);
  });
  EXPECT_EQ(Show(), 0) << Description();
  // No message box is expected here; each one that came fails the test with its text.
  for (const auto& b : Answerer.Boxes) ADD_FAILURE() << b.Text.toStdString();
  EXPECT_EQ(PageIndex(), 25);
  EXPECT_TRUE(shown.isEmpty());
  // Every page wrote, then the one save.
  const std::vector<std::string> names = LoggedMembers(ReadFile(log).substr(mark));
  // Setters from pages 1, 2 and 19: pages that were never shown must still write their values.
  for (const char* name : {"Set_LogMaxFileCount", "Set_LockTimeout", "Set_AuthKeyStorageType"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  EXPECT_EQ(std::count(names.begin(), names.end(), "SaveParams"), 1);
}

// A choice a page applies at once stays when the dialog is cancelled.
TEST_F(AdditionalParams, TheLanguageChosenStaysAfterCancel) {
  const std::string locale = velkor::paths::UserDataRoot() + "/Korvath/Velkor/locale.ini";
  // Index 11 is the twelfth entry, the language page.
  driver->Set_ParamsPageIndex(11);
  WhenModal("fmParams", [&](QWidget& d) {
    auto* language = d.findChild<QComboBox*>("cbLanguage");
    ASSERT_NE(language, nullptr);
    ASSERT_TRUE(language->isVisible());
    language->setFocus();
    // Steps down with the keyboard as a user would. The index test ends the loop on the last entry
    // if "English" is not in the list.
    while (language->currentText() != "English" && language->currentIndex() < language->count() - 1)
      QTest::keyClick(language, Qt::Key_Down);
    QTest::mouseClick(&Button(d, "btnCancel"), Qt::LeftButton);
  });
  EXPECT_EQ(Show(), 0) << Description();
  // A single box is expected, the restart notice, already in the newly chosen language.
  ASSERT_EQ(Answerer.Boxes.size(), 1u);
  EXPECT_EQ(Answerer.Boxes[0].Text.toStdString(), "Restart application to apply language changes");
  EXPECT_NE(ReadFile(locale).find("Lang=EN"), std::string::npos) << ReadFile(locale);
}

// What a second process reads of the saved settings.
VELKOR_CHILD(SavedLogMaxFileCount) {
  // Runs in its own process, so the value comes from the saved store and not from the parent
  // driver's memory. Exit status is 0 when it equals the argument, 1 when it differs and 100
  // without a driver.
  ComPtr<IVelkor49> driver = settingstest::MakeDriver();
  if (!driver) return 100;
  int32_t count = -1;
  driver->Get_LogMaxFileCount(&count);
  return count == std::stoi(args.at(0)) ? 0 : 1;
}

TEST_F(AdditionalParams, OKWritesEveryPageInOrderThenSavesOnceAndAWrongNumberStopsIt) {
  int32_t before = 0;
  driver->Get_LogMaxFileCount(&before);
  // Differs from the current value, so the child process can tell a saved change from an unsaved
  // one.
  const int32_t changed = before + 3;
  driver->Set_ParamsPageIndex(1);
  bool openAfterError = false;
  std::string afterError;
  WhenModal("fmParams", [&](QWidget& d) {
    // The log page first, then a lock time-out that is no number.
    ClickLine(d, 0);
    auto* count = d.findChild<QSpinBox*>("udMaxFileCount");
    ASSERT_NE(count, nullptr);
    count->setValue(changed);
    ClickLine(d, 1);
    auto* lock = d.findChild<QLineEdit*>("edtLockTimeout");
    ASSERT_NE(lock, nullptr);
    lock->selectAll();
    // The page index of the lock page follows that of the log page, so OK writes the log values
    // before it meets this text.
    velkor::ui::testing::TypeText(lock, "abc");
    QTest::mouseClick(&Button(d, "btnOK"), Qt::LeftButton);
    openAfterError = d.isVisible();
    // Snapshot between the two OK clicks. Its contents cover the refused attempt, and its length
    // marks where the second attempt begins.
    afterError = ReadFile(log);
    // The setter has already run in this process, but a fresh one must still read the old count,
    // since nothing was saved.
    EXPECT_EQ(velkor::testing::RunChild("SavedLogMaxFileCount", {std::to_string(before)}), 0);
    lock->selectAll();
    velkor::ui::testing::TypeText(lock, "30000");
    QTest::mouseClick(&Button(d, "btnOK"), Qt::LeftButton);
  });
  // Taken before Show runs the steps above, so the calls made during set-up are left out of the
  // comparison.
  const size_t mark = ReadFile(log).size();
  EXPECT_EQ(Show(), 0) << Description();

  // The refused OK: its box, the dialog still open, the log page written, nothing saved.
  ASSERT_EQ(Answerer.Boxes.size(), 1u);
  EXPECT_EQ(Answerer.Boxes[0].Text.toStdString(), "'abc' is not a valid integer value");
  EXPECT_EQ(Answerer.Boxes[0].Caption, "Ostvel");
  EXPECT_TRUE(openAfterError);
  const std::vector<std::string> refused = LoggedMembers(afterError.substr(mark));
  EXPECT_NE(std::find(refused.begin(), refused.end(), "Set_LogMaxFileCount"), refused.end());
  // The wrong number must stop the run before its own setter, and so before the save as well.
  EXPECT_EQ(std::find(refused.begin(), refused.end(), "Set_LockTimeout"), refused.end());
  EXPECT_EQ(std::find(refused.begin(), refused.end(), "SaveParams"), refused.end());

  // The second OK: one put of each page in page order, one save after them.
  const std::vector<std::string> all = LoggedMembers(ReadFile(log).substr(afterError.size()));
  // One setter for each of sixteen pages, listed in page order. A new or moved page needs its
  // place here kept in step.
  const std::vector<std::string> firsts = {"Set_LogMaxFileCount",
                                           "Set_LockTimeout",
                                           "Set_TimeoutsUsing",
                                           "Set_CommandRetryCount",
                                           "Set_FeedAfterCut",
                                           "Set_ConnectionTimeout",
                                           "Set_StatusCommand",
                                           "Set_SaveSettingsType",
                                           "Set_PrintJournalBeforeZReport",
                                           "Set_TranslationEnabled",
                                           "Set_SwapBytesMode",
                                           "Set_CodePage",
                                           "Set_AutoStartSearch",
                                           "Set_RequestErrorDescription",
                                           "Set_OFDEnabled",
                                           "Set_AuthKeyStorageType"};
  size_t last = 0;
  for (const std::string& name : firsts) {
    // Finds the first occurrence of each name. Its index may not be lower than the previous one,
    // so other setters may lie between but the pages may not swap places.
    const auto at = std::find(all.begin(), all.end(), name);
    ASSERT_NE(at, all.end()) << name;
    const size_t index = static_cast<size_t>(at - all.begin());
    EXPECT_GE(index, last) << name;
    last = index;
  }
  // A page writes its rows in order.
  std::vector<std::string> rows;
  for (const std::string& name : all)
    if (name == "Set_ConnectionTimeout" || name == "Set_SyncTimeout" ||
        name == "Set_DisconnectOnIdleTimeout")
      rows.push_back(name);
  // Compared as a whole list, so a missing row, a wrong order or a later repeat of one of the
  // three fails.
  EXPECT_EQ(rows, (std::vector<std::string>{"Set_ConnectionTimeout", "Set_SyncTimeout",
                                            "Set_DisconnectOnIdleTimeout"}));
  EXPECT_EQ(std::count(all.begin(), all.end(), "SaveParams"), 1);
  EXPECT_EQ(all.back(), "SaveParams");
  EXPECT_EQ(velkor::testing::RunChild("SavedLogMaxFileCount", {std::to_string(changed)}), 0);
}

// Qt makes a row current by itself when the window is activated and the
// list takes the focus: nothing of that is the user's pick.
TEST_F(AdditionalParams, AnActivatedWindowStoresNoPageAndEscapeLeavesTheIndexAlone) {
  driver->Set_ParamsPageIndex(25);
  // Preset to -1, so a call that leaves the result unwritten fails the check for 0.
  int32_t res = -1;
  driver->SaveParams(&res);
  ASSERT_EQ(res, 0);
  QStringList shown{"?"};
  WhenModal("fmParams", [&](QWidget& d) {
    d.activateWindow();
    // Waits up to five seconds for real activation, since the focus behaviour under test depends
    // on it.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&d, 5000));
    List(d).setFocus(Qt::TabFocusReason);
    QTest::qWait(10);
    shown = Shown(d);
    // The selection is checked and not the current row, because Qt may set a current row when the
    // list takes the focus.
    EXPECT_TRUE(List(d).selectedItems().isEmpty());
    QTest::keyClick(&d, Qt::Key_Escape);
  });
  EXPECT_EQ(Show(), 0) << Description();
  EXPECT_TRUE(shown.isEmpty()) << shown.join(",").toStdString();
  EXPECT_EQ(PageIndex(), 25);
  // The keyboard's pick is the user's too.
  WhenModal("fmParams", [&](QWidget& d) {
    List(d).setFocus(Qt::TabFocusReason);
    QTest::keyClick(&List(d), Qt::Key_Down);
    QTest::keyClick(&List(d), Qt::Key_Down);
    shown = Shown(d);
    QTest::keyClick(&d, Qt::Key_Escape);
  });
  EXPECT_EQ(Show(), 0) << Description();
  EXPECT_EQ(shown.size(), 1);
  // Escape closed the dialog, yet the index has changed: a keyboard pick is stored at once, like a
  // click.
  EXPECT_NE(PageIndex(), 25);
}

// A store that cannot be written: OK shows why and keeps the dialog open,
// and the member's result still says so after Cancel.
TEST_F(AdditionalParams, AFailedSaveIsShownKeepsTheDialogOpenAndIsTheResult) {
  driver->Set_ParamsPageIndex(0);
  bool openAfterOK = false;
  WhenModal("fmParams", [&](QWidget& d) {
    // Lives until the end of this callback, so the store is blocked for both clicks and writable
    // again for the second dialog below.
    velkor::testing::TBlockedHives blocked({"config"});
    QTest::mouseClick(&Button(d, "btnOK"), Qt::LeftButton);
    openAfterOK = d.isVisible();
    QTest::mouseClick(&Button(d, "btnCancel"), Qt::LeftButton);
  });
  // The dialog ended with Cancel, so this code can come only from the save that failed before it.
  EXPECT_EQ(Show(), -8);
  EXPECT_TRUE(openAfterOK);
  const std::string reason = Description();
  EXPECT_FALSE(reason.empty());
  ASSERT_EQ(Answerer.Boxes.size(), 1u);
  // The user's box, the driver's description and the log must all give the same reason.
  EXPECT_EQ(Answerer.Boxes[0].Text.toStdString(), reason);
  EXPECT_NE(ReadFile(log).find(reason), std::string::npos);

  // Once the store can be written again, OK saves and the result is 0.
  WhenModal("fmParams",
            [&](QWidget& d) { QTest::mouseClick(&Button(d, "btnOK"), Qt::LeftButton); });
  EXPECT_EQ(Show(), 0) << Description();
}

// The numbers a page writes stay within what their setting can hold.
TEST_F(AdditionalParams, ALockTimeoutOutsideItsRangeIsRefused) {
  // A recognisable starting value: after a refused case it must still be there.
  driver->Set_LockTimeout(777);
  driver->Set_ParamsPageIndex(1);
  struct Case {
    const char* typed;
    bool taken;
  };
  // The accepted range is 0 to 2147483647, the largest int32_t; 2147483648 is one past it. The
  // refused cases come first because an accepted one replaces the stored 777.
  const Case cases[] = {{"-5", false}, {"2147483648", false}, {"0", true}, {"2147483647", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Answerer.Boxes.clear();
    bool open = false;
    WhenModal("fmParams", [&](QWidget& d) {
      auto* lock = d.findChild<QLineEdit*>("edtLockTimeout");
      ASSERT_NE(lock, nullptr);
      lock->selectAll();
      velkor::ui::testing::TypeText(lock, c.typed);
      QTest::mouseClick(&Button(d, "btnOK"), Qt::LeftButton);
      open = d.isVisible();
      // An accepted number has already closed the dialog, so Cancel is needed only after a
      // refusal.
      if (open) QTest::mouseClick(&Button(d, "btnCancel"), Qt::LeftButton);
    });
    // A refused entry is not a failed save, so the result is 0 in both outcomes.
    EXPECT_EQ(Show(), 0) << Description();
    EXPECT_EQ(open, !c.taken);
    EXPECT_EQ(Answerer.Boxes.size(), c.taken ? 0u : 1u);
    int32_t stored = 0;
    driver->Get_LockTimeout(&stored);
    // A refused number leaves the one stored before the first case.
    EXPECT_EQ(static_cast<int64_t>(stored), c.taken ? std::stoll(c.typed) : 777);
  }
}

// Lang=EN before the driver is made, as a user's choice is there before
// the program starts: what the driver names itself is English too.
class AdditionalParamsInEnglish : public AdditionalParams {
 protected:
  void SetUp() override {
    // Must come before the base SetUp, which creates the driver and with it the texts it names
    // itself.
    libraryuitest::ChooseLanguage("EN");
    AdditionalParams::SetUp();
  }
};

// With Lang=EN the dialog and each of its pages read English, and no text is
// cut by its control.
TEST_F(AdditionalParamsInEnglish, InEnglishEveryPageReadsEnglishAndWhole) {
  // The libraries read the language once, with the first text they give.
  if (velkor::testing::RunAloneUnlessFirst()) return;
  driver->Set_ParamsPageIndex(0);
  QString title;
  QStringList faults;
  WhenModal("fmParams", [&](QWidget& d) {
    title = d.windowTitle();
    for (int i = 0; i < List(d).count(); ++i) {
      ClickLine(d, i);
      faults << velkor::ui::testing::EnglishTextFaults(d);
    }
    QTest::mouseClick(&Button(d, "btnCancel"), Qt::LeftButton);
  });
  EXPECT_EQ(Show(), 0) << Description();
  EXPECT_EQ(title.toStdString(), "Additional driver parameters");
  // The dialog's own controls are examined again with each page, so a fault in one of them would
  // be listed many times.
  faults.removeDuplicates();
  EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
}

// On a 1024 x 768 screen, in Russian and in English, the dialog's frame and
// its buttons lie within the screen on every page, and a page larger than
// the room left scrolls to its every corner.
VELKOR_CHILD(AdditionalParamsOnASmallScreen) {
  const std::string root = velkor::testing::MakeTempDir("screen");
  // Describes one screen of 1024 by 768 at 96 dpi and scale 1 for Qt's offscreen platform.
  std::ofstream(root + "/screen.json") << R"({"screens": [{"name": "s", "x": 0, "y": 0,
      "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  // Has to precede the QApplication, whose constructor picks the platform plugin from this
  // variable.
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + root + "/screen.json").c_str(), 1);
  // QApplication keeps references to argc and argv, so they are declared before it and outlive it.
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  // A fixed font and size, so the measured layout does not follow the system's default font.
  QApplication::setFont(QFont("DejaVu Sans", 9));
  ComPtr<IDispatch> disp;
  ComPtr<IVelkor49> driver;
  if (!libraryuitest::RegisteredDriver(disp, driver)) return 100;
  libraryuitest::ChooseLanguage(args.at(0));
  driver->Set_ParamsPageIndex(0);
  QStringList faults;
  const auto onScreen = [](const QWidget& W, const QRect& Screen) {
    return Screen.contains(QRect(W.mapToGlobal(QPoint(0, 0)), W.size()));
  };
  WhenModal("fmParams", [&](QWidget& d) {
    const QRect screen = d.screen()->availableGeometry();
    // Confirms that the configuration took effect; on a larger screen the checks below would prove
    // nothing.
    if (screen.size() != QSize(1024, 768)) faults << "not the screen asked for";
    auto* box = d.findChild<QScrollArea*>("sbData");
    auto* list = d.findChild<QListWidget*>("ListBox");
    for (int i = 0; i < list->count(); ++i) {
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                        list->visualItemRect(list->item(i)).center());
      // Lets pending layout and resize events run before the geometry is measured.
      QCoreApplication::processEvents();
      const QString at = list->item(i)->text() + ": ";
      // frameGeometry includes the window frame where there is one, unlike the size of the dialog
      // itself.
      if (!screen.contains(d.frameGeometry())) faults << at + "the frame is off the screen";
      for (const char* b : {"btnOK", "btnCancel", "btnSetDefault"})
        if (!onScreen(*d.findChild<QPushButton*>(b), screen))
          faults << at + b + " is off the screen";
      const QWidget* page = d.findChild<QWidget*>("pnlData");
      const QSize need = page->minimumSizeHint();
      // Viewport size plus the scroll bar's maximum is the extent that can be reached: a viewport
      // of 400 with a maximum of 100 covers 500, enough for a page that needs 480.
      if (box == nullptr ||
          box->viewport()->width() + box->horizontalScrollBar()->maximum() < need.width() ||
          box->viewport()->height() + box->verticalScrollBar()->maximum() < need.height())
        faults << at + "the page cannot be scrolled whole";
    }
    SaveScreenshot(d, "fmParams_small_screen_" + args.at(0));
    QTest::mouseClick(d.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
  });
  velkor::com::TLateBound(disp).Call("ShowAdditionalParams");
  // Printed because the parent sees nothing but the exit status, which is the number of faults and
  // 0 on success.
  for (const QString& f : faults) std::fprintf(stderr, "%s\n", f.toUtf8().constData());
  return static_cast<int>(faults.size());
}

TEST_F(AdditionalParams, OnA1024By768ScreenTheDialogAndItsButtonsLieWithinTheScreen) {
  for (const char* lang : {"RU", "EN"}) {
    SCOPED_TRACE(lang);
    // Each language gets a new process, since the platform is fixed when the application is made
    // and the fixture's process already has one.
    EXPECT_EQ(velkor::testing::RunChild("AdditionalParamsOnASmallScreen", {lang}), 0);
  }
}

}  // namespace additionalparamstest
