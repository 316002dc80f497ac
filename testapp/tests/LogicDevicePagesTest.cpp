// The pages "ЛУ" and "Сервер печати" in the main window against the real
// driver: the logical devices it keeps, its link to a running sharing server
// that another process's driver holds a port of, the driver object freed and
// made again, the computer-name dialog they share and its hosts file read as
// untrusted text.

#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "automation/VelkorClient.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "testapp/fmuComputerName.h"
#include "testapp/fmuConnection.h"
#include "testapp/fmuLogicDevice.h"
#include "testapp/fmuPrintServer.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"

namespace logicdevicepagestest {
namespace {

namespace ut = velkor::ui::testing;
using velprobetest::AimAtServer;

const QString kNoErrors = "(0) Ошибок нет";

// Another client of the server, in a process of its own: locks the port,
// says so in a file and waits to be killed.
VELKOR_CHILD(PortLockHolder) {
  velkor::client::TVelkor d;
  AimAtServer(d, std::stoi(args[0]));
  if (d.ServerConnect() != 0 || d.LockPort() != 0) return 2;
  std::ofstream(args[1]) << getpid();
  for (;;) pause();
}

// The computer-name dialog, once it shows: Name typed in, then OK or Cancel.
void AnswerComputerName(const QString& Name, bool Confirm) {
  ut::WhenModal("fmComputerName", [Name, Confirm](QWidget& D) {
    auto* edit = ut::Control<QLineEdit>(D, "edtComputerName");
    EXPECT_TRUE(edit->text().isEmpty()) << "the dialog starts with an empty name";
    edit->setFocus();
    ut::TypeText(edit, Name);
    QTest::mouseClick(ut::Control<QPushButton>(D, Confirm ? "btnOK" : "btnCancel"), Qt::LeftButton);
  });
}

class LogicDevicePages : public velprobetest::TPumpedVelprobeTest {};

TEST_F(LogicDevicePages, ProfilesAreAddedReadWrittenListedAndDeleted) {
  StartMain();
  untDriver::FreeDriver();
  auto& page = ShowPage<TfmLogicDevice>();
  EXPECT_FALSE(untDriver::DriverCreated()) << "showing the page made the driver object";
  ASSERT_EQ(page.cbComNumber->count(), 256);
  EXPECT_EQ(page.cbComNumber->itemText(255), "COM256");
  EXPECT_EQ(Text("cbComNumber"), "COM1");
  EXPECT_EQ(Text("cbBaudRate"), "2400");
  EXPECT_EQ(page.cbBaudRate->itemText(9), "921600");
  EXPECT_EQ(page.seLDNumber->value(), 1);
  EXPECT_EQ(page.seTimeout->value(), 1);
  EXPECT_EQ(page.seLDIndex->value(), 0);
  EXPECT_EQ(page.edtLDName->maxLength(), 4096);
  EXPECT_EQ(page.edtComputerName->maxLength(), 4096);
  EXPECT_TRUE(page.edtLDCount->isReadOnly());

  Click("btnGetCountLD");
  EXPECT_EQ(Result(), kNoErrors);
  const int count = Text("edtLDCount").toInt();
  EXPECT_EQ(count, Driver().Get_LDCount());
  ASSERT_GE(count, 1);

  // The computer comes from the dialog; a cancelled one changes nothing.
  AnswerComputerName("kassa-2.local", true);
  Click("btnComputerName");
  EXPECT_EQ(Text("edtComputerName"), "kassa-2.local");
  AnswerComputerName("other", false);
  Click("btnComputerName");
  EXPECT_EQ(Text("edtComputerName"), "kassa-2.local");

  // A new profile from the controls; the driver gives it its number.
  Type("edtLDName", "Касса 2");
  Pick("cbComNumber", "COM7");
  Pick("cbBaudRate", "115200");
  Type("seTimeout", "150");
  Click("btnAddLD");
  EXPECT_EQ(Result(), kNoErrors);
  const int number = page.seLDNumber->value();
  EXPECT_EQ(number, Driver().Get_LDNumber());
  EXPECT_EQ(Text("edtLDCount"), QString::number(count + 1));
  EXPECT_EQ(page.seLDIndex->value(), Driver().Get_LDIndex());

  // Read back by number into controls that show something else.
  const auto scramble = [&] {
    Type("edtLDName", "x");
    Pick("cbComNumber", "COM1");
    Pick("cbBaudRate", "2400");
    Type("seTimeout", "1");
    Type("edtComputerName", "y");
  };
  const auto showsProfile = [&](const QString& Name) {
    EXPECT_EQ(Text("edtLDName"), Name);
    EXPECT_EQ(Text("cbComNumber"), "COM7");
    EXPECT_EQ(Text("cbBaudRate"), "115200");
    EXPECT_EQ(page.seTimeout->value(), 150);
    EXPECT_EQ(Text("edtComputerName"), "kassa-2.local");
    EXPECT_EQ(page.seLDNumber->value(), number);
  };
  scramble();
  Type("seLDNumber", QString::number(number));
  Click("btnGetParamLD");
  EXPECT_EQ(Result(), kNoErrors);
  showsProfile("Касса 2");

  // Written without a read back; the next read shows what was written.
  Type("edtLDName", "Касса 2б");
  Click("btnSetParamLD");
  EXPECT_EQ(Result(), kNoErrors);
  EXPECT_EQ(Text("edtLDName"), "Касса 2б");
  scramble();
  Click("btnGetParamLD");
  showsProfile("Касса 2б");
  Screenshot("fmLogicDevice");

  // Listed by index; past the last profile the driver refuses and the
  // controls keep showing its properties.
  Type("seLDIndex", "0");
  Click("btnEnumLD");
  EXPECT_EQ(Result(), kNoErrors);
  EXPECT_EQ(Text("edtLDName"), QString::fromStdString(Driver().Get_LDName()));
  Type("seLDIndex", QString::number(count));
  Click("btnEnumLD");
  showsProfile("Касса 2б");
  Type("seLDIndex", QString::number(count + 1));
  Click("btnEnumLD");
  EXPECT_EQ(Result(), "(-9) Неверное значение свойства LDIndex.");
  showsProfile("Касса 2б");
  EXPECT_EQ(page.seLDIndex->value(), Driver().Get_LDIndex());
  EXPECT_TRUE(page.btnEnumLD->isEnabled());
  Screenshot("fmLogicDevice_enum_past_the_last");

  // Made active, found active.
  Type("seLDNumber", QString::number(number));
  Click("btnSetActiveLD");
  EXPECT_EQ(Result(), kNoErrors);
  EXPECT_EQ(Driver().Get_ComNumber(), 7);
  Type("seLDNumber", "0");
  Click("btnGetActiveLD");
  EXPECT_EQ(Result(), kNoErrors);
  EXPECT_EQ(page.seLDNumber->value(), number);

  // Deleted; a number no profile has is refused.
  Click("btnDeleteLD");
  EXPECT_EQ(Result(), kNoErrors);
  EXPECT_EQ(Text("edtLDCount"), QString::number(count));
  Type("seLDNumber", QString::number(number));
  Click("btnDeleteLD");
  EXPECT_EQ(Result(), "(-9) Неверное значение свойства LDNumber.");
  Click("btnGetActiveLD");
  EXPECT_NE(Result(), kNoErrors) << "the deleted profile is still the active one";
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(LogicDevicePages, BothPagesGetTheirInputsBackInTheNextWindow) {
  StartMain();
  ShowPage<TfmLogicDevice>();
  Type("edtLDName", "Склад");
  Type("seLDIndex", "3");
  Type("seLDNumber", "9");
  Pick("cbComNumber", "COM200");
  Pick("cbBaudRate", "921600");
  Type("seTimeout", "77");
  Type("edtComputerName", "sklad");
  auto& server = ShowPage<TfmPrintServer>();
  untDriver::FreeDriver();  // the page would show the driver's values
  Type("edtComputerName", "print-host");
  Pick("cbCOMNumber", "COM256");
  EXPECT_EQ(server.cbCOMNumber->currentIndex(), 255);
  // Shown first in the next window, the page would show the driver's values.
  ShowPage<TfmLogicDevice>();
  CloseMain();

  StartMain();
  untDriver::FreeDriver();
  auto& page = ShowPage<TfmLogicDevice>();
  EXPECT_EQ(page.cbComNumber->count(), 256);
  EXPECT_EQ(Text("edtLDName"), "Склад");
  EXPECT_EQ(page.seLDIndex->value(), 3);
  EXPECT_EQ(page.seLDNumber->value(), 9);
  EXPECT_EQ(Text("cbComNumber"), "COM200");
  EXPECT_EQ(Text("cbBaudRate"), "921600");
  EXPECT_EQ(page.seTimeout->value(), 77);
  EXPECT_EQ(page.edtComputerName->text(), "sklad");
  auto& again = ShowPage<TfmPrintServer>();
  EXPECT_FALSE(untDriver::DriverCreated());
  EXPECT_EQ(again.cbCOMNumber->count(), 256);
  EXPECT_EQ(again.cbCOMNumber->currentText(), "COM256");
  EXPECT_EQ(again.edtComputerName->text(), "print-host");
}

class PrintServerPage : public LogicDevicePages {
 protected:
  void SetUp() override {
    LogicDevicePages::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    FServer.Start();
    if (HasFatalFailure()) return;
    const std::string marker = velkor::testing::MakeTempDir("lock") + "/pid";
    FServer.Holder =
        velkor::testing::StartChild("PortLockHolder", {std::to_string(FServer.Port()), marker});
    for (int i = 0; i < 500 && !std::ifstream(marker).good(); ++i) usleep(20000);
    ASSERT_TRUE(std::ifstream(marker).good()) << "the other client did not lock the port";
  }
  void TearDown() override {
    LogicDevicePages::TearDown();
    FServer.Stop();
  }

  velprobetest::TSharingServer FServer;
};

TEST_F(PrintServerPage, LocksUnlocksAndFreesAndMakesTheDriver) {
  StartMain();
  AimAtServer(Driver(), FServer.Port());
  Driver().Set_ComputerName("");
  auto& page = ShowPage<TfmPrintServer>();
  EXPECT_EQ(page.cbCOMNumber->count(), 256);
  EXPECT_EQ(Text("cbCOMNumber"), "COM5") << "the driver's port when the page shows";

  AnswerComputerName("127.0.0.1", true);
  Click("btnComputerName");
  EXPECT_EQ(page.edtComputerName->text(), "127.0.0.1");
  Click("btnServerConnect");
  EXPECT_EQ(Result(), kNoErrors);
  EXPECT_EQ(Driver().Get_ComputerName(), "127.0.0.1");

  // The other client holds the port: the driver's own text says who.
  Pick("cbCOMNumber", "COM5");
  Click("btnLockPort");
  const QString locked = Result();
  EXPECT_TRUE(locked.startsWith("(-18) Порт заблокирован ")) << locked.toStdString();
  EXPECT_TRUE(locked.contains(QString(".%1.").arg(FServer.Holder))) << "held by the other process";
  EXPECT_TRUE(page.btnLockPort->isEnabled());
  Screenshot("fmPrintServer_port_locked");
  Click("btnUnlockPort");
  EXPECT_TRUE(Result().startsWith("(-18) ")) << Result().toStdString();

  // Freed: the info panel stays as it was; showing the page again makes no
  // object and leaves the controls.
  Click("btnLockPort");
  Click("btnFreeDriver");
  EXPECT_FALSE(untDriver::DriverCreated());
  EXPECT_EQ(Result(), locked);
  Type("edtComputerName", "typed-host");
  Pick("cbCOMNumber", "COM9");
  ShowPage<TfmLogicDevice>();
  ShowPage<TfmPrintServer>();
  EXPECT_FALSE(untDriver::DriverCreated());
  EXPECT_EQ(page.edtComputerName->text(), "typed-host");
  EXPECT_EQ(Text("cbCOMNumber"), "COM9");

  // "Создать драйвер" makes a new object, without the info panel.
  Click("btnCreateDriver");
  EXPECT_TRUE(untDriver::DriverCreated());
  EXPECT_EQ(Driver().Get_ResultCode(), 0) << "the old object's result";
  EXPECT_EQ(Result(), locked);

  // The administrator takes the port from the other client.
  AimAtServer(Driver(), FServer.Port());
  Type("edtComputerName", "127.0.0.1");
  Pick("cbCOMNumber", "COM5");
  for (const char* button : {"btnServerConnect", "btnAdminUnlockPort", "btnLockPort",
                             "btnUnlockPort", "btnAdminUnlockPorts", "btnServerDisconnect"}) {
    SCOPED_TRACE(button);
    Click(button);
    EXPECT_EQ(Result(), kNoErrors);
  }
  Screenshot("fmPrintServer");

  // Freed again: the next action of any page makes one.
  Click("btnFreeDriver");
  ShowPage<TfmLogicDevice>();
  Click("btnGetCountLD");
  EXPECT_TRUE(untDriver::DriverCreated());
  EXPECT_EQ(Result(), kNoErrors);
  EXPECT_TRUE(TakeBoxes().empty());
}

// The dialog over a hosts file of this test.
TEST(ComputerNameDialog, ListsTheHostsFileAndTakesANameTypedOrPicked) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "window tests run in the normal build";
  ut::TestApplication();
  const std::string path = velkor::testing::MakeTempDir("hosts") + "/hosts";
  std::ofstream(path) << "127.0.0.1 localhost\n10.0.0.5 kassa-1 kassa-1.shop.local\n";
  TfmComputerName dialog(nullptr, path);
  EXPECT_EQ(dialog.windowTitle(), "Укажите имя компьютера");
  ASSERT_EQ(dialog.lbComputers->count(), 3);
  EXPECT_EQ(dialog.lbComputers->item(1)->text(), "kassa-1");
  EXPECT_TRUE(dialog.edtComputerName->text().isEmpty());
  EXPECT_FALSE(dialog.btnOK->isEnabled()) << "no name to take";
  dialog.lbComputers->setCurrentRow(2);
  EXPECT_EQ(dialog.edtComputerName->text(), "kassa-1.shop.local");
  EXPECT_TRUE(dialog.btnOK->isEnabled());
  dialog.edtComputerName->setText("  typed  ");
  EXPECT_EQ(dialog.ComputerName(), "typed");
  dialog.edtComputerName->setText("   ");
  EXPECT_FALSE(dialog.btnOK->isEnabled());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.lbComputers->setCurrentRow(1);
  ut::SaveScreenshot(dialog, "fmComputerName", "velprobe");
}

TEST(HostNames, OnlyAddressesWithValidNamesCount) {
  const std::string dir = velkor::testing::MakeTempDir("hosts");
  const std::string longLine = "10.0.0.1 " + std::string(100000, 'a') + "\n";
  const std::string binary("10.0.0.2 bin\0ary\n", 17);
  struct TCase {
    const char* Name;
    std::string Text;
    std::vector<std::string> Names;
  };
  const TCase cases[] = {
      {"comments and blanks",
       "# 10.0.0.9 commented\n\n   \n127.0.0.1\tlocalhost  # the loopback\n",
       {"localhost"}},
      {"IPv6 and a zone",
       "::1 ip6-localhost ip6-loopback\nfe80::1%eth0 link\n",
       {"ip6-localhost", "ip6-loopback", "link"}},
      {"CR LF and no last break", "10.0.0.3 a\r\n10.0.0.4 b", {"a", "b"}},
      {"each name once, any case",
       "10.0.0.1 Kassa\n10.0.0.2 kassa KASSA other\n",
       {"Kassa", "other"}},
      {"not an address", "kassa 10.0.0.1\n300.1.1.1 big\n10.0.0.1\n", {}},
      {"a bad name spoils the line",
       "10.0.0.1 good bad/name\n10.0.0.2 -dash\n10.0.0.3 a..b\n10.0.0.4 ok\n",
       {"ok"}},
      {"a line too long", longLine + "10.0.0.5 after\n", {"after"}},
      {"binary bytes", binary + "10.0.0.6 \xFF\xFE\n10.0.0.7 clean\n", {"clean"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir + "/hosts";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.Text;
    EXPECT_EQ(ReadHostNames(path), c.Names);
  }
  EXPECT_TRUE(ReadHostNames(dir + "/none").empty());
  EXPECT_TRUE(ReadHostNames(dir).empty()) << "a folder";
  // A huge file is read to its first megabyte, never a part of a line: the
  // name across the limit would still look valid when cut.
  {
    std::string text = "10.0.0.1 first\n";
    const std::string filler = "# " + std::string(1000, '-') + "\n";
    const size_t cutAt = (1u << 20) - 12;
    while (text.size() + filler.size() < cutAt) text += filler;
    text += "#" + std::string(cutAt - text.size() - 2, ' ') + "\n";
    text += "10.0.0.2 abcdefghijklmnop\n10.0.0.3 late\n";
    std::ofstream(dir + "/big", std::ios::binary) << text;
  }
  EXPECT_EQ(ReadHostNames(dir + "/big"), std::vector<std::string>{"first"});
}

}  // namespace
}  // namespace logicdevicepagestest
