#pragma once
// The road from the framework's USB target to one USB function: a real device
// through libusb, or a simulated bus to a device in the same process. Every
// asynchronous transfer completes on the backend's one event thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/kernel/Ndis.h"

struct TUsbSetup {
  uint8_t bmRequestType = 0;
  uint8_t bRequest = 0;
  uint16_t wValue = 0;
  uint16_t wIndex = 0;
  uint16_t wLength = 0;
};

// A transfer's end: its status and the bytes moved.
using TUsbDone = std::function<void(NTSTATUS Status, size_t Transferred)>;

class IUsbBus {
 public:
  virtual ~IUsbBus() = default;
  virtual NTSTATUS ResetPort() = 0;
  // The active configuration's whole descriptor (wTotalLength bytes).
  virtual NTSTATUS ConfigDescriptor(std::string& Descriptor) = 0;
  // A string descriptor's characters as UTF-16LE bytes (the header left out).
  virtual NTSTATUS StringDescriptor(uint8_t Index, uint16_t LangId, std::string& Utf16) = 0;
  // Claims the interface (detaching a kernel driver from it) and selects an
  // alternate setting.
  virtual NTSTATUS SetInterface(uint8_t Interface, uint8_t Alternate) = 0;
  // A synchronous control transfer; Data holds wLength bytes both ways.
  // TimeoutMs 0 waits for ever.
  virtual NTSTATUS Control(const TUsbSetup& Setup, uint8_t* Data, size_t& Transferred,
                           uint32_t TimeoutMs) = 0;
  // Asynchronous transfer on an endpoint (bit 7 set: IN). TimeoutMs 0 waits
  // for ever. A false return means it never started (Done is not called).
  virtual bool Submit(uint8_t Endpoint, uint8_t* Data, size_t Length, uint32_t TimeoutMs,
                      TUsbDone Done) = 0;
  // Ends the endpoint's transfers with STATUS_CANCELLED; returns once their
  // completions have run (at once when called on the event thread).
  virtual void Cancel(uint8_t Endpoint) = 0;
  // True on the backend's event thread.
  virtual bool OnEventThread() const = 0;
};
