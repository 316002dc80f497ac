// The network search dialog on real widgets: announcements sent over UDP to
// the loopback make its rows, and the device taken goes into a real driver
// object made through COM.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <string>

#include "link/ui/fmuDeviceSearchTCP.h"
#include "link/untVelkor.h"
#include "platform/com/ComObj.h"
#include "platform/com/ComServer.h"
#include "platform/net/TcpSocket.h"
#include "platform/net/UdpSocket.h"
#include "platform/ui/testing/UiTesting.h"
#include "platform/testing/TestPaths.h"

namespace {

using velkor::ui::testing::SaveScreenshot;
using velkor::ui::testing::TestApplication;
using velkor::ui::testing::WhenModal;

// The driver library registered in the test's root.
ComPtr<IDispatch> MakeDriver() {
  // The result is empty when the library cannot be loaded, lacks the export or fails to register,
  // so callers can stop on an assertion. The handle is kept open, which leaves the code of the
  // objects made from it mapped.
  void* lib = dlopen(VELKOR_LIBRARY, RTLD_NOW);
  if (lib == nullptr) return {};
  auto reg = reinterpret_cast<DllRegisterServerFunc>(dlsym(lib, "DllRegisterServer"));
  if (reg == nullptr || reg() != S_OK) return {};
  return CreateOleObject("Addin.Velkor");
}

// The three driver properties as one value, so that a single EXPECT_EQ covers them all.
struct TAddress {
  std::string IPAddress;
  std::string ComputerName;
  int32_t TCPPort = 0;
  bool operator==(const TAddress&) const = default;
};

// GoogleTest picks this operator up to print both addresses when a comparison fails.
std::ostream& operator<<(std::ostream& Out, const TAddress& A) {
  return Out << A.IPAddress << " / " << A.ComputerName << " : " << A.TCPPort;
}

// Differs in all three fields from what the tests announce, so a write by the dialog cannot go
// unnoticed.
const TAddress kBefore{"10.9.9.9", "before.example", 1111};

TAddress ReadAddress(IDispatch& Driver) {
  TVelkorDriver d{ComPtr<IDispatch>(&Driver)};
  TAddress a;
  a.IPAddress = VarToStr(d.Get("IPAddress"));
  a.ComputerName = VarToStr(d.Get("ComputerName"));
  a.TCPPort = d.Get("TCPPort").AsInteger();
  return a;
}

// A UDP socket bound without address reuse: -1 while anybody listens there.
int BindExclusive(uint16_t Port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The wildcard address collides with a listener on any local IPv4 address, so the answer does
  // not depend on which one the dialog binds.
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(Port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  // The caller owns the descriptor and holds the port until closing it.
  return fd;
}

uint16_t FreeUdpPort() {
  velkor::net::UdpReceiver probe;
  // Port 0 lets the system pick an unused port; the probe ends with this function, leaving the
  // port for the dialog or BindExclusive to bind.
  probe.BindIPv4(0);
  return probe.Port();
}

class DeviceSearchTCPForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // Widgets need the application object first. A fatal failure in SetUp keeps the test body from
    // running, so the tests may dereference Driver.
    TestApplication();
    FreshDriver();
    ASSERT_TRUE(Driver);
  }

  // A new driver object holding kBefore.
  void FreshDriver() {
    Driver = MakeDriver();
    // Driver stays empty here and the caller's ASSERT_TRUE reports it.
    if (!Driver) return;
    TVelkorDriver d{Driver};
    d.Set("IPAddress", OleVariant(kBefore.IPAddress));
    d.Set("ComputerName", OleVariant(kBefore.ComputerName));
    d.Set("TCPPort", OleVariant(kBefore.TCPPort));
  }

  // Held for the whole test, because the dialog is handed only the raw pointer.
  ComPtr<IDispatch> Driver;
};

QTreeWidget* List(QWidget& Form) {
  // The search goes by object name through all descendants: the layout may change, the name may
  // not.
  return Form.findChild<QTreeWidget*>("ListView");
}

// Sends the announcement to the loopback and waits for the list to hold Rows.
bool Announce(QWidget& Form, uint16_t Port, const std::string& Text, int Rows) {
  velkor::net::UdpSend("127.0.0.1", Port, Text);
  // Waiting runs the event loop, which lets the open dialog receive the datagram. Rows is the
  // total in the list, not the number added; the result is false after five seconds.
  return QTest::qWaitFor([&] { return List(Form)->topLevelItemCount() >= Rows; }, 5000);
}

QStringList Row(QTreeWidget* List, int Index) {
  QTreeWidgetItem* item = List->topLevelItem(Index);
  return {item->text(0), item->text(1), item->text(2)};
}

void ClickRow(QTreeWidget* List, int Index) {
  // The rectangle is in viewport coordinates, hence the click on the viewport and not on the tree
  // widget itself.
  const QRect rect = List->visualItemRect(List->topLevelItem(Index));
  QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, rect.center());
}

TEST_F(DeviceSearchTCPForm, OneRowPerDeviceAndNothingTakenWithoutASelection) {
  const uint16_t port = FreeUdpPort();
  QWidget owner;
  owner.show();
  // The driver would also keep kBefore if no dialog appeared; this flag tells the two outcomes
  // apart.
  bool seen = false;
  WhenModal("fmDeviceSearchTCP", [&](QWidget& form) {
    seen = true;
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Поиск оборудования (TCP)"));
    EXPECT_EQ(form.minimumSize(), QSize(455, 245));
    EXPECT_EQ(form.parentWidget(), &owner);
    QTreeWidget* list = List(form);
    auto* ok = form.findChild<QPushButton*>("btnOK");
    auto* cancel = form.findChild<QPushButton*>("btnCancel");
    EXPECT_EQ(ok->text(), QString::fromUtf8("ОК"));
    EXPECT_EQ(cancel->text(), QString::fromUtf8("Отмена"));
    QTreeWidgetItem* head = list->headerItem();
    EXPECT_EQ(QStringList({head->text(0), head->text(1), head->text(2)}),
              QStringList({QString::fromUtf8("Зав.Номер"), QString::fromUtf8("IP адрес"),
                           QString::fromUtf8("Порт")}));
    EXPECT_EQ(list->header()->sectionSize(0), 120);
    EXPECT_EQ(list->header()->sectionSize(1), 160);
    EXPECT_FALSE(ok->isEnabled());

    // Waiting for this row settles which announcement came first for the serial number; the repeat
    // below must not change its address or port.
    ASSERT_TRUE(Announce(form, port, "KKT; SN 0123456789; IP 192.168.0.10; port 7778", 1));
    // The same device again, with other addresses; then devices without
    // IPv4 and an unusable announcement.
    velkor::net::UdpSend("127.0.0.1", port, "KKT; SN 0123456789; IP 10.0.0.1; port 9999");
    velkor::net::UdpSend("127.0.0.1", port,
                         "KKT; SN 42; IPV6LL fe80::1; IPV6A 2001:db8::5; port 8000");
    velkor::net::UdpSend("127.0.0.1", port, "KKT; SN 43; IPV6LL fe80::2; port 8001");
    velkor::net::UdpSend("127.0.0.1", port, "KKT; SN 44; IP 10.0.0.4; port 0");
    // Five announcements make three rows: the repeated serial number and the one with port 0 add
    // none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() >= 3; }, 5000));
    // The wait above ends at the third row, perhaps before the last announcement is handled. The
    // pause gives a wrong fourth row time to show up.
    QTest::qWait(200);
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(Row(list, 0), QStringList({"0123456789", "192.168.0.10", "7778"}));
    // Of the two IPv6 addresses the IPV6A one is shown; the next row, with IPV6LL alone, has an
    // empty address.
    EXPECT_EQ(Row(list, 1), QStringList({"42", "2001:db8::5", "8000"}));
    EXPECT_EQ(Row(list, 2), QStringList({"43", "", "8001"}));

    // Rows but none selected: Enter in the list takes nothing.
    EXPECT_FALSE(ok->isEnabled());
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(form.isVisible());
    ClickRow(list, 1);
    EXPECT_TRUE(ok->isEnabled());
    // OK must follow the selection both ways, not just become enabled at the first click.
    list->clearSelection();
    EXPECT_FALSE(ok->isEnabled());
    // A row is selected again before Escape, so the final check also proves that a selected device
    // is dropped on cancelling.
    ClickRow(list, 0);
    SaveScreenshot(form, "fmDeviceSearchTCP");
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  ShowFindDlgTCP(static_cast<uintptr_t>(owner.winId()), Driver.Get(), port);
  EXPECT_TRUE(seen);
  EXPECT_EQ(ReadAddress(*Driver), kBefore);
}

// The ways to close the dialog with a row selected; only Cancel must leave the driver as it was.
enum class TTake { DoubleClick, Enter, OK, Cancel };

TEST_F(DeviceSearchTCPForm, TheDeviceTakenGoesIntoTheDriver) {
  struct Case {
    const char* name;
    TTake take;
    const char* announcement;
    TAddress after;
  };
  // The address taken goes into both IPAddress and ComputerName. The third case announces IPv4 and
  // IPv6 together and expects the IPv4 one, with the highest possible port.
  const Case cases[] = {
      {"double click",
       TTake::DoubleClick,
       "KKT; SN 1; IP 127.0.0.1; port 7778",
       {"127.0.0.1", "127.0.0.1", 7778}},
      {"Enter in the list",
       TTake::Enter,
       "KKT; SN 2; IPV6LL fe80::1; IPV6A 2001:db8::5; port 8000",
       {"2001:db8::5", "2001:db8::5", 8000}},
      {"OK",
       TTake::OK,
       "KKT; SN 3; IP 192.168.0.10; IPV6A 2001:db8::6; port 65535",
       {"192.168.0.10", "192.168.0.10", 65535}},
      {"Cancel", TTake::Cancel, "KKT; SN 4; IP 127.0.0.1; port 7000", kBefore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDriver();
    ASSERT_TRUE(Driver);
    const uint16_t port = FreeUdpPort();
    bool seen = false;
    WhenModal("fmDeviceSearchTCP", [&](QWidget& form) {
      seen = true;
      // Listening while it is shown.
      EXPECT_EQ(BindExclusive(port), -1);
      ASSERT_TRUE(Announce(form, port, c.announcement, 1));
      QTreeWidget* list = List(form);
      // Selects the row first, since OK is disabled without a selection.
      ClickRow(list, 0);
      const QPoint at = list->visualItemRect(list->topLevelItem(0)).center();
      switch (c.take) {
        case TTake::DoubleClick:
          QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
          break;
        case TTake::Enter:
          QTest::keyClick(list, Qt::Key_Return);
          break;
        case TTake::OK:
          QTest::mouseClick(form.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
          break;
        case TTake::Cancel:
          QTest::mouseClick(form.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
          break;
      }
    });
    ShowFindDlgTCP(0, Driver.Get(), port);
    EXPECT_TRUE(seen);
    EXPECT_EQ(ReadAddress(*Driver), c.after);
    // The search stopped with the dialog.
    int fd = BindExclusive(port);
    // Not fatal, so the remaining cases still run; hence the check before closing.
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
  }
}

TEST_F(DeviceSearchTCPForm, ListensOnTheDiscoveryPortByDefault) {
  WhenModal("fmDeviceSearchTCP", [&](QWidget& form) {
    // Must equal the port ShowFindDlgTCP uses when none is passed, and that port has to be free on
    // the machine running the test.
    ASSERT_TRUE(Announce(form, 16327, "KKT; SN 77; IP 127.0.0.1; port 4000", 1));
    ClickRow(List(form), 0);
    // Key_Enter is the keypad key; the other tests press Key_Return.
    QTest::keyClick(List(form), Qt::Key_Enter);
  });
  ShowFindDlgTCP(0, Driver.Get());
  EXPECT_EQ(ReadAddress(*Driver), (TAddress{"127.0.0.1", "127.0.0.1", 4000}));
}

TEST_F(DeviceSearchTCPForm, APortThatCannotBeBoundShowsNoDialog) {
  const uint16_t port = FreeUdpPort();
  // Occupies the port before the call, so the dialog's own bind has to fail.
  const int held = BindExclusive(port);
  ASSERT_GE(held, 0);
  EXPECT_THROW(ShowFindDlgTCP(0, Driver.Get(), port), velkor::net::NetError);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  ::close(held);
  // The failed call must not have touched the driver either.
  EXPECT_EQ(ReadAddress(*Driver), kBefore);
}

}  // namespace
