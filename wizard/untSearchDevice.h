#pragma once
// The search of one serial port for a device: a worker thread of its own
// with a driver object of its own tries the port at one baud rate after
// another until a device answers. The page holds one search per port and
// polls their states.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/Unknown.h"

class TNotifyThread;
class TVelkorDevice;

struct TSearchParamsRec {
  int32_t PortNumber = 0;
  // the rate that answered, after a success
  int32_t Baudrate = 0;
  int32_t Timeout = 0;
};

struct TSearchState {
  bool Finished = false;
  bool Succeded = false;
  std::string Text;
  int32_t DeviceID = 0;
  // the page has listed this result
  bool Added = false;
};

struct ISearchDevice : IUnknown {
  static constexpr IID iid = velkor::com::MakeGUID("{D00B1393-ABF8-428F-8C72-E2CE04F44F89}");
  using Base = IUnknown;

  // Starts a new worker, after the previous one has ended.
  virtual void Search() = 0;
  // Only asks: the worker stops before its next baud rate.
  virtual void Stop() = 0;
  virtual void Added() = 0;
  virtual std::string GetName() = 0;
  virtual std::string GetSerial() = 0;
  virtual TSearchState GetState() = 0;
  virtual TSearchParamsRec GetParams() = 0;
  // Takes the port and the time-out; the found rate stays.
  virtual void SetParams(const TSearchParamsRec& Value) = 0;
  // The rates in the order they are tried; changed only before Search.
  virtual std::vector<int32_t>& GetBaudrates() = 0;

 protected:
  ~ISearchDevice() = default;
};

class TVelkorSearchDevice : public velkor::com::TComObject<TVelkorSearchDevice, ISearchDevice> {
 public:
  // Makes the driver object: on the creating thread, as the page's.
  TVelkorSearchDevice();
  // Waits for a running worker.
  ~TVelkorSearchDevice() override;

  void Search() override;
  void Stop() override;
  void Added() override;
  std::string GetName() override;
  std::string GetSerial() override;
  TSearchState GetState() override;
  TSearchParamsRec GetParams() override;
  void SetParams(const TSearchParamsRec& Value) override;
  std::vector<int32_t>& GetBaudrates() override;

 private:
  void DoSearch();
  // The last rate failed: cancelled or not found.
  void Fail(bool Cancelled);

  std::vector<int32_t> FBaudrates;
  std::unique_ptr<TVelkorDevice> FDevice;
  // The worker writes the parameters' rate, the state, the name and the
  // serial; the page reads them: all under FLock.
  std::mutex FLock;
  TSearchParamsRec FParams;
  TSearchState FState;
  std::unique_ptr<TNotifyThread> FThread;
  std::atomic<bool> FCancel{false};
  std::string FName;
  std::string FSerial;
};
