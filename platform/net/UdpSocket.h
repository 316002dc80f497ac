#pragma once
// Datagrams over the system's sockets: a receiver bound to a port (IPv4 on
// every local address, or IPv6 joined to a multicast group on every
// interface) that hands each datagram to a handler on a thread of its own,
// and a one-datagram sender.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace velkor::net {

class UdpReceiver {
 public:
  // The datagram's bytes, whole: one read, at most kMaxDatagram bytes.
  using DataHandler = std::function<void(const std::string& Data)>;
  static constexpr size_t kMaxDatagram = 65536;

  UdpReceiver() = default;
  ~UdpReceiver();
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;

  // Binds 0.0.0.0:Port with address reuse on; raises NetError.
  void BindIPv4(uint16_t Port);
  // Binds [::]:Port (IPv6 only, address reuse on) and joins Group on each
  // interface that has an IPv6 address; an interface that refuses is left
  // out. Returns how many joined. Raises NetError when it cannot bind.
  int BindIPv6Group(const std::string& Group, uint16_t Port);
  // Starts the receiving thread; Handler runs on it.
  void Start(DataHandler Handler);
  // Stops the thread (waits for a handler still running) and closes.
  void Close();
  bool Active() const { return FFd >= 0; }
  uint16_t Port() const;
  // False on a host without IPv6.
  static bool IPv6Supported();

 private:
  void Run();

  int FFd = -1;
  int FWake = -1;
  DataHandler FHandler;
  std::thread FThread;
};

// Sends one datagram to Address:Port (IPv4 or IPv6 text; an IPv6 link-local
// or multicast address may carry "%interface"). Raises NetError.
void UdpSend(const std::string& Address, uint16_t Port, const std::string& Data);

}  // namespace velkor::net
