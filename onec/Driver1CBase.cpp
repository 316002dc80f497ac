/*
 * Keeps the link to the main driver, the list of devices built on it and the device now selected,
 * and turns exceptions into the stored code and text that a 1C host asks for. SelectDevice picks
 * the device by its ID; HandleException records a failure, ClearError resets it, and GetLastError
 * returns what was stored last.
 */
#include "onec/Driver1CBase.h"

#include <fmt/format.h>

#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/VersionInfo.h"
#include "link/untVelkor.h"
#include "platform/com/HResult.h"

const char* const kNoErrors1C = "Ошибок нет";

namespace {

ComPtr<IVelkor49> MakeMainDriver() {
  TVelkorDriver made = Velkor_create();
  ComPtr<IVelkor49> driver;
  OleCheck(made.Dispatch()->QueryInterface(IID_IVelkor49, driver.PutVoid()));
  return driver;
}

// Accepts the text only when the whole of it is a number that fits int32_t: "12a" stops after two
// characters and is refused. ID is unchanged on failure.
bool ParseDeviceID(const std::string& Text, int32_t& ID) {
  if (Text.empty()) return false;
  size_t used = 0;
  try {
    const long long v = std::stoll(Text, &used, 10);
    if (used != Text.size() || v < INT32_MIN || v > INT32_MAX) return false;
    ID = static_cast<int32_t>(v);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

TDriver1CBase::TDriver1CBase(ComPtr<IVelkor49> ADriver, const std::string& ClassName,
                             std::string Description)
    : FLogger(ClassName),
      FDriver(ADriver ? std::move(ADriver) : MakeMainDriver()),
      FResultDescription(std::move(Description)) {
  FDevices = std::make_unique<TDevices1C>(FDriver.Get());
}

TDriver1CBase::~TDriver1CBase() {
  // FDevices was built on a raw driver pointer, so it is destroyed here, while FDriver is still
  // alive.
  FDevice = nullptr;
  FDevices.reset();
}

void TDriver1CBase::FreeDevice(TDevice1C* ADevice) {
  if (ADevice == nullptr) return;
  // Drops the selection first, so that FDevice does not point to a deleted object.
  if (ADevice == FDevice) FDevice = nullptr;
  delete ADevice;
}

int32_t TDriver1CBase::GetLastError(std::string& ErrorDescription) {
  ErrorDescription = GetAdditionalDescription();
  FLogger.Debug("GetLastError " + ErrorDescription);
  return FResultCode;
}

std::string TDriver1CBase::GetVersion() {
  ClearError();
  const TVersionInfo v = ModuleVersion();
  return fmt::format("{}.{}.{}.{}", v.MajorVersion, v.MinorVersion, v.ProductRelease,
                     v.ProductBuild);
}

void TDriver1CBase::SelectDevice(const std::string& DeviceID) {
  int32_t id = 0;
  if (!ParseDeviceID(DeviceID, id))
    RaiseError(-9, fmt::format("{} {}", GetRes("Некорректное значение параметра"), "\"DeviceID\""));
  TDevice1C* device = FDevices->ItemByID(id);
  if (device == nullptr) RaiseError(-9, GetRes("Устройство с таким ИДУстройства не подключено"));
  // Only a change of device disconnects the old one; choosing the same device again just reapplies
  // its parameters.
  if (FDevice != nullptr && FDevice != device) FDevice->Disconnect();
  FDevice = device;
  FDevice->ApplyDeviceParams();
}

void TDriver1CBase::ClearError() {
  FResultCode = 0;
  FResultDescription = GetRes(kNoErrors1C);
}

void TDriver1CBase::HandleException(std::exception_ptr E) {
  try {
    std::rethrow_exception(E);
  } catch (const EDriverError& e) {
    // A driver error keeps its own code; other exceptions become -8.
    FResultCode = e.ErrorCode;
    FResultDescription = e.what();
  } catch (const std::exception& e) {
    FResultCode = -8;
    FResultDescription = e.what();
  } catch (...) {
    FResultCode = -8;
    FResultDescription.clear();
  }
  FLogger.Debug(fmt::format("HandleException: {}, {}", FResultCode, FResultDescription));
}

std::string TDriver1CBase::GetAdditionalDescription() const {
  // The cast shows negative codes as 32-bit hex: -8 gives "FFFFFFF8h", and 0 gives "00h".
  return fmt::format("{:02X}h, {}", static_cast<uint32_t>(FResultCode), FResultDescription);
}

std::string TDriver1CBase::GetLogPath() {
  std::string path;
  OleCheck(FDriver->Get_ComLogFile(&path));
  return path;
}
