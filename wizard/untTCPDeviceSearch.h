#pragma once
// The devices that announce themselves on the local network: each datagram
// received on UDP port 16327 is handed to the GUI thread and read there; a
// serial number is reported once.

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkor::net {
class UdpReceiver;
}

// Its own namespace: the driver's library has a search of the same name.
namespace velwizard {

// The port the devices announce themselves to.
inline constexpr uint16_t kTCPSearchPort = 16327;
// Longer datagrams are no announcement.
inline constexpr size_t kMaxAnnouncement = 1024;
// Devices listed at most; later serials are ignored.
inline constexpr int kMaxTCPSearchItems = 256;

// "SN <serial>; IP <address>; port <number>", anything before "SN" ignored.
struct TTCPAnnouncement {
  std::string Serial;
  std::string IP;
  int Port = 0;
};

// False when Data is no announcement (too long, an item missing, the port not
// a number of 1..65535).
bool ParseAnnouncement(std::string_view Data, TTCPAnnouncement& Result);

class TTCPSearchItems;

class TTCPSearchItem {
 public:
  explicit TTCPSearchItem(TTCPSearchItems* AOwner) : FOwner(AOwner) {}
  TTCPSearchItem(const TTCPSearchItem&) = delete;
  TTCPSearchItem& operator=(const TTCPSearchItem&) = delete;

  TTCPSearchItems* Owner() const { return FOwner; }
  // Bytes as received, one character each.
  std::string Serial;
  std::string IP;
  int Port = 0;

 private:
  TTCPSearchItems* FOwner;
};

// The items in order of arrival; the list owns them.
class TTCPSearchItems {
 public:
  TTCPSearchItem& Add();
  // Exact, case-sensitive; nullptr when none.
  TTCPSearchItem* FindBySerial(const std::string& ASerial) const;
  void Clear() { FList.clear(); }
  int Count() const { return static_cast<int>(FList.size()); }
  TTCPSearchItem& GetItem(int Index) const { return *FList.at(static_cast<size_t>(Index)); }
  TTCPSearchItem& Items(int Index) const { return GetItem(Index); }

 private:
  std::vector<std::unique_ptr<TTCPSearchItem>> FList;
};

class TTCPDeviceSearch {
 public:
  using TOnFoundProc = std::function<void(TTCPSearchItem& AItem)>;

  // Made on the GUI thread, inactive.
  TTCPDeviceSearch();
  ~TTCPDeviceSearch();
  TTCPDeviceSearch(const TTCPDeviceSearch&) = delete;
  TTCPDeviceSearch& operator=(const TTCPDeviceSearch&) = delete;

  // Listens on 0.0.0.0:16327 (address reuse on); raises NetError. Started
  // again, it listens anew.
  void Start();
  // Stops listening and forgets the devices found; datagrams still on their
  // way to the GUI thread are dropped.
  void Stop();
  bool Active() const;

  const TTCPSearchItems& Items() const { return FItems; }
  TOnFoundProc OnFound;

  // One datagram, on the GUI thread.
  void DataReceived(std::string_view Data);

 private:
  std::unique_ptr<velkor::net::UdpReceiver> FServer;
  TTCPSearchItems FItems;
  // Lives on the GUI thread: the datagrams are queued to it.
  std::unique_ptr<QObject> FContext;
  // Counts the starts and stops: a datagram of an earlier start is dropped.
  uint64_t FGeneration = 0;
};

}  // namespace velwizard
