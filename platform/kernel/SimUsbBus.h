#pragma once
// A simulated USB bus to one function in the same process. The function is
// written from the device's side: it answers the standard and class requests,
// takes the host's OUT data and offers IN data when it has some.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/EventThread.h"
#include "platform/kernel/UsbBus.h"

// The function's road back to the host.
class ISimUsbPort {
 public:
  virtual ~ISimUsbPort() = default;
  // Data the function offers on an IN endpoint; it waits in the function's
  // queue until the host reads (one transfer each).
  virtual void In(uint8_t Endpoint, std::string Data) = 0;
};

class ISimUsbFunction {
 public:
  virtual ~ISimUsbFunction() = default;
  virtual void Plugged(ISimUsbPort* Port) = 0;
  virtual void ResetPort() {}
  virtual std::string ConfigDescriptor() = 0;
  // False: no such string (the request stalls).
  virtual bool StringDescriptor(uint8_t Index, uint16_t LangId, std::string& Utf16) = 0;
  virtual bool SetInterface(uint8_t Interface, uint8_t Alternate) = 0;
  // Data: the host's OUT data in, the device's IN data out. False stalls.
  // Silent: the device never answers (the host's time-out ends it).
  virtual bool Control(const TUsbSetup& Setup, std::string& Data, bool& Silent) = 0;
  // A bulk OUT transfer. False: the device never takes it.
  virtual bool Out(uint8_t Endpoint, const uint8_t* Data, size_t Length) = 0;
};

class TSimUsbBus : public IUsbBus, private ISimUsbPort {
 public:
  explicit TSimUsbBus(std::shared_ptr<ISimUsbFunction> Function);
  ~TSimUsbBus() override;

  NTSTATUS ResetPort() override;
  NTSTATUS ConfigDescriptor(std::string& Descriptor) override;
  NTSTATUS StringDescriptor(uint8_t Index, uint16_t LangId, std::string& Utf16) override;
  NTSTATUS SetInterface(uint8_t Interface, uint8_t Alternate) override;
  NTSTATUS Control(const TUsbSetup& Setup, uint8_t* Data, size_t& Transferred,
                   uint32_t TimeoutMs) override;
  bool Submit(uint8_t Endpoint, uint8_t* Data, size_t Length, uint32_t TimeoutMs,
              TUsbDone Done) override;
  void Cancel(uint8_t Endpoint) override;
  bool OnEventThread() const override { return FEvents.OnThread(); }
  // Stops the event thread; pending transfers end cancelled.
  void Shutdown();

  // IN data the function offered that no read has taken yet.
  size_t PendingIn(uint8_t Endpoint);
  // While held, OUT transfers stay pending, as with a device that does not
  // take them yet; ReleaseOut hands them to the function in order.
  void HoldOut();
  void ReleaseOut();
  // Waits until Count OUT transfers are held (false after TimeoutMs).
  bool WaitOutHeld(size_t Count, int TimeoutMs);

 private:
  struct TTransfer {
    uint64_t Id;
    uint8_t* Data;
    size_t Length;
    TUsbDone Done;
    uint64_t Timer = 0;
  };
  struct THeldOut {
    uint8_t Endpoint;
    uint64_t Id;
    uint8_t* Data;
    size_t Length;
  };
  void In(uint8_t Endpoint, std::string Data) override;
  void Match(uint8_t Endpoint);               // on the event thread
  void DeliverOut(const THeldOut& Transfer);  // on the event thread
  void Finish(uint8_t Endpoint, uint64_t Id, NTSTATUS Status, size_t Transferred);

  std::shared_ptr<ISimUsbFunction> FFunction;
  std::mutex FLock;
  std::map<uint8_t, std::deque<TTransfer>> FPending;  // by endpoint
  std::map<uint8_t, std::deque<std::string>> FOffered;
  uint64_t FNextId = 1;
  bool FDown = false;
  bool FHoldOut = false;
  std::vector<THeldOut> FHeldOut;
  std::condition_variable FHeldChanged;
  TEventThread FEvents;
};
