// The pages of the driver's communication settings on real widgets,
// offscreen, against a real driver object, called as the additional-settings
// dialog calls them: UpdatePage, the user's clicks and typing, UpdateObject.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DriverError.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "settings/ui/ParamPage.h"
#include "settings/ui/fmuCommandRetry.h"
#include "settings/ui/fmuErrorDescriptionParams.h"
#include "settings/ui/fmuLockParams.h"
#include "settings/ui/fmuOFDParams.h"
#include "settings/ui/fmuSearchParams.h"
#include "settings/ui/fmuStatusCommandPage.h"
#include "settings/ui/fmuTimeouts.h"
#include "settings/ui/fmuWaitConnectionParams.h"
#include "settings/ui/tests/DriverObject.h"
#include "settings/ui/tests/PageTestSupport.h"

namespace {

using pagetest::Bool;
using pagetest::Int;
using pagetest::Retype;
using velkor::ui::testing::Control;
using velkor::ui::testing::SaveScreenshot;

// The ASSERT macros need a void function, and a failure returns from this helper only, not from
// the test. The click is sent to the viewport because an item view takes its mouse events there,
// and visualItemRect gives viewport coordinates.
void ClickLine(QTreeWidget* List, int Line) {
  QTreeWidgetItem* item = List->topLevelItem(Line);
  ASSERT_NE(item, nullptr);
  // A line scrolled out of view has its rectangle outside the viewport, where the click would miss
  // it, so the position is taken after the scroll.
  List->scrollToItem(item);
  QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, List->visualItemRect(item).center());
}

// Returns the index of the first selected top-level line, or -1 with nothing selected. Further
// selected lines would go unnoticed.
int SelectedLine(QTreeWidget* List) {
  const QList<QTreeWidgetItem*> selected = List->selectedItems();
  return selected.isEmpty() ? -1 : List->indexOfTopLevelItem(selected.first());
}

// The column of every line.
std::vector<std::string> Column(QTreeWidget* List, int Col) {
  // The texts are turned into UTF-8 std::string so that whole columns can be compared and printed
  // by gtest in one check.
  std::vector<std::string> texts;
  for (int i = 0; i < List->topLevelItemCount(); ++i)
    texts.push_back(List->topLevelItem(i)->text(Col).toStdString());
  return texts;
}

// The entry of the driver's time-out list with the code: its time-out, or
// -1 when the list has no such entry.
int32_t CommandTimeout(IVelkor49& Driver, int32_t Code) {
  // The walk moves the driver's CommandIndex and leaves it on the match, or on the last entry when
  // there is none. A caller that needs a certain entry has to set the index again.
  int32_t count = 0, res = 0;
  Driver.Get_CommandCount(&count);
  for (int32_t i = 0; i < count; ++i) {
    // The order matters: the index picks the entry, GetCommandParams is called for it, and the
    // code, time-out and name are read after that.
    Driver.Set_CommandIndex(i);
    Driver.GetCommandParams(&res);
    if (Int(&IVelkor49::Get_CommandCode, Driver) == Code)
      return Int(&IVelkor49::Get_CommandTimeout, Driver);
  }
  return -1;
}

// A new driver object of another process: what the time-outs file holds.
VELKOR_CHILD(ReadCommandTimeout) {
  // Takes three arguments: the command code in hex, the expected time-out and the expected
  // TimeoutsUsing, both decimal. The exit code is 0 when both values match, 1 when either differs
  // and 2 when no driver could be made.
  ComPtr<IVelkor49> driver = settingstest::MakeDriver();
  if (!driver) return 2;
  // Base 16 matches the %X the parent formats the code with: "FF01" is read as 65281.
  const int32_t timeout = CommandTimeout(*driver, std::stoi(args.at(0), nullptr, 16));
  const int32_t usage = Int(&IVelkor49::Get_TimeoutsUsing, *driver);
  return timeout == std::stoi(args.at(1)) && usage == std::stoi(args.at(2)) ? 0 : 1;
}

// The fixture of the communication pages. The base supplies the driver object, the page list and
// Add, which puts a new page into that list.
class CommPages : public pagetest::PagesTest {
 protected:
  // Collects the texts of the message boxes the pages raise. The tests here never clear it, so an
  // unchanged size after further clicks proves that no new box came up.
  velkor::ui::testing::TBoxRecorder Boxes;
};

TEST_F(CommPages, TimeoutsPageEditsACopyThatOkWritesAndTheFileKeeps) {
  IVelkor49& d = *driver;
  // The value 1 goes with rbUseForAll and 0 with rbUseForUnknown, as the write further down shows.
  ASSERT_EQ(d.Set_TimeoutsUsing(1), S_OK);
  ASSERT_EQ(d.Set_AdjustRITimeout(VARIANT_TRUE), S_OK);
  auto& page = Add<TfmTimeouts>();
  EXPECT_EQ(page.objectName(), "fmTimeouts");
  EXPECT_EQ(page.windowTitle(), "Таймауты");
  page.UpdatePage();
  auto* list = Control<QTreeWidget>(page, "ListView");
  auto* edit = Control<QLineEdit>(page, "edtTimeout");
  auto* all = Control<QRadioButton>(page, "rbUseForAll");
  auto* unknown = Control<QRadioButton>(page, "rbUseForUnknown");
  EXPECT_TRUE(all->isChecked());
  EXPECT_FALSE(unknown->isChecked());
  EXPECT_TRUE(Control<QCheckBox>(page, "chkAdjustRITimeout")->isChecked());

  // One line per entry of the driver's list, the code in upper-case hex of
  // two digits at least, the driver's values beside it.
  const int32_t count = Int(&IVelkor49::Get_CommandCount, d);
  ASSERT_GT(count, 6);
  ASSERT_EQ(list->topLevelItemCount(), count);
  const std::vector<std::string> codes = Column(list, 0);
  EXPECT_EQ(codes.front(), "01");
  // "0D" shows the padding to two digits, the FF codes show that a value above one byte keeps its
  // four.
  for (const char* code : {"0D", "FF01", "FF4E"})
    EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
  // The first and last lines are compared with the driver entries of the same index, so the list
  // has to keep the driver's order at both ends.
  for (int32_t i : {0, count - 1}) {
    int32_t res = 0;
    d.Set_CommandIndex(i);
    d.GetCommandParams(&res);
    std::string name;
    d.Get_CommandName(&name);
    QTreeWidgetItem* line = list->topLevelItem(i);
    EXPECT_EQ(line->text(1).toInt(), Int(&IVelkor49::Get_CommandDefTimeout, d));
    EXPECT_EQ(line->text(2).toInt(), Int(&IVelkor49::Get_CommandTimeout, d));
    EXPECT_EQ(line->text(3).toStdString(), name);
  }
  // The first line is taken at once; a click shows the line's time-out.
  EXPECT_EQ(SelectedLine(list), 0);
  ClickLine(list, 5);
  EXPECT_EQ(SelectedLine(list), 5);
  EXPECT_EQ(edit->text(), list->topLevelItem(5)->text(2));

  // The typed value goes into column 2 of each line, whichever line is selected, and the selection
  // has to survive the refresh.
  Retype(edit, "4321");
  QTest::mouseClick(Control<QPushButton>(page, "btnSetAll"), Qt::LeftButton);
  EXPECT_EQ(SelectedLine(list), 5);
  EXPECT_EQ(Column(list, 2), std::vector<std::string>(count, "4321"));
  SaveScreenshot(page, "fmParams_03");
  QTest::mouseClick(Control<QPushButton>(page, "btnSetDefaults"), Qt::LeftButton);
  EXPECT_EQ(SelectedLine(list), 5);
  EXPECT_EQ(Column(list, 2), Column(list, 1));
  // Rules out that column 1 was overwritten with 4321 as well, in which case the equality above
  // would hold without any reset.
  EXPECT_NE(Column(list, 2), std::vector<std::string>(count, "4321"));

  // "Установить": the text is converted first, with or without a line; with
  // none a number changes nothing.
  auto* set = Control<QPushButton>(page, "btnSetTimeout");
  // With no line selected, the message for "12x" can only come from a conversion done before the
  // page looks for a line.
  list->clearSelection();
  Retype(edit, "12x");
  QTest::mouseClick(set, Qt::LeftButton);
  EXPECT_EQ(Boxes.Texts, std::vector<std::string>{"'12x' is not a valid integer value"});
  const std::vector<std::string> before = Column(list, 2);
  Retype(edit, "777");
  QTest::mouseClick(set, Qt::LeftButton);
  EXPECT_EQ(Column(list, 2), before);
  // The click loads the line's own time-out into the edit, so 777 has to be typed again after it.
  ClickLine(list, 5);
  Retype(edit, "777");
  QTest::mouseClick(set, Qt::LeftButton);
  EXPECT_EQ(list->topLevelItem(5)->text(2), "777");
  // Still the one box from "12x": neither click with a number raised another.
  EXPECT_EQ(Boxes.Texts.size(), 1u);

  // Nothing reaches the driver before OK.
  const int32_t code = std::stoi(list->topLevelItem(5)->text(0).toStdString(), nullptr, 16);
  EXPECT_NE(CommandTimeout(d, code), 777);
  QTest::mouseClick(unknown, Qt::LeftButton);
  EXPECT_FALSE(all->isChecked());
  page.UpdateObject();
  EXPECT_EQ(Int(&IVelkor49::Get_TimeoutsUsing, d), 0);
  EXPECT_EQ(CommandTimeout(d, code), 777);
  const auto ff01 = std::find(codes.begin(), codes.end(), "FF01") - codes.begin();
  EXPECT_EQ(CommandTimeout(d, 0xFF01), list->topLevelItem(static_cast<int>(ff01))->text(1).toInt());
  int32_t res = 0;
  // UpdateObject changed this driver object only. Without the save, the object made in the child
  // process would not see the new values.
  ASSERT_EQ(d.SaveParams(&res), S_OK);
  // The time-outs file holds the page's values for a new process.
  char hex[8];
  // Eight bytes hold seven hex digits and the terminator; a code such as FF01 takes four.
  std::snprintf(hex, sizeof hex, "%X", code);
  // The last argument is the 0 that the click on rbUseForUnknown led to.
  EXPECT_EQ(velkor::testing::RunChild("ReadCommandTimeout", {hex, "777", "0"}), 0);

  // A value the buttons do not know selects neither; OK then writes 1.
  ASSERT_EQ(d.Set_TimeoutsUsing(2), S_OK);
  page.UpdatePage();
  EXPECT_FALSE(all->isChecked());
  EXPECT_FALSE(unknown->isChecked());
  // The page was reloaded from the driver, so this 777 is the written value and no longer the
  // page's own edit.
  EXPECT_EQ(list->topLevelItem(5)->text(2), "777");
  page.UpdateObject();
  EXPECT_EQ(Int(&IVelkor49::Get_TimeoutsUsing, d), 1);
}

// Each block runs the same round for one page: set driver values, load them with UpdatePage, check
// the controls, edit, write with UpdateObject and read the driver back. The blocks share one
// driver object, but each calls its own page only, so the pages added earlier do not write again.
TEST_F(CommPages, PagesShowTheDriversValuesAndWriteTheEdits) {
  IVelkor49& d = *driver;
  {
    // Names the block in failure messages until its closing brace.
    SCOPED_TRACE("lock");
    d.Set_LockTimeout(12345);
    auto& page = Add<TfmLockParams>();
    EXPECT_EQ(page.windowTitle(), "Блокировка");
    page.UpdatePage();
    auto* edit = Control<QLineEdit>(page, "edtLockTimeout");
    EXPECT_EQ(edit->text(), "12345");
    SaveScreenshot(page, "fmParams_02");
    Retype(edit, "2500");
    page.UpdateObject();
    EXPECT_EQ(Int(&IVelkor49::Get_LockTimeout, d), 2500);
  }
  {
    SCOPED_TRACE("command retry");
    // The first four values differ from the defaults checked below (3, 5, unchecked, 5), so
    // SetDefaults has to move each of those controls visibly.
    d.Set_CommandRetryCount(7);
    d.Set_MaxAnswerReadCount(8);
    d.Set_DoNotSendENQ(VARIANT_TRUE);
    d.Set_MaxCommandSendCount(9);
    d.Set_MaxENQSendCount(7);
    auto& page = Add<TfmCommandRetry>();
    EXPECT_EQ(page.windowTitle(), "Повтор команд");
    page.UpdatePage();
    auto* retries = Control<QSpinBox>(page, "udCommandRetryCount");
    auto* answers = Control<QSpinBox>(page, "udMaxAnsCount");
    auto* noEnq = Control<QCheckBox>(page, "chkDoNotSendENQ");
    auto* sends = Control<QSpinBox>(page, "udMaxCmdCount");
    auto* enqs = Control<QSpinBox>(page, "udMaxEnqCount");
    EXPECT_EQ(retries->toolTip(), "CommandRetryCount");
    // The order here is retries, answers, sends, ENQs; one comparison shows all four on failure.
    EXPECT_EQ(std::vector<int>({retries->value(), answers->value(), sends->value(), enqs->value()}),
              std::vector<int>({7, 8, 9, 7}));
    EXPECT_TRUE(noEnq->isChecked());
    // The up-down stops at its bounds.
    EXPECT_EQ(std::make_pair(retries->minimum(), retries->maximum()), std::make_pair(1, 100));
    SaveScreenshot(page, "fmParams_04");
    // The defaults go to the controls only, the ENQ count stays.
    page.SetDefaults();
    // Answers come first here, then retries: 5 and 3. The ENQ count still shows the loaded 7.
    EXPECT_EQ(std::vector<int>({answers->value(), retries->value(), sends->value(), enqs->value()}),
              std::vector<int>({5, 3, 5, 7}));
    EXPECT_FALSE(noEnq->isChecked());
    // The controls already show 5 and an empty box, while the driver keeps the old 8 and true
    // until UpdateObject.
    EXPECT_EQ(Int(&IVelkor49::Get_MaxAnswerReadCount, d), 8);
    EXPECT_TRUE(Bool(&IVelkor49::Get_DoNotSendENQ, d));
    // Key Up in the edit steps its up-down from 7 to 8, so the write below also proves that the
    // ENQ count is taken from the control.
    QTest::keyClick(Control<QLineEdit>(page, "edtMaxEnqCount"), Qt::Key_Up);
    page.UpdateObject();
    EXPECT_EQ(
        std::vector<int32_t>(
            {Int(&IVelkor49::Get_CommandRetryCount, d), Int(&IVelkor49::Get_MaxAnswerReadCount, d),
             Int(&IVelkor49::Get_MaxCommandSendCount, d), Int(&IVelkor49::Get_MaxENQSendCount, d)}),
        std::vector<int32_t>({3, 5, 5, 8}));
    EXPECT_FALSE(Bool(&IVelkor49::Get_DoNotSendENQ, d));
  }
  {
    SCOPED_TRACE("connection");
    d.Set_ConnectionTimeout(11000);
    d.Set_ReconnectPort(VARIANT_TRUE);
    d.Set_TCPConnectionTimeout(3500);
    d.Set_SyncTimeout(40);
    d.Set_DelayOnDisconnect(150);
    // A non-zero mode other than 1 shows what the check box loses: 2 is shown as checked and comes
    // back as 1.
    d.Set_TLSMode(2);
    d.Set_DisconnectOnIdle(VARIANT_FALSE);
    d.Set_DisconnectOnIdleTimeout(60000);
    auto& page = Add<TfmWaitConnectionParams>();
    EXPECT_EQ(page.windowTitle(), "Подключение");
    page.UpdatePage();
    // Looks the edit up on each call, so it returns the text as it is at that moment.
    auto text = [&](const char* name) {
      return Control<QLineEdit>(page, name)->text().toStdString();
    };
    EXPECT_EQ(
        std::vector<std::string>({text("edtConnectionTimeout"), text("edtTCPConnectionTimeout"),
                                  text("edtSyncTimeout"), text("edtDelayOnDisconnect"),
                                  text("edtDisconnectOnIdleTimeout")}),
        std::vector<std::string>({"11000", "3500", "40", "150", "60000"}));
    EXPECT_TRUE(Control<QCheckBox>(page, "chkReconnectPort")->isChecked());
    auto* tls = Control<QCheckBox>(page, "chkUseTLS");
    EXPECT_TRUE(tls->isChecked());
    auto* idle = Control<QCheckBox>(page, "chkDisconnectOnIdle");
    EXPECT_FALSE(idle->isChecked());
    SaveScreenshot(page, "fmParams_06");
    // The long captions wrap beside their boxes and toggle them.
    auto* caption = Control<QLabel>(page, "chkUseTLSCaption");
    EXPECT_EQ(caption->text(),
              "Подключаться к ККТ по протоколу TLS/SSL (Только для касс, поддерживающих прошивку "
              "верси D.X, требуется настройка)");
    // The first click on the caption clears the box and the second sets it again, so the write
    // below sees it checked.
    QTest::mouseClick(caption, Qt::LeftButton);
    EXPECT_FALSE(tls->isChecked());
    QTest::mouseClick(caption, Qt::LeftButton);
    QTest::mouseClick(idle, Qt::LeftButton);
    // Zero is accepted as a delay and replaces the 150; only a text that is no number is refused.
    Retype(Control<QLineEdit>(page, "edtDelayOnDisconnect"), "0");
    page.UpdateObject();
    EXPECT_EQ(Int(&IVelkor49::Get_TLSMode, d), 1);
    EXPECT_TRUE(Bool(&IVelkor49::Get_DisconnectOnIdle, d));
    EXPECT_EQ(Int(&IVelkor49::Get_DelayOnDisconnect, d), 0);
    // A row the user did not touch is written back with the value it was loaded with.
    EXPECT_EQ(Int(&IVelkor49::Get_ConnectionTimeout, d), 11000);
    // No UpdatePage in between: the second write takes the controls as they stand, and the cleared
    // box gives 0.
    QTest::mouseClick(tls, Qt::LeftButton);
    page.UpdateObject();
    EXPECT_EQ(Int(&IVelkor49::Get_TLSMode, d), 0);
  }
  {
    SCOPED_TRACE("status command");
    d.Set_StatusCommand(STATUS_COMMAND_LONG);
    d.Set_AutoSensorValues(VARIANT_TRUE);
    d.Set_WaitForPrintingDelay(300);
    auto& page = Add<TfmStatusCommandPage>();
    EXPECT_EQ(page.windowTitle(), "Запрос состояния");
    page.UpdatePage();
    auto* combo = Control<QComboBox>(page, "cbStatusCommand");
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentText(), "Полный запрос состояния, 11h");
    EXPECT_TRUE(Control<QCheckBox>(page, "chkAutoSensorValues")->isChecked());
    auto* delay = Control<QLineEdit>(page, "edtWaitForPrintingDelay");
    EXPECT_EQ(delay->text(), "300");
    SaveScreenshot(page, "fmParams_07");
    // Digits only.
    Retype(delay, "1a2-5");
    // The letter and the minus are dropped and 1, 2 and 5 remain, so no negative delay can be
    // typed.
    EXPECT_EQ(delay->text(), "125");
    combo->setCurrentIndex(1);
    page.UpdateObject();
    // Starts with a value other than the expected one, so a getter that stores nothing would fail
    // the check.
    TStatusCommand command = STATUS_COMMAND_DRIVER_SELECTION;
    d.Get_StatusCommand(&command);
    EXPECT_EQ(command, STATUS_COMMAND_SHORT);
    EXPECT_EQ(Int(&IVelkor49::Get_WaitForPrintingDelay, d), 125);
  }
  {
    SCOPED_TRACE("search");
    d.Set_AutoStartSearch(VARIANT_FALSE);
    d.Set_SearchTimeout(450);
    auto& page = Add<TfmSearchParams>();
    EXPECT_EQ(page.windowTitle(), "Поиск");
    page.UpdatePage();
    auto* start = Control<QCheckBox>(page, "chbStartOnShow");
    EXPECT_FALSE(start->isChecked());
    EXPECT_EQ(Control<QLineEdit>(page, "edtSearchTimeout")->text(), "450");
    SaveScreenshot(page, "fmParams_13");
    QTest::mouseClick(start, Qt::LeftButton);
    Retype(Control<QLineEdit>(page, "edtSearchTimeout"), "900");
    page.UpdateObject();
    EXPECT_TRUE(Bool(&IVelkor49::Get_AutoStartSearch, d));
    EXPECT_EQ(Int(&IVelkor49::Get_SearchTimeout, d), 900);
  }
  {
    SCOPED_TRACE("error texts");
    d.Set_RequestErrorDescription(VARIANT_TRUE);
    auto& page = Add<TfmErrorDescriptionParams>();
    EXPECT_EQ(page.windowTitle(), "Описание ошибок");
    page.UpdatePage();
    auto* box = Control<QCheckBox>(page, "chbRequestErrorDescription");
    EXPECT_TRUE(box->isChecked());
    SaveScreenshot(page, "fmParams_14");
    // The box was loaded as checked, so one click on its caption label has to clear it.
    QTest::mouseClick(Control<QLabel>(page, "chbRequestErrorDescriptionCaption"), Qt::LeftButton);
    page.UpdateObject();
    EXPECT_FALSE(Bool(&IVelkor49::Get_RequestErrorDescription, d));
  }
  {
    SCOPED_TRACE("OFD");
    // Poll period, read time-out and the enabled flag start away from the defaults 5, 25000 and
    // unchecked. AutoOFDExchange is true so that a reset of its box would show.
    d.Set_OFDEnabled(VARIANT_TRUE);
    d.Set_AutoOFDExchange(VARIANT_TRUE);
    d.Set_OFDPollPeriod(30);
    d.Set_OFDReadTimeout(9000);
    auto& page = Add<TfmOFDParams>();
    EXPECT_EQ(page.windowTitle(), "Тестов. передача в ОФД");
    page.UpdatePage();
    auto* enabled = Control<QCheckBox>(page, "chkEnabled");
    auto* eod = Control<QCheckBox>(page, "chkAutoOFDExchange");
    // On this page edtTimeout holds OFDPollPeriod. The time-outs page uses the same object name,
    // so the lookup has to start from the page.
    auto* period = Control<QLineEdit>(page, "edtTimeout");
    auto* answer = Control<QLineEdit>(page, "edtOFDReadTimeout");
    EXPECT_TRUE(enabled->isChecked());
    EXPECT_TRUE(eod->isChecked());
    EXPECT_EQ(period->text(), "30");
    EXPECT_EQ(answer->text(), "9000");
    SaveScreenshot(page, "fmParams_16");
    // The defaults go to the controls only; the EoD box stays.
    page.SetDefaults();
    EXPECT_EQ(period->text(), "5");
    EXPECT_EQ(answer->text(), "25000");
    EXPECT_FALSE(enabled->isChecked());
    EXPECT_TRUE(eod->isChecked());
    EXPECT_EQ(Int(&IVelkor49::Get_OFDPollPeriod, d), 30);
    EXPECT_TRUE(Bool(&IVelkor49::Get_OFDEnabled, d));
    page.UpdateObject();
    EXPECT_EQ(Int(&IVelkor49::Get_OFDPollPeriod, d), 5);
    EXPECT_EQ(Int(&IVelkor49::Get_OFDReadTimeout, d), 25000);
    EXPECT_FALSE(Bool(&IVelkor49::Get_OFDEnabled, d));
    EXPECT_TRUE(Bool(&IVelkor49::Get_AutoOFDExchange, d));
  }
  // No step in any of the blocks raised a message box.
  EXPECT_TRUE(Boxes.Texts.empty());
}

// A text that is no number stops the page's write at its row: the rows
// above it are written, the rest and the later pages are not.
TEST_F(CommPages, ATextThatIsNoNumberStopsTheWriteAtItsRow) {
  // Each value set here differs from the one typed later, so reading the driver back tells exactly
  // which rows were written.
  IVelkor49& d = *driver;
  d.Set_LockTimeout(10000);
  d.Set_ConnectionTimeout(1000);
  d.Set_TCPConnectionTimeout(1000);
  d.Set_SyncTimeout(0);
  d.Set_DelayOnDisconnect(100);
  d.Set_SearchTimeout(100);
  // The order of the Add calls is the order in which pages->UpdateObject writes: lock, connection,
  // search.
  auto& lock = Add<TfmLockParams>();
  auto& connection = Add<TfmWaitConnectionParams>();
  auto& search = Add<TfmSearchParams>();
  pages->UpdatePage();
  Retype(Control<QLineEdit>(lock, "edtLockTimeout"), "abc");
  // A try block instead of EXPECT_THROW, because the text of the error is checked too. ADD_FAILURE
  // is reached only when nothing was thrown.
  try {
    lock.UpdateObject();
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
  EXPECT_EQ(Int(&IVelkor49::Get_LockTimeout, d), 10000);

  // The lock page is made valid again, so the write of all pages gets past it and stops on the
  // connection page.
  Retype(Control<QLineEdit>(lock, "edtLockTimeout"), "20000");
  Retype(Control<QLineEdit>(connection, "edtConnectionTimeout"), "2000");
  Retype(Control<QLineEdit>(connection, "edtTCPConnectionTimeout"), "3000");
  // An empty text is no number either. This is the third row of the page, between the TCP time-out
  // and the delay on disconnect.
  Retype(Control<QLineEdit>(connection, "edtSyncTimeout"), "");
  Retype(Control<QLineEdit>(connection, "edtDelayOnDisconnect"), "400");
  Retype(Control<QLineEdit>(search, "edtSearchTimeout"), "500");
  // The error leaves the page list's UpdateObject and nothing is rolled back: 20000, 2000 and 3000
  // stay in the driver.
  EXPECT_THROW(pages->UpdateObject(), EConvertError);
  EXPECT_EQ(Int(&IVelkor49::Get_LockTimeout, d), 20000);
  EXPECT_EQ(Int(&IVelkor49::Get_ConnectionTimeout, d), 2000);
  EXPECT_EQ(Int(&IVelkor49::Get_TCPConnectionTimeout, d), 3000);
  // 400 was typed here and 500 on the search page, yet both properties keep their 100.
  EXPECT_EQ(Int(&IVelkor49::Get_DelayOnDisconnect, d), 100);
  EXPECT_EQ(Int(&IVelkor49::Get_SearchTimeout, d), 100);
}

}  // namespace
