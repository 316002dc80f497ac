// The page "Параметры подключения по TCP": the devices announcing themselves
// on UDP port 16327 listed once a serial, a row filling address and port,
// and Next only after the connection check has found the device (the
// emulator served over TCP).

#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>
#include <random>
#include <string>
#include <vector>

#include "emulator/EmulatorSearch.h"
#include "platform/net/UdpSocket.h"
#include "wizard/fmuTCPParams.h"
#include "wizard/tests/WizardTestSupport.h"
#include "wizard/untDriver.h"

namespace wizardtest {
namespace {

constexpr char kFound[] =
    "Найдено устройство ККТ-ЭМУЛЯТОР, Зав. номер: 0012345678\r\nДля продолжения нажмите "
    "\"Далее\"";

class TCPParamsPage : public TWizardTest {
 protected:
  void TearDown() override {
    FAnnouncer.Stop();
    TWizardTest::TearDown();
  }

  // From the first page through "TCP (Ethernet, WiFi, RNDIS)".
  TfmTCPParams& ShowTCP() {
    if (!FStarted) StartMain();
    FStarted = true;
    NextClick();
    EXPECT_EQ(Caption(), "Выберите тип подключения к ККТ");
    PickRow("listBox", 1);
    NextClick();
    EXPECT_EQ(Caption(), "Параметры подключения по TCP");
    auto* page = dynamic_cast<TfmTCPParams*>(Current());
    EXPECT_NE(page, nullptr);
    return *page;
  }

  // The emulator's own announcements of its TCP port, once a second.
  void Announce(int TcpPort) { FAnnouncer.Start(velwizard::kTCPSearchPort, TcpPort, "0012345678"); }
  static void Send(const std::string& Datagram) {
    velkor::net::UdpSend("127.0.0.1", velwizard::kTCPSearchPort, Datagram);
  }

  QTreeWidget* List() { return Find<QTreeWidget>("ListView"); }
  // "serial|address|port" a row.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int i = 0; i < List()->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = List()->topLevelItem(i);
      rows.push_back((item->text(0) + "|" + item->text(1) + "|" + item->text(2)).toStdString());
    }
    return rows;
  }
  void ClickRow(int Row) {
    QTreeWidgetItem* item = List()->topLevelItem(Row);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {},
                      List()->visualItemRect(item).center());
  }
  // Lets the datagrams on their way arrive.
  void Settle() {
    PumpUntil([] { return false; }, 300);
  }

  velkor::emu::Announcer FAnnouncer;
  bool FStarted = false;
};

TEST_F(TCPParamsPage, DiscoveredDeviceCheckedAndKeptForTheNextPages) {
  const int tcp = Device().StartTcp();
  const std::string row0 = "0012345678|127.0.0.1|" + std::to_string(tcp);
  TfmTCPParams& page = ShowTCP();
  EXPECT_FALSE(Enabled("btnNext"));
  EXPECT_TRUE(Visible("gifProgress"));
  EXPECT_TRUE(page.Search().Active());
  EXPECT_EQ(Text("edtIP").toStdString(), Driver().Get_ComputerName());
  EXPECT_EQ(Text("edtTCPPort"), QString::number(Driver().Get_TCPPort()));
  EXPECT_EQ(Text("lblInfo"), "");
  EXPECT_EQ(Text("lbl2"), "Устройства в сети (поиск по UDP) :");
  const QTreeWidgetItem* header = List()->headerItem();
  EXPECT_EQ(header->text(0), "Зав.Номер");
  EXPECT_EQ(header->text(1), "IP адрес");
  EXPECT_EQ(header->text(2), "Порт");
  EXPECT_FALSE(List()->header()->sectionsClickable());
  EXPECT_TRUE(Rows().empty());
  SaveScreenshot("wiz_tcp_params_empty");

  Announce(tcp);
  ASSERT_TRUE(PumpUntil([&] { return !Rows().empty(); }));
  // The same serial at another address, datagrams that are no announcement,
  // and noise: only the second device is added.
  Send("KKT; SN 0012345678; IP 10.0.0.9; port 5555");
  Send("KKT; SN 0099887766; IP 127.0.0.1");
  Send("KKT; SN 0099887766; IP 127.0.0.1; port x");
  std::mt19937 random(16327);
  std::string noise(3000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  Send(noise);
  for (size_t at = 0; at < noise.size(); at += 300) Send(noise.substr(at, 300));
  Send("KKT; SN 0000000042; IP 127.0.0.2; port 7000");
  ASSERT_TRUE(PumpUntil([&] { return Rows().size() >= 2 && FAnnouncer.Sent() >= 2; }));
  Settle();
  EXPECT_EQ(Rows(), (std::vector<std::string>{row0, "0000000042|127.0.0.2|7000"}));
  EXPECT_FALSE(Enabled("btnNext"));
  SaveScreenshot("wiz_tcp_params_found");

  // An empty port: the conversion error, nothing sent.
  Type("edtTCPPort", "");
  Key(Qt::Key_Delete);
  EXPECT_EQ(Text("edtTCPPort"), "");
  Click("btnCheckConnection");
  EXPECT_EQ(TakeBoxes().size(), 1u);
  EXPECT_EQ(Device().Connections(), 0);
  EXPECT_FALSE(Enabled("btnNext"));

  ClickRow(1);
  EXPECT_EQ(Text("edtIP"), "127.0.0.2");
  EXPECT_EQ(Text("edtTCPPort"), "7000");
  ClickRow(0);
  EXPECT_EQ(Text("edtIP"), "127.0.0.1");
  EXPECT_EQ(Text("edtTCPPort"), QString::number(tcp));
  EXPECT_FALSE(Enabled("btnNext"));

  Click("btnCheckConnection");
  NoBoxes();
  EXPECT_EQ(Text("lblInfo").toStdString(), kFound);
  EXPECT_TRUE(Enabled("btnNext"));
  EXPECT_GE(Device().Connections(), 1);
  EXPECT_EQ(Controller().KKTName, "ККТ-ЭМУЛЯТОР");
  EXPECT_EQ(Controller().KKTSN, "0012345678");
  SaveScreenshot("wiz_tcp_params_connected");

  NextClick();
  NoBoxes();
  EXPECT_EQ(Caption(), "Выберите тип работы");
  EXPECT_FALSE(page.Search().Active());
  velkor::client::TVelkor& d = Driver();
  EXPECT_EQ(d.Get_ConnectionType(), 6);
  EXPECT_EQ(d.Get_ComputerName(), "127.0.0.1");
  EXPECT_EQ(d.Get_TCPPort(), tcp);
  EXPECT_EQ(d.Get_TCPConnectionTimeout(), 2000);
  EXPECT_FALSE(d.Get_UseIPAddress());
  // The pages that follow reach the device through it.
  EXPECT_EQ(d.GetECRStatus(), 0);
  d.Disconnect();

  // Back goes to the first page; shown again through it, the page lists
  // anew as the announcements arrive, the address kept.
  PrevClick();
  EXPECT_EQ(Caption(), "Подключите устройство");
  EXPECT_FALSE(page.Search().Active());
  ShowTCP();
  EXPECT_TRUE(page.Search().Active());
  EXPECT_FALSE(Enabled("btnNext"));
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(Text("edtIP"), "127.0.0.1");
  EXPECT_EQ(Text("edtTCPPort"), QString::number(tcp));
  ASSERT_TRUE(PumpUntil([&] { return !Rows().empty(); }));
  EXPECT_EQ(Rows(), std::vector<std::string>{row0});
  SaveScreenshot("wiz_tcp_params_listed_again");
}

TEST_F(TCPParamsPage, ClosedPortAndListingAnewAfterBack) {
  const int tcp = Device().StartTcp();
  int closed = 0;
  {
    velkor::emu::Emulator gone;
    closed = gone.StartTcp();
    gone.Stop();
  }
  TfmTCPParams& page = ShowTCP();
  Type("edtIP", "127.0.0.1");
  Type("edtTCPPort", QString::number(tcp));
  Click("btnCheckConnection");
  EXPECT_EQ(Text("lblInfo").toStdString(), kFound);
  EXPECT_TRUE(Enabled("btnNext"));

  // A failed check takes Next back.
  Type("edtTCPPort", QString::number(closed));
  Click("btnCheckConnection");
  NoBoxes();
  EXPECT_EQ(Text("lblInfo"), "Нет связи с устройством");
  EXPECT_FALSE(Enabled("btnNext"));
  SaveScreenshot("wiz_tcp_params_no_link");

  // The typed digits only: letters do not go in.
  Type("edtTCPPort", "12a3");
  EXPECT_EQ(Text("edtTCPPort"), "123");

  Announce(tcp);
  ASSERT_TRUE(PumpUntil([&] { return !Rows().empty(); }));
  // Back on the page stops the search and forgets the devices; shown again,
  // it lists them as their next announcements arrive.
  PrevClick();
  EXPECT_EQ(Caption(), "Выберите тип подключения к ККТ");
  EXPECT_FALSE(page.Search().Active());
  EXPECT_EQ(page.Search().Items().Count(), 0);
  EXPECT_TRUE(Enabled("btnNext"));
  Settle();
  PrevClick();
  ShowTCP();
  EXPECT_TRUE(Rows().empty());
  ASSERT_TRUE(PumpUntil([&] { return !Rows().empty(); }));
  EXPECT_EQ(Rows(), std::vector<std::string>{"0012345678|127.0.0.1|" + std::to_string(tcp)});
  EXPECT_EQ(Text("lblInfo"), "Нет связи с устройством");
}

}  // namespace
}  // namespace wizardtest
