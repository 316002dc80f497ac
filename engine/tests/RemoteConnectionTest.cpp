// Connection types 1 and 2: the engine reaches the emulator through a
// stand-in sharing server served in this process.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "engine/tests/EngineTestSupport.h"
#include "foundation/untUtil.h"
#include "link/TCPDriver.h"
#include "link/tests/SharingServerStandIn.h"
#include "platform/com/RemoteClient.h"

using enginetest::Bench;

namespace {

// A bench whose engine reaches its emulator through the stand-in.
struct RemoteBench : Bench {
  explicit RemoteBench(int type, int protocol = 2)
      : Bench(3, protocol), standIn(velkor::com::LocalEndpointPath("velhost")) {
    printer->ConnectionType = type;
    printer->Set_UseIPAddress(type == 1);
    printer->Set_IPAddress("127.0.0.1");
    printer->Set_ComputerName("");
    printer->Set_TCPPort(standIn.Port());
    // Type 2 creates the server's class as a local server; it answers, so
    // nothing is started.
    TRegistry reg(HKEY_CURRENT_USER);
    reg.OpenKey("Software\\Classes\\CLSID\\" + GUIDToString(CLSID_Velhost) + "\\LocalServer32",
                true);
    reg.WriteString("", velkor::testing::Root() + "/bin/velhost");
  }
  linktest::TStandIn standIn;
};

}  // namespace

TEST(RemoteConnection, BothTypesConnectAndSendInBothProtocols) {
  for (int type : {1, 2}) {
    for (int protocol : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " protocol " << protocol);
      RemoteBench b(type, protocol);
      EXPECT_EQ(b.printer->GetServerVersion(), "недоступна");
      ASSERT_EQ(b.printer->Connect(), 0) << b.printer->ResultCodeDescription;
      EXPECT_EQ(b.printer->Beep(), 0) << b.printer->ResultCodeDescription;
      EXPECT_EQ(b.emu.Device().Received().back().substr(0, 1), "\x13");
      EXPECT_EQ(b.printer->GetServerVersion(), "5.17.0.42");
      EXPECT_EQ(b.standIn.State->Named("Connect").size(), 1u);
      EXPECT_EQ(b.standIn.State->Named("ProtocolType").front(),
                fmt::format("ProtocolType {}", protocol - 1));
      EXPECT_EQ(b.standIn.Server->Connections().at(0).Local, type == 2);
    }
  }
}

TEST(RemoteConnection, ALockHeldElsewhereGivesMinus18AndLockPortTimeoutTriesTwice) {
  RemoteBench b(1);
  const std::string text = "Порт заблокирован PC.4242.'app'";
  b.standIn.State->Results = {{"LockPort", {-18, text}}};
  EXPECT_EQ(b.printer->LockPort(), -18);
  EXPECT_EQ(b.printer->ResultCodeDescription, text);
  b.standIn.State->Calls.clear();
  b.printer->LockTimeout = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(b.printer->LockPortTimeout(), -18);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  EXPECT_EQ(b.standIn.State->Named("LockPort").size(), 2u);

  // A timeout near the top of the range still waits: the holder lets go
  // after a while and the lock is taken then.
  b.printer->LockTimeout = 4294967000u;
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard lock(b.standIn.State->Mutex);
    b.standIn.State->Results.clear();
  });
  EXPECT_EQ(b.printer->LockPortTimeout(), 0);
  holder.join();
  EXPECT_EQ(b.printer->UnlockPort(), 0);

  b.standIn.State->Results.clear();
  EXPECT_EQ(b.printer->LockPort(), 0);
  EXPECT_EQ(b.printer->UnlockPort(), 0);
  EXPECT_EQ(b.printer->AdminUnlockPorts(), 0);
}

TEST(RemoteConnection, AnAdministrativeUnlockTheServerDeniesIsMinus16) {
  RemoteBench b(1);
  b.standIn.State->DenyAdmin = true;
  b.printer->Set_ComNumber(3);
  EXPECT_EQ(b.printer->AdminUnlockPort(), -16);
  EXPECT_NE(b.printer->ResultCodeDescription.find("Access is denied."), std::string::npos)
      << b.printer->ResultCodeDescription;
  // The engine drops a driver after a COM error; the next call connects anew.
  b.standIn.State->DenyAdmin = false;
  EXPECT_EQ(b.printer->AdminUnlockPort(), 0);
  EXPECT_EQ(b.standIn.State->Named("Connect").size(), 2u);
}

TEST(RemoteConnection, NoServerIsAConnectionFailure) {
  RemoteBench b(1);
  b.standIn.Server->Stop();
  EXPECT_EQ(b.printer->Beep(), -16);
  EXPECT_TRUE(b.emu.Device().Received().empty());
}
