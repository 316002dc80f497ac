// NDIS over a TAP interface in the test's own network namespace: the
// interface's promiscuous mode sets the packet filter, down and up pause
// and restart the adapter, and an address Linux refuses leaves the TAP's own.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "ncmdriver/tests/NcmdriverTestSupport.h"
#include "ncmdriver/tests/WireTestSupport.h"
#include "platform/kernel/NdisTap.h"

using ncmdrivertest::Sh;

namespace {

// Records each list's status before the TAP edge frees it.
class TRecordingTapEdge : public TNdisTapEdge {
 public:
  using TNdisTapEdge::TNdisTapEdge;
  // Counts lists, not frames: one status for each NET_BUFFER_LIST, in order of completion. The
  // inner block drops Lock before the base call, so the lock is not held while the edge finishes
  // the list.
  void SendComplete(NET_BUFFER_LIST* List) override {
    {
      std::lock_guard<std::mutex> g(Lock);
      Statuses.push_back(List->Status);
    }
    TNdisTapEdge::SendComplete(List);
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(Lock);
    return Statuses.size();
  }
  std::mutex Lock;
  std::vector<NDIS_STATUS> Statuses;
};

// Tests Pred before the first sleep, so a condition already met costs no wait. Only the sleeps
// count towards TimeoutMs (150 of them for 3000), so a slow Pred stretches the real time. The last
// call catches a change during the final sleep.
template <typename P>
bool WaitUntil(P Pred, int TimeoutMs = 3000) {
  for (int t = 0; t < TimeoutMs; t += 20) {
    if (Pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Pred();
}

class TapEdge : public ::testing::Test {
 protected:
  void SetUp() override {
    // unshare moves only the calling thread to the new namespace; threads and commands started
    // from it later inherit that namespace. The descriptor is the way back for TearDown, which
    // GoogleTest runs even after a skip, hence its checks for what was never made.
    Original = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (Original < 0 || unshare(CLONE_NEWNET) != 0)
      GTEST_SKIP() << "cannot make a network namespace";
    if (access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/net/tun";
    // Only the frames a test makes: no IPv6 chatter on the interface.
    Sh("sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1");
  }
  void TearDown() override {
    // Edge was built on W->Host, so it is stopped, detached from the host and destroyed before W
    // goes.
    if (Edge) Edge->Stop();
    if (W) W->Host.SetEdge(nullptr);
    Edge.reset();
    W.reset();
    if (Original >= 0) {
      setns(Original, CLONE_NEWNET);
      close(Original);
    }
  }
  void Start(velkor::emu::TNcmConfig Config = {}) {
    W = std::make_unique<wiretest::TWire>(Config, "vwt0");
    Edge = std::make_unique<TRecordingTapEdge>(W->Host);
    W->Host.SetEdge(Edge.get());
    std::string error;
    // Create comes before Initialize, which is given the interface's name, and Start comes last,
    // on an adapter already initialised.
    ASSERT_TRUE(Edge->Create("vwt0", error)) << error;
    ASSERT_EQ(W->Host.Initialize(W->Bus, Edge->Name()), NDIS_STATUS_SUCCESS);
    ASSERT_TRUE(Edge->Start(error)) << error;
  }
  std::unique_ptr<wiretest::TWire> W;
  std::unique_ptr<TRecordingTapEdge> Edge;
  int Original = -1;
};

TEST_F(TapEdge, PromiscuousModeSetsThePacketFilter) {
  Start();
  ASSERT_EQ(Sh("ip link set vwt0 up"), 0);
  ASSERT_TRUE(WaitUntil([&] { return W->Host.Running(); }));
  EXPECT_EQ(W->Adapter()->packetFilter,
            NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_MULTICAST | NDIS_PACKET_TYPE_BROADCAST);
  ASSERT_EQ(Sh("ip link set vwt0 promisc on"), 0);
  EXPECT_TRUE(
      WaitUntil([&] { return (W->Adapter()->packetFilter & NDIS_PACKET_TYPE_PROMISCUOUS) != 0; }));
  ASSERT_EQ(Sh("ip link set vwt0 promisc off"), 0);
  EXPECT_TRUE(
      WaitUntil([&] { return (W->Adapter()->packetFilter & NDIS_PACKET_TYPE_PROMISCUOUS) == 0; }));
}

TEST_F(TapEdge, DownPausesWithQueuedSendsEndedAndUpCarriesAgain) {
  Start();
  ASSERT_EQ(Sh("ip addr add 198.18.0.1/24 dev vwt0"), 0);
  ASSERT_EQ(Sh("ip link set vwt0 up"), 0);
  ASSERT_TRUE(WaitUntil([&] { return W->Host.Running(); }));
  // The stalled write keeps the first list in flight, so the second is still queued when the
  // interface goes down. The two lists therefore end by different paths and with different
  // statuses.
  W->Function->StallNextOut(1);
  W->Send({{wiretest::EthFrame(60, 1)}, {wiretest::EthFrame(60, 2)}});
  ASSERT_EQ(Sh("ip link set vwt0 down"), 0);
  ASSERT_TRUE(WaitUntil([&] { return !W->Host.Running(); }));
  ASSERT_EQ(Edge->Count(), 2u);                       // ended before the pause was
  EXPECT_EQ(Edge->Statuses[0], NDIS_STATUS_FAILURE);  // the write in flight, cancelled
  EXPECT_EQ(Edge->Statuses[1], NDIS_STATUS_PAUSED);

  ASSERT_EQ(Sh("ip link set vwt0 up"), 0);
  ASSERT_TRUE(WaitUntil([&] { return W->Host.Running(); }));
  W->Function->NotifyConnection(true);
  // The kernel asks for the peer's address: a broadcast that reaches the device.
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  inet_pton(AF_INET, "198.18.0.2", &to.sin_addr);
  // Each poll sends another datagram, so one lost frame does not decide the test. Nobody has to
  // answer: the unresolved address alone makes the kernel broadcast an ARP request, known here by
  // six 0xFF bytes and ether type 0x0806 at offsets 12 and 13. The size test comes first, so a
  // short frame is not indexed past its end.
  bool arrived = WaitUntil([&] {
    sendto(s, "x", 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
    for (const std::string& f : W->Function->Received())
      if (f.size() >= 14 && f.compare(0, 6, std::string(6, '\xFF')) == 0 && f[12] == '\x08' &&
          f[13] == '\x06')
        return true;
    return false;
  });
  close(s);
  EXPECT_TRUE(arrived);
}

TEST_F(TapEdge, AddressLinuxRefusesLeavesTheTapsOwn) {
  velkor::emu::TNcmConfig config;
  config.Mac = "000000000000";
  Start(config);
  TTapInterface& tap = Edge->Tap();
  std::string out;
  FILE* p = popen("ip link show vwt0", "r");
  char b[512];
  while (p && fgets(b, sizeof b, p)) out += b;
  if (p) pclose(p);
  EXPECT_EQ(out.find("link/ether 00:00:00:00:00:00"), std::string::npos) << out;
  // Also shows that the command gave output: on an empty string the check above would pass by
  // itself.
  EXPECT_NE(out.find("mtu 1500"), std::string::npos) << out;
  EXPECT_TRUE(tap.IsOpen());
}

}  // namespace
