/*
 * Each datagram is turned into text inside the socket's callback and then posted to the
 * dispatcher, where OnData is called. The posted step holds only a weak pointer, so it can outlive
 * the receiver without harm.
 */
#include "link/MultiCastIPv6Receiver.h"

#include "foundation/TextEncoding.h"
#include "platform/dispatch/Dispatch.h"

std::string DatagramToText(const std::string& Data) {
  return AnsiToUnicode(Data, CP_ACP);
}

TMulticastIPv6Receiver::TMulticastIPv6Receiver(const std::string& AGroupIP, int APort)
    : FGroupIP(AGroupIP), FPort(APort), FSelf(std::make_shared<TMulticastIPv6Receiver*>(this)) {}

TMulticastIPv6Receiver::~TMulticastIPv6Receiver() {
  // Goes before Close: a step still queued then finds its weak pointer expired and leaves the
  // freed receiver alone.
  FSelf.reset();
  FClient.Close();
}

void TMulticastIPv6Receiver::SetActive(bool Value) {
  if (Value == GetActive()) return;
  if (!Value) {
    FClient.Close();
    return;
  }
  // Without IPv6 this returns without raising, so GetActive still says false.
  if (!velkor::net::UdpReceiver::IPv6Supported()) {
    FLogger.Info("No IPv6 on this host: " + FGroupIP + " is not listened to");
    return;
  }
  int joined = FClient.BindIPv6Group(FGroupIP, static_cast<uint16_t>(FPort));
  FLogger.Debug("Joined " + FGroupIP + " on " + std::to_string(joined) + " interfaces");
  std::weak_ptr<TMulticastIPv6Receiver*> self = FSelf;
  FClient.Start([self](const std::string& Data) {
    std::string text = DatagramToText(Data);
    velkor::dispatch::Post([self, text] {
      auto alive = self.lock();
      if (alive && (*alive)->FOnData) (*alive)->FOnData(text);
    });
  });
}
