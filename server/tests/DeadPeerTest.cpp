// A till whose cable is pulled (every packet of its connection dropped,
// nothing closed) while it holds the port's lock: velhost at its defaults ends
// that connection within the dead-peer bound, so the next till gets the lock,
// and the till's own driver sees its link gone. The loopback of a network
// namespace of the test's own is switched off to drop the packets.

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "emulator/Emulator.h"
#include "engine/FiscalPrinter.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/DriverTypes.h"
#include "foundation/ResultCodes.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/com/RemoteClient.h"
#include "platform/testing/TestSupport.h"
#include "server/tests/VelhostProcess.h"
#include "server/tests/VelhostTestSupport.h"

namespace {

using velhosttest::TVelhostProcess;

// The loopback interface of the namespace the switch was made in; usable
// from any thread.
class TLoopbackSwitch {
 public:
  TLoopbackSwitch() : FFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~TLoopbackSwitch() {
    if (FFd >= 0) ::close(FFd);
  }
  bool Set(bool Up) {
    ifreq r{};
    std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(FFd, SIOCGIFFLAGS, &r) != 0) return false;
    r.ifr_flags = static_cast<short>(Up ? (r.ifr_flags | IFF_UP) : (r.ifr_flags & ~IFF_UP));
    return ::ioctl(FFd, SIOCSIFFLAGS, &r) == 0;
  }

 private:
  int FFd;
};

// Runs Body on a thread in a network namespace of its own, its loopback up;
// false when the namespace cannot be made (not root).
bool InOwnNetwork(const std::function<void(TLoopbackSwitch&)>& Body) {
  bool made = false;
  std::thread t([&] {
    if (::unshare(CLONE_NEWNET) != 0) return;
    TLoopbackSwitch lo;
    if (!lo.Set(true)) return;
    made = true;
    Body(lo);
  });
  t.join();
  return made;
}

// The lines of velhost's log that say how a connection ended.
int EndedConnections() {
  std::ifstream in(GetCommonBrenvikPath() + "Logs/velhost.log");
  int n = 0;
  for (std::string line; std::getline(in, line);)
    n += line.find("gone without a Disconnect") != std::string::npos;
  return n;
}

class TDeadPeerSeconds {
 public:
  explicit TDeadPeerSeconds(int Seconds) {
    ::setenv("VELKOR_DEAD_PEER_SECONDS", std::to_string(Seconds).c_str(), 1);
  }
  ~TDeadPeerSeconds() { ::unsetenv("VELKOR_DEAD_PEER_SECONDS"); }
};

void Aim(TFiscalPrinter& P, int Port) {
  P.ConnectionType = 1;
  P.Set_ComNumber(3);
  P.Set_ProtocolType(1);
  P.Set_BaudRate(6);
  P.Set_Timeout(1000);
  P.Set_UseIPAddress(true);
  P.Set_IPAddress("127.0.0.1");
  P.Set_TCPPort(Port);
}

// Both ways a pulled cable leaves a connection: idle (only keepalive probes
// find the peer gone) and with velhost's answer sent and never acknowledged.
TEST(VelhostDeadPeer, ATillWhoseCableIsPulledLosesTheLockWithinTheBound) {
  using enginetest::WaitFor;
  using namespace std::chrono_literals;
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "heavy: the normal build only";
  constexpr int kBound = 3;
  const TDeadPeerSeconds bound(kBound);
  struct TCase {
    const char* Name;
    bool AnswerInFlight;
  };
  const TCase cases[] = {{"the till idle, holding the lock", false},
                         {"the cable pulled while the register answers the till", true}};
  velkor::emu::Emulator emu(2);
  ASSERT_NO_FATAL_FAILURE(velhosttest::ServeComByVelhost(3, emu));
  const bool made = InOwnNetwork([&](TLoopbackSwitch& lo) {
    const int port = linktest::FreeTcpPort();
    TVelhostProcess server;
    // The stored defaults of the service: no idle release.
    server.Start({"-t" + std::to_string(port)});
    ASSERT_TRUE(TVelhostProcess::WaitTcp(port));
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name);
      const int ended = EndedConnections();
      TFiscalPrinter a, b;
      Aim(a, port);
      Aim(b, port);
      a.Set_CommandRetryCount(1);
      a.Set_TCPConnectionTimeout(1000);
      ASSERT_EQ(a.LockPort(), 0) << a.ResultCodeDescription;
      ASSERT_EQ(a.GetShortECRStatus(), 0) << a.ResultCodeDescription;
      auto& device = emu.Device();
      const auto own = device.OwnHandler(0x10);
      if (c.AnswerInFlight) {
        device.SetHandler(0x10, [&, own](const std::string& command, velkor::emu::DeviceState& s) {
          lo.Set(false);
          return own(command, s);
        });
        EXPECT_NE(a.GetShortECRStatus(), 0);
      } else {
        ASSERT_TRUE(lo.Set(false));
      }
      const auto pulled = std::chrono::steady_clock::now();
      // Nothing reaches either end now: each finds the other gone by itself.
      EXPECT_TRUE(WaitFor([&] { return EndedConnections() > ended; }, 30s))
          << "velhost still holds the connection of the till whose cable was pulled";
      EXPECT_TRUE(WaitFor([&] { return !a.GetPortLocked(); }, 30s));
      EXPECT_LT(std::chrono::steady_clock::now() - pulled, std::chrono::seconds(6 * kBound));
      device.SetHandler(0x10, own);
      ASSERT_TRUE(lo.Set(true));
      EXPECT_EQ(b.LockPort(), 0) << b.ResultCodeDescription;
      EXPECT_EQ(b.GetShortECRStatus(), 0) << b.ResultCodeDescription;
      EXPECT_EQ(b.UnlockPort(), 0) << b.ResultCodeDescription;
      EXPECT_EQ(a.GetShortECRStatus(), E_PORTLOCKED) << a.ResultCodeDescription;
    }
    EXPECT_EQ(server.Stop(), 0);
  });
  if (!made) GTEST_SKIP() << "no network namespace of the test's own (root only)";
}

}  // namespace
