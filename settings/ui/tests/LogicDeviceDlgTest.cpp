// The logical devices dialog on real widgets, offscreen, over a real driver
// object: the list is the driver's, every click and key changes it at once.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "foundation/untUtil.h"
#include "link/LogicDevice.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "settings/ui/fmuLogicDevice.h"
#include "settings/ui/tests/DriverObject.h"
#include "settings/ui/tests/PageTestSupport.h"

// Named: the folder's tests are compiled in batches.
namespace logicdevicetest {

using pagetest::Int;
using pagetest::Str;
using velkor::ui::testing::Control;
using velkor::ui::testing::SaveScreenshot;
using velkor::ui::testing::TestApplication;
using velkor::ui::testing::TypeKey;
using velkor::ui::testing::TypeText;
using velkor::ui::testing::WhenModal;

std::vector<std::string> Lines(QListWidget* List) {
  std::vector<std::string> lines;
  for (int i = 0; i < List->count(); ++i) lines.push_back(List->item(i)->text().toStdString());
  return lines;
}

void ClickLine(QListWidget* List, int Line) {
  QListWidgetItem* item = List->item(Line);
  ASSERT_NE(item, nullptr);
  List->scrollToItem(item);
  QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, List->visualItemRect(item).center());
}

// Loads device Number into the driver's logical-device properties (it
// becomes the current one).
void LoadDevice(IVelkor49& Driver, int32_t Number) {
  int32_t res = -1;
  Driver.Set_LDNumber(Number);
  Driver.GetParamLD(&res);
  ASSERT_EQ(res, 0) << Str(&IVelkor49::Get_ResultCodeDescription, Driver);
}

// The name the driver has stored for device Number.
std::string StoredName(IVelkor49& Driver, int32_t Number) {
  LoadDevice(Driver, Number);
  return Str(&IVelkor49::Get_LDName, Driver);
}

// Adds the driver's lowest free number under its default name.
void AddDevice(IVelkor49& Driver) {
  int32_t number = 0, res = -1;
  Driver.GetFreeLDNumber(&number);
  Driver.Set_LDName("Устройство №" + std::to_string(number));
  Driver.AddLD(&res);
  ASSERT_EQ(res, 0) << Str(&IVelkor49::Get_ResultCodeDescription, Driver);
}

void DeleteDevice(IVelkor49& Driver, int32_t Number) {
  int32_t res = -1;
  Driver.Set_LDNumber(Number);
  Driver.DeleteLD(&res);
  ASSERT_EQ(res, 0) << Str(&IVelkor49::Get_ResultCodeDescription, Driver);
}

class LogicDeviceDlg : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    driver = settingstest::MakeDriver();
    ASSERT_TRUE(driver) << "the driver object was not made";
    ASSERT_EQ(Int(&IVelkor49::Get_LDCount, *driver), 1);
  }

  ComPtr<IVelkor49> driver;
  velkor::ui::testing::TBoxRecorder Boxes;
};

TEST_F(LogicDeviceDlg, AddsTheLowestFreeNumberRenamesAtEachKeyAndDeletes) {
  IVelkor49& d = *driver;
  for (int i = 0; i < 3; ++i) AddDevice(d);
  DeleteDevice(d, 3);
  // Device 2 is current, with a value the dialog leaves to the driver.
  LoadDevice(d, 2);
  d.Set_LDEscapeTimeout(4321);
  int32_t res = -1;
  d.SetParamLD(&res);
  ASSERT_EQ(res, 0);

  bool shown = false;
  WhenModal("fmLogicDevice", [&](QWidget& w) {
    shown = true;
    auto* list = Control<QListWidget>(w, "lbDevice");
    auto* edit = Control<QLineEdit>(w, "edtDeviceName");
    auto* add = Control<QPushButton>(w, "btnAdd");
    auto* del = Control<QPushButton>(w, "btnDelete");
    EXPECT_EQ(w.windowTitle(), "Логические устройства");
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"№ 1 Устройство №1", "№ 2 Устройство №2",
                                                     "№ 4 Устройство №4"}));
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(edit->text(), "Устройство №2");
    (void)QTest::qWaitForWindowActive(&w, 2000);
    EXPECT_EQ(QApplication::focusWidget(), Control<QPushButton>(w, "btnClose"));
    SaveScreenshot(w, "fmLogicDevice");

    // The gap is filled; the new device takes the fixed connection values
    // and keeps the rest of the device shown before.
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"№ 1 Устройство №1", "№ 2 Устройство №2",
                                                     "№ 3 Устройство №3", "№ 4 Устройство №4"}));
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(edit->text(), "Устройство №3");
    EXPECT_EQ(Int(&IVelkor49::Get_LDCount, d), 4);
    LoadDevice(d, 3);
    EXPECT_EQ(Int(&IVelkor49::Get_LDTCPPort, d), 7778);
    EXPECT_EQ(Int(&IVelkor49::Get_LDTimeout, d), 3000);
    EXPECT_EQ(Int(&IVelkor49::Get_LDBaudrate, d), 1);
    EXPECT_EQ(Int(&IVelkor49::Get_LDComNumber, d), 1);
    EXPECT_EQ(Int(&IVelkor49::Get_LDConnectionType, d), 0);
    EXPECT_EQ(Int(&IVelkor49::Get_LDEscapePort, d), 1000);
    EXPECT_EQ(Str(&IVelkor49::Get_LDEscapeIP, d), "127.0.0.1");
    EXPECT_EQ(Str(&IVelkor49::Get_LDComputerName, d), GetCompName());
    EXPECT_EQ(Int(&IVelkor49::Get_LDEscapeTimeout, d), 4321);

    // Every key stores the name typed so far and redraws the line.
    ClickLine(list, 3);
    EXPECT_EQ(edit->text(), "Устройство №4");
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(StoredName(d, 4), "");
    const QString typed = "Касса 4";
    for (int n = 1; n <= typed.size(); ++n) {
      TypeText(edit, typed.mid(n - 1, 1));
      SCOPED_TRACE(n);
      EXPECT_EQ(list->item(3)->text(), "№ 4 " + typed.left(n));
      EXPECT_EQ(StoredName(d, 4), typed.left(n).toStdString());
    }
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(w.isVisible());

    // The driver makes the next device current.
    ClickLine(list, 0);
    QTest::mouseClick(del, Qt::LeftButton);
    EXPECT_EQ(Lines(list),
              (std::vector<std::string>{"№ 2 Устройство №2", "№ 3 Устройство №3", "№ 4 Касса 4"}));
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(edit->text(), "Устройство №2");

    // The list's keys: Insert adds, Delete deletes the selected device.
    list->setFocus();
    TypeKey(*list, Qt::Key_Insert);
    EXPECT_EQ(Lines(list).front(), "№ 1 Устройство №1");
    EXPECT_EQ(list->currentRow(), 0);
    TypeKey(*list, Qt::Key_Delete);
    EXPECT_EQ(Lines(list).front(), "№ 2 Устройство №2");
    EXPECT_EQ(Int(&IVelkor49::Get_LDCount, d), 3);

    // No device left: nothing to delete, nothing to rename.
    while (del->isEnabled()) QTest::mouseClick(del, Qt::LeftButton);
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(Int(&IVelkor49::Get_LDCount, d), 0);
    EXPECT_EQ(edit->text(), "");
    EXPECT_TRUE(add->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(Lines(list), std::vector<std::string>{"№ 1 Устройство №1"});

    // Escape in the edit keeps what was typed and closes the dialog.
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->end(false);
    TypeText(edit, "Z");
    TypeKey(*edit, Qt::Key_Escape);
  });
  ShowDevicesDlg(&d);
  EXPECT_TRUE(shown);
  EXPECT_EQ(StoredName(d, 1), "Устройство №1Z");
  EXPECT_TRUE(Boxes.Texts.empty()) << Boxes.Texts.front();
}

TEST_F(LogicDeviceDlg, StopsAtNinetyNineDevicesAndShowsARefusedAdd) {
  IVelkor49& d = *driver;
  for (int i = 0; i < 97; ++i) AddDevice(d);
  // Device 1 as the store holds it after a hand edit: a protocol the driver
  // refuses, so that a device made from it is refused too.
  int32_t res = -1;
  d.SaveParams(&res);
  ASSERT_EQ(res, 0);
  bool planted = false;
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    TRegistry reg(root);
    if (!reg.OpenKey(std::string(kLogicalDevicesKey) + "\\0", false)) continue;
    reg.WriteInteger("ProtocolType", 5);
    planted = true;
  }
  ASSERT_TRUE(planted);
  d.ReadParams(&res);
  ASSERT_EQ(res, 0);
  LoadDevice(d, 1);

  TfmLogicDevice dialog;
  dialog.SetDriver(&d);
  dialog.UpdatePage();
  WhenModal("fmLogicDevice", [&](QWidget& w) {
    auto* list = Control<QListWidget>(w, "lbDevice");
    auto* add = Control<QPushButton>(w, "btnAdd");
    ASSERT_EQ(list->count(), 98);
    EXPECT_EQ(list->item(8)->text(), "№ 9 Устройство №9");
    EXPECT_EQ(list->item(9)->text(), "№10 Устройство №10");
    EXPECT_EQ(list->item(11)->text(), "№12 Устройство №12");
    EXPECT_EQ(list->currentRow(), 0);

    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(Boxes.Texts, std::vector<std::string>{"Неверное значение свойства LDProtocolType."});
    EXPECT_EQ(list->count(), 98);
    EXPECT_EQ(Int(&IVelkor49::Get_LDCount, d), 98);

    // From a sound device the 99th is made, and then no more.
    ClickLine(list, 11);
    EXPECT_TRUE(add->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_EQ(list->count(), 99);
    EXPECT_EQ(list->item(98)->text(), "№99 Устройство №99");
    EXPECT_FALSE(add->isEnabled());
    list->setFocus();
    TypeKey(*list, Qt::Key_Insert);
    EXPECT_EQ(Int(&IVelkor49::Get_LDCount, d), 99);
    EXPECT_EQ(list->count(), 99);

    // A double click on a line, as the window system delivers it, closes
    // the dialog.
    QListWidgetItem* line = list->item(2);
    list->scrollToItem(line);
    const QPoint at = list->viewport()->mapTo(&w, list->visualItemRect(line).center());
    QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, {}, at);
  });
  EXPECT_EQ(velkor::ui::ShowModal(dialog), velkor::ui::mrOk);
  EXPECT_EQ(Boxes.Texts.size(), 1u);

  // Enter in the list closes it too.
  WhenModal("fmLogicDevice", [&](QWidget& w) {
    auto* list = Control<QListWidget>(w, "lbDevice");
    list->setFocus();
    TypeKey(*list, Qt::Key_Return);
  });
  EXPECT_EQ(velkor::ui::ShowModal(dialog), velkor::ui::mrCancel);
}

}  // namespace logicdevicetest
