/*
 * Looks for a device on each selected port, one thread per item. Start clears the old results and
 * launches ThreadProc, which sets up COM and calls SearchDevice; that locks the port and walks the
 * baud rates until a result other than "no answer" comes. Texts, port data and the serial number
 * are shared under the owner list's lock, while flags and numbers are atomics. Exceptions end up
 * as the item's text, and FCompleted is raised last.
 */
#include "link/SearchPort.h"

#include <fmt/format.h>

#include <algorithm>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/FptrTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/PrinterModels.h"
#include "link/untVelkor.h"
#include "platform/com/ComObj.h"
#include "platform/com/HResult.h"

namespace {

// Device errors after which a found device is given a technological reset:
// memory fault, firmware change, clock fault.
constexpr int32_t kResetErrors[] = {116, 120, 121};
// The reset restored the memory: a second reset finishes it.
constexpr int32_t kMemoryRestored = 147;
// The one result that lets the search go on to the next baud rate.
constexpr int32_t kNoAnswer = -1;
constexpr int32_t kTechResetTimeout = 5000;
// The model parameter of the default system-administrator password.
constexpr int32_t kDefSysPasswordParam = 37;

// The silent end of a search: its message becomes the item's text.
class ESearchAbort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Shared by all lists, so identifiers do not repeat between them; the first item gets 1.
std::atomic<int32_t> LastID{0};

std::string ResultText(TVelkorDriver& Driver) {
  return Driver.Get("ResultCodeDescription").AsString();
}

// A non-zero result of the reset step: its code and the object's text.
void CheckReset(TVelkorDriver& Driver, int32_t Result) {
  if (Result != 0) throw std::runtime_error(fmt::format("{}, {}", Result, ResultText(Driver)));
}

}  // namespace

// AOwner must not be null: ClearState already writes the texts under its lock.
TSearchPort::TSearchPort(TSearchPorts* AOwner) : FID(++LastID), FOwner(AOwner) {
  ClearState();
}

// The flag goes first, so that the wait for the thread is short. The list's lock must not be held
// here, because the thread needs it to write its texts.
TSearchPort::~TSearchPort() {
  Stop();
  FThread.reset();
}

void TSearchPort::ClearState() {
  SetText("");
  FCompleted = false;
  SetBaudRateText("");
  FDeviceFound = false;
  FDefSysPassword = VELKOR_DEFAULT_SYS_PASSWORD;
}

void TSearchPort::Start() {
  // The previous run ends first, so that none of its results outlives the
  // cleared state.
  FThread.reset();
  ClearState();
  FThread = std::make_unique<TNotifyThread>([this](TNotifyThread&) { ThreadProc(); });
  FThread->Start();
}

// Returns a copy made while the lock is held, so the search thread can replace the text at once
// afterwards.
std::string TSearchPort::GetText() const {
  TCriticalSection::Guard guard(FOwner->GetLock());
  return FText;
}

void TSearchPort::SetText(const std::string& Value) {
  TCriticalSection::Guard guard(FOwner->GetLock());
  FText = Value;
}

std::string TSearchPort::GetBaudRateText() const {
  TCriticalSection::Guard guard(FOwner->GetLock());
  return FBaudRateText;
}

void TSearchPort::SetBaudRateText(const std::string& Value) {
  TCriticalSection::Guard guard(FOwner->GetLock());
  FBaudRateText = Value;
}

TSearchPortRec TSearchPort::GetData() const {
  TCriticalSection::Guard guard(FOwner->GetLock());
  return FData;
}

void TSearchPort::SetData(const TSearchPortRec& Value) {
  TCriticalSection::Guard guard(FOwner->GetLock());
  FData = Value;
}

std::string TSearchPort::GetSerialNumber() const {
  TCriticalSection::Guard guard(FOwner->GetLock());
  return FSerialNumber;
}

void TSearchPort::ThreadProc() {
  try {
    OleCheck(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    // The inner try begins only after COM initialisation has succeeded, so CoUninitialize runs
    // exactly once for it. The driver object is local to SearchDevice and is therefore gone before
    // COM is closed.
    try {
      SearchDevice();
    } catch (...) {
      CoUninitialize();
      throw;
    }
    CoUninitialize();
  } catch (const std::exception& E) {
    FLogger.Error(std::string("Thread. exception: ") + E.what());
    SetText(E.what());
  } catch (...) {
    FLogger.Error("Thread. exception: unknown");
  }
  // Set on failure too, and after the text is written; otherwise TSearchPorts::Completed would
  // wait forever for a failed item.
  FCompleted = true;
}

void TSearchPort::SearchDevice() {
  // An unselected item does nothing, yet ThreadProc still marks it completed.
  if (!FSelected) return;
  FStopFlag = false;
  TVelkorDriver d = Velkor_create();
  d.Call("Disconnect");
  d.Set("OFDExchangeSuspended", true);
  d.Set("MaxENQSendCount", 1);
  d.Set("CommandRetryCount", 1);
  d.Set("UpdateFirmwareSuspended", true);
  d.Set("PluginsEnabled", false);
  int32_t r = d.Call("ServerConnect");
  if (r != 0) RaiseError(r, ResultText(d));
  d.Set("ComNumber", GetPortNumber());
  d.Set("ConnectionType", FConnectionType.load());
  r = d.Call("LockPort");
  // No lock was obtained, so this way out skips UnlockPort and leaves the driver's reason as the
  // text.
  if (r != 0) {
    SetText(ResultText(d));
    return;
  }
  SetText(GetRes("идет поиск..."));
  try {
    SearchByBaudRates(d);
  } catch (...) {
    d.Call("UnlockPort");
    throw;
  }
  d.Call("UnlockPort");
}

void TSearchPort::SearchByBaudRates(TVelkorDriver& Driver) {
  try {
    DoSearchByBaudRates(Driver);
  } catch (...) {
    // An error from Disconnect is swallowed here, so that the first exception is the one whose
    // message reaches the item's text.
    try {
      Driver.Call("Disconnect");
    } catch (...) {
    }
    throw;
  }
}

void TSearchPort::DoSearchByBaudRates(TVelkorDriver& Driver) {
  FDeviceFound = false;
  int32_t r = kNoAnswer;
  for (int n = 1; n <= 10; ++n) {
    // Checked before each try: a short search covers the codes 6 and 1 and stops at n = 3, and
    // FNoBaudrate allows only the code 6. These limits leave by exception, not through the end of
    // the loop.
    if (FStopFlag || (FShortSearch && n == 3) || (FNoBaudrate && n == 2))
      throw ESearchAbort(GetRes("не найдено"));
    int32_t code = kSearchBaudRates[n - 1];
    Driver.Set("BaudRate", code);
    FBaudRate = code;
    SetBaudRateText(BaudRateToStr(code));

    Driver.Call("Disconnect");
    Driver.Set("Timeout", Driver.Get("SearchTimeout"));
    r = Driver.Call("GetDeviceMetrics");
    if (r == 0) {
      {
        TCriticalSection::Guard guard(FOwner->GetLock());
        FSerialNumber.clear();
      }
      FLogger.Debug(std::string("DoTechReset ") + (FDoTechReset ? "1" : "0"));
      if (FDoTechReset) {
        // A failed reset is only logged; the device still counts as found.
        try {
          TechReset(Driver);
        } catch (const std::exception& E) {
          FLogger.Error(std::string("Error: ") + E.what());
        }
        // Read before taking the lock, so that a driver call does not hold up other threads
        // reading the texts.
        std::string serial = Driver.Get("SerialNumber").AsString();
        TCriticalSection::Guard guard(FOwner->GetLock());
        FSerialNumber = serial;
      }
      FDeviceFound = true;
      Driver.Set("ModelParamNumber", kDefSysPasswordParam);
      Driver.Call("ReadModelParamValue");
      FLogger.Debug("SearchByBaudRates.found");
      SetText(Driver.Get("UDescription").AsString());
      OleVariant value = Driver.Get("ModelParamValue");
      try {
        FDefSysPassword = value.AsInteger();
      } catch (const std::exception&) {
        // A model without the parameter keeps the factory default.
      }
      break;
    }
    // Another error code also ends the search, but FDeviceFound stays false and the text shows the
    // code, as in "116: ...".
    if (r != kNoAnswer) {
      FLogger.Debug("SearchByBaudRates.err");
      SetText(fmt::format("{}: {}", r, ResultText(Driver)));
      break;
    }
  }
  // Reached with no answer only when all ten rates were tried.
  if (r == kNoAnswer) SetText(GetRes("не найдено"));
  Driver.Call("Disconnect");
}

// Reads the serial number as a probe: 0 returns with nothing reset, 116, 120 or 121 leads to the
// reset, and other codes throw through CheckReset.
void TSearchPort::TechReset(TVelkorDriver& Driver) {
  Driver.Set("Timeout", kTechResetTimeout);
  int32_t r = Driver.Call("ReadSerialNumber");
  if (std::find(std::begin(kResetErrors), std::end(kResetErrors), r) == std::end(kResetErrors)) {
    CheckReset(Driver, r);
    return;
  }
  // Kept apart because r is overwritten by the first reset, while the log line of a second one
  // still needs the original error.
  const int32_t fault = r;
  auto reset = [&] {
    FLogger.Info(fmt::format("Technological reset of {} (device error {})", GetPortName(), fault));
    return Driver.Call("ResetSettings");
  };
  r = reset();
  if (r == kMemoryRestored) r = reset();
  CheckReset(Driver, r);
  // Taken once, so that SetDate and ConfirmDate get the same date even if midnight passes between
  // them.
  TDateTime today = Date();
  Driver.Set("Date", OleVariant::FromDate(today));
  CheckReset(Driver, Driver.Call("SetDate"));
  Driver.Set("Date", OleVariant::FromDate(today));
  CheckReset(Driver, Driver.Call("ConfirmDate"));
  Driver.Set("Time", OleVariant::FromDate(Now()));
  CheckReset(Driver, Driver.Call("SetTime"));
  // Repeated because the first read failed; the caller takes the SerialNumber property next.
  CheckReset(Driver, Driver.Call("ReadSerialNumber"));
}

// Clear must run here: FLock is declared after FList and so is destroyed before it, while running
// threads still need the lock.
TSearchPorts::~TSearchPorts() {
  Clear();
}

int TSearchPorts::GetCount() const {
  TCriticalSection::Guard guard(FLock);
  return static_cast<int>(FList.size());
}

// The list keeps ownership; the pointer is valid only until the items are cleared. An index out of
// range gives nullptr.
TSearchPort* TSearchPorts::GetItem(int Index) const {
  TCriticalSection::Guard guard(FLock);
  if (Index < 0 || static_cast<size_t>(Index) >= FList.size()) return nullptr;
  return FList[static_cast<size_t>(Index)].get();
}

TSearchPort* TSearchPorts::ItemByID(int32_t ID) const {
  TCriticalSection::Guard guard(FLock);
  for (const auto& item : FList)
    if (item->GetID() == ID) return item.get();
  return nullptr;
}

TSearchPort* TSearchPorts::Add() {
  // Built before the lock is taken, since the constructor takes the same lock itself.
  auto item = std::make_unique<TSearchPort>(this);
  TCriticalSection::Guard guard(FLock);
  FList.push_back(std::move(item));
  return FList.back().get();
}

std::vector<std::unique_ptr<TSearchPort>> TSearchPorts::TakeAll() {
  TCriticalSection::Guard guard(FLock);
  return std::exchange(FList, {});
}

// Items are freed one at a time, and each is told to stop only when its turn comes, so the waits
// can add up.
void TSearchPorts::Clear() {
  TakeAll().clear();
}

// An item that was added but never started counts as not completed.
bool TSearchPorts::Completed() const {
  TCriticalSection::Guard guard(FLock);
  return std::all_of(FList.begin(), FList.end(),
                     [](const auto& item) { return item->GetCompleted(); });
}
