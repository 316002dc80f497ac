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
constexpr int32_t kNoAnswer = -1;
constexpr int32_t kTechResetTimeout = 5000;
// The model parameter of the default system-administrator password.
constexpr int32_t kDefSysPasswordParam = 37;

// The silent end of a search: its message becomes the item's text.
class ESearchAbort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::atomic<int32_t> LastID{0};

template <class C>
int32_t Call(IVelkor49& Driver, HRESULT (C::*Method)(int32_t*)) {
  int32_t r = 0;
  OleCheck((Driver.*Method)(&r));
  return r;
}

std::string ResultText(IVelkor49& Driver) {
  std::string text;
  OleCheck(Driver.Get_ResultCodeDescription(&text));
  return text;
}

// A non-zero result of the reset step: its code and the object's text.
void CheckReset(IVelkor49& Driver, int32_t Result) {
  if (Result != 0) throw std::runtime_error(fmt::format("{}, {}", Result, ResultText(Driver)));
}

}  // namespace

TSearchPort::TSearchPort(TSearchPorts* AOwner) : FID(++LastID), FOwner(AOwner) {
  ClearState();
}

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
  FCompleted = true;
}

void TSearchPort::SearchDevice() {
  if (!FSelected) return;
  FStopFlag = false;
  ComPtr<IVelkor49> driver = Velkor_create();
  IVelkor49& d = *driver;
  Call(d, &IVelkor49::Disconnect);
  OleCheck(d.Set_OFDExchangeSuspended(VARIANT_TRUE));
  OleCheck(d.Set_MaxENQSendCount(1));
  OleCheck(d.Set_CommandRetryCount(1));
  OleCheck(d.Set_UpdateFirmwareSuspended(VARIANT_TRUE));
  OleCheck(d.Set_PluginsEnabled(VARIANT_FALSE));
  int32_t r = Call(d, &IVelkor49::ServerConnect);
  if (r != 0) RaiseError(r, ResultText(d));
  OleCheck(d.Set_ComNumber(GetPortNumber()));
  OleCheck(d.Set_ConnectionType(FConnectionType));
  r = Call(d, &IVelkor49::LockPort);
  if (r != 0) {
    SetText(ResultText(d));
    return;
  }
  SetText(GetRes("идет поиск..."));
  try {
    SearchByBaudRates(d);
  } catch (...) {
    Call(d, &IVelkor49::UnlockPort);
    throw;
  }
  Call(d, &IVelkor49::UnlockPort);
}

void TSearchPort::SearchByBaudRates(IVelkor49& Driver) {
  try {
    DoSearchByBaudRates(Driver);
  } catch (...) {
    try {
      Call(Driver, &IVelkor49::Disconnect);
    } catch (...) {
    }
    throw;
  }
}

void TSearchPort::DoSearchByBaudRates(IVelkor49& Driver) {
  FDeviceFound = false;
  int32_t r = kNoAnswer;
  for (int n = 1; n <= 10; ++n) {
    if (FStopFlag || (FShortSearch && n == 3) || (FNoBaudrate && n == 2))
      throw ESearchAbort(GetRes("не найдено"));
    int32_t code = kSearchBaudRates[n - 1];
    OleCheck(Driver.Set_BaudRate(code));
    FBaudRate = code;
    SetBaudRateText(BaudRateToStr(code));

    Call(Driver, &IVelkor49::Disconnect);
    int32_t searchTimeout = 0;
    OleCheck(Driver.Get_SearchTimeout(&searchTimeout));
    OleCheck(Driver.Set_Timeout(searchTimeout));
    r = Call(Driver, &IVelkor49::GetDeviceMetrics);
    if (r == 0) {
      {
        TCriticalSection::Guard guard(FOwner->GetLock());
        FSerialNumber.clear();
      }
      FLogger.Debug(std::string("DoTechReset ") + (FDoTechReset ? "1" : "0"));
      if (FDoTechReset) {
        try {
          TechReset(Driver);
        } catch (const std::exception& E) {
          FLogger.Error(std::string("Error: ") + E.what());
        }
        std::string serial;
        OleCheck(Driver.Get_SerialNumber(&serial));
        TCriticalSection::Guard guard(FOwner->GetLock());
        FSerialNumber = serial;
      }
      FDeviceFound = true;
      OleCheck(Driver.Set_ModelParamNumber(kDefSysPasswordParam));
      Call(Driver, &IVelkor49::ReadModelParamValue);
      FLogger.Debug("SearchByBaudRates.found");
      std::string description;
      OleCheck(Driver.Get_UDescription(&description));
      SetText(description);
      OleVariant value;
      OleCheck(Driver.Get_ModelParamValue(&value));
      try {
        FDefSysPassword = value.AsInteger();
      } catch (const std::exception&) {
        // A model without the parameter keeps the factory default.
      }
      break;
    }
    if (r != kNoAnswer) {
      FLogger.Debug("SearchByBaudRates.err");
      SetText(fmt::format("{}: {}", r, ResultText(Driver)));
      break;
    }
  }
  if (r == kNoAnswer) SetText(GetRes("не найдено"));
  Call(Driver, &IVelkor49::Disconnect);
}

void TSearchPort::TechReset(IVelkor49& Driver) {
  OleCheck(Driver.Set_Timeout(kTechResetTimeout));
  int32_t r = Call(Driver, &IVelkor49::ReadSerialNumber);
  if (std::find(std::begin(kResetErrors), std::end(kResetErrors), r) == std::end(kResetErrors)) {
    CheckReset(Driver, r);
    return;
  }
  const int32_t fault = r;
  auto reset = [&] {
    FLogger.Info(fmt::format("Technological reset of {} (device error {})", GetPortName(), fault));
    return Call(Driver, &IVelkor49::ResetSettings);
  };
  r = reset();
  if (r == kMemoryRestored) r = reset();
  CheckReset(Driver, r);
  TDateTime today = Date();
  OleCheck(Driver.Set_Date(today));
  CheckReset(Driver, Call(Driver, &IVelkor49::SetDate));
  OleCheck(Driver.Set_Date(today));
  CheckReset(Driver, Call(Driver, &IVelkor49::ConfirmDate));
  OleCheck(Driver.Set_Time(Now()));
  CheckReset(Driver, Call(Driver, &IVelkor49::SetTime));
  CheckReset(Driver, Call(Driver, &IVelkor49::ReadSerialNumber));
}

TSearchPorts::~TSearchPorts() {
  Clear();
}

int TSearchPorts::GetCount() const {
  TCriticalSection::Guard guard(FLock);
  return static_cast<int>(FList.size());
}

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
  auto item = std::make_unique<TSearchPort>(this);
  TCriticalSection::Guard guard(FLock);
  FList.push_back(std::move(item));
  return FList.back().get();
}

std::vector<std::unique_ptr<TSearchPort>> TSearchPorts::TakeAll() {
  TCriticalSection::Guard guard(FLock);
  return std::exchange(FList, {});
}

void TSearchPorts::Clear() {
  TakeAll().clear();
}

bool TSearchPorts::Completed() const {
  TCriticalSection::Guard guard(FLock);
  return std::all_of(FList.begin(), FList.end(),
                     [](const auto& item) { return item->GetCompleted(); });
}
