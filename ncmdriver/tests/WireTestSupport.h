/*
 * Runs the adapter in-process against an emulated USB function and collects what comes back, so a
 * test can wait for results and then inspect them. TWire wires the pieces together: Start brings
 * the host up, and Send passes frames down through it. The adapter's answers reach TRecordingEdge
 * as received frames, send completions and link states. The edge's vectors share one mutex and one
 * condition variable, and the Wait methods are built on these. Their counts run from the start of
 * the edge's life, not from the call.
 */
#pragma once
// The adapter on the simulated bus against the emulator's NCM function, with
// an NDIS edge that records what the adapter indicates.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulator/EmulatorNcm.h"
#include "ncmdriver/UsbNcmAdapter.h"
#include "platform/kernel/NdisHost.h"
#include "platform/kernel/SimUsbBus.h"

namespace wiretest {

inline const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\Velwire";

struct TCompletion {
  std::string FirstFrame;
  NDIS_STATUS Status;
};

class TRecordingEdge : public INdisEdge {
 public:
  void Receive(const uint8_t* Frame, size_t Length) override {
    std::lock_guard<std::mutex> g(Lock);
    Frames.emplace_back(reinterpret_cast<const char*>(Frame), Length);
    Changed.notify_all();
  }
  // Copies the first frame and the status at once and keeps the list pointer in Done. The list is
  // not freed here, so whoever built it must free it later.
  void SendComplete(NET_BUFFER_LIST* List) override {
    std::lock_guard<std::mutex> g(Lock);
    Completions.push_back({KeSendBufferBytes(List->FirstNetBuffer), List->Status});
    Done.push_back(List);
    Changed.notify_all();
  }
  void LinkState(const NDIS_LINK_STATE& State) override {
    std::lock_guard<std::mutex> g(Lock);
    Links.push_back(State);
    Changed.notify_all();
  }
  // Pred runs with Lock held, so it reads the vectors directly; calling Completed() inside it
  // would lock the same mutex twice. The result is Pred's last value, so a timeout returns false
  // and a condition that already holds returns true without waiting.
  template <typename P>
  bool WaitFor(P Pred, int TimeoutMs = 3000) {
    std::unique_lock<std::mutex> g(Lock);
    return Changed.wait_for(g, std::chrono::milliseconds(TimeoutMs), [&] { return Pred(); });
  }
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<std::string> Frames;
  std::vector<TCompletion> Completions;
  std::vector<NET_BUFFER_LIST*> Done;
  std::vector<NDIS_LINK_STATE> Links;
};

// One adapter: emulator function, bus, NDIS host and edge.
class TWire {
 public:
  explicit TWire(velkor::emu::TNcmConfig Config = {}, std::string Interface = "velwire0")
      : Function(std::make_shared<velkor::emu::TEmulatorNcm>(std::move(Config))),
        Bus(std::make_shared<TSimUsbBus>(Function)),
        Host(DriverEntry, kServiceKey),
        FInterface(std::move(Interface)) {
    Host.SetEdge(&Edge);
  }
  // Edge is declared after Host and so destroyed before it, which is why the host is halted and
  // unloaded here, while Edge can still take late calls. The sent lists are freed last, once the
  // host and the bus are down.
  ~TWire() {
    Host.Halt();
    Host.Unload();
    Bus->Shutdown();
    for (NET_BUFFER_LIST* l : Edge.Done) KeFreeSendList(l);
  }
  // Restart runs only if Initialize succeeded, and the caller gets the status of the step that
  // failed.
  NDIS_STATUS Start() {
    NDIS_STATUS s = Host.Initialize(Bus, FInterface);
    if (s == NDIS_STATUS_SUCCESS) s = Host.Restart();
    return s;
  }
  UsbNcmAdapter* Adapter() {
    // The cast is unchecked: it relies on the driver having stored its UsbNcmAdapter as the
    // context.
    return static_cast<UsbNcmAdapter*>(Host.Registration().MiniportAdapterContext);
  }
  // One list a frame (or the lists given), sent in one call.
  void Send(const std::vector<std::vector<std::string>>& Lists) {
    NET_BUFFER_LIST* head = nullptr;
    // tail points at the link to fill next, so the lists keep their order without a special case
    // for the first. {{a, b}, {c}} gives two chained lists, the first built from two frames; an
    // empty Lists sends a null head.
    NET_BUFFER_LIST** tail = &head;
    for (const auto& frames : Lists) {
      *tail = KeBuildSendList(frames);
      tail = &(*tail)->Next;
    }
    Host.Send(head);
  }
  size_t Completed() {
    std::lock_guard<std::mutex> g(Edge.Lock);
    return Edge.Completions.size();
  }
  bool WaitCompleted(size_t N, int TimeoutMs = 3000) {
    return Edge.WaitFor([&] { return Edge.Completions.size() >= N; }, TimeoutMs);
  }
  bool WaitFrames(size_t N, int TimeoutMs = 3000) {
    return Edge.WaitFor([&] { return Edge.Frames.size() >= N; }, TimeoutMs);
  }
  bool WaitLinks(size_t N, int TimeoutMs = 3000) {
    return Edge.WaitFor([&] { return Edge.Links.size() >= N; }, TimeoutMs);
  }

  // Declaration order is construction order: Bus is built from Function, so Function must stay
  // ahead of it.
  std::shared_ptr<velkor::emu::TEmulatorNcm> Function;
  std::shared_ptr<TSimUsbBus> Bus;
  TNdisMiniportHost Host;
  TRecordingEdge Edge;

 private:
  std::string FInterface;
};

// An Ethernet frame of Length bytes to a destination, with a marker byte.
inline std::string EthFrame(size_t Length, uint8_t Marker = 0, bool Broadcast = false) {
  std::string f(Length, '\0');
  const char dst[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  for (size_t i = 0; i < 6 && i < Length; ++i) f[i] = Broadcast ? '\xFF' : dst[i];
  // The bytes after the address count up from the marker and wrap at 256. With Marker 1, byte 6 is
  // 7, byte 99 is 100 and byte 255 is 0, so a shifted or cut frame shows up in a comparison.
  for (size_t i = 6; i < Length; ++i) f[i] = static_cast<char>(Marker + i);
  return f;
}

}  // namespace wiretest
