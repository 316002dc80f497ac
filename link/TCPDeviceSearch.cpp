/*
 * Turns UDP announcements into a list of devices with distinct serial numbers. Both listeners hand
 * their text to one bus channel, and the subscription brings it to SearchEvent, which parses,
 * filters, stores and reports it. The list is shared under a mutex.
 */
#include "link/TCPDeviceSearch.h"

#include "link/untVelkor.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/EventBus.h"

TTCPDeviceSearch::TTCPDeviceSearch(int APort, const std::string& AGroup)
    : FPort(APort),
      FClientIpv6(std::make_unique<TMulticastIPv6Receiver>(AGroup, APort)),
      FSelf(std::make_shared<TTCPDeviceSearch*>(this)) {
  FClientIpv6->SetOnData(
      [](const std::string& Text) { velkor::dispatch::PostText(kTCPSearchChannel, Text); });
  Subscribe();
}

TTCPDeviceSearch::~TTCPDeviceSearch() {
  velkor::dispatch::Unsubscribe(this, kTCPSearchChannel);
  // Once this last strong reference goes, IPv4 datagrams still queued fail their lock() and are
  // dropped.
  FSelf.reset();
  Deactivate();
}

void TTCPDeviceSearch::Subscribe() {
  velkor::dispatch::Subscribe(this, kTCPSearchChannel,
                              [this](const std::string& Text) { SearchEvent(Text); });
}

void TTCPDeviceSearch::Deactivate() {
  FClientIpv4.Close();
  FClientIpv6->SetActive(false);
}

void TTCPDeviceSearch::Start() {
  {
    // Clearing also on a repeated start lets devices already found be reported again.
    std::lock_guard<std::mutex> guard(FItemsLock);
    FItems.clear();
    FOverflowLogged = false;
  }
  if (!FClientIpv4.Active()) {
    FClientIpv4.BindIPv4(static_cast<uint16_t>(FPort));
    std::weak_ptr<TTCPDeviceSearch*> self = FSelf;
    FClientIpv4.Start([self](const std::string& Data) {
      std::string text = DatagramToText(Data);
      velkor::dispatch::Post([self, text] {
        if (self.lock()) velkor::dispatch::PostText(kTCPSearchChannel, text);
      });
    });
  }
  try {
    // A failure here closes IPv4 too, even if an earlier Start opened it.
    FClientIpv6->SetActive(true);
  } catch (...) {
    FClientIpv4.Close();
    throw;
  }
  Subscribe();
}

void TTCPDeviceSearch::Stop() {
  Deactivate();
  {
    std::lock_guard<std::mutex> guard(FItemsLock);
    FItems.clear();
  }
  velkor::dispatch::Unsubscribe(this, kTCPSearchChannel);
}

std::vector<TTCPSearchRec> TTCPDeviceSearch::GetItems() const {
  std::lock_guard<std::mutex> guard(FItemsLock);
  return FItems;
}

void TTCPDeviceSearch::SearchEvent(const std::string& Text) {
  TTCPSearchRec rec;
  if (!rec.Parse(Text)) return;
  {
    std::lock_guard<std::mutex> guard(FItemsLock);
    // Duplicates go first, so a known device announcing again at the limit isn't logged as
    // overflow. With 256 held, the 257th serial number is logged and dropped, later ones silently
    // until Start.
    for (const TTCPSearchRec& item : FItems)
      if (item.SN == rec.SN) return;
    if (FItems.size() >= kMaxTCPSearchItems) {
      if (!FOverflowLogged)
        FLogger.Info("More than " + std::to_string(kMaxTCPSearchItems) +
                     " devices announced; the others are dropped");
      FOverflowLogged = true;
      return;
    }
    FItems.push_back(rec);
  }
  // Called after the mutex is released: a handler calling GetItems would otherwise lock it twice.
  if (FOnFound) FOnFound(rec);
}

std::string DeviceAddress(const TTCPSearchRec& Rec) {
  return Rec.IsIPv6() ? Rec.IPV6A : Rec.IP;
}

void WriteChosenDevice(TVelkorDriver& Driver, const TTCPSearchRec& Rec) {
  const std::string address = DeviceAddress(Rec);
  // Both names get the address because TTCPDriver::Host picks between them by UseIPAddress.
  Driver.Set("IPAddress", address);
  Driver.Set("ComputerName", address);
  Driver.Set("TCPPort", Rec.port);
}
