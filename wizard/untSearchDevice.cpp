#include "wizard/untSearchDevice.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <exception>
#include <stdexcept>

#include "foundation/LangUtils.h"
#include "foundation/NotifyThread.h"
#include "platform/com/ComObj.h"
#include "platform/com/HResult.h"
#include "wizard/untDataChecks.h"
#include "wizard/untDriver.h"

namespace {

// The device's own byte time-out and the driver's search time-out of one
// attempt; one send and one read of each command, so a silent port is left
// soon.
constexpr int32_t kAttemptTimeout = 1000;
constexpr int32_t kAttemptSearchTimeout = 600;

// A stop request seen between two rates.
class ESearchCancelled : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool IsCancel(const std::exception_ptr& E) {
  try {
    std::rethrow_exception(E);
  } catch (const ESearchCancelled&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Clean-up after a failure: its own failure would hide the first one and
// leave the search unfinished.
template <class F>
void Quietly(F Call) {
  try {
    Call();
  } catch (...) {
  }
}

}  // namespace

TVelkorSearchDevice::TVelkorSearchDevice()
    : FBaudrates{115200, 4800, 230400, 460800, 921600, 57600, 19200, 9600, 38400, 2400},
      FDevice(std::make_unique<TVelkorDevice>()) {
  FDevice->Set_OFDExchangeSuspended(VARIANT_TRUE);
  FParams.Timeout = 600;
}

TVelkorSearchDevice::~TVelkorSearchDevice() {
  FThread.reset();
  FDevice->Disconnect();
}

void TVelkorSearchDevice::Search() {
  FThread.reset();
  // Cleared here, not by the worker: a stop asked before the worker runs
  // is kept, and no state of the last run is read as this one's.
  FCancel = false;
  {
    std::lock_guard<std::mutex> guard(FLock);
    FState = TSearchState();
  }
  FThread = std::make_unique<TNotifyThread>([this](TNotifyThread&) { DoSearch(); });
  FThread->Start();
}

void TVelkorSearchDevice::Stop() {
  FCancel = true;
}

void TVelkorSearchDevice::Added() {
  std::lock_guard<std::mutex> guard(FLock);
  FState.Added = true;
}

std::string TVelkorSearchDevice::GetName() {
  std::lock_guard<std::mutex> guard(FLock);
  return FName;
}

std::string TVelkorSearchDevice::GetSerial() {
  std::lock_guard<std::mutex> guard(FLock);
  return FSerial;
}

TSearchState TVelkorSearchDevice::GetState() {
  std::lock_guard<std::mutex> guard(FLock);
  return FState;
}

TSearchParamsRec TVelkorSearchDevice::GetParams() {
  std::lock_guard<std::mutex> guard(FLock);
  return FParams;
}

void TVelkorSearchDevice::SetParams(const TSearchParamsRec& Value) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FParams.PortNumber = Value.PortNumber;
    FParams.Timeout = Value.Timeout;
  }
  FDevice->Disconnect();
  FDevice->Set_PortNumber(Value.PortNumber);
  FDevice->Set_Timeout(Value.Timeout);
  FDevice->Set_ConnectionType(0);
  FDevice->Set_ProtocolType(0);
}

std::vector<int32_t>& TVelkorSearchDevice::GetBaudrates() {
  return FBaudrates;
}

void TVelkorSearchDevice::Fail(bool Cancelled) {
  std::lock_guard<std::mutex> guard(FLock);
  FState.Finished = true;
  FState.Succeded = false;
  FState.Text = GetRes(Cancelled ? "Поиск отменен" : "Не найдено");
}

void TVelkorSearchDevice::DoSearch() {
  const bool comReady = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  TVelkorDevice& d = *FDevice;
  const int32_t port = GetParams().PortNumber;
  for (size_t i = 0; i < FBaudrates.size(); ++i) {
    const int32_t rate = FBaudrates[i];
    try {
      if (FCancel) throw ESearchCancelled("cancelled");
      {
        std::lock_guard<std::mutex> guard(FLock);
        FState.Text = GetRes("Поиск: ") + std::to_string(rate);
      }
      d.Disconnect();
      d.Set_ConnectionType(0);
      d.Set_ProtocolType(0);
      d.Set_ComNumber(port);
      d.Set_Timeout(kAttemptTimeout);
      d.Set_SearchTimeout(kAttemptSearchTimeout);
      d.Set_MaxCommandSendCount(1);
      d.Set_MaxAnswerReadCount(1);
      d.Set_BaudRate(TVelkorBaudrate::BaudrateToCode(rate));
      d.Check(d.LockPort());
      int32_t r = 0;
      std::string metricsText;
      std::string serial;
      int32_t model = 0;
      try {
        r = d.GetDeviceMetrics();
        if (r < 0) d.Check(r);
        metricsText = d.Get_ResultCodeDescription();
        model = d.Get_UModel();
        serial = d.ReadSerialNumber() == 0 ? d.Get_SerialNumber() : d.Get_ResultCodeDescription();
      } catch (...) {
        Quietly([&] { d.UnlockPort(); });
        throw;
      }
      d.UnlockPort();
      const std::string description = TrimText(d.Get_UDescription());
      std::string text = fmt::sprintf(GetRes("%s, COM%d, %s, ЗН: %s"), description,
                                      d.Get_PortNumber(), std::to_string(rate), serial);
      if (r > 0) text += fmt::format(": {}, {}", r, metricsText);
      {
        // All of the result at once: the page never lists a found device
        // with the text of the attempt.
        std::lock_guard<std::mutex> guard(FLock);
        FState.DeviceID = model;
        FState.Finished = true;
        FState.Succeded = true;
        FState.Text = text;
        FName = description;
        FSerial = TrimText(serial);
        FParams.Baudrate = rate;
      }
    } catch (...) {
      const bool cancelled = FCancel && IsCancel(std::current_exception());
      Quietly([&] { d.Disconnect(); });
      if (i + 1 == FBaudrates.size()) Fail(cancelled);
      continue;
    }
    Quietly([&] { d.Disconnect(); });
    break;
  }
  // No rate to try at all: nothing found either.
  if (FBaudrates.empty()) Fail(false);
  if (comReady) CoUninitialize();
}
