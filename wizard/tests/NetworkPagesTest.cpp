// The device's network pages on the emulator: the Ethernet, RNDIS and WiFi
// settings written into its tables, the LAN link check on a worker against
// the emulator's TCP port (static, by DHCP, refused, stopped, closed), the
// OFD exchange state, and the OFD server and port of the OFD link road.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/testing/TestSupport.h"
#include "wizard/fmuCheckEthernet.h"
#include "wizard/fmuCheckRNDIS.h"
#include "wizard/fmuEthernetParams.h"
#include "wizard/fmuFinalMessage.h"
#include "wizard/fmuOFDExchangeState.h"
#include "wizard/fmuOFDParams.h"
#include "wizard/fmuRNDISParams.h"
#include "wizard/fmuSelectNetType.h"
#include "wizard/fmuWiFiParams.h"
#include "wizard/tests/ExecPagesTestSupport.h"
#include "wizard/untDriver.h"
#include "wizard/untWorkThread.h"

namespace wizardtest {
namespace {

using velkor::emu::LeBytes;

// A TCP port of this host where nobody listens.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

std::string ReadFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class NetworkPages : public TExecPagesTest {
 protected:
  void SetUp() override {
    TExecPagesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // As the program: this thread is the main thread, so a stop's wait runs
    // the check's end.
    velkor::dispatch::SetMainThread();
    // The device's network side: the same register as another emulator
    // served on TCP (the pty one stays the wizard's link).
    FTcp = std::make_unique<Emulator>(1);
    FTcpPort = FTcp->StartTcp();
    ASSERT_GT(FTcpPort, 0);
  }

  void TearDown() override {
    TExecPagesTest::TearDown();
    velkor::dispatch::ClearMainThread();
  }

  std::string Status() { return Text("lblStatus").toStdString(); }
  TCheckLANWorkTask& Task() { return *dynamic_cast<TfmCheckLAN&>(*Current()).Task; }
  bool Idle() { return !Task().Started(); }
  // Back, Next and Home are off while the check runs.
  bool NavigationOff() { return !Enabled("btnPrev") && !Enabled("btnNext") && !Enabled("btnHome"); }
  bool NavigationOn() { return Enabled("btnPrev") && Enabled("btnNext") && Enabled("btnHome"); }

  std::string Cell(int Table, int Field) {
    std::string v;
    State([&](DeviceState& s) {
      v = s.tableValues[{static_cast<uint8_t>(Table), 1, static_cast<uint8_t>(Field)}];
    });
    return v;
  }

  // The table cells written, in order, as "t/f".
  std::vector<std::string> Cells() {
    std::vector<std::string> out;
    for (const std::string& c : CommandsOf(0x1E))
      if (c.size() >= 9)
        out.push_back(std::to_string(static_cast<uint8_t>(c[5])) + "/" +
                      std::to_string(static_cast<uint8_t>(c[8])));
    return out;
  }

  // The one box since the last call: its text, and shown without a parent
  // (in the middle of the screen).
  std::string OneCentredBox(bool Centred = true) {
    const auto boxes = TakeBoxes();
    EXPECT_EQ(boxes.size(), 1u);
    if (boxes.empty()) return {};
    if (Centred) {
      EXPECT_EQ(boxes[0].Parent, nullptr);
    }
    return boxes[0].Text.toStdString();
  }
  // The error box of a failed Next.
  std::string OneErrorBox() { return OneCentredBox(false); }

  std::string Success() {
    return "Связь успешно установлена: 127.0.0.1:" + std::to_string(FTcpPort) +
           "\r\nНажмите \"Далее\"";
  }

  std::unique_ptr<Emulator> FTcp;
  int FTcpPort = 0;
};

TEST_F(NetworkPages, EthernetStaticWritesItsCellsInOrderAndTheCheckReachesTheDevice) {
  Start();
  Go<TfmEthernetParams>();
  NoBoxes();
  EXPECT_EQ(Caption(), "Параметры Ethernet");
  // The emulator's address is static: the edits are the device's.
  EXPECT_FALSE(Find<QCheckBox>("chkDHCP")->isChecked());
  EXPECT_TRUE(Enabled("ipStatic"));
  EXPECT_EQ(Text("ipStatic"), "127.0.0.1");
  EXPECT_EQ(Text("ipMask"), "255.0.0.0");
  EXPECT_EQ(Text("edtTCPPort"), "7778");
  SaveScreenshot("wiz_ethernet_params_static");

  // Ticking DHCP turns the address edits off, unticking on again.
  Click("chkDHCP");
  EXPECT_FALSE(Enabled("ipStatic"));
  EXPECT_FALSE(Enabled("lbl4"));
  Click("chkDHCP");
  EXPECT_TRUE(Enabled("ipDNS"));

  // The validator refuses what is no octet; a half-typed address fails
  // Next before anything is written.
  Type("ipStatic", "300.1.1.1");
  EXPECT_NE(Text("ipStatic"), "300.1.1.1");
  Type("ipGateway", "127.0.0");
  Dev().ClearReceived();
  NextClick();
  EXPECT_NE(OneErrorBox().find("127.0.0"), std::string::npos);
  EXPECT_EQ(Count(0x1E), 0);
  EXPECT_EQ(Current(), Controller().FindPage<TfmEthernetParams>());

  Type("ipStatic", "127.0.0.1");
  Type("ipGateway", "127.0.0.254");
  Type("ipMask", "255.255.255.0");
  Type("ipDNS", "8.8.4.4");
  Type("edtTCPPort", QString::number(FTcpPort));
  NextClick();
  EXPECT_EQ(OneCentredBox(),
            "Настройки Ethernet успешно записаны.\r\nПерезагрузите устройство и нажмите \"ОК\"");
  std::vector<std::string> order = {"21/3", "21/6", "16/1"};
  for (int f = 3; f <= 18; ++f) order.push_back("16/" + std::to_string(f));
  order.push_back("21/4");
  order.push_back("21/9");
  EXPECT_EQ(Cells(), order);
  const std::vector<std::string> ones = CommandsOf(0x1E);
  ASSERT_EQ(ones.size(), order.size());
  const std::vector<int> octets = {127, 0, 0, 1, 127, 0, 0, 254, 255, 255, 255, 0, 8, 8, 4, 4};
  EXPECT_EQ(ones[0].substr(9), LeBytes(1, 1));
  EXPECT_EQ(ones[1].substr(9), LeBytes(0, 1));
  EXPECT_EQ(ones[2].substr(9), LeBytes(1, 1));
  for (size_t k = 0; k < octets.size(); ++k)
    EXPECT_EQ(ones[3 + k].substr(9), LeBytes(static_cast<uint64_t>(octets[k]), 1)) << k;
  EXPECT_EQ(ones[19].substr(9), LeBytes(static_cast<uint64_t>(FTcpPort), 2));
  EXPECT_EQ(ones[20].substr(9), LeBytes(0, 1));
  EXPECT_FALSE(Controller().DHCP);
  EXPECT_EQ(Controller().IP, "127.0.0.1");

  // The check: no DHCP wait, the address of fields 3 to 6 and the port.
  ASSERT_EQ(Current(), Controller().FindPage<TfmCheckEthernet>());
  EXPECT_EQ(Caption(), "Проверка связи по Ethernet");
  EXPECT_TRUE(NavigationOff());
  SaveScreenshot("wiz_check_ethernet_running");
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
  EXPECT_EQ(Status(), Success());
  EXPECT_TRUE(Task().State().Succeeded());
  EXPECT_TRUE(NavigationOn());
  EXPECT_TRUE(Enabled("btnStart"));
  EXPECT_FALSE(Enabled("btnStop"));
  SaveScreenshot("wiz_check_ethernet_connected");

  // Refused: the device names a port where nobody listens.
  const int closed = ClosedPort();
  State([closed](DeviceState& s) { s.tableValues[{21, 1, 4}] = LeBytes(closed, 2); });
  Click("btnStart");
  EXPECT_TRUE(NavigationOff());
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 15000));
  const std::string prefix = "Ошибка подключения к : 127.0.0.1:" + std::to_string(closed) + ", ";
  const std::string suffix = " \r\nПроверьте настройки сети";
  const std::string refused = Status();
  EXPECT_EQ(refused.substr(0, prefix.size()), prefix) << refused;
  ASSERT_GT(refused.size(), prefix.size() + suffix.size()) << refused;
  EXPECT_EQ(refused.substr(refused.size() - suffix.size()), suffix) << refused;
  EXPECT_FALSE(Task().State().Succeeded());
  EXPECT_TRUE(NavigationOn());
  SaveScreenshot("wiz_check_ethernet_refused");

  // Next goes on after any outcome.
  NextClick();
  EXPECT_EQ(Current(), Controller().FindPage<TfmOFDExchangeState>());
}

TEST_F(NetworkPages, DHCPWaitsForTheAddressAndTheStopAndTheCloseEndIt) {
  State([](DeviceState& s) {
    s.tableValues[{16, 1, 1}] = LeBytes(0, 1);
    // About a second of polls before the address comes.
    s.network.dhcpReadsBeforeAddress = 15;
    for (uint8_t f = 3; f <= 6; ++f) s.tableValues[{16, 1, f}] = LeBytes(0, 1);
  });
  Start();
  Go<TfmEthernetParams>();
  NoBoxes();
  EXPECT_TRUE(Find<QCheckBox>("chkDHCP")->isChecked());
  EXPECT_FALSE(Enabled("ipStatic"));
  SaveScreenshot("wiz_ethernet_params_dhcp");
  Type("edtTCPPort", QString::number(FTcpPort));
  Dev().ClearReceived();
  NextClick();
  EXPECT_EQ(OneCentredBox(),
            "Настройки Ethernet успешно записаны.\r\nПерезагрузите устройство и нажмите \"ОК\"");
  // DHCP: the mode and no address field.
  EXPECT_EQ(Cells(), (std::vector<std::string>{"21/3", "21/6", "16/1", "21/4", "21/9"}));
  EXPECT_EQ(Cell(16, 1), LeBytes(0, 1));
  EXPECT_TRUE(Controller().DHCP);

  ASSERT_TRUE(PumpUntil([&] { return Status() == "Ожидание получения IP адреса..."; }));
  EXPECT_TRUE(NavigationOff());
  EXPECT_FALSE(Enabled("btnStart"));
  SaveScreenshot("wiz_check_ethernet_dhcp_wait");
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
  EXPECT_EQ(Status(), Success());
  EXPECT_TRUE(NavigationOn());

  // Never an address: "Остановить" ends the wait.
  State([](DeviceState& s) {
    s.network.dhcpReadsBeforeAddress = -1;
    s.tableValues[{16, 1, 2}] = LeBytes(0, 1);
  });
  Click("btnStart");
  ASSERT_TRUE(PumpUntil([&] { return Status() == "Ожидание получения IP адреса..."; }));
  EXPECT_TRUE(NavigationOff());
  Click("btnStop");
  EXPECT_TRUE(Idle());
  EXPECT_EQ(Status(), "Операция отменена");
  EXPECT_TRUE(Task().State().UserCancelled());
  EXPECT_TRUE(NavigationOn());
  EXPECT_FALSE(Enabled("btnStop"));
  SaveScreenshot("wiz_check_ethernet_cancelled");

  // A stop at once, before the worker reached the wait, is not lost.
  for (int i = 0; i < 5; ++i) {
    Click("btnStart");
    Click("btnStop");
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Status(), "Операция отменена");
  }

  // Closing the window mid-check waits for the worker and ends.
  Click("btnStart");
  ASSERT_TRUE(PumpUntil([&] { return Status() == "Ожидание получения IP адреса..."; }));
  CloseMain();
  NoBoxes();
}

TEST_F(NetworkPages, RNDISWritesAStaticAddressAndItsCheckReadsNoTable) {
  Start();
  Controller().IsRNDIS = true;
  Go<TfmRNDISParams>();
  NoBoxes();
  EXPECT_EQ(Caption(), "Настройки подключения RNDIS");
  EXPECT_TRUE(Enabled("ipStatic"));
  SaveScreenshot("wiz_rndis_params");
  Type("ipStatic", "127.0.0.1");
  Type("ipDNS", "1.1.1.1");
  Find<QLineEdit>("edtTCPPort")->clear();
  Dev().ClearReceived();
  // No port: the conversion error, nothing written.
  NextClick();
  EXPECT_NE(OneErrorBox().find("not a valid integer"), std::string::npos);
  EXPECT_EQ(Count(0x1E), 0);
  Type("edtTCPPort", QString::number(FTcpPort));
  // The reads up to the message, which the check page follows.
  int readsBefore = -1;
  Answer = [&](const velkor::ui::TMessageRequest&) {
    readsBefore = Count(0x1F);
    return ResultOfButton(QMessageBox::Ok);
  };
  NextClick();
  Answer = nullptr;
  EXPECT_EQ(OneCentredBox(),
            "Настройки RNDIS успешно записаны.\r\nПерезагрузите устройство и нажмите \"ОК\"");
  std::vector<std::string> order = {"21/3", "21/6", "16/1"};
  for (int f = 3; f <= 18; ++f) order.push_back("16/" + std::to_string(f));
  order.push_back("21/4");
  order.push_back("21/9");
  EXPECT_EQ(Cells(), order);
  EXPECT_EQ(Cell(21, 9), LeBytes(1, 1));
  EXPECT_EQ(Cell(16, 15), LeBytes(1, 1));
  EXPECT_EQ(Controller().IP, "127.0.0.1");
  EXPECT_EQ(Controller().TCPPort, FTcpPort);

  ASSERT_EQ(Current(), Controller().FindPage<TfmCheckRNDIS>());
  EXPECT_EQ(Caption(), "Проверка связи по RNDIS");
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
  EXPECT_EQ(Status(), Success());
  EXPECT_EQ(Count(0x1F), readsBefore);
  SaveScreenshot("wiz_check_rndis_connected");
}

TEST_F(NetworkPages, WiFiWritesAndStaysAndItsPasswordIsInNoLogLine) {
  State([](DeviceState& s) {
    s.SetTableText(21, 1, 7, "Cafe");
    s.SetTableText(21, 1, 8, "OldPass77");
  });
  Start();
  const std::string log = velkor::testing::MakeTempDir("wizlog") + "/driver.log";
  DriverObject()->Set_ComLogFile(log);
  DriverObject()->Set_LogOn(VARIANT_TRUE);
  Go<TfmWiFiParams>();
  NoBoxes();
  EXPECT_EQ(Caption(), "Настройки подключения WiFi");
  EXPECT_EQ(Text("edtWiFiSSID"), "Cafe");
  EXPECT_EQ(Text("edtWiFiPass"), "OldPass77");
  EXPECT_EQ(Find<QLineEdit>("edtWiFiPass")->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(Find<QCheckBox>("chkDHCP")->isChecked());
  EXPECT_FALSE(Find<QLineEdit>("ipStatic")->isVisible());
  SaveScreenshot("wiz_wifi_params");

  Type("edtWiFiSSID", "Office");
  Type("edtWiFiPass", "S3cretWiFi");
  Click("chkDHCP");
  Type("ipMask", "255.255.255.0");
  Type("ipGateway", "192.168.1.1");
  Type("ipDNS", "192.168.1.2");
  Type("edtTCPPort", "7779");
  Dev().ClearReceived();
  NextClick();
  DriverObject()->Set_LogOn(VARIANT_FALSE);
  EXPECT_EQ(OneCentredBox(),
            "Настройки WiFi успешно записаны.\r\nПерезагрузите устройство и нажмите \"ОК\"");
  EXPECT_EQ(Cells(), (std::vector<std::string>{"21/3", "21/6", "21/7", "21/8", "22/1", "22/2",
                                               "22/3", "22/4", "22/5", "21/9", "21/4"}));
  EXPECT_EQ(Cell(21, 6), LeBytes(1, 1));
  EXPECT_EQ(Cell(21, 8).substr(0, 10), "S3cretWiFi");
  EXPECT_EQ(Cell(22, 1), LeBytes(1, 1));
  EXPECT_EQ(Cell(22, 3).substr(0, 13), "255.255.255.0");
  EXPECT_EQ(Cell(21, 4), LeBytes(7779, 2));
  // No next page: the wizard stays, and Back still leaves the page.
  EXPECT_EQ(Current(), Controller().FindPage<TfmWiFiParams>());
  TWizardPage* before = Controller().FindPage<TfmWiFiParams>()->PrevPage;
  EXPECT_NE(before, Current());

  const std::string text = ReadFile(log);
  EXPECT_NE(text.find("Office"), std::string::npos) << "the log is written";
  for (const char* secret : {"S3cretWiFi", "53 33 63 72 65 74", "OldPass77", "4F 6C 64 50"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST_F(NetworkPages, TheOFDLinkRoadWritesServerAndPortAndTheExchangeStateCountsUnsent) {
  Start();
  Controller().IsOFDSettingMode = true;
  Controller().RegParams = NewRegistration();
  Go<TfmOFDParams>();
  NoBoxes();
  Type("edtOFDServer", "ofd.test.ru");
  Type("edtOFDPort", "7001");
  Type("edtServerKM", "km.test.ru");
  Type("edtPortKM", "7002");
  Dev().ClearReceived();
  NextClick();
  NoBoxes();
  EXPECT_EQ(ReadTableStr(19, 1, 1), "ofd.test.ru");
  EXPECT_EQ(ReadTableInt(19, 1, 2), 7001);
  EXPECT_EQ(Cells().size(), 2u);

  // The interface list: Ethernet first, a double click is Next.
  ASSERT_EQ(Current(), Controller().FindPage<TfmSelectNetType>());
  EXPECT_EQ(Find<QListWidget>("listBox")->currentRow(), 0);
  SaveScreenshot("wiz_select_net_type");
  DoubleClickRow("listBox", 2);
  EXPECT_EQ(Current(), Controller().FindPage<TfmRNDISParams>());
  EXPECT_TRUE(Controller().IsRNDIS);
  EXPECT_EQ(Controller().NetType, 2);
  PrevClick();
  PickRow("listBox", 1);
  NextClick();
  EXPECT_EQ(Current(), Controller().FindPage<TfmWiFiParams>());
  EXPECT_FALSE(Controller().IsRNDIS);

  // Three documents wait (a shift opened and closed after the
  // registration).
  State([](DeviceState& s) {
    velkor::emu::FNOpenSession(s);
    velkor::emu::FNCloseSession(s);
    velkor::emu::SetFNBacklog(s, 3);
  });
  Go<TfmOFDExchangeState>();
  NoBoxes();
  EXPECT_EQ(Caption(), "Проверка отправки данных в ОФД");
  EXPECT_EQ(Text("lblInfo").toStdString(),
            "Кол-во неотправленных документов в ОФД: 3\r\nПроверьте настройки соединения с "
            "Интернет");
  SaveScreenshot("wiz_ofd_exchange_state_unsent");
  Click("btnRefresh");
  EXPECT_EQ(Text("lblInfo").toStdString(),
            "Кол-во неотправленных документов в ОФД: 3\r\nПроверьте настройки соединения с "
            "Интернет");
  State([](DeviceState& s) { velkor::emu::SetFNBacklog(s, 0); });
  Click("btnRefresh");
  EXPECT_EQ(Text("lblInfo").toStdString(),
            "Все документы успешно отправлены в ОФД\r\nНажмите \"Далее\"");
  SaveScreenshot("wiz_ofd_exchange_state_sent");
  NextClick();
  EXPECT_EQ(Current(), Controller().FindPage<TfmFinalMessage>());
}

}  // namespace
}  // namespace wizardtest
