/*
 * Builds one search item per usable serial port and starts or stops all of them together.
 * Construction enumerates the ports at once, so Start can follow directly; the two flags given
 * there are copied into each new item. UpdatePorts replaces the whole list, so item pointers
 * obtained earlier must not be used after it.
 */
#include "link/DeviceSearch.h"

#include <set>

#include "link/ComportUtils.h"
#include "link/DevicePorts.h"

namespace {

// USB serial functions of this vendor and product are not cash registers.
constexpr uint16_t kSkippedVendor = 0x0E8D;
constexpr uint16_t kSkippedProduct = 0x2012;

}  // namespace

TDeviceSearch::TDeviceSearch(bool ADoTechReset, bool AShortSearch)
    : FPorts(std::make_unique<TSearchPorts>()),
      FDoTechReset(ADoTechReset),
      FShortSearch(AShortSearch) {
  UpdatePorts();
}

TDeviceSearch::~TDeviceSearch() {
  FPorts.reset();
}

void TDeviceSearch::UpdatePorts() {
  TSerialPorts ports;
  EnumPorts(ports);
  // A number already found to be mapped twice is not queried again when it recurs, and all entries
  // with that number are left out below.
  std::set<int> mappedTwice;
  for (const TSerialPortRec& port : ports)
    if (!mappedTwice.contains(port.ComNumber) && TDevicePorts::MappedTwice(port.ComNumber))
      mappedTwice.insert(port.ComNumber);
  // The old items end their threads outside the lock that those threads take.
  auto old = FPorts->TakeAll();
  old.clear();
  TCriticalSection::Guard guard(FPorts->GetLock());
  for (const TSerialPortRec& port : ports) {
    if (port.vid() == kSkippedVendor || port.pid() == kSkippedProduct || port.ComNumber < 0 ||
        mappedTwice.contains(port.ComNumber))
      continue;
    TSearchPort* item = FPorts->Add();
    item->SetData({port.Name, port.FriendlyName, port.ComNumber});
    item->SetDoTechReset(FDoTechReset);
    item->SetShortSearch(FShortSearch);
    item->SetText(port.FriendlyName);
    item->SetSelected(true);
  }
}

void TDeviceSearch::Start() {
  Stop();
  for (int i = 0; i < FPorts->GetCount(); ++i) FPorts->GetItem(i)->Start();
}

void TDeviceSearch::Stop() {
  for (int i = 0; i < FPorts->GetCount(); ++i) FPorts->GetItem(i)->Stop();
}
