// Speed of the adapter: transfer blocks built and parsed beside memcpy, and
// 64- and 1514-byte frames both ways through adapter and simulated device
// between two TAP interfaces, beside a bare TAP-to-TAP copy of the same
// frames. The frame runs make a network namespace of their own (root only).
// Aim: 40 MB/s of 1514-byte frames and a third of the bare copy's frames/s.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "emulator/EmulatorNcm.h"
#include "ncmdriver/NtbState.h"
#include "ncmdriver/UsbNcmAdapter.h"
#include "ncmdriver/UsbNcmHostDevice.h"
#include "platform/kernel/NdisHost.h"
#include "platform/kernel/NdisTap.h"
#include "platform/kernel/SimUsbBus.h"

namespace {

constexpr uint16_t kEtherType = 0x88B5;  // local experimental

// ---- blocks -------------------------------------------------------------------

struct TBlocks {
  DEVICE_OBJECT Pdo;
  WDFDEVICE Wdf = nullptr;
  UsbNcmHostDevice* Dev = nullptr;
  std::string Out = std::string(16384, '\0');
  explicit TBlocks(bool Is32) {
    WDF_OBJECT_ATTRIBUTES a;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&a, UsbNcmHostDevice);
    WdfDeviceMiniportCreate(nullptr, &a, &Pdo, &Pdo, &Pdo, &Wdf);
    Dev = GetHostDevice(Wdf);
    NtbStateCreate(Wdf, Is32, 16, 4, 4, 0, &Dev->builder);
    NtbStateCreate(Wdf, Is32, 16, 4, 4, 0, &Dev->parser);
    Dev->ntbOutBuffer = reinterpret_cast<uint8_t*>(Out.data());
    Dev->ntbOutSize = static_cast<ULONG>(Out.size());
  }
  ~TBlocks() { WdfObjectDelete(Wdf); }
};

void BM_Memcpy(benchmark::State& State) {
  std::string from(State.range(0), 'x'), to(State.range(0), '\0');
  for (auto _ : State) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  State.SetBytesProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_Memcpy)->Arg(64)->Arg(1514);

void BM_NtbBuild(benchmark::State& State) {
  TBlocks b(true);
  NET_BUFFER_LIST* l = KeBuildSendList({std::string(State.range(0), 'x')});
  for (auto _ : State) benchmark::DoNotOptimize(NtbBuild(b.Dev, l->FirstNetBuffer));
  KeFreeSendList(l);
  State.SetBytesProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_NtbBuild)->Arg(64)->Arg(1514);

void BM_NtbParse(benchmark::State& State) {
  TBlocks b(true);
  NET_BUFFER_LIST* l = KeBuildSendList({std::string(State.range(0), 'x')});
  const ULONG n = NtbBuild(b.Dev, l->FirstNetBuffer);
  KeFreeSendList(l);
  std::string copy(State.range(0), '\0');
  for (auto _ : State) {
    NtbBegin(b.Dev->parser, b.Dev->ntbOutBuffer, n, NTB_MODE_PARSE);
    ULONG off, len;
    while (NtbNextDatagram(b.Dev->parser, &off, &len) == STATUS_SUCCESS)
      std::memcpy(copy.data(), b.Dev->ntbOutBuffer + off, len);
    benchmark::DoNotOptimize(copy.data());
  }
  State.SetBytesProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_NtbParse)->Arg(64)->Arg(1514);

// ---- frames between two TAPs ----------------------------------------------------

int IfIndex(const std::string& Name) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr = {};
  std::strncpy(ifr.ifr_name, Name.c_str(), IFNAMSIZ - 1);
  int index = ioctl(s, SIOCGIFINDEX, &ifr) == 0 ? ifr.ifr_ifindex : 0;
  close(s);
  return index;
}

void Up(const std::string& Name) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr = {};
  std::strncpy(ifr.ifr_name, Name.c_str(), IFNAMSIZ - 1);
  ioctl(s, SIOCGIFFLAGS, &ifr);
  ifr.ifr_flags |= IFF_UP;
  ioctl(s, SIOCSIFFLAGS, &ifr);
  close(s);
}

// A packet socket on one interface, for frames of our own ether type; -1
// when it cannot be bound there.
int PacketSocket(const std::string& Name) {
  int s = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(kEtherType));
  sockaddr_ll sa = {};
  sa.sll_family = AF_PACKET;
  sa.sll_protocol = htons(kEtherType);
  sa.sll_ifindex = IfIndex(Name);
  if (s < 0 || sa.sll_ifindex == 0 || bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (s >= 0) close(s);
    return -1;
  }
  int size = 4 << 20;
  setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
  setsockopt(s, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size);
  return s;
}

// Sends a batch on one socket and counts what arrives on the other.
void Pump(benchmark::State& State, int From, int To) {
  const size_t size = static_cast<size_t>(State.range(0));
  std::string frame(size, '\x5A');
  std::memset(frame.data(), 0xFF, 6);
  std::memcpy(frame.data() + 6, "\x02\x00\x00\x00\x00\x09", 6);
  frame[12] = static_cast<char>(kEtherType >> 8);
  frame[13] = static_cast<char>(kEtherType & 0xFF);
  std::vector<char> in(65536);
  int64_t received = 0;
  constexpr int kBatch = 64;
  for (auto _ : State) {
    for (int i = 0; i < kBatch; ++i) send(From, frame.data(), frame.size(), 0);
    int got = 0;
    while (got < kBatch) {
      pollfd p = {To, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) break;  // lost frames end the batch
      while (recv(To, in.data(), in.size(), MSG_DONTWAIT) > 0) ++got;
    }
    received += got;
  }
  // Frames late for their batch (a loaded machine) are not lost: they are
  // read before the count, untimed.
  for (pollfd p = {To, POLLIN, 0}; received < State.iterations() * kBatch && poll(&p, 1, 2000) > 0;)
    while (recv(To, in.data(), in.size(), MSG_DONTWAIT) > 0) ++received;
  State.SetItemsProcessed(received);
  State.SetBytesProcessed(received * static_cast<int64_t>(size));
  State.counters["lost"] = static_cast<double>(State.iterations() * kBatch - received);
}

// Whether a frame sent on one socket comes out of the other within a few
// seconds: the adapter's data path comes up a moment after its interface says
// it runs, and frames sent before that are dropped. The probes still on their
// way are read off, so that no run counts them.
bool Crosses(int From, int To) {
  std::string probe(64, '\x33');
  std::memset(probe.data(), 0xFF, 6);
  probe[12] = static_cast<char>(kEtherType >> 8);
  probe[13] = static_cast<char>(kEtherType & 0xFF);
  std::vector<char> in(65536);
  bool crossed = false;
  for (int i = 0; i < 100 && !crossed; ++i) {
    send(From, probe.data(), probe.size(), 0);
    pollfd p = {To, POLLIN, 0};
    crossed = poll(&p, 1, 100) > 0;
  }
  for (pollfd p = {To, POLLIN, 0}; poll(&p, 1, 300) > 0;)
    while (recv(To, in.data(), in.size(), MSG_DONTWAIT) > 0) {
    }
  return crossed;
}

// The adapter with the emulator's function, both TAPs in a namespace made
// once for the program.
struct TAdapterRig {
  bool Ok = false;
  std::string Why;
  std::shared_ptr<velkor::emu::TEmulatorNcm> Function;
  std::shared_ptr<TSimUsbBus> Bus;
  std::unique_ptr<TNdisMiniportHost> Host;
  std::unique_ptr<TNdisTapEdge> Edge;
  int HostSock = -1, DevSock = -1;
  // Why starts with this when the machine cannot have the rig at all.
  static constexpr const char* kCannotRunHere = "cannot run here: ";
  TAdapterRig() {
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) {
      Why = std::string(kCannotRunHere) + "needs root and a network namespace";
      return;
    }
    if (access("/dev/net/tun", R_OK | W_OK) != 0) {
      Why = std::string(kCannotRunHere) + "no /dev/net/tun";
      return;
    }
    Host = std::make_unique<TNdisMiniportHost>(DriverEntry,
                                               "SYSTEM\\CurrentControlSet\\Services\\Velwire");
    Edge = std::make_unique<TNdisTapEdge>(*Host);
    Host->SetEdge(Edge.get());
    velkor::emu::TNcmConfig config;
    config.NtbInMaxSize = 65536;
    Function = std::make_shared<velkor::emu::TEmulatorNcm>(config);
    if (!Edge->Create("bwhost", Why) || !Function->AttachTap("bwdev", Why)) return;
    Bus = std::make_shared<TSimUsbBus>(Function);
    if (Host->Initialize(Bus, Edge->Name()) != NDIS_STATUS_SUCCESS || !Edge->Start(Why)) {
      Why = "the adapter did not start " + Why;
      return;
    }
    Up("bwdev");
    Up("bwhost");
    for (int i = 0; i < 500 && !(Edge->Tap().Flags() & IFF_RUNNING); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!(Edge->Tap().Flags() & IFF_RUNNING)) {
      Why = "the adapter's interface is not running";
      return;
    }
    HostSock = PacketSocket("bwhost");
    DevSock = PacketSocket("bwdev");
    if (HostSock < 0 || DevSock < 0) {
      Why = "no packet socket on the interfaces";
      return;
    }
    if (!Crosses(HostSock, DevSock) || !Crosses(DevSock, HostSock)) {
      Why = "no frame crosses the adapter";
      return;
    }
    Ok = true;
  }
  ~TAdapterRig() {
    if (Edge) Edge->Stop();
    if (Host) Host->Halt();
    if (Bus) Bus->Shutdown();
  }
};

TAdapterRig& Rig() {
  static TAdapterRig* rig = new TAdapterRig;  // lives to the end of the program
  return *rig;
}

void BM_AdapterHostToDevice(benchmark::State& State) {
  if (!Rig().Ok) return State.SkipWithError(Rig().Why.c_str());
  Pump(State, Rig().HostSock, Rig().DevSock);
}
BENCHMARK(BM_AdapterHostToDevice)->Arg(64)->Arg(1514)->UseRealTime();

void BM_AdapterDeviceToHost(benchmark::State& State) {
  if (!Rig().Ok) return State.SkipWithError(Rig().Why.c_str());
  Pump(State, Rig().DevSock, Rig().HostSock);
}
BENCHMARK(BM_AdapterDeviceToHost)->Arg(64)->Arg(1514)->UseRealTime();

// Two TAPs and a thread copying frames from one to the other.
void BM_BareTapCopy(benchmark::State& State) {
  if (!Rig().Ok) return State.SkipWithError(Rig().Why.c_str());
  static TTapInterface a, b;
  static std::atomic<bool> running{false};
  static int from = -1, to = -1;
  if (!running.exchange(true)) {
    std::string why;
    a.Open("bwcopya", why);
    b.Open("bwcopyb", why);
    Up("bwcopya");
    Up("bwcopyb");
    std::thread([] {
      std::vector<uint8_t> f(65536);
      while (true) {
        long n = a.Read(f.data(), f.size(), 100);
        if (n < 0) return;
        if (n > 0) b.Write(f.data(), static_cast<size_t>(n));
      }
    }).detach();
    from = PacketSocket("bwcopya");
    to = PacketSocket("bwcopyb");
  }
  Pump(State, from, to);
}
BENCHMARK(BM_BareTapCopy)->Arg(64)->Arg(1514)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
