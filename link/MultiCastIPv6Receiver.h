#pragma once
// Listens to an IPv6 multicast group on every interface and hands each
// datagram, as text, to OnData on the main thread. Made, switched and freed
// on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/untLogger.h"
#include "platform/net/UdpSocket.h"

class TMulticastIPv6Receiver {
 public:
  using TDataEvent = std::function<void(const std::string& Text)>;

  TMulticastIPv6Receiver(const std::string& AGroupIP, int APort);
  ~TMulticastIPv6Receiver();
  TMulticastIPv6Receiver(const TMulticastIPv6Receiver&) = delete;
  TMulticastIPv6Receiver& operator=(const TMulticastIPv6Receiver&) = delete;

  bool GetActive() const { return FClient.Active(); }
  // Binds and joins, or stops; a port that cannot be bound raises NetError.
  void SetActive(bool Value);
  void SetOnData(TDataEvent Value) { FOnData = std::move(Value); }
  uint16_t GetPort() const { return FClient.Port(); }

 private:
  velkor::net::UdpReceiver FClient;
  TDataEvent FOnData;
  std::string FGroupIP;
  int FPort;
  // Datagrams queued for the main thread reach the receiver only while this lives.
  std::shared_ptr<TMulticastIPv6Receiver*> FSelf;
  TLogger FLogger{"TMulticastIPv6Receiver"};
};

// A datagram's bytes as text, each byte one character of the ANSI code page.
std::string DatagramToText(const std::string& Data);
