#include "wizard/untTCPDeviceSearch.h"

#include <QMetaObject>
#include <memory>

#include "platform/net/UdpSocket.h"
#include "wizard/untDataChecks.h"

namespace velwizard {
namespace tcp_search {

// Bytes from Start up to the next ';' (to the end without one); nothing
// when Start is past the end.
std::string_view UpToSemicolon(std::string_view Text, size_t Start) {
  if (Start >= Text.size()) return {};
  const std::string_view rest = Text.substr(Start);
  return rest.substr(0, rest.find(';'));
}

// Where a mark's value starts: Skip bytes after the mark's start, or Skip - 1
// bytes into the text when the mark is not there.
size_t ValueStart(std::string_view Text, std::string_view Mark, size_t Skip) {
  const size_t at = Text.find(Mark);
  return at == std::string_view::npos ? Skip - 1 : at + Skip;
}

// The text without its first ';' and all before it, and Extra more bytes
// (without a ';', only the Extra bytes go).
std::string_view DropFirstItem(std::string_view Text, size_t Extra) {
  const size_t at = Text.find(';');
  const size_t count = (at == std::string_view::npos ? 0 : at + 1) + Extra;
  return count >= Text.size() ? std::string_view() : Text.substr(count);
}

}  // namespace tcp_search

bool ParseAnnouncement(std::string_view Data, TTCPAnnouncement& Result) {
  using namespace tcp_search;
  if (Data.size() > kMaxAnnouncement) return false;
  std::string_view text = Data;
  if (text.find("SN") == std::string_view::npos || text.find("IP") == std::string_view::npos ||
      text.find("port") == std::string_view::npos)
    return false;
  const std::string_view serial = UpToSemicolon(text, text.find("SN") + 3);
  text = DropFirstItem(text, 0);
  const std::string_view ip = UpToSemicolon(text, ValueStart(text, "IP", 3));
  text = DropFirstItem(text, 1);
  const size_t portAt = ValueStart(text, "port", 5);
  const int port = PortOrZero(std::string(portAt < text.size() ? text.substr(portAt) : ""));
  if (port == 0) return false;
  Result.Serial.assign(serial);
  Result.IP.assign(ip);
  Result.Port = port;
  return true;
}

TTCPSearchItem& TTCPSearchItems::Add() {
  FList.push_back(std::make_unique<TTCPSearchItem>(this));
  return *FList.back();
}

TTCPSearchItem* TTCPSearchItems::FindBySerial(const std::string& ASerial) const {
  for (const auto& item : FList)
    if (item->Serial == ASerial) return item.get();
  return nullptr;
}

TTCPDeviceSearch::TTCPDeviceSearch()
    : FServer(std::make_unique<velkor::net::UdpReceiver>()),
      FContext(std::make_unique<QObject>()) {}

TTCPDeviceSearch::~TTCPDeviceSearch() {
  // The receiving thread ends before the context its datagrams are queued to.
  FServer->Close();
}

bool TTCPDeviceSearch::Active() const {
  return FServer->Active();
}

void TTCPDeviceSearch::Start() {
  FServer->Close();
  const uint64_t generation = ++FGeneration;
  FServer->BindIPv4(kTCPSearchPort);
  // The context outlives the receiving thread (closed first), and its queued
  // calls go with it.
  QObject* context = FContext.get();
  FServer->Start([this, context, generation](const std::string& Data) {
    // A longer datagram is not queued at all.
    if (Data.size() > kMaxAnnouncement) return;
    QMetaObject::invokeMethod(
        context,
        [this, generation, Data] {
          if (generation == FGeneration) DataReceived(Data);
        },
        Qt::QueuedConnection);
  });
}

void TTCPDeviceSearch::Stop() {
  FServer->Close();
  ++FGeneration;
  FItems.Clear();
}

void TTCPDeviceSearch::DataReceived(std::string_view Data) {
  TTCPAnnouncement a;
  if (!ParseAnnouncement(Data, a)) return;
  if (FItems.FindBySerial(a.Serial) != nullptr || FItems.Count() >= kMaxTCPSearchItems) return;
  TTCPSearchItem& item = FItems.Add();
  item.Serial = a.Serial;
  item.IP = a.IP;
  item.Port = a.Port;
  if (OnFound) OnFound(item);
}

}  // namespace velwizard
