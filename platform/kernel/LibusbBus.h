#pragma once
// A USB function on a real device through libusb-1.0: the interfaces the
// framework selects are claimed (the kernel's own driver detached from them
// and given back at the end), transfers run asynchronously and complete on
// one event thread.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/kernel/UsbBus.h"

struct libusb_context;
struct libusb_device_handle;
struct libusb_transfer;

class TLibusbBus : public IUsbBus {
 public:
  // The first device with the ids; nullptr (and why) when none opens.
  static std::shared_ptr<TLibusbBus> Open(uint16_t Vid, uint16_t Pid, std::string& Error);
  ~TLibusbBus() override;

  NTSTATUS ResetPort() override;
  NTSTATUS ConfigDescriptor(std::string& Descriptor) override;
  NTSTATUS StringDescriptor(uint8_t Index, uint16_t LangId, std::string& Utf16) override;
  NTSTATUS SetInterface(uint8_t Interface, uint8_t Alternate) override;
  NTSTATUS Control(const TUsbSetup& Setup, uint8_t* Data, size_t& Transferred,
                   uint32_t TimeoutMs) override;
  bool Submit(uint8_t Endpoint, uint8_t* Data, size_t Length, uint32_t TimeoutMs,
              TUsbDone Done) override;
  void Cancel(uint8_t Endpoint) override;
  bool OnEventThread() const override;

 private:
  TLibusbBus() = default;
  static void Callback(libusb_transfer* Transfer);
  void Events();

  libusb_context* FContext = nullptr;
  libusb_device_handle* FHandle = nullptr;
  std::map<uint8_t, uint8_t> FEndpointTypes;  // endpoint -> transfer type
  std::set<uint8_t> FClaimed, FDetached;
  std::mutex FLock;
  std::condition_variable FIdle;
  std::map<uint8_t, std::set<libusb_transfer*>> FPending;
  bool FStop = false;
  std::thread FEvents;
};
