/*
 * Runs USB transfers through libusb. Open finds the device, records its endpoint types and starts
 * a thread that loops in Events until FStop is set. Submit hands a transfer to libusb and notes it
 * in FPending; Callback later takes it out on the event thread and reports through Done. FLock
 * guards FPending and FStop, while descriptor reads and control transfers block the calling thread
 * instead.
 */
#include "platform/kernel/LibusbBus.h"

#include <libusb.h>

#include <cstring>

namespace {

NTSTATUS FromLibusb(int Error) {
  switch (Error) {
    case LIBUSB_SUCCESS:
      return STATUS_SUCCESS;
    case LIBUSB_ERROR_TIMEOUT:
      return STATUS_IO_TIMEOUT;
    case LIBUSB_ERROR_NO_DEVICE:
      return STATUS_DEVICE_NOT_CONNECTED;
    case LIBUSB_ERROR_OVERFLOW:
      return STATUS_BUFFER_OVERFLOW;
    case LIBUSB_ERROR_NO_MEM:
      return STATUS_INSUFFICIENT_RESOURCES;
    case LIBUSB_ERROR_NOT_SUPPORTED:
      return STATUS_NOT_SUPPORTED;
    default:
      return STATUS_UNSUCCESSFUL;
  }
}

struct TCall {
  TLibusbBus* Bus;
  uint8_t Endpoint;
  TUsbDone Done;
};

thread_local bool GOnEvents = false;

}  // namespace

std::shared_ptr<TLibusbBus> TLibusbBus::Open(uint16_t Vid, uint16_t Pid, std::string& Error) {
  std::shared_ptr<TLibusbBus> bus(new TLibusbBus);
  if (int rc = libusb_init(&bus->FContext); rc != 0) {
    Error = std::string("libusb: ") + libusb_strerror(rc);
    bus->FContext = nullptr;
    return nullptr;
  }
  bus->FHandle = libusb_open_device_with_vid_pid(bus->FContext, Vid, Pid);
  if (!bus->FHandle) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", Vid, Pid);
    Error = std::string("no USB device ") + ids + " could be opened";
    return nullptr;
  }
  // Submit reads this map without a lock, which works because it is filled before the thread
  // starts and not changed afterwards. If the descriptor cannot be read, the map stays empty and
  // endpoints count as bulk.
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(libusb_get_device(bus->FHandle), &config) == 0) {
    for (int i = 0; i < config->bNumInterfaces; ++i)
      for (int a = 0; a < config->interface[i].num_altsetting; ++a) {
        const auto& s = config->interface[i].altsetting[a];
        for (int e = 0; e < s.bNumEndpoints; ++e)
          bus->FEndpointTypes[s.endpoint[e].bEndpointAddress] = s.endpoint[e].bmAttributes & 3;
      }
    libusb_free_config_descriptor(config);
  }
  // The thread gets a plain pointer: a shared one would keep the bus alive, and the destructor
  // that stops the thread would not be reached.
  bus->FEvents = std::thread([b = bus.get()] { b->Events(); });
  return bus;
}

TLibusbBus::~TLibusbBus() {
  if (FHandle) {
    // Cancel takes FLock itself, so the endpoints are copied out first and the lock dropped.
    std::vector<uint8_t> endpoints;
    {
      std::lock_guard<std::mutex> g(FLock);
      for (auto& [ep, set] : FPending) endpoints.push_back(ep);
    }
    for (uint8_t ep : endpoints) Cancel(ep);
  }
  {
    std::lock_guard<std::mutex> g(FLock);
    // Submit tests FStop under the same lock, so no transfer starts after this point.
    FStop = true;
  }
  // Closing the handle wakes the event thread.
  for (uint8_t i : FClaimed) libusb_release_interface(FHandle, i);
  // Linux's own driver gets back the interfaces it had.
  for (uint8_t i : FDetached) libusb_attach_kernel_driver(FHandle, i);
  if (FEvents.joinable()) {
    // Cuts a running wait short, so the join need not sit out the 100 ms timeout. The context is
    // closed only after the join because the thread works on it.
    libusb_interrupt_event_handler(FContext);
    FEvents.join();
  }
  if (FHandle) libusb_close(FHandle);
  if (FContext) libusb_exit(FContext);
}

void TLibusbBus::Events() {
  GOnEvents = true;
  while (true) {
    {
      std::lock_guard<std::mutex> g(FLock);
      if (FStop) return;
    }
    timeval tv = {0, 100000};
    libusb_handle_events_timeout_completed(FContext, &tv, nullptr);
  }
}

bool TLibusbBus::OnEventThread() const {
  return GOnEvents;
}

NTSTATUS TLibusbBus::ResetPort() {
  int rc = libusb_reset_device(FHandle);
  // A device that comes back as itself is still the one opened.
  return rc == LIBUSB_ERROR_NOT_FOUND ? STATUS_DEVICE_NOT_CONNECTED : FromLibusb(rc);
}

// Reads twice: the 9-byte header gives the total length, low byte first in bytes 2 and 3, then the
// whole block is fetched. Bytes 0x20 0x01 make 0x0120, so 288 bytes are asked for, and Descriptor
// is cut to what arrived.
NTSTATUS TLibusbBus::ConfigDescriptor(std::string& Descriptor) {
  uint8_t head[9];
  int rc = libusb_get_descriptor(FHandle, LIBUSB_DT_CONFIG, 0, head, sizeof head);
  if (rc < 4) return rc < 0 ? FromLibusb(rc) : STATUS_UNSUCCESSFUL;
  const uint16_t total = head[2] | head[3] << 8;
  Descriptor.assign(total, '\0');
  rc = libusb_get_descriptor(FHandle, LIBUSB_DT_CONFIG, 0,
                             reinterpret_cast<uint8_t*>(Descriptor.data()), total);
  if (rc < 0) return FromLibusb(rc);
  Descriptor.resize(static_cast<size_t>(rc));
  return STATUS_SUCCESS;
}

NTSTATUS TLibusbBus::StringDescriptor(uint8_t Index, uint16_t LangId, std::string& Utf16) {
  uint8_t buffer[255];
  int rc = libusb_get_string_descriptor(FHandle, Index, LangId, buffer, sizeof buffer);
  if (rc < 0) return FromLibusb(rc);
  if (rc < 2 || buffer[1] != LIBUSB_DT_STRING) return STATUS_UNSUCCESSFUL;
  // The length byte includes the two header bytes and is capped by what arrived: 10 leaves 8
  // bytes, or 4 UTF-16 units.
  const int length = std::min<int>(rc, buffer[0]);
  Utf16.assign(reinterpret_cast<const char*>(buffer + 2), length > 2 ? length - 2 : 0);
  return STATUS_SUCCESS;
}

NTSTATUS TLibusbBus::SetInterface(uint8_t Interface, uint8_t Alternate) {
  if (!FClaimed.count(Interface)) {
    // Only the interfaces this adapter takes leave Linux's own driver.
    if (libusb_kernel_driver_active(FHandle, Interface) == 1) {
      int rc = libusb_detach_kernel_driver(FHandle, Interface);
      if (rc != 0) return FromLibusb(rc);
      // Noted before the claim, so the destructor gives the interface back even when claiming it
      // fails.
      FDetached.insert(Interface);
    }
    int rc = libusb_claim_interface(FHandle, Interface);
    if (rc != 0) return FromLibusb(rc);
    FClaimed.insert(Interface);
  }
  return FromLibusb(libusb_set_interface_alt_setting(FHandle, Interface, Alternate));
}

NTSTATUS TLibusbBus::Control(const TUsbSetup& Setup, uint8_t* Data, size_t& Transferred,
                             uint32_t TimeoutMs) {
  Transferred = 0;
  int rc = libusb_control_transfer(FHandle, Setup.bmRequestType, Setup.bRequest, Setup.wValue,
                                   Setup.wIndex, Data, Setup.wLength, TimeoutMs);
  if (rc < 0) return FromLibusb(rc);
  Transferred = static_cast<size_t>(rc);
  return STATUS_SUCCESS;
}

void TLibusbBus::Callback(libusb_transfer* T) {
  auto* call = static_cast<TCall*>(T->user_data);
  NTSTATUS status;
  switch (T->status) {
    case LIBUSB_TRANSFER_COMPLETED:
      status = STATUS_SUCCESS;
      break;
    case LIBUSB_TRANSFER_TIMED_OUT:
      status = STATUS_IO_TIMEOUT;
      break;
    case LIBUSB_TRANSFER_CANCELLED:
      status = STATUS_CANCELLED;
      break;
    case LIBUSB_TRANSFER_NO_DEVICE:
      status = STATUS_DEVICE_NOT_CONNECTED;
      break;
    case LIBUSB_TRANSFER_OVERFLOW:
      status = STATUS_BUFFER_OVERFLOW;
      break;
    default:
      status = STATUS_UNSUCCESSFUL;
      break;
  }
  const size_t n = static_cast<size_t>(T->actual_length);
  TLibusbBus* bus = call->Bus;
  // Moved out because call is deleted before done runs. FLock is released by then too, since done
  // may call Submit or Cancel, which lock it again.
  TUsbDone done = std::move(call->Done);
  {
    std::lock_guard<std::mutex> g(bus->FLock);
    bus->FPending[call->Endpoint].erase(T);
  }
  delete call;
  libusb_free_transfer(T);
  done(status, n);
  bus->FIdle.notify_all();
}

bool TLibusbBus::Submit(uint8_t Endpoint, uint8_t* Data, size_t Length, uint32_t TimeoutMs,
                        TUsbDone Done) {
  libusb_transfer* t = libusb_alloc_transfer(0);
  if (!t) return false;
  auto* call = new TCall{this, Endpoint, std::move(Done)};
  auto it = FEndpointTypes.find(Endpoint);
  const bool interrupt = it != FEndpointTypes.end() && it->second == LIBUSB_TRANSFER_TYPE_INTERRUPT;
  if (interrupt)
    libusb_fill_interrupt_transfer(t, FHandle, Endpoint, Data, static_cast<int>(Length), Callback,
                                   call, TimeoutMs);
  else
    libusb_fill_bulk_transfer(t, FHandle, Endpoint, Data, static_cast<int>(Length), Callback, call,
                              TimeoutMs);
  // Held across submit and insert: a transfer may complete at once, and Callback has to wait until
  // the entry is in FPending, or it would erase nothing and leave a freed pointer there.
  std::lock_guard<std::mutex> g(FLock);
  if (FStop || libusb_submit_transfer(t) != 0) {
    delete call;
    libusb_free_transfer(t);
    return false;
  }
  FPending[Endpoint].insert(t);
  return true;
}

// Cancelling only asks; each transfer still ends in Callback, which empties the set and signals
// FIdle. The event thread must not wait here, as it runs those callbacks itself. Other threads
// wait at most 5 seconds and are not told whether the set became empty.
void TLibusbBus::Cancel(uint8_t Endpoint) {
  std::unique_lock<std::mutex> g(FLock);
  for (libusb_transfer* t : FPending[Endpoint]) libusb_cancel_transfer(t);
  if (OnEventThread()) return;
  FIdle.wait_for(g, std::chrono::seconds(5), [&] { return FPending[Endpoint].empty(); });
}
