#pragma once
// The search of every present serial port at once (TSearchPort).

#include <memory>

#include "link/SearchPort.h"

class TDeviceSearch {
 public:
  // Keeps both flags and fills the list.
  TDeviceSearch(bool ADoTechReset, bool AShortSearch);
  ~TDeviceSearch();
  TDeviceSearch(const TDeviceSearch&) = delete;
  TDeviceSearch& operator=(const TDeviceSearch&) = delete;

  // Rebuilds the list from the present ports: each selected, its text the
  // friendly name; ports of the vendor 0E8D or the product 2012 are left out.
  void UpdatePorts();
  // Stop, then start every item.
  void Start();
  // Sets every item's stop flag and returns at once.
  void Stop();
  bool Completed() const { return FPorts->Completed(); }

  TSearchPorts& GetPorts() { return *FPorts; }
  bool GetDoTechReset() const { return FDoTechReset; }
  bool GetShortSearch() const { return FShortSearch; }

 private:
  std::unique_ptr<TSearchPorts> FPorts;
  bool FDoTechReset;
  bool FShortSearch;
};
