/*
 * Plays the USB bus between a driver and a simulated device. Submit queues a transfer under its
 * endpoint; Match pairs reads with data the device offered through In, and DeliverOut hands writes
 * to the device. Completion goes through Finish, which removes the transfer by its id, so the
 * first of data, time-out or cancellation wins and the callback runs once. FLock guards the queues
 * and is released before the device or a callback is called, since either may come back into the
 * bus.
 */
#include "platform/kernel/SimUsbBus.h"

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

namespace {
// Offered IN data kept at most per endpoint while nobody reads (a device
// drops what the host does not take).
constexpr size_t kMaxOffered = 1024;
}  // namespace

TSimUsbBus::TSimUsbBus(std::shared_ptr<ISimUsbFunction> Function) : FFunction(std::move(Function)) {
  FFunction->Plugged(this);
}

TSimUsbBus::~TSimUsbBus() {
  Shutdown();
}

void TSimUsbBus::Shutdown() {
  {
    std::lock_guard<std::mutex> g(FLock);
    if (FDown) return;
  }
  std::vector<uint8_t> endpoints;
  {
    std::lock_guard<std::mutex> g(FLock);
    for (auto& [ep, q] : FPending) endpoints.push_back(ep);
  }
  // Must come before FDown is set, because Cancel does nothing once it is. The endpoints were
  // copied first since Cancel takes FLock itself.
  for (uint8_t ep : endpoints) Cancel(ep);
  {
    std::lock_guard<std::mutex> g(FLock);
    FDown = true;
  }
  FFunction->Plugged(nullptr);
  FEvents.Stop();
}

NTSTATUS TSimUsbBus::ResetPort() {
  FFunction->ResetPort();
  return STATUS_SUCCESS;
}

NTSTATUS TSimUsbBus::ConfigDescriptor(std::string& Descriptor) {
  Descriptor = FFunction->ConfigDescriptor();
  return Descriptor.empty() ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

NTSTATUS TSimUsbBus::StringDescriptor(uint8_t Index, uint16_t LangId, std::string& Utf16) {
  return FFunction->StringDescriptor(Index, LangId, Utf16) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS TSimUsbBus::SetInterface(uint8_t Interface, uint8_t Alternate) {
  return FFunction->SetInterface(Interface, Alternate) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS TSimUsbBus::Control(const TUsbSetup& Setup, uint8_t* Data, size_t& Transferred,
                             uint32_t TimeoutMs) {
  Transferred = 0;
  // Bit 7 of the request type is the direction: set means device to host.
  const bool in = Setup.bmRequestType & 0x80;
  std::string data;
  if (!in && Setup.wLength) data.assign(reinterpret_cast<const char*>(Data), Setup.wLength);
  bool silent = false;
  if (!FFunction->Control(Setup, data, silent)) return STATUS_UNSUCCESSFUL;
  // Blocks the calling thread for the whole time-out; a TimeoutMs of zero waits 60000 ms.
  if (silent) {
    // Nothing comes back: the host's time-out ends the transfer.
    std::this_thread::sleep_for(std::chrono::milliseconds(TimeoutMs ? TimeoutMs : 60000));
    return STATUS_IO_TIMEOUT;
  }
  if (in) {
    // The answer is cut to what the host asked for: 18 bytes offered against a wLength of 9
    // transfer 9.
    Transferred = std::min<size_t>(data.size(), Setup.wLength);
    if (Transferred) std::memcpy(Data, data.data(), Transferred);
  } else {
    Transferred = Setup.wLength;
  }
  return STATUS_SUCCESS;
}

bool TSimUsbBus::Submit(uint8_t Endpoint, uint8_t* Data, size_t Length, uint32_t TimeoutMs,
                        TUsbDone Done) {
  uint64_t id;
  {
    std::lock_guard<std::mutex> g(FLock);
    // On false the transfer was not queued, and Done will not be called.
    if (FDown) return false;
    id = FNextId++;
    FPending[Endpoint].push_back(TTransfer{id, Data, Length, std::move(Done)});
  }
  if (TimeoutMs) {
    uint64_t timer =
        FEvents.At(TEventThread::TClock::now() + std::chrono::milliseconds(TimeoutMs),
                   [this, Endpoint, id] { Finish(Endpoint, id, STATUS_IO_TIMEOUT, 0); });
    // The timer is made without FLock, so the transfer may have finished by now. Then no id
    // matches, and the timer later finds nothing to finish either.
    std::lock_guard<std::mutex> g(FLock);
    for (auto& t : FPending[Endpoint])
      if (t.Id == id) t.Timer = timer;
  }
  if (Endpoint & 0x80) {
    FEvents.Post([this, Endpoint] { Match(Endpoint); });
  } else {
    const THeldOut out{Endpoint, id, Data, Length};
    FEvents.Post([this, out] { DeliverOut(out); });
  }
  return true;
}

void TSimUsbBus::DeliverOut(const THeldOut& Transfer) {
  {
    std::lock_guard<std::mutex> g(FLock);
    bool found = false;
    for (auto& t : FPending[Transfer.Endpoint]) found |= t.Id == Transfer.Id;
    // The caller may have reused its buffer once the transfer ended, so Data must not be read
    // then.
    if (!found) return;  // cancelled or timed out meanwhile
    if (FHoldOut) {
      FHeldOut.push_back(Transfer);
      FHeldChanged.notify_all();
      return;
    }
  }
  // When the device refuses the data the transfer stays pending, until its time-out or a Cancel
  // ends it.
  if (FFunction->Out(Transfer.Endpoint, Transfer.Data, Transfer.Length))
    Finish(Transfer.Endpoint, Transfer.Id, STATUS_SUCCESS, Transfer.Length);
}

void TSimUsbBus::HoldOut() {
  std::lock_guard<std::mutex> g(FLock);
  FHoldOut = true;
}

void TSimUsbBus::ReleaseOut() {
  std::vector<THeldOut> held;
  {
    std::lock_guard<std::mutex> g(FLock);
    FHoldOut = false;
    held.swap(FHeldOut);
  }
  // Posted anew rather than delivered here, so a transfer cancelled while held is noticed by the
  // check in DeliverOut.
  for (const THeldOut& out : held) FEvents.Post([this, out] { DeliverOut(out); });
}

bool TSimUsbBus::WaitOutHeld(size_t Count, int TimeoutMs) {
  std::unique_lock<std::mutex> g(FLock);
  return FHeldChanged.wait_for(g, std::chrono::milliseconds(TimeoutMs),
                               [&] { return FHeldOut.size() >= Count; });
}

void TSimUsbBus::Finish(uint8_t Endpoint, uint64_t Id, NTSTATUS Status, size_t Transferred) {
  TUsbDone done;
  {
    std::lock_guard<std::mutex> g(FLock);
    auto& q = FPending[Endpoint];
    for (auto it = q.begin(); it != q.end(); ++it) {
      // An id that is no longer queued leaves done empty, and the call has no effect.
      if (it->Id != Id) continue;
      done = std::move(it->Done);
      if (it->Timer) FEvents.CancelTimer(it->Timer);
      q.erase(it);
      break;
    }
  }
  // Called without FLock: a callback that submits its next transfer would otherwise deadlock on
  // it.
  if (done) done(Status, Transferred);
}

void TSimUsbBus::In(uint8_t Endpoint, std::string Data) {
  {
    std::lock_guard<std::mutex> g(FLock);
    if (FDown) return;
    auto& q = FOffered[Endpoint];
    // The oldest data goes first: with 1024 entries waiting, the next one pushes out entry 1.
    if (q.size() >= kMaxOffered) q.pop_front();
    q.push_back(std::move(Data));
  }
  FEvents.Post([this, Endpoint] { Match(Endpoint); });
}

void TSimUsbBus::Match(uint8_t Endpoint) {
  while (true) {
    uint64_t id;
    size_t n;
    NTSTATUS status = STATUS_SUCCESS;
    {
      std::lock_guard<std::mutex> g(FLock);
      auto& reads = FPending[Endpoint];
      auto& offered = FOffered[Endpoint];
      if (reads.empty() || offered.empty()) return;
      TTransfer& t = reads.front();
      std::string data = std::move(offered.front());
      offered.pop_front();
      // One offer completes one read. With 100 bytes offered to a 64-byte read, 64 are copied, the
      // status is STATUS_BUFFER_OVERFLOW and the other 36 are lost; a short or empty offer
      // completes the read with its own length.
      n = std::min(data.size(), t.Length);
      if (data.size() > t.Length) status = STATUS_BUFFER_OVERFLOW;
      std::memcpy(t.Data, data.data(), n);
      id = t.Id;
    }
    Finish(Endpoint, id, status, n);
  }
}

void TSimUsbBus::Cancel(uint8_t Endpoint) {
  auto work = [this, Endpoint] {
    while (true) {
      uint64_t id;
      {
        std::lock_guard<std::mutex> g(FLock);
        auto& q = FPending[Endpoint];
        // The queue is looked at afresh after each callback, so a callback that resubmits on
        // STATUS_CANCELLED keeps this loop running.
        if (q.empty()) return;
        id = q.front().Id;
      }
      Finish(Endpoint, id, STATUS_CANCELLED, 0);
    }
  };
  {
    std::lock_guard<std::mutex> g(FLock);
    if (FDown) return;
  }
  FEvents.Call(work);
}

// Counts offered data still waiting for a read, not the reads queued in FPending.
size_t TSimUsbBus::PendingIn(uint8_t Endpoint) {
  std::lock_guard<std::mutex> g(FLock);
  return FOffered[Endpoint].size();
}
