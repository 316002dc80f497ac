#pragma once
// Collects the devices that announce themselves over UDP (IPv4 on every
// local address, IPv6 through a multicast group), each serial number once.
// Datagrams reach the main thread and go out on the event-bus channel
// "OnTCPSearch"; every search of the process takes every announcement.
// Made, started, stopped and freed on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/untLogger.h"
#include "link/MultiCastIPv6Receiver.h"
#include "link/TCPSearchRec.h"
#include "platform/net/UdpSocket.h"

class TVelkorDriver;

inline constexpr const char* kTCPSearchChannel = "OnTCPSearch";
inline constexpr int kTCPSearchPort = 16327;
inline constexpr const char* kTCPSearchGroup = "FF02::2606:1";
// Announcements come from anyone: the list stops growing here.
inline constexpr size_t kMaxTCPSearchItems = 256;

class TTCPDeviceSearch {
 public:
  using TFoundEvent = std::function<void(const TTCPSearchRec& Rec)>;

  explicit TTCPDeviceSearch(int APort = kTCPSearchPort,
                            const std::string& AGroup = kTCPSearchGroup);
  ~TTCPDeviceSearch();
  TTCPDeviceSearch(const TTCPDeviceSearch&) = delete;
  TTCPDeviceSearch& operator=(const TTCPDeviceSearch&) = delete;

  // Forgets the devices reported, listens on both and takes announcements;
  // a port that cannot be bound raises NetError.
  void Start();
  // Stops listening, forgets the devices and takes no more announcements.
  void Stop();

  std::vector<TTCPSearchRec> GetItems() const;
  void SetOnFound(TFoundEvent Value) { FOnFound = std::move(Value); }
  // The IPv4 listener's port while it listens.
  uint16_t GetPort() const { return FClientIpv4.Port(); }

 private:
  void Subscribe();
  void Deactivate();
  // One announcement from the bus.
  void SearchEvent(const std::string& Text);

  int FPort;
  velkor::net::UdpReceiver FClientIpv4;
  std::unique_ptr<TMulticastIPv6Receiver> FClientIpv6;
  mutable std::mutex FItemsLock;
  std::vector<TTCPSearchRec> FItems;
  bool FOverflowLogged = false;
  TFoundEvent FOnFound;
  std::shared_ptr<TTCPDeviceSearch*> FSelf;
  TLogger FLogger{"TTCPDeviceSearch"};
};

// The address a device is reached at and shown with: IPv4, or the global
// IPv6 address for a device without IPv4.
std::string DeviceAddress(const TTCPSearchRec& Rec);

// The chosen device into the driver: its IPv4 address, or the IPv6 one for
// a device without it, as IPAddress and ComputerName, and its TCPPort.
// Raises EOleSysError when the driver refuses a value.
void WriteChosenDevice(TVelkorDriver& Driver, const TTCPSearchRec& Rec);
