#pragma once
// The search of one serial port for a cash register, on a thread of its own
// with its own private driver object: the port is tried at one baud rate
// after another until the device answers. TSearchPorts owns the items and
// guards their result texts and port data with one lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/NotifyThread.h"
#include "foundation/untLogger.h"
#include "platform/sync/SyncObjs.h"

class TVelkorDriver;

struct TSearchPortRec {
  std::string PortName;
  std::string FriendlyName;
  int32_t PortNumber = 0;
};

// Baud-rate codes in the order they are tried: 115200 first, 2400 last.
inline constexpr int32_t kSearchBaudRates[10] = {6, 1, 3, 2, 4, 5, 7, 8, 9, 0};

class TSearchPorts;

class TSearchPort {
 public:
  explicit TSearchPort(TSearchPorts* AOwner);
  // Asks the search to stop and waits for its thread.
  ~TSearchPort();
  TSearchPort(const TSearchPort&) = delete;
  TSearchPort& operator=(const TSearchPort&) = delete;

  // Clears the state, waits for the previous thread and starts a new one.
  void Start();
  // Only sets the flag: an attempt under way finishes its command first.
  void Stop() { FStopFlag = true; }
  void ClearState();

  int32_t GetID() const { return FID; }
  std::string GetText() const;
  void SetText(const std::string& Value);
  int32_t GetBaudRate() const { return FBaudRate; }
  std::string GetBaudRateText() const;
  void SetBaudRateText(const std::string& Value);
  bool GetCompleted() const { return FCompleted; }
  TSearchPortRec GetData() const;
  void SetData(const TSearchPortRec& Value);
  std::string GetPortName() const { return GetData().PortName; }
  std::string GetFriendlyName() const { return GetData().FriendlyName; }
  int32_t GetPortNumber() const { return GetData().PortNumber; }
  bool GetDeviceFound() const { return FDeviceFound; }
  int32_t GetDefSysPassword() const { return FDefSysPassword; }
  std::string GetSerialNumber() const;

  // Set by the owner of the list, under its lock, before Start.
  bool GetSelected() const { return FSelected; }
  void SetSelected(bool Value) { FSelected = Value; }
  bool GetDoTechReset() const { return FDoTechReset; }
  void SetDoTechReset(bool Value) { FDoTechReset = Value; }
  bool GetShortSearch() const { return FShortSearch; }
  void SetShortSearch(bool Value) { FShortSearch = Value; }
  int32_t GetConnectionType() const { return FConnectionType; }
  void SetConnectionType(int32_t Value) { FConnectionType = Value; }
  bool GetNoBaudrate() const { return FNoBaudrate; }
  void SetNoBaudrate(bool Value) { FNoBaudrate = Value; }

 private:
  void ThreadProc();
  void SearchDevice();
  void SearchByBaudRates(TVelkorDriver& Driver);
  void DoSearchByBaudRates(TVelkorDriver& Driver);
  void TechReset(TVelkorDriver& Driver);

  int32_t FID;
  std::string FText;
  std::atomic<bool> FStopFlag{false};
  std::atomic<bool> FSelected{false};
  std::atomic<int32_t> FBaudRate{0};
  std::atomic<bool> FDeviceFound{false};
  std::string FBaudRateText;
  TSearchPorts* FOwner;
  TSearchPortRec FData;
  std::atomic<bool> FCompleted{false};
  std::unique_ptr<TNotifyThread> FThread;
  TLogger FLogger{"TSearchPort"};
  std::atomic<int32_t> FDefSysPassword{0};
  std::atomic<bool> FDoTechReset{false};
  std::string FSerialNumber;
  std::atomic<bool> FShortSearch{false};
  std::atomic<int32_t> FConnectionType{0};
  std::atomic<bool> FNoBaudrate{false};
};

class TSearchPorts {
 public:
  TSearchPorts() = default;
  ~TSearchPorts();
  TSearchPorts(const TSearchPorts&) = delete;
  TSearchPorts& operator=(const TSearchPorts&) = delete;

  int GetCount() const;
  TSearchPort* GetItem(int Index) const;
  // The item with that identifier, or nullptr.
  TSearchPort* ItemByID(int32_t ID) const;
  TSearchPort* Add();
  // Frees every item, each after its thread has ended.
  void Clear();
  // True when every item has completed; true for an empty list.
  bool Completed() const;

  void Lock() const { FLock.Enter(); }
  void Unlock() const { FLock.Leave(); }
  TCriticalSection& GetLock() const { return FLock; }

 private:
  friend class TDeviceSearch;
  // The items, taken out of the list under the lock, to be freed outside it
  // (an item's thread takes the lock to write its text).
  std::vector<std::unique_ptr<TSearchPort>> TakeAll();

  std::vector<std::unique_ptr<TSearchPort>> FList;
  mutable TCriticalSection FLock;
};
