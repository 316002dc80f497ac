// Network discovery: the announcement grammar, the device list fed through
// the event bus, real datagrams over IPv4 and (in a network namespace of the
// test's own) over the IPv6 group, and the chosen device written into a real
// driver object.

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/EmulatorSearch.h"
#include "link/TCPDeviceSearch.h"
#include "link/tests/LinkTestSupport.h"
#include "link/tests/SearchTestSupport.h"
#include "link/untVelkor.h"
#include "platform/com/HResult.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/EventBus.h"
#include "platform/net/TcpSocket.h"
#include "platform/net/UdpSocket.h"

namespace {

// Each row gives both what Parse returns and what it leaves in the record, because a refused
// announcement still keeps the parts it could read: port 65537 returns false with 65537 in the
// field, while 77a and 99999999999 leave 0.
TEST(TCPSearchRec, TheAnnouncementGrammar) {
  struct Case {
    const char* name;
    std::string text;
    // In these rows Parse returns true when there is a serial number, at least one of the three
    // addresses and a port in 1..65535. A link-local address alone is enough.
    bool usable;
    const char* sn;
    const char* ip;
    const char* ll;
    const char* global;
    int32_t port;
  };
  const Case cases[] = {
      {"IPv4 device", "KKT; SN 0123456789; IP 192.168.0.10; port 7778", true, "0123456789",
       "192.168.0.10", "", "", 7778},
      {"any three characters first", "xyz; SN 1; IP 10.0.0.1; port 1", true, "1", "10.0.0.1", "",
       "", 1},
      {"port 0", "KKT; SN 1; IP 10.0.0.1; port 0", false, "1", "10.0.0.1", "", "", 0},
      {"no port", "KKT; SN 1; IP 10.0.0.1", false, "1", "10.0.0.1", "", "", 0},
      {"port not a number", "KKT; SN 1; IP 10.0.0.1; port 77a", false, "1", "10.0.0.1", "", "", 0},
      {"port beyond 16 bits", "KKT; SN 1; IP 10.0.0.1; port 65537", false, "1", "10.0.0.1", "", "",
       65537},
      {"negative port", "KKT; SN 1; IP 10.0.0.1; port -7778", false, "1", "10.0.0.1", "", "",
       -7778},
      {"highest port", "KKT; SN 1; IP 10.0.0.1; port 65535", true, "1", "10.0.0.1", "", "", 65535},
      {"port beyond 32 bits", "KKT; SN 1; IP 10.0.0.1; port 99999999999", false, "1", "10.0.0.1",
       "", "", 0},
      {"no address", "KKT; SN 1; port 7778", false, "1", "", "", "", 7778},
      {"no serial", "KKT; IP 10.0.0.1; port 7778", false, "", "10.0.0.1", "", "", 7778},
      {"link-local only", "KKT; SN 2; IPV6LL fe80::1; port 7778", true, "2", "", "fe80::1", "",
       7778},
      {"both IPv6", "KKT; SN 3; IPV6LL fe80::1; IPV6A 2001:db8::5; port 9", true, "3", "",
       "fe80::1", "2001:db8::5", 9},
      {"keys in another case", "KKT; sn 4; IP 10.0.0.1; Port 7778", false, "", "10.0.0.1", "", "",
       0},
      {"a key twice keeps the last", "KKT; SN 5; IP 1.1.1.1; IP 2.2.2.2; port 8", true, "5",
       "2.2.2.2", "", "", 8},
      {"blanks inside a value", "KKT; SN A B; IP 10.0.0.1; port 8", true, "A B", "10.0.0.1", "", "",
       8},
      {"unknown keys ignored", "KKT; MODEL X; SN 6; IP 10.0.0.1; port 8;", true, "6", "10.0.0.1",
       "", "", 8},
      {"empty", "", false, "", "", "", "", 0},
      {"shorter than its head", "KK", false, "", "", "", "", 0},
      {"a bare head", "KKT;", false, "", "", "", "", 0},
      {"no blanks", "KKT;SN1;IP1;port1", false, "", "", "", "", 0},
      {"bytes that are not text", std::string("KKT; SN \xC0\x80\xFF; IP 1.2.3.4; port 5"), true,
       "\xC0\x80\xFF", "1.2.3.4", "", "", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTCPSearchRec rec;
    // Left over from an earlier use, this value has to be gone after Parse: rows such as "KKT;"
    // expect an empty serial number, not "stale".
    rec.SN = "stale";
    EXPECT_EQ(rec.Parse(c.text), c.usable);
    EXPECT_EQ(rec.SN, c.sn);
    EXPECT_EQ(rec.IP, c.ip);
    EXPECT_EQ(rec.IPV6LL, c.ll);
    EXPECT_EQ(rec.IPV6A, c.global);
    EXPECT_EQ(rec.port, c.port);
  }
}

// The rows show how an item is cut: its first character is dropped, then the first blank parts the
// key from the value. So " SN 1" gives SN and 1, "  SN 1" gives an empty key with the value "SN
// 1", and " SN", which has no further blank, becomes a value with an empty key.
TEST(TCPSearchRec, SplittingIntoPairs) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* text;
    Pairs pairs;
  };
  const Case cases[] = {
      // The empty item before the first ";" gives an empty pair.
      {"KKT; SN 1; port 2", {{"", ""}, {"SN", "1"}, {"port", "2"}}},
      {"KKT; SN", {{"", ""}, {"", "SN"}}},
      {"KKT;  SN 1", {{"", ""}, {"", "SN 1"}}},
      // A quoted item runs to its closing quote, ";" inside and all.
      {"KKT;\"xSN a;b\"; port 2", {{"", ""}, {"SN", "a;b"}, {"port", "2"}}},
      {"KKT;\"xSN a\"\"b\"", {{"", ""}, {"SN", "a\"b"}}},
      {"KKT;\"xSN open", {{"", ""}, {"SN", "open"}}},
      {"KKT; SN 1;", {{"", ""}, {"SN", "1"}, {"", ""}}},
      // Characters, not bytes: the head is three letters of any alphabet.
      {"ККТ; SN 7", {{"", ""}, {"SN", "7"}}},
  };
  for (const Case& c : cases) {
    // The old pair must disappear: ParseSearchString replaces the contents of its result and does
    // not append to them.
    Pairs pairs{{"old", "pair"}};
    ParseSearchString(c.text, pairs);
    EXPECT_EQ(pairs, c.pairs) << c.text;
  }
}

// The blank after each ";" belongs to the grammar. Without it the first letter of the key would be
// dropped and the record would be unusable, as in the "no blanks" row above.
std::string Announcement(const std::string& Sn, const std::string& Address, int Port) {
  return "KKT; SN " + Sn + "; IP " + Address + "; port " + std::to_string(Port);
}

TEST(TCPDeviceSearch, EachSerialNumberOnceAndAtMostTheLimit) {
  std::string log = linktest::StartLog();
  // This search is not started. It listens to the channel from its construction on, so texts
  // posted by hand take the place of datagrams and no socket is opened for port 0.
  TTCPDeviceSearch search(0);
  std::vector<std::string> found;
  search.SetOnFound([&](const TTCPSearchRec& Rec) { found.push_back(Rec.SN); });

  // The list is read below with no Pump in between, so the posted text has been handled by the
  // time PostText returns.
  velkor::dispatch::PostText(kTCPSearchChannel, Announcement("A", "10.0.0.1", 7778));
  velkor::dispatch::PostText(kTCPSearchChannel,
                             "KKT; SN A; IPV6A 2001:db8::1; port 9999");  // the same device
  velkor::dispatch::PostText(kTCPSearchChannel, "KKT; SN B; port 0");     // unusable
  ASSERT_EQ(search.GetItems().size(), 1u);
  // The first usable announcement of a serial number holds: the second one of A brings an IPv6
  // address and port 9999, yet neither gets into the row.
  EXPECT_EQ(search.GetItems()[0].IP, "10.0.0.1");
  EXPECT_EQ(search.GetItems()[0].port, 7778);

  // A already has a row, so N0 to N254 fill the other 255 places up to the limit of 256, and N255
  // to N299 are refused. That is why the last device found is N254.
  for (int i = 0; i < 300; ++i)
    velkor::dispatch::PostText(kTCPSearchChannel,
                               Announcement("N" + std::to_string(i), "10.1.1.1", 1));
  EXPECT_EQ(search.GetItems().size(), kMaxTCPSearchItems);
  // The handler runs once for each row added, and not for repeated, unusable or dropped
  // announcements.
  EXPECT_EQ(found.size(), kMaxTCPSearchItems);
  EXPECT_EQ(found.back(), "N254");
  // 45 announcements were refused, but the log mentions it once.
  EXPECT_EQ(linktest::Count(linktest::ReadFile(log), "the others are dropped"), 1u);

  // Stop forgets the devices and takes no more announcements.
  search.Stop();
  velkor::dispatch::PostText(kTCPSearchChannel, Announcement("C", "10.0.0.3", 1));
  EXPECT_TRUE(search.GetItems().empty());
}

TEST(TCPDeviceSearch, EverySearchOfTheProcessHearsTheBus) {
  TTCPDeviceSearch first(0);
  auto second = std::make_unique<TTCPDeviceSearch>(0);
  velkor::dispatch::PostText(kTCPSearchChannel, Announcement("A", "10.0.0.1", 1));
  EXPECT_EQ(first.GetItems().size(), 1u);
  EXPECT_EQ(second->GetItems().size(), 1u);
  // Destroying one search must end its own subscription and leave the other's in place: the next
  // post has to reach first without touching the destroyed object.
  second.reset();
  velkor::dispatch::PostText(kTCPSearchChannel, Announcement("B", "10.0.0.2", 1));
  EXPECT_EQ(first.GetItems().size(), 2u);
}

// A UDP port nobody listens on now.
uint16_t FreeUdpPort() {
  // Port 0 lets the system pick a free port. It is free at this moment but not reserved, since the
  // receiver goes out of scope on return.
  velkor::net::UdpReceiver probe;
  probe.BindIPv4(0);
  return probe.Port();
}

// Pumps the main-thread queue until Done or TimeoutMs passed.
bool PumpUntil(const std::function<bool()>& Done, int TimeoutMs) {
  // The steady clock keeps the limit independent of changes to the system time.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    // Pumping comes before the check and the check before the time limit, so queued work is
    // handled and Done is asked at least once, even with a TimeoutMs of 0.
    velkor::dispatch::Pump();
    if (Done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Makes the test's thread the main thread, so that the handlers of a live search run on it when
// the test pumps. TearDown takes this back, because other tests of the process run without a main
// thread.
class MainThread : public ::testing::Test {
 protected:
  void SetUp() override { velkor::dispatch::SetMainThread(); }
  void TearDown() override { velkor::dispatch::ClearMainThread(); }
};

using TCPDeviceSearchLive = MainThread;

TEST_F(TCPDeviceSearchLive, TheEmulatorsAnnouncementsMakeOneRow) {
  uint16_t port = FreeUdpPort();
  TTCPDeviceSearch search(port);
  // One call on another thread turns this false for good, as later calls are joined to it with &&.
  bool onMain = true;
  search.SetOnFound(
      [&](const TTCPSearchRec&) { onMain = onMain && velkor::dispatch::IsMainThread(); });
  // The search must listen before the announcer starts, or the first announcement, which is sent
  // at once, would be lost.
  search.Start();
  velkor::emu::Announcer announcer;
  announcer.Start(port, 7778, "0012345678");
  // The first announcement comes at once, the next a second later.
  ASSERT_TRUE(PumpUntil([&] { return announcer.Sent() >= 2 && !search.GetItems().empty(); }, 5000));
  // The second announcement is counted as sent but may still be on its way. Another 100 ms of
  // pumping gives it the chance to add a wrong second row before the rows are counted.
  PumpUntil([] { return false; }, 100);
  announcer.Stop();
  ASSERT_EQ(search.GetItems().size(), 1u);
  TTCPSearchRec rec = search.GetItems()[0];
  // The serial number is text, so its leading zeros must survive.
  EXPECT_EQ(rec.SN, "0012345678");
  EXPECT_EQ(rec.IP, "127.0.0.1");
  EXPECT_EQ(rec.port, 7778);
  EXPECT_TRUE(onMain);

  // Nothing arrives without the listeners.
  search.Stop();
  velkor::net::UdpSend("127.0.0.1", port, Announcement("Z", "127.0.0.1", 1));
  PumpUntil([] { return false; }, 100);
  EXPECT_TRUE(search.GetItems().empty());
}

TEST_F(TCPDeviceSearchLive, ListensOnItsOwnPortByDefault) {
  TTCPDeviceSearch search;
  search.Start();
  EXPECT_EQ(search.GetPort(), 16327);
  // The datagram goes to the number itself and not to GetPort(), so that a search which listens on
  // some other port cannot pass.
  velkor::net::UdpSend("127.0.0.1", 16327, Announcement("D", "127.0.0.1", 4000));
  ASSERT_TRUE(PumpUntil([&] { return !search.GetItems().empty(); }, 5000));
  EXPECT_EQ(search.GetItems()[0].SN, "D");
}

TEST(TCPDeviceSearch, APortThatCannotBeBoundFailsTheStart) {
  // A socket without address reuse holds the port.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The port stays 0 in the zeroed structure, so bind takes any free one and getsockname reads
  // back which. The socket must stay open until Start has been tried.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  TTCPDeviceSearch search(ntohs(a.sin_port));
  EXPECT_THROW(search.Start(), velkor::net::NetError);
  ::close(fd);
}

// Runs ip with its arguments; true when it succeeded.
bool Ip(std::vector<std::string> Args) {
  // execvp expects the program's name as argument zero, so {"link", "set", "lo", "up"} becomes ip
  // link set lo up.
  Args.insert(Args.begin(), "ip");
  pid_t pid = fork();
  if (pid == 0) {
    // The output is thrown away because failure is an expected result here: the caller learns of
    // it from the exit status.
    int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    // argv points into the strings of Args, which must therefore stay unchanged until execvp. The
    // null pointer marks the end of the list.
    for (auto& a : Args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("ip", argv.data());
    // Reached when execvp failed. _exit leaves without running the exit handlers or flushing the
    // buffers copied from the parent, and 127 makes the parent return false.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HasIPv6Address(const char* Interface) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  // An interface can be listed without an address, so ifa_addr is tested before its family is
  // read.
  for (ifaddrs* i = list; i; i = i->ifa_next)
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET6 && std::string(i->ifa_name) == Interface)
      found = true;
  freeifaddrs(list);
  return found;
}

// Exit status for a system that cannot provide the namespace or the interface; the parent turns it
// into a skip. It must differ from 0 and from the failed steps 10 to 14.
constexpr int kNoNamespace = 77;

// A tap interface held open by this process (a tap without its holder has
// no carrier); -1 when none can be made.
int OpenTap(const char* Name) {
  // O_CLOEXEC keeps the descriptor out of the ip programs started later, so this process stays the
  // one holder of the interface.
  int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  ifreq req{};
  std::snprintf(req.ifr_name, IFNAMSIZ, "%s", Name);
  req.ifr_flags = IFF_TAP | IFF_NO_PI;
  if (::ioctl(fd, TUNSETIFF, &req) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// In a network namespace of its own, over a dummy interface with multicast
// on (a tap interface where the kernel has no dummy ones): the same serial
// number over IPv4 and then over the IPv6 group, then another device over
// IPv6. Exit status 0, kNoNamespace, or the step that failed.
VELKOR_CHILD(DiscoveryInNamespace) {
  if (unshare(CLONE_NEWNET) != 0 || !Ip({"link", "set", "lo", "up"})) return kNoNamespace;
  const std::string link = "vk0";
  // The tap is tried when no dummy interface can be added. Its descriptor is deliberately not
  // kept: it stays open until this child exits, which is as long as the interface is needed.
  if (!Ip({"link", "add", link, "type", "dummy"}) && OpenTap(link.c_str()) < 0) return kNoNamespace;
  // Without duplicate address detection the link-local address is usable as soon as it exists. The
  // setting must be in place before the interface goes up, since the address is made then.
  std::ofstream("/proc/sys/net/ipv6/conf/vk0/accept_dad") << "0\n";
  if (!Ip({"link", "set", link, "multicast", "on", "up"})) return kNoNamespace;
  // The kernel adds the link-local address some time after the interface comes up, and sending to
  // the group needs it as the source address.
  if (!linktest::WaitUntil([&] { return HasIPv6Address(link.c_str()); }, 3000)) return kNoNamespace;
  // Addresses under ff02 are valid on one link, so the part after % names the interface the
  // datagram leaves by.
  const std::string group = "ff02::2606:1%" + link;

  velkor::dispatch::SetMainThread();
  // A fixed port cannot collide with another program here, because the namespace is new.
  const uint16_t port = 16400;
  TTCPDeviceSearch search(port);
  search.Start();
  velkor::net::UdpSend("127.0.0.1", port, Announcement("SAME", "127.0.0.1", 5000));
  // Waiting for this row before the IPv6 copy is sent makes certain that the IPv4 record came
  // first, which step 13 relies on.
  if (!PumpUntil([&] { return search.GetItems().size() == 1; }, 3000)) return 10;
  velkor::net::UdpSend(group, port, "KKT; SN SAME; IPV6A 2001:db8::9; port 6000");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // This device shows that the search does hear the group. Without it, a search deaf to IPv6 would
  // pass, as the repeated serial number would add no row either way.
  velkor::net::UdpSend(group, port, "KKT; SN OTHER; IPV6A 2001:db8::7; port 7000");
  // With >= a wrong third row still ends the wait and is then reported as step 12, not as a
  // time-out.
  if (!PumpUntil([&] { return search.GetItems().size() >= 2; }, 3000)) return 11;
  PumpUntil([] { return false; }, 100);
  auto items = search.GetItems();
  if (items.size() != 2) return 12;
  if (items[0].SN != "SAME" || items[0].IP != "127.0.0.1" || items[0].port != 5000) return 13;
  if (items[1].SN != "OTHER" || !items[1].IsIPv6() || items[1].IPV6A != "2001:db8::7") return 14;
  return 0;
}

TEST(TCPDeviceSearch, TheSameDeviceOverIPv6AddsNoRow) {
  // The child process keeps the new namespace and the main-thread setting away from the other
  // tests.
  int status = velkor::testing::RunChild("DiscoveryInNamespace");
  if (status == kNoNamespace) GTEST_SKIP() << "network namespaces cannot be made here";
  EXPECT_EQ(status, 0);
}

class DriverWrite : public ::testing::Test {
 protected:
  // A failed assertion here also skips the test body, which could not create a driver from an
  // unregistered class.
  void SetUp() override { ASSERT_EQ(linktest::RegisterDriverLibrary(), 0); }
};

TEST_F(DriverWrite, TheChosenDeviceGoesIntoTheDriver) {
  struct Case {
    const char* name;
    TTCPSearchRec rec;
    const char* address;
  };
  const Case cases[] = {
      {"IPv4", {"1", "192.168.0.10", "fe80::1", "2001:db8::1", 7778}, "192.168.0.10"},
      {"IPv6", {"2", "", "fe80::2", "2001:db8::2", 8000}, "2001:db8::2"},
      // Usable, but with no address to show or write.
      {"link-local only", {"3", "", "fe80::3", "", 8001}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DeviceAddress(c.rec), c.address);
    TVelkorDriver driver = Velkor_create();
    ASSERT_TRUE(driver.Dispatch());
    WriteChosenDevice(driver, c.rec);
    EXPECT_EQ(driver.Get("IPAddress").AsString(), c.address);
    EXPECT_EQ(driver.Get("ComputerName").AsString(), c.address);
    EXPECT_EQ(driver.Get("TCPPort").AsInteger(), c.rec.port);
  }
}

// A fresh process, with the class's registration removed. Exit status 0
// when the creation raised the OLE error of an unregistered class.
VELKOR_CHILD(CreateUnregistered) {
  const std::string clsid = "CLSID\\{3DDE3967-CFEB-451E-A6EA-E42327678307}";
  TRegistry(HKEY_CURRENT_USER).DeleteKey("\\Software\\Classes\\" + clsid);
  TRegistry(HKEY_CLASSES_ROOT).DeleteKey("\\" + clsid);
  try {
    Velkor_create();
    // Status 1 says that the object was created in spite of the removed registration; 2 below says
    // that the creation failed with another error code.
    return 1;
  } catch (const EOleSysError& E) {
    return E.ErrorCode == REGDB_E_CLASSNOTREG ? 0 : 2;
  }
}

TEST(Velkor_create, AnUnregisteredClassRaisesTheOleError) {
  EXPECT_EQ(velkor::testing::RunChild("CreateUnregistered"), 0);
}

}  // namespace
