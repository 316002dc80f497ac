// The devices' announcements: what a datagram yields, each serial listed
// once, the list bounded, and the datagrams of the network read on the GUI
// thread.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/net/UdpSocket.h"
#include "platform/ui/testing/UiTesting.h"
#include "wizard/untTCPDeviceSearch.h"

namespace {

using namespace velwizard;

// With Understood false the loop checks nothing but the refusal, so such rows carry empty strings
// and zero for the rest. Name only labels a failure.
struct TParseCase {
  const char* Name;
  std::string Data;
  bool Understood;
  const char* Serial;
  const char* IP;
  int Port;
};

TEST(TCPAnnouncement, ItemsBetweenTheSeparatorsOrNothing) {
  // The rows pin down where blanks count: the serial keeps its own, so "SN  ;" yields " ", while
  // those around the port are dropped. The port comes last and lies within 1 to 65535, and the
  // marks are matched by case. The long row is 34 + 1024 = 1058 bytes.
  const std::vector<TParseCase> cases = {
      {"the device's own", "KKT; SN 0012345678; IP 127.0.0.1; port 7778", true, "0012345678",
       "127.0.0.1", 7778},
      {"no prefix", "SN 42; IP 192.168.1.10; port 1", true, "42", "192.168.1.10", 1},
      {"blanks about the port", "KKT; SN 7; IP 10.0.0.1; port  65535 \r\n", true, "7", "10.0.0.1",
       65535},
      {"a serial of one blank", "SN  ; IP 10.0.0.1; port 80", true, " ", "10.0.0.1", 80},
      {"no port", "KKT; SN 0012345678; IP 127.0.0.1", false, "", "", 0},
      {"port x", "KKT; SN 0012345678; IP 127.0.0.1; port x", false, "", "", 0},
      {"text after the port", "KKT; SN 1; IP 127.0.0.1; port 7778; x", false, "", "", 0},
      {"port 0", "KKT; SN 1; IP 127.0.0.1; port 0", false, "", "", 0},
      {"port 65536", "KKT; SN 1; IP 127.0.0.1; port 65536", false, "", "", 0},
      {"a negative port", "KKT; SN 1; IP 127.0.0.1; port -7778", false, "", "", 0},
      {"marks in lower case", "KKT; sn 1; ip 127.0.0.1; port 7778", false, "", "", 0},
      {"marks only", "SNIPport", false, "", "", 0},
      {"marks at the very end", "port;IP;SN", false, "", "", 0},
      {"empty", "", false, "", "", 0},
      {"over 1 KiB", "KKT; SN 1; IP 127.0.0.1; port 7778" + std::string(1024, ' '), false, "", "",
       0},
  };
  for (const TParseCase& c : cases) {
    TTCPAnnouncement a;
    EXPECT_EQ(ParseAnnouncement(c.Data, a), c.Understood) << c.Name;
    if (!c.Understood) continue;
    EXPECT_EQ(a.Serial, c.Serial) << c.Name;
    EXPECT_EQ(a.IP, c.IP) << c.Name;
    EXPECT_EQ(a.Port, c.Port) << c.Name;
  }
  // Exactly 1 KiB is still read.
  std::string full = "KKT; SN 1; IP 127.0.0.1; port 7778";
  // The filler goes in front because text after the port is refused, while text ahead of the
  // serial's mark is skipped: 34 bytes of announcement take 990 of 'x' to reach 1024.
  full.insert(0, kMaxAnnouncement - full.size(), 'x');
  TTCPAnnouncement a;
  EXPECT_TRUE(ParseAnnouncement(full, a));
}

TEST(TCPDeviceSearch, EachSerialOnceInOrderAndAtMost256) {
  // The search is not started here: DataReceived is called directly, so each result is there when
  // the call returns, with no event loop to wait for.
  TTCPDeviceSearch search;
  std::vector<std::string> found;
  search.OnFound = [&](TTCPSearchItem& Item) {
    EXPECT_EQ(Item.Owner(), &search.Items());
    found.push_back(Item.Serial + "@" + Item.IP + ":" + std::to_string(Item.Port));
  };
  search.DataReceived("KKT; SN 0012345678; IP 127.0.0.1; port 7778");
  search.DataReceived("KKT; SN 0012345678; IP 10.0.0.9; port 5555");
  search.DataReceived("KKT; SN 0012345678; IP 127.0.0.1");
  // Serials are compared whole: this one begins with the ten digits already listed and still
  // counts as another device.
  search.DataReceived("KKT; SN 00123456789; IP 10.0.0.2; port 7778");
  search.DataReceived("KKT; SN 12345678; IP 10.0.0.3; port x");
  EXPECT_EQ(found,
            (std::vector<std::string>{"0012345678@127.0.0.1:7778", "00123456789@10.0.0.2:7778"}));
  ASSERT_EQ(search.Items().Count(), 2);
  EXPECT_EQ(search.Items().FindBySerial("00123456789"), &search.Items().GetItem(1));
  EXPECT_EQ(search.Items().FindBySerial("0012345678 "), nullptr);

  // 3000 random bytes, whole and cut into datagrams, change nothing.
  std::mt19937 random(54);
  std::string noise(3000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  // Whole, the noise is refused for its length, being over 1 KiB; the 30 pieces of 100 bytes are
  // short enough to be judged by their content.
  search.DataReceived(noise);
  for (size_t at = 0; at < noise.size(); at += 100) search.DataReceived(noise.substr(at, 100));
  EXPECT_EQ(search.Items().Count(), 2);

  // Two places are taken, so of these 300 serials only 254 fit, 1000 to 1253; the other 46 are
  // dropped without a call of OnFound.
  for (int i = 0; i < 300; ++i)
    search.DataReceived("SN " + std::to_string(1000 + i) + "; IP 10.0.0.1; port 7778");
  EXPECT_EQ(search.Items().Count(), kMaxTCPSearchItems);
  EXPECT_EQ(found.size(), static_cast<size_t>(kMaxTCPSearchItems));
  EXPECT_EQ(search.Items().GetItem(kMaxTCPSearchItems - 1).Serial, "1253");

  // Stop forgets them: the same serial is new again.
  search.Stop();
  EXPECT_EQ(search.Items().Count(), 0);
  search.DataReceived("KKT; SN 0012345678; IP 127.0.0.1; port 7778");
  EXPECT_EQ(search.Items().Count(), 1);
}

bool PumpUntil(const std::function<bool()>& Done, int Ms) {
  QElapsedTimer t;
  t.start();
  // OnFound is expected on this thread, so events have to be processed while waiting; the short
  // sleep keeps the loop from spinning when none are pending. Ms is checked between rounds, so a
  // wait may overrun it slightly.
  while (!Done() && t.elapsed() < Ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  // Asked once more, so a condition met in the last round still counts.
  return Done();
}

void Announce(const std::string& Text) {
  velkor::net::UdpSend("127.0.0.1", kTCPSearchPort, Text);
}

TEST(TCPDeviceSearchLive, ListsEachSerialOnceOnTheGUIThread) {
  velkor::ui::testing::TestApplication();
  TTCPDeviceSearch search;
  std::vector<std::string> found;
  bool onGuiThread = true;
  search.OnFound = [&](TTCPSearchItem& Item) {
    onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
    found.push_back(Item.Serial);
  };
  search.Start();
  EXPECT_TRUE(search.Active());
  // Datagrams of 1 KiB and more are dropped before they are queued.
  Announce(std::string(2000, 'x') + "KKT; SN 9; IP 127.0.0.1; port 7778");
  Announce("KKT; SN 0012345678; IP 127.0.0.1; port 7778");
  Announce("KKT; SN 0012345678; IP 127.0.0.2; port 7779");
  Announce("KKT; SN 0000000001; IP 127.0.0.1; port 7780");
  ASSERT_TRUE(PumpUntil([&] { return found.size() >= 2; }, 5000));
  // This condition never holds, so events are pumped for the full 200 ms, giving a device listed
  // by mistake time to turn up before the exact comparison.
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(found, (std::vector<std::string>{"0012345678", "0000000001"}));
  EXPECT_TRUE(onGuiThread);
  EXPECT_EQ(search.Items().GetItem(0).IP, "127.0.0.1");

  // Stopped, it hears nothing; started again, it lists anew.
  search.Stop();
  EXPECT_FALSE(search.Active());
  Announce("KKT; SN 5; IP 127.0.0.1; port 7778");
  search.Start();
  Announce("KKT; SN 0012345678; IP 127.0.0.3; port 7781");
  // Stop does not clear found, which still holds the two earlier serials, so the third entry is
  // the one listed anew. Had serial 5 been heard, the count of 1 below would fail.
  ASSERT_TRUE(PumpUntil([&] { return found.size() >= 3; }, 5000));
  EXPECT_EQ(found.back(), "0012345678");
  EXPECT_EQ(search.Items().Count(), 1);
  EXPECT_EQ(search.Items().GetItem(0).Port, 7781);
}

}  // namespace
