// The serial search dialog and its settings dialog on real widgets: emulators
// on mapped ptys are searched by the driver's own objects made through COM,
// and the device taken goes into a real driver object.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "link/tests/LinkTestSupport.h"
#include "link/ui/fmuDeviceSearch.h"
#include "link/ui/fmuSearchSettings.h"
#include "link/untVelkor.h"
#include "platform/com/ComObj.h"
#include "platform/testing/TestPaths.h"
#include "platform/ui/testing/UiTesting.h"

// Named: the folder's tests share one unity unit.
namespace serialsearchform {

using velkor::emu::Emulator;
using velkor::ui::testing::RegisterLibrary;
using velkor::ui::testing::SaveScreenshot;
using velkor::ui::testing::TestApplication;
using velkor::ui::testing::WhenModal;

// A whole search of a silent port is ten attempts; the bound is generous.
constexpr int kSearchWaitMs = 30000;
const QString kDescription = QString::fromUtf8("ККТ-ЭМУЛЯТОР");
// The emulated model's default system-administrator password.
constexpr int32_t kModelSysPassword = 30;

// A driver's connection values the dialog writes back.
struct TConnection {
  int32_t ComNumber = 0;
  int32_t BaudRate = 0;
  int32_t SysAdminPassword = 0;
  // Compares all three fields, so one EXPECT_EQ covers the whole connection.
  bool operator==(const TConnection&) const = default;
};

// Lets a failed comparison print readable values, for example "COM1 code 6 password 30". BaudRate
// is a code and not a rate: 6 is what a find at 115200 leaves.
std::ostream& operator<<(std::ostream& Out, const TConnection& C) {
  return Out << "COM" << C.ComNumber << " code " << C.BaudRate << " password "
             << C.SysAdminPassword;
}

// Differs in every field from what the finds below give, such as {1, 6, 30}, so a field that was
// not written back shows up.
const TConnection kBefore{9, 1, 12};

TConnection ReadConnection(IDispatch* Driver) {
  TVelkorDriver d{ComPtr<IDispatch>(Driver)};
  return {d.Get("ComNumber").AsInteger(), d.Get("BaudRate").AsInteger(),
          d.Get("SysAdminPassword").AsInteger()};
}

QTreeWidget* List(QWidget& Form) {
  return Form.findChild<QTreeWidget*>("ListView");
}

QPushButton* Button(QWidget& Form, const char* Name) {
  auto* button = Form.findChild<QPushButton*>(Name);
  EXPECT_NE(button, nullptr) << Name;
  return button;
}

// The port lines by their port name.
std::map<QString, QTreeWidgetItem*> Lines(QWidget& Form) {
  std::map<QString, QTreeWidgetItem*> lines;
  QTreeWidget* list = List(Form);
  for (int i = 1; i < list->topLevelItemCount(); ++i)
    lines[list->topLevelItem(i)->text(0)] = list->topLevelItem(i);
  return lines;
}

QPoint TextOf(QTreeWidget* List, QTreeWidgetItem* Line) {
  // The middle of column 2, so that a click there selects the line without hitting the tick in
  // column 0.
  return List->visualRect(List->indexFromItem(Line, 2)).center();
}

// Space on the line, as a user ticks from the keyboard.
void ClickTick(QTreeWidget* List, QTreeWidgetItem* Line) {
  // Space acts on the current item. Making the line current also selects it, so the selection
  // moves along with each tick.
  List->setCurrentItem(Line);
  QTest::keyClick(List, Qt::Key_Space);
}

bool Ticked(QTreeWidgetItem* Line) {
  return Line->checkState(0) == Qt::Checked;
}

class DeviceSearchForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first, because Qt widgets need an application object.
    TestApplication();
    // The driver objects are made by name through COM, so the library has to be registered before
    // NewDriver.
    ASSERT_TRUE(RegisterLibrary(VELKOR_LIBRARY));
    // A port mapped by an earlier test would add a line and upset the line counts checked below.
    linktest::ClearComMap();
    Driver = NewDriver();
    ASSERT_TRUE(Driver);
    TVelkorDriver d{Driver};
    // Short attempts: the ports' own objects read the saved value.
    d.Set("SearchTimeout", OleVariant(int32_t{100}));
    ASSERT_EQ(d.Call("SaveParams"), 0);
    // Set after SaveParams, so these values are in this driver object but were not part of that
    // save.
    d.Set("ComNumber", OleVariant(kBefore.ComNumber));
    d.Set("BaudRate", OleVariant(kBefore.BaudRate));
    d.Set("SysAdminPassword", OleVariant(kBefore.SysAdminPassword));
  }
  // The hook captures a local vector of the test body, which no longer exists once the body has
  // ended.
  void TearDown() override { velkor::ui::SetMessageBoxHook(nullptr); }

  static ComPtr<IDispatch> NewDriver() { return CreateOleObject("Addin.Velkor"); }

  // An emulator answering at Speed (1200: at none the search tries) on COMn.
  Emulator& Device(int ComNumber, uint32_t Speed) {
    // The vector holds pointers, so the returned references stay valid when a later call makes it
    // grow.
    auto& e = FDevices.emplace_back(std::make_unique<Emulator>(1));
    e->SetSpeed(Speed);
    FPaths[ComNumber] = e->StartPty();
    linktest::MapCom(ComNumber, FPaths[ComNumber]);
    return *e;
  }

  ComPtr<IDispatch> Driver;
  std::vector<std::unique_ptr<Emulator>> FDevices;
  // The pty path of each COM number, kept for checking the text a port line shows before a search.
  std::map<int, std::string> FPaths;
};

// Four ports cover the outcomes: COM1 is found first, COM2 is found later, COM3 does not answer at
// any rate tried, and COM4 would answer but is unticked. The driver must end up with COM1.
TEST_F(DeviceSearchForm, SearchesTheTickedPortsAndOKTakesTheFirstFind) {
  Device(1, 115200);
  Emulator& slower = Device(2, 19200);
  Emulator& silent = Device(3, 1200);
  Emulator& unticked = Device(4, 115200);
  // The second find comes well after the first.
  slower.DelayNextAnswer(1500);
  TVelkorDriver d{Driver};
  // Any value but 1 will do: the start sets 1 for a while, so reading 3 afterwards shows that the
  // old value came back.
  d.Set("MaxENQSendCount", OleVariant(int32_t{3}));

  QWidget owner;
  owner.show();
  bool seen = false;
  // Registered before ShowFindDlg, which does not return until the dialog closes; the checks run
  // while it is open.
  WhenModal("fmDeviceSearch", [&](QWidget& form) {
    seen = true;
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Поиск оборудования"));
    EXPECT_EQ(form.minimumSize(), QSize(455, 245));
    // The window was passed as a winId only; the dialog must have found the widget behind it.
    EXPECT_EQ(form.parentWidget(), &owner);
    QTreeWidget* list = List(form);
    QTreeWidgetItem* head = list->headerItem();
    EXPECT_EQ(QStringList({head->text(0), head->text(1), head->text(2)}),
              QStringList({QString::fromUtf8("Порт"), QString::fromUtf8("Скорость"),
                           QString::fromUtf8("Название")}));
    EXPECT_EQ(list->header()->sectionSize(0), 80);
    EXPECT_EQ(list->header()->sectionSize(1), 80);
    const std::pair<const char*, const char*> captions[] = {{"btnStart", "Начать"},
                                                            {"btnStop", "Остановить"},
                                                            {"btnClose", "Отмена"},
                                                            {"btnSearchSettings", "Настройка"},
                                                            {"btnOK", "OK"}};
    for (const auto& [name, caption] : captions)
      EXPECT_EQ(Button(form, name)->text(), QString::fromUtf8(caption)) << name;
    EXPECT_FALSE(Button(form, "btnStop")->isEnabled());
    EXPECT_FALSE(Button(form, "btnOK")->isEnabled());

    // "Все" and the four mapped ports.
    ASSERT_EQ(list->topLevelItemCount(), 5);
    QTreeWidgetItem* all = list->topLevelItem(0);
    EXPECT_EQ(all->text(0), QString::fromUtf8("Все"));
    auto lines = Lines(form);
    ASSERT_EQ(lines.size(), 4u);
    for (int n = 1; n <= 4; ++n) {
      QTreeWidgetItem* line = lines["COM" + QString::number(n)];
      ASSERT_NE(line, nullptr) << n;
      // Before a search the third column shows the path followed by the port name, for example "
      // (COM1)" at the end.
      EXPECT_EQ(line->text(2).toStdString(), FPaths[n] + " (COM" + std::to_string(n) + ")");
    }

    // "Все" ticks and unticks every line; a port line leaves it alone.
    ClickTick(list, all);
    for (auto& [name, line] : lines) EXPECT_FALSE(Ticked(line)) << name.toStdString();
    ClickTick(list, all);
    for (auto& [name, line] : lines) EXPECT_TRUE(Ticked(line)) << name.toStdString();
    // Unticked last, because each press on "Все" sets every port line.
    ClickTick(list, lines["COM4"]);
    EXPECT_TRUE(Ticked(all));
    EXPECT_FALSE(Ticked(lines["COM4"]));

    QTest::mouseClick(Button(form, "btnStart"), Qt::LeftButton);
    // The click runs btnStartClick before it returns, so the buttons can be checked without
    // waiting.
    EXPECT_FALSE(Button(form, "btnStart")->isEnabled());
    EXPECT_FALSE(Button(form, "btnSearchSettings")->isEnabled());
    EXPECT_TRUE(Button(form, "btnStop")->isEnabled());
    // btnStart comes back once UpdateStatus sees the search completed. qWaitFor keeps handling
    // events, without which the dialog's timer would not tick.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Button(form, "btnStart")->isEnabled(); }, kSearchWaitMs));
    EXPECT_FALSE(Button(form, "btnStop")->isEnabled());
    EXPECT_TRUE(Button(form, "btnSearchSettings")->isEnabled());
    EXPECT_TRUE(Button(form, "btnOK")->isEnabled());
    // Searched with the dialog's own object held quiet; both given back.
    EXPECT_EQ(d.Get("MaxENQSendCount").AsInteger(), 3);
    EXPECT_FALSE(d.Get("OFDExchangeSuspended").AsBool());

    // Reads the items anew at each call, so it gives the texts as they are after the search.
    auto texts = [&](const char* Port) {
      QTreeWidgetItem* line = lines[Port];
      return QStringList({line->text(1), line->text(2)});
    };
    EXPECT_EQ(texts("COM1"), QStringList({"115200", kDescription}));
    EXPECT_EQ(texts("COM2"), QStringList({"19200", kDescription}));
    // A port without a find still shows a rate: 2400, although its emulator is set to 1200.
    EXPECT_EQ(texts("COM3"), QStringList({"2400", QString::fromUtf8("не найдено")}));
    // Not searched: its state cleared, nothing tried.
    EXPECT_EQ(texts("COM4"), QStringList({"", ""}));
    // The first find is selected, the later one only shown.
    ASSERT_EQ(list->selectedItems().size(), 1);
    // COM2 was found too, but FDeviceFound was already set by then, so the selection stayed on
    // COM1.
    EXPECT_EQ(list->selectedItems().front(), lines["COM1"]);
    SaveScreenshot(form, "fmDeviceSearch");
    QTest::mouseClick(Button(form, "btnOK"), Qt::LeftButton);
  });
  ShowFindDlg(static_cast<uintptr_t>(owner.winId()), Driver.Get(), 0);
  // Without this the test would pass if the dialog did not show, since the checks above would not
  // have run.
  EXPECT_TRUE(seen);
  // Port, rate code and password all come from the find: 9, 1 and 12 have become 1, 6 and 30.
  EXPECT_EQ(ReadConnection(Driver.Get()), (TConnection{1, 6, kModelSysPassword}));
  // One entry for each attempt shows that the silent port was tried to the end.
  EXPECT_EQ(silent.SpeedsSeen().size(), 10u);
  // The unticked port was never opened.
  EXPECT_TRUE(unticked.SpeedsSeen().empty());
  EXPECT_TRUE(unticked.RawInput().empty());
}

// The ways a user can end the dialog after a find. The last double-clicks lines that give no
// device, then leaves with Escape.
enum class TTake { OK, DoubleClick, Enter, Cancel, DoubleClickElsewhere };

// Runs one search per way of closing, and checks that the driver gets the find only when it was
// taken and keeps its old values otherwise.
TEST_F(DeviceSearchForm, OnlyAFoundDeviceTakenIsWrittenBack) {
  struct Case {
    const char* name;
    TTake take;
    TConnection after;
  };
  const TConnection found{5, 6, kModelSysPassword};
  const Case cases[] = {
      {"OK", TTake::OK, found},
      {"double click", TTake::DoubleClick, found},
      {"Enter in the list", TTake::Enter, found},
      {"Cancel after the find", TTake::Cancel, kBefore},
      {"double clicks on \"Все\" and on a port without a device", TTake::DoubleClickElsewhere,
       kBefore},
  };
  // Both emulators serve all the cases; each case opens its own dialog and searches again.
  Device(5, 115200);
  Emulator& unticked = Device(6, 115200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool seen = false;
    WhenModal("fmDeviceSearch", [&](QWidget& form) {
      seen = true;
      QTreeWidget* list = List(form);
      auto lines = Lines(form);
      // Leaves COM6 without a find although its emulator could answer, which gives the last case a
      // port line to be refused.
      ClickTick(list, lines["COM6"]);
      QTest::mouseClick(Button(form, "btnStart"), Qt::LeftButton);
      // Waits for the find and not for the end of the search, so a device may be taken while the
      // search is still finishing.
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return Button(form, "btnOK")->isEnabled(); }, kSearchWaitMs));
      // value(0) gives a null pointer for an empty selection, so the assertion fails cleanly where
      // an index would be out of range.
      ASSERT_EQ(list->selectedItems().value(0), lines["COM5"]);
      switch (c.take) {
        case TTake::OK:
          QTest::mouseClick(Button(form, "btnOK"), Qt::LeftButton);
          break;
        case TTake::DoubleClick:
          // The single click selects COM5 first, since ListViewDblClick acts on the selected line.
          QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, TextOf(list, lines["COM5"]));
          QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, TextOf(list, lines["COM5"]));
          break;
        case TTake::Enter:
          QTest::keyClick(list, Qt::Key_Return);
          break;
        case TTake::Cancel:
          QTest::mouseClick(Button(form, "btnClose"), Qt::LeftButton);
          break;
        case TTake::DoubleClickElsewhere:
          // "Все" is refused by its position and COM6 because its port found no device; in both
          // cases the dialog must stay open.
          for (QTreeWidgetItem* line : {list->topLevelItem(0), lines["COM6"]}) {
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, TextOf(list, line));
            EXPECT_TRUE(form.isVisible());
          }
          // Leaves without taking anything, so the fields still hold kBefore when ShowFindDlg
          // writes them back.
          QTest::keyClick(&form, Qt::Key_Escape);
          break;
      }
    });
    ShowFindDlg(0, Driver.Get(), 0);
    EXPECT_TRUE(seen);
    EXPECT_EQ(ReadConnection(Driver.Get()), c.after);
    // Puts the start values back for the next case. After a taken find the driver holds {5, 6,
    // 30}, and the Cancel case would then write that back and fail.
    TVelkorDriver{Driver}.Set("ComNumber", OleVariant(kBefore.ComNumber));
    TVelkorDriver{Driver}.Set("BaudRate", OleVariant(kBefore.BaudRate));
    TVelkorDriver{Driver}.Set("SysAdminPassword", OleVariant(kBefore.SysAdminPassword));
  }
  EXPECT_TRUE(unticked.RawInput().empty());
}

// The settings dialog from the search dialog's button: only its OK writes
// and saves, a time-out that is no integer saves nothing, and a saved
// "Запускать поиск сразу" starts the next search as the dialog shows.
TEST_F(DeviceSearchForm, SearchSettingsAreSavedByOKAndCanStartTheSearchOnShow) {
  TVelkorDriver d{Driver};
  // 350 differs from both the dialog's default of 200 and the 100 saved in SetUp, so each value
  // read later shows where it came from.
  d.Set("SearchTimeout", OleVariant(int32_t{350}));
  d.Set("AutoStartSearch", OleVariant(false));
  ASSERT_EQ(d.Call("SaveParams"), 0);
  // Reads through a new driver object, which shows what was saved; d would also show values that
  // were only set.
  auto saved = [] {
    TVelkorDriver fresh{NewDriver()};
    return std::make_pair(fresh.Get("SearchTimeout").AsInteger(),
                          fresh.Get("AutoStartSearch").AsBool());
  };
  std::vector<QString> boxes;
  // Collects the texts and answers for the user, so that a message box cannot hold up the test.
  velkor::ui::SetMessageBoxHook([&](const velkor::ui::TMessageRequest& R) {
    boxes.push_back(R.Text);
    return velkor::ui::mrOk;
  });

  // No port at all: only "Все", and the search is over at once.
  WhenModal("fmDeviceSearch", [&](QWidget& form) {
    // No emulator has been mapped yet in this test.
    EXPECT_EQ(List(form)->topLevelItemCount(), 1);
    QTest::mouseClick(Button(form, "btnStart"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Button(form, "btnStart")->isEnabled(); }, 5000));
    EXPECT_FALSE(Button(form, "btnOK")->isEnabled());

    // Opens the settings dialog from the search dialog and runs Act in it. The handler is
    // registered before the click, because the click does not return until the settings dialog
    // closes; that also keeps shown alive for the handler.
    auto settings = [&](const std::function<void(QWidget&)>& Act) {
      bool shown = false;
      WhenModal("fmSearchSettings", [&](QWidget& s) {
        shown = true;
        // The search dialog passes its own winId, so it must be the owner here.
        EXPECT_EQ(s.parentWidget(), &form);
        Act(s);
      });
      QTest::mouseClick(Button(form, "btnSearchSettings"), Qt::LeftButton);
      EXPECT_TRUE(shown);
    };
    settings([&](QWidget& s) {
      EXPECT_EQ(s.windowTitle(), QString::fromUtf8("Настройки поиска"));
      EXPECT_EQ(s.minimumSize(), QSize(309, 137));
      EXPECT_EQ(s.findChild<QLabel*>("TntLabel1")->text(),
                QString::fromUtf8("Таймаут поиска, мс:"));
      auto* edit = s.findChild<QLineEdit*>("edtSearchTimeout");
      auto* tick = s.findChild<QCheckBox*>("chbStartOnShow");
      EXPECT_EQ(tick->text(), QString::fromUtf8("Запускать поиск сразу"));
      EXPECT_EQ(Button(s, "btnOK")->text(), QString::fromUtf8("ОК"));
      EXPECT_EQ(edit->text(), "350");
      EXPECT_FALSE(tick->isChecked());
      // Ticked first, so that the defaults button has something to undo.
      tick->click();
      QTest::mouseClick(Button(s, "btnSetDefaults"), Qt::LeftButton);
      EXPECT_EQ(edit->text(), "200");
      EXPECT_FALSE(tick->isChecked());
      QTest::mouseClick(Button(s, "btnClose"), Qt::LeftButton);
    });
    // Neither the tick nor the default of 200 was saved, because the dialog was left by "Отмена".
    EXPECT_EQ(saved(), std::make_pair(350, false));

    settings([&](QWidget& s) {
      auto* edit = s.findChild<QLineEdit*>("edtSearchTimeout");
      // Stays ticked through the failed OK below and is saved by the second one.
      s.findChild<QCheckBox*>("chbStartOnShow")->click();
      edit->selectAll();
      QTest::keyClicks(edit, "abc");
      QTest::mouseClick(Button(s, "btnOK"), Qt::LeftButton);
      // The conversion error comes before the dialog would close, so it is still open with the
      // text to correct.
      EXPECT_TRUE(s.isVisible());
      EXPECT_EQ(boxes, std::vector<QString>{"'abc' is not a valid integer value"});
      // The conversion comes before the first property is set, so the tick was not saved either.
      EXPECT_EQ(saved(), std::make_pair(350, false));
      edit->selectAll();
      // The second try in the same dialog; its OK saves 120 together with the tick.
      QTest::keyClicks(edit, "120");
      SaveScreenshot(s, "fmSearchSettings");
      QTest::mouseClick(Button(s, "btnOK"), Qt::LeftButton);
    });
    EXPECT_EQ(saved(), std::make_pair(120, true));
    // Closes the search dialog too, so that the first ShowFindDlg returns.
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  ShowFindDlg(0, Driver.Get(), 0);

  // The next dialog searches without a click.
  Device(7, 115200);
  WhenModal("fmDeviceSearch", [&](QWidget& form) {
    // Nothing clicks btnStart here. OK is enabled by a find, so the search must have been started
    // by the show event.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Button(form, "btnOK")->isEnabled(); }, kSearchWaitMs));
    QTest::mouseClick(Button(form, "btnOK"), Qt::LeftButton);
  });
  ShowFindDlg(0, Driver.Get(), 0);
  // The driver still held kBefore after the first dialog, so all three values come from the search
  // that started by itself.
  EXPECT_EQ(ReadConnection(Driver.Get()), (TConnection{7, 6, kModelSysPassword}));
}

}  // namespace serialsearchform
