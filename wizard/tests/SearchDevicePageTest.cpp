// The page "Поиск устройств": every mapped port searched at once, the
// devices found listed, Next connecting the wizard's driver object to the
// one chosen after its firmware date is checked.

#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/FormatSettings.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/serial/SerialDeviceInfo.h"
#include "platform/serial/SerialPortMap.h"
#include "platform/testing/TestSupport.h"
#include "wizard/fmuSearchDevice.h"
#include "wizard/fmuSelectWorkType.h"
#include "wizard/tests/WizardTestSupport.h"
#include "wizard/untDriver.h"

namespace wizardtest {
namespace {

namespace fs = std::filesystem;

// A search of a silent port lasts a minute: the rows of devices are waited
// for that long.
constexpr int kSearchMs = 90000;

class SearchDevicePage : public TWizardTest {
 protected:
  void TearDown() override {
    velkor::serial::SetSysfsRoot("/sys");
    TWizardTest::TearDown();
  }

  // From the first page through "COM-порт" to the search.
  TfmSearchDevice& ShowSearch() {
    StartMain();
    NextClick();
    EXPECT_EQ(Caption(), "Выберите тип подключения к ККТ");
    PickRow("listBox", 0);
    NextClick();
    EXPECT_EQ(Caption(), "Поиск устройств");
    auto* page = dynamic_cast<TfmSearchDevice*>(Current());
    EXPECT_NE(page, nullptr);
    return *page;
  }

  QTreeWidget* List() { return Find<QTreeWidget>("lvDevices"); }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int i = 0; i < List()->topLevelItemCount(); ++i)
      rows.push_back(List()->topLevelItem(i)->text(0).toStdString());
    return rows;
  }
  bool Finished() { return Text("lblStatus") == "Поиск завершен"; }
  void SetSoftDate(int Day, int Month, int Year) {
    State([&](DeviceState& s) {
      s.softDate[0] = static_cast<uint8_t>(Day);
      s.softDate[1] = static_cast<uint8_t>(Month);
      s.softDate[2] = static_cast<uint8_t>(Year - 2000);
    });
  }

  // The device behind Pty shown by sysfs as a USB function of these ids.
  void FakeUsb(const fs::path& Root, const std::string& Pty, const char* Vid, const char* Pid) {
    const std::string tty = fs::canonical(Pty).filename().string();
    const fs::path usb = Root / "devices" / ("usb-" + tty);
    fs::create_directories(usb / "1-1:1.0");
    std::ofstream(usb / "idVendor") << Vid << "\n";
    std::ofstream(usb / "idProduct") << Pid << "\n";
    fs::create_directories(Root / "class" / "tty" / tty);
    fs::create_directory_symlink(usb / "1-1:1.0", Root / "class" / "tty" / tty / "device");
  }
};

TEST_F(SearchDevicePage, FourPortsOneDeviceAt19200FoundAndConnected) {
  Device().SetSpeed(19200);
  for (int com : {1, 2, 3}) AddSilentPort(com);
  SetSoftDate(23, 10, 2018);
  ShowSearch();
  EXPECT_FALSE(Enabled("btnNext"));
  EXPECT_TRUE(Visible("gifProgress"));
  EXPECT_TRUE(Enabled("btnStop"));
  EXPECT_FALSE(Enabled("btnStart"));
  EXPECT_EQ(Text("lblNext"), "Выберите устройство и нажмите \"Далее...\"");
  ASSERT_TRUE(PumpUntil([&] { return Text("lblStatus") == "Поиск устройств.."; }, 1000));
  EXPECT_TRUE(Rows().empty());
  SaveScreenshot("wiz_search_device_searching");

  ASSERT_TRUE(PumpUntil([&] { return !Rows().empty(); }, kSearchMs));
  EXPECT_EQ(Rows(), std::vector<std::string>{"ККТ-ЭМУЛЯТОР, COM7, 19200, ЗН: 0012345678"});
  EXPECT_TRUE(List()->topLevelItem(0)->isSelected());
  EXPECT_TRUE(Enabled("btnNext"));
  // The silent ports are still tried.
  EXPECT_EQ(Text("lblStatus"), "Поиск устройств..");
  EXPECT_FALSE(Enabled("btnStart"));
  SaveScreenshot("wiz_search_device_found");

  // Firmware of the day before the last accepted one: the wizard stays.
  NextClick();
  std::vector<velkor::ui::TMessageRequest> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.toStdString(),
            "Прошивка ККТ устарела (23.10.2018).\r\n Требуется обновить прошивку");
  EXPECT_EQ(Caption(), "Поиск устройств");
  // Next stopped the searches: each ends after the rate it was trying.
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }, 15000));
  EXPECT_TRUE(Enabled("btnStart"));
  EXPECT_FALSE(Enabled("btnStop"));
  EXPECT_FALSE(Visible("gifProgress"));
  EXPECT_EQ(Rows().size(), 1u);
  SaveScreenshot("wiz_search_device_old_firmware");

  // A double click on the row is Next.
  SetSoftDate(24, 10, 2018);
  Dev().ClearReceived();
  const QPoint row = List()->visualItemRect(List()->topLevelItem(0)).center();
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, row);
  QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, row);
  NoBoxes();
  EXPECT_EQ(Caption(), "Выберите тип работы");
  EXPECT_NE(dynamic_cast<TfmSelectWorkType*>(Current()), nullptr);
  EXPECT_EQ(Controller().KKTName, "ККТ-ЭМУЛЯТОР");
  EXPECT_EQ(Controller().KKTSN, "0012345678");
  velkor::client::TVelkor& d = Driver();
  EXPECT_EQ(d.Get_ComNumber(), kCom);
  EXPECT_EQ(d.Get_BaudRate(), 3);
  EXPECT_EQ(d.Get_Timeout(), 1000);
  EXPECT_EQ(d.Get_ConnectionType(), 0);
  EXPECT_EQ(d.Get_ProtocolType(), 0);
  // The status was read at 19200 by the wizard's own object.
  EXPECT_GE(Count(0x11), 1);
  EXPECT_EQ(Device().SpeedsSeen().back(), 19200u);
}

TEST_F(SearchDevicePage, SkippedPortsStopRepeatAndNoPorts) {
  // Devices on every port at 115200, found at the first rate, but sysfs
  // shows two of them as functions of the vendor 0E8D and of the product
  // 2012, which are never searched; a silent port keeps the search going.
  const fs::path sysfs = velkor::testing::MakeTempDir("sysfs");
  Emulator& vendor = AddDevice(2);
  Emulator& product = AddDevice(3);
  AddSilentPort(4);
  FakeUsb(sysfs, velkor::serial::ComPortPath(2), "0e8d", "0001");
  FakeUsb(sysfs, velkor::serial::ComPortPath(3), "1fc9", "2012");
  velkor::serial::SetSysfsRoot(sysfs.string());

  ShowSearch();
  ASSERT_TRUE(PumpUntil([&] { return !Rows().empty(); }, 15000));
  // The skipped ports would have answered as soon.
  PumpUntil([] { return false; }, 1500);
  EXPECT_EQ(Rows(), std::vector<std::string>{"ККТ-ЭМУЛЯТОР, COM7, 115200, ЗН: 0012345678"});
  EXPECT_TRUE(vendor.Device().Received().empty());
  EXPECT_TRUE(product.Device().Received().empty());
  EXPECT_EQ(Text("lblStatus"), "Поиск устройств..");

  // Stopped: the silent port's search ends after its first rate.
  Click("btnStop");
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }, 15000));
  EXPECT_TRUE(Enabled("btnStart"));
  EXPECT_FALSE(Enabled("btnStop"));
  SaveScreenshot("wiz_search_device_stopped");

  // Searched again: the earlier row goes, the device comes back; a click on
  // the list outside any row leaves Next as the selection says.
  Click("btnStart");
  EXPECT_TRUE(Rows().empty());
  EXPECT_FALSE(Enabled("btnNext"));
  ASSERT_TRUE(PumpUntil([&] { return !Rows().empty(); }, 15000));
  EXPECT_TRUE(Enabled("btnNext"));
  List()->clearSelection();
  EXPECT_FALSE(Enabled("btnNext"));
  List()->topLevelItem(0)->setSelected(true);
  EXPECT_TRUE(Enabled("btnNext"));

  // Back stops the searches and leaves Next on for the page before.
  PrevClick();
  EXPECT_EQ(Caption(), "Выберите тип подключения к ККТ");
  EXPECT_TRUE(Enabled("btnNext"));

  // No port at all: nothing to search, the search is over at the first tick.
  linktest::ClearComMap();
  NextClick();
  EXPECT_EQ(Caption(), "Поиск устройств");
  ASSERT_TRUE(PumpUntil([&] { return Finished(); }, 1000));
  EXPECT_TRUE(Rows().empty());
  EXPECT_FALSE(Enabled("btnNext"));
  EXPECT_TRUE(Enabled("btnStart"));
  SaveScreenshot("wiz_search_device_no_ports");
  NoBoxes();
}

}  // namespace
}  // namespace wizardtest
