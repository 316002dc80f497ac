// The background OFD exchange under the short connections of the 1C 1.1
// add-in (Подключить, a few reads, Отключить), against the emulator on a pty
// whose OFD table points at the server stand-in: each document reaches the
// OFD once, however short the connection that sent it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "emulator/EmulatorFN.h"
#include "emulator/EmulatorFNExchange.h"
#include "emulator/OFDServer.h"
#include "onec/tests/AddinHost.h"
#include "onec/tests/DeviceTestSupport.h"
#include "onec/tests/OnecTestSupport.h"
#include "platform/testing/TestSupport.h"

namespace addinofd {

using onectest::TAddinHost;
using velkor::emu::DeviceState;
using namespace std::chrono_literals;

class AddinOFDTest : public onectest::AddinDeviceTest {
 protected:
  bool Unsent() { return !velkor::emu::FNOutgoingMessage(Emu.Device().State()).empty(); }
};

// The stand-in holds each ticket until the add-in's engine has begun to stop
// its exchange thread (as many stops in the log as starts): the ticket then
// always comes while a disconnect is under way, the case a short connection
// makes.
TEST_F(AddinOFDTest, ShortConnectionsSendEachDocumentOnce) {
  velkor::emu::OFDServer server;
  const uint16_t port = server.Start();
  server.HoldAnswers(true);
  std::vector<uint32_t> documents;
  Emu.Device().WithState([&](DeviceState& s) {
    velkor::emu::PointOFDAt(s, port);
    // A receipt, then another, neither sent yet.
    for (int i = 0; i < 2; ++i)
      documents.push_back(velkor::emu::FormFNDocument(
          s, velkor::emu::kDocReceipt, std::string(6, '\1'), velkor::emu::FNTlv(1020, "\x10")));
  });
  std::atomic<bool> done{false}, kept{false};
  std::thread watcher([&] {
    while (!done) {
      if (server.Holding()) {
        const std::string log = Log();
        if (kept || onectest::Count(log, "OFDStopPoll") == onectest::Count(log, "OFDStartPoll")) {
          server.ReleaseAnswer();
          while (!done && server.Holding()) std::this_thread::sleep_for(2ms);
        }
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  // A failed assertion returns from here with the watcher running.
  struct TStop {
    std::atomic<bool>& Done;
    std::thread& Watcher;
    ~TStop() {
      Done = true;
      if (Watcher.joinable()) Watcher.join();
    }
  } stop{done, watcher};
  {
    TAddinHost host("Addin.Velkor1C11");
    ASSERT_TRUE(host);
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      const std::string id = ConnectWithParameters(host);
      EXPECT_TRUE(host("Отключить", id).AsBool()) << host.LastError();
    }
  }
  // Then a driver object kept connected, as a cash program keeps one: what no
  // short connection got out (on a loaded machine a pass may not reach its
  // send before the add-in's own disconnect) it sends, a document a pass, a
  // pass a second, its tickets answered at once. The bound is a loaded
  // machine's.
  kept = true;
  EXPECT_EQ(Logging->Set_OFDPollPeriod(1), S_OK);
  EXPECT_EQ(Logging->Set_ConnectionType(0), S_OK);
  EXPECT_EQ(Logging->Set_ProtocolType(1), S_OK);
  EXPECT_EQ(Logging->Set_ComNumber(kCom), S_OK);
  EXPECT_EQ(Logging->Set_BaudRate(6), S_OK);
  EXPECT_EQ(Logging->Set_Password(30), S_OK);
  int32_t res = -1;
  EXPECT_EQ(Logging->Connect(&res), S_OK);
  EXPECT_EQ(res, 0);
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (Unsent() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Logging->Disconnect(&res), S_OK);
  done = true;
  watcher.join();
  server.Stop();
  EXPECT_FALSE(Unsent());
  // Each document once: "OFD: message n from FN ..., document 3 number N, ...".
  std::map<uint32_t, int> received;
  const std::regex number("document \\d+ number (\\d+),");
  for (const std::string& line : server.Lines()) {
    std::smatch m;
    if (std::regex_search(line, m, number)) ++received[static_cast<uint32_t>(std::stoul(m[1]))];
  }
  std::map<uint32_t, int> once;
  for (const uint32_t d : documents) once[d] = 1;
  EXPECT_EQ(received, once) << ::testing::PrintToString(server.Lines());
  EXPECT_EQ(server.Messages().size(), documents.size());
}

}  // namespace addinofd
