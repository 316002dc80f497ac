#pragma once
// A TAP interface (IFF_TAP | IFF_NO_PI): NDIS's network side. The adapter's
// frames are written to it, the kernel's frames are read from it; its
// address, MTU and carrier are set from the adapter's attributes and link.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class TTapInterface {
 public:
  TTapInterface() = default;
  ~TTapInterface();
  TTapInterface(const TTapInterface&) = delete;
  TTapInterface& operator=(const TTapInterface&) = delete;

  // Creates (or attaches to) the interface; a name with %d is a template.
  bool Open(const std::string& Name, std::string& Error);
  void Close();
  bool IsOpen() const { return FFd >= 0; }
  int Fd() const { return FFd; }
  const std::string& Name() const { return FName; }
  int IfIndex() const { return FIndex; }

  // False (and why) when Linux refuses it.
  bool SetMac(const uint8_t Mac[6], std::string& Error);
  bool SetMtu(unsigned Mtu, std::string& Error);
  bool SetCarrier(bool On);
  // The interface's flags (IFF_UP, IFF_PROMISC, ...); -1 when unknown.
  int Flags() const;

  // One frame; false when the kernel does not take it.
  bool Write(const uint8_t* Frame, size_t Length);
  // Waits up to TimeoutMs for a frame; returns its length, 0 on time-out,
  // -1 when the interface is gone.
  long Read(uint8_t* Buffer, size_t Size, int TimeoutMs);

 private:
  int FFd = -1;
  int FIndex = 0;
  std::string FName;
};

// Follows an interface's flags through rtnetlink and calls back on each
// change of IFF_UP or IFF_PROMISC (and once at start with the flags then).
class TLinkWatch {
 public:
  using TChanged = std::function<void(int Flags)>;
  TLinkWatch() = default;
  ~TLinkWatch() { Stop(); }
  bool Start(int IfIndex, TChanged Changed, std::string& Error);
  void Stop();

 private:
  void Run();
  int FSock = -1;
  int FWake[2] = {-1, -1};
  int FIndex = 0;
  int FLast = -1;
  TChanged FChanged;
  std::thread FThread;
};

// Whether Linux takes an address for an Ethernet interface (not all zero,
// not multicast).
bool TapAcceptsMac(const uint8_t Mac[6]);
