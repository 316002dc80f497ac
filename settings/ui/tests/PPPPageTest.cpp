// The PPP service page on real widgets against a real driver object: the
// emulator on a mapped pty takes the table writes, and the real vellink over
// the Velstack stand-in is installed, stopped and started as the service.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/EmulatorBytes.h"
#include "link/PPPServiceSettings.h"
#include "link/ServiceManager.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/paths/Paths.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "pppservice/tests/VellinkSupport.h"
#include "settings/ui/fmuAddPPPDevice.h"
#include "settings/ui/fmuPPP.h"
#include "settings/ui/tests/DriverObject.h"

namespace ppppagetest {

using velkor::emu::DeviceState;
using velkor::ui::testing::Control;
using velkor::ui::testing::SaveScreenshot;
using velkor::ui::testing::TestApplication;
using velkor::ui::testing::WhenModal;
using vellinktest::WaitUntil;

// The lines of the device list, cell by cell.
std::vector<QStringList> Lines(TfmPPP& Page) {
  std::vector<QStringList> lines;
  for (int i = 0; i < Page.lvDevices->topLevelItemCount(); ++i) {
    QStringList cells;
    const QTreeWidgetItem* item = Page.lvDevices->topLevelItem(i);
    for (int c = 0; c < Page.lvDevices->columnCount(); ++c) cells << item->text(c);
    lines.push_back(cells);
  }
  return lines;
}

// 127.0.0.1 accepts a connection on Port.
bool Serves(int Port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(Port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

class PPPPage : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    driver = settingstest::MakeDriver();
    ASSERT_TRUE(driver);
    linktest::MapCom(2, devicePath = device.StartPty());
    settingstest::UseEmulator(*driver, 2);
    // The line vellink serves.
    linktest::MapCom(3, line.StartPty());
    velkor::ui::SetMessageBoxHook([this](const velkor::ui::TMessageRequest& R) {
      Boxes.push_back(R.Text);
      return velkor::ui::mrOk;
    });
    pages = std::make_unique<TParamPages>(driver.Get());
    page = new TfmPPP;
    page->SetOwner(pages.get());
  }
  void TearDown() override {
    velkor::ui::SetMessageBoxHook({});
    pages.reset();
    // A service the page started runs detached: ended here.
    pid_t pid = 0;
    if (velkor::service::PidFileState(vellinktest::PidFile(), &pid) == velkor::service::kRunning &&
        pid > 0)
      kill(pid, SIGKILL);
  }

  // Picks Com in the add dialog, with or without the SOCKS set-up.
  void Add(int Com, bool Socks) {
    WhenModal("fmAddPPPDeviceDlg", [=](QWidget& d) {
      auto& dialog = static_cast<TfmAddPPPDeviceDlg&>(d);
      dialog.cbCOMPort->setCurrentIndex(
          dialog.cbCOMPort->findText(QStringLiteral("COM%1").arg(Com)));
      dialog.chkSetupSocks->setChecked(Socks);
      QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(page->btnAddDevice, Qt::LeftButton);
  }
  // The page shown anew, as when its line is chosen in the dialog again.
  void Reshow() {
    page->hide();
    page->show();
  }
  uint64_t Cell(int Table, int Field) {
    const DeviceState s = device.Device().State();
    const auto v = s.tableValues.find({Table, 1, Field});
    return v == s.tableValues.end()
               ? 0
               : velkor::emu::Le(v->second, 0, static_cast<int>(v->second.size()));
  }
  bool StateShown(const char* Text) {
    return QTest::qWaitFor([&] { return page->lblMessage->text() == QString::fromUtf8(Text); },
                           20000);
  }

  velkor::emu::Emulator device{2};
  velkor::emu::Emulator line{1};
  ComPtr<IVelkor49> driver;
  std::unique_ptr<TParamPages> pages;
  TfmPPP* page = nullptr;
  QStringList Boxes;
  std::string devicePath;
};

// Each mode button writes and lets the device port go: any other program
// on that line would be refused while the page held it.
TEST_F(PPPPage, AModeWriteFreesTheDevicePortAtOnce) {
  page->show();
  for (QPushButton* button : {page->btnSetPPPRs232, page->btnSetPPPVCOM, page->btnResetPPP}) {
    SCOPED_TRACE(button->objectName().toStdString());
    Boxes.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith(QString::fromUtf8("Параметры успешно записаны")))
        << Boxes[0].toStdString();
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the page still holds the port";
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
}

TEST_F(PPPPage, AddsDevicesWritesTheTablesAndRestartsTheService) {
  // Not installed: the service part is off, the device's own buttons not.
  page->show();
  EXPECT_EQ(page->windowTitle(), "PPP");
  EXPECT_EQ(page->lblMessage->text(), QString::fromUtf8("Служба не установлена"));
  for (QPushButton* b : {page->btnAddDevice, page->btnDeleteDevice, page->btnApplyChanges,
                         page->btnStartService, page->btnStopService})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  for (QPushButton* b : {page->btnSetPPPRs232, page->btnSetPPPVCOM, page->btnResetPPP})
    EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();

  // Installed and running, the file written after it started.
  ASSERT_EQ(vellinktest::Install(), 0);
  vellinktest::UseLibrary(VELSTACK_STANDIN);
  vellinktest::TVellink first;
  first.Start();
  ASSERT_TRUE(first.WaitRunning());
  ASSERT_TRUE(StateShown("Служба запущена"));
  EXPECT_FALSE(page->btnStartService->isEnabled());
  EXPECT_TRUE(page->btnStopService->isEnabled());
  EXPECT_TRUE(page->btnApplyChanges->isEnabled());
  TPPPServiceSettings file;
  file.SetLogFile("vellinkservice.log");
  file.SetAddFirewallRule(true);
  file.AddSafe(1, 7700, 7778, 1080, "192.168.1.1", "192.168.1.2", "8.8.8.8");
  const std::string path = TPPPServiceSettings::GetConfigPath();
  velkor::paths::EnsureDir(path.substr(0, path.rfind('/')));
  file.SaveToFile(path);
  Reshow();
  EXPECT_FALSE(page->chkLogEnabled->isChecked());
  EXPECT_TRUE(page->chkAddFirewallRule->isChecked());
  const QStringList com1{"COM1", "7700", "7778", "1080", "192.168.1.1", "192.168.1.2"};
  ASSERT_EQ(Lines(*page), std::vector<QStringList>{com1});

  // The dialog opens on the driver's port; COM3 gets the next free port and
  // pair, and the device the SOCKS address of its end.
  WhenModal("fmAddPPPDeviceDlg", [&](QWidget& d) {
    auto& dialog = static_cast<TfmAddPPPDeviceDlg&>(d);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Добавить"));
    EXPECT_EQ(dialog.cbCOMPort->count(), 255);
    EXPECT_EQ(dialog.cbCOMPort->itemText(254), "COM255");
    EXPECT_EQ(dialog.cbCOMPort->itemData(254).toInt(), 255);
    EXPECT_EQ(dialog.cbCOMPort->currentText(), "COM2");
    EXPECT_TRUE(dialog.chkSetupSocks->isChecked());
    SaveScreenshot(dialog, "fmAddPPPDeviceDlg");
    dialog.cbCOMPort->setCurrentIndex(2);
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
  });
  QTest::mouseClick(page->btnAddDevice, Qt::LeftButton);
  const QStringList com3{"COM3", "7701", "7778", "1080", "192.168.1.3", "192.168.1.4"};
  EXPECT_EQ(Lines(*page), (std::vector<QStringList>{com1, com3}));
  EXPECT_EQ(page->lvDevices->topLevelItem(1)->data(0, Qt::UserRole).toInt(), 3);
  const std::vector<uint64_t> socks{1, 192, 168, 1, 4, 1080};
  for (int field = 19; field <= 24; ++field) EXPECT_EQ(Cell(16, field), socks[field - 19]) << field;
  EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join("\n").toStdString();

  // The same port again is refused, the list as it was.
  Add(3, false);
  EXPECT_EQ(Boxes,
            QStringList{QString::fromUtf8("Устройство с таким номером COM порта уже добавлено")});
  EXPECT_EQ(Lines(*page).size(), 2u);

  // A device that refuses the address: said so, the line stays; deleted.
  device.Device().WithState([](DeviceState& s) {
    s.tables.faultTable = 16;
    s.tables.faultRow = 1;
    s.tables.faultField = 19;
    s.tables.faultError = 0x33;
  });
  Boxes.clear();
  Add(4, true);
  EXPECT_EQ(Boxes, QStringList{QString::fromUtf8("Ошибка записи адреса SOCKS сервера в таблицу")});
  ASSERT_EQ(Lines(*page).size(), 3u);
  EXPECT_EQ(Lines(*page)[2][0], "COM4");
  page->lvDevices->setCurrentItem(page->lvDevices->topLevelItem(2));
  QTest::mouseClick(page->btnDeleteDevice, Qt::LeftButton);
  EXPECT_EQ(Lines(*page), (std::vector<QStringList>{com1, com3}));

  // A mode the device refuses: its error, no success.
  device.Device().WithState([](DeviceState& s) {
    s.tables.faultTable = 21;
    s.tables.faultField = 1;
  });
  Boxes.clear();
  QTest::mouseClick(page->btnSetPPPRs232, Qt::LeftButton);
  ASSERT_EQ(Boxes.size(), 1);
  EXPECT_TRUE(Boxes[0].startsWith("(51) ")) << Boxes[0].toStdString();
  EXPECT_EQ(Cell(21, 1), 0u);
  EXPECT_TRUE(page->btnSetPPPRs232->isEnabled());
  device.Device().WithState([](DeviceState& s) { s.tables.faultError = 0; });

  // The PPP mode over USB VCOM: field 1 of table 21 := 3.
  int32_t password = 0;
  driver->Get_Password(&password);
  device.Device().ClearReceived();
  Boxes.clear();
  QTest::mouseClick(page->btnSetPPPVCOM, Qt::LeftButton);
  std::string pw;
  velkor::emu::Put(pw, static_cast<uint32_t>(password), 4);
  const std::string write = std::string("\x1E") + pw + std::string("\x15\x01\x00\x01\x03", 5);
  const std::vector<std::string> sent = device.Device().Received();
  EXPECT_NE(std::find(sent.begin(), sent.end(), write), sent.end());
  EXPECT_EQ(Cell(21, 1), 3u);
  EXPECT_EQ(Boxes, QStringList{QString::fromUtf8(
                       "Параметры успешно записаны\r\nПерезагрузите ККТ для вступления в силу")});

  // Apply: the file as written, the service restarted on the new device.
  page->chkLogEnabled->setChecked(true);
  Boxes.clear();
  QTest::mouseClick(page->btnApplyChanges, Qt::LeftButton);
  EXPECT_EQ(Boxes, QStringList{QString::fromUtf8("Изменения сохранены")});
  EXPECT_EQ(vellinktest::ReadFile(path), vellinktest::ReadFile(VELLINK_GOLDEN));
  EXPECT_EQ(first.Wait(20000), 0);
  EXPECT_TRUE(ServiceRunning(kPPPServiceName));
  EXPECT_TRUE(WaitUntil([] { return Serves(7701); }));
  ASSERT_TRUE(StateShown("Служба запущена"));
  SaveScreenshot(*page, "fmParams_20");

  // What is not applied is gone when the page shows again.
  Add(4, false);
  EXPECT_EQ(Lines(*page).size(), 3u);
  Reshow();
  EXPECT_EQ(Lines(*page), (std::vector<QStringList>{com1, com3}));
  EXPECT_TRUE(page->chkLogEnabled->isChecked());

  // A service that ended is seen as stopped.
  pid_t pid = 0;
  ASSERT_EQ(velkor::service::PidFileState(vellinktest::PidFile(), &pid), velkor::service::kRunning);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_TRUE(StateShown("Служба остановлена"));
  EXPECT_TRUE(page->btnStartService->isEnabled());
  EXPECT_FALSE(page->btnStopService->isEnabled());
}

}  // namespace ppppagetest
