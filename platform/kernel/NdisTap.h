#pragma once
// NDIS over a TAP interface: the interface is made with the adapter's address
// and MTU; frames the kernel sends on it reach the adapter's send handler,
// receive indications are written to it, the link state sets its carrier,
// and its up, down and promiscuous changes become restart, pause and the
// packet filter.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/NdisHost.h"
#include "platform/kernel/Tap.h"

class TNdisTapEdge : public INdisEdge {
 public:
  explicit TNdisTapEdge(TNdisMiniportHost& Host);
  ~TNdisTapEdge() override;

  // Creates the interface before the adapter is initialised (its name names
  // the adapter's configuration).
  bool Create(const std::string& Name, std::string& Error);
  const std::string& Name() const { return FTap.Name(); }
  TTapInterface& Tap() { return FTap; }
  // After a successful initialise: address, MTU and carrier from the
  // attributes; then follows the interface (up: restart, down: pause).
  bool Start(std::string& Error);
  // Pauses (when running), stops the threads and closes the interface.
  void Stop();

  // The last link state indicated; false before the first.
  bool LastLink(NDIS_LINK_STATE& State);
  uint64_t FramesSent() const { return FSent; }
  uint64_t FramesCompleted() const { return FCompleted; }

  // INdisEdge
  void Receive(const uint8_t* Frame, size_t Length) override;
  void SendComplete(NET_BUFFER_LIST* List) override;
  void LinkState(const NDIS_LINK_STATE& State) override;

 private:
  void ReadLoop();
  void OnFlags(int Flags);
  void SetPacketFilter(int Flags);

  TNdisMiniportHost& FHost;
  TTapInterface FTap;
  TLinkWatch FWatch;
  std::mutex FStateLock;  // restart, pause and filter changes
  std::mutex FLinkLock;
  bool FHasLink = false;
  NDIS_LINK_STATE FLink;
  std::atomic<bool> FStop{false};
  std::atomic<uint64_t> FSent{0}, FCompleted{0};
  std::thread FReader;
};
