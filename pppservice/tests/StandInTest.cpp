// The Velstack stand-in on its own: its configuration, its run's failures and
// its stop, loaded as the service loads it.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "emulator/Emulator.h"
#include "link/PPPServiceSettings.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/net/TcpSocket.h"
#include "platform/testing/TestPaths.h"

using linktest::FreeTcpPort;

namespace {

using Clock = std::chrono::steady_clock;

struct TStandInLibrary {
  TStandInLibrary() {
    module = dlopen(VELSTACK_STANDIN, RTLD_NOW | RTLD_LOCAL);
    init = reinterpret_cast<void* (*)(const char*)>(dlsym(module, "Velstack_api_init"));
    run = reinterpret_cast<int32_t (*)(void*)>(dlsym(module, "Velstack_api_run"));
    stop = reinterpret_cast<void (*)(void*)>(dlsym(module, "Velstack_api_stop"));
    deinit = reinterpret_cast<void (*)(void*)>(dlsym(module, "Velstack_api_deinit"));
  }
  void* module;
  void* (*init)(const char*);
  int32_t (*run)(void*);
  void (*stop)(void*);
  void (*deinit)(void*);
};

std::string Config(int Com, int Port) {
  TPPPDevice d;
  d.ComNumber = Com;
  d.TCPPort = Port;
  d.IP = "192.168.1.1";
  d.IPKKT = "192.168.1.2";
  d.DNS = "8.8.8.8";
  return d.ToJsonString();
}

TEST(VelstackStandIn, InitTakesOnlyAWholeConfiguration) {
  TStandInLibrary lib;
  ASSERT_NE(lib.module, nullptr) << dlerror();
  for (const char* bad : {"", "{", "{\"transport\":{\"path\":\"COM3\"}}", "[1,2]",
                          "{\"resender\":{\"port\":7777},\"transport\":{\"path\":\"tty\"}}"})
    EXPECT_EQ(lib.init(bad), nullptr) << bad;
  void* context = lib.init(Config(3, 7777).c_str());
  EXPECT_NE(context, nullptr);
  lib.deinit(context);
}

TEST(VelstackStandIn, RunFailsForAnUnmappedLineOrATakenPortAndStopEndsIt) {
  TStandInLibrary lib;
  velkor::emu::Emulator emu(1);
  linktest::MapCom(3, emu.StartPty());

  void* unmapped = lib.init(Config(9, FreeTcpPort()).c_str());
  EXPECT_NE(lib.run(unmapped), 0);
  lib.deinit(unmapped);

  const int taken = velkor::net::Listen("127.0.0.1", 0);
  void* busy = lib.init(Config(3, velkor::net::LocalPort(taken)).c_str());
  EXPECT_NE(lib.run(busy), 0);
  lib.deinit(busy);
  ::close(taken);

  void* context = lib.init(Config(3, FreeTcpPort()).c_str());
  auto result = std::async(std::launch::async, [&] { return lib.run(context); });
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  const auto stopped = Clock::now();
  lib.stop(context);
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(result.get(), 0);
  EXPECT_LT(Clock::now() - stopped, std::chrono::milliseconds(1000));
  lib.deinit(context);
}

}  // namespace
