#include "onec/Driver1Cst.h"

#include <fmt/format.h>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/PasswordMask.h"
#include "foundation/TextEncoding.h"
#include "foundation/VersionInfo.h"
#include "link/untVelkor.h"
#include "platform/com/HResult.h"

namespace {

constexpr const char* kNoErrors = "Ошибок нет";

ComPtr<IVelkor49> MakeMainDriver() {
  TVelkorDriver made = Velkor_create();
  ComPtr<IVelkor49> driver;
  OleCheck(made.Dispatch()->QueryInterface(IID_IVelkor49, driver.PutVoid()));
  return driver;
}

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

TDriver1Cst::TDriver1Cst(ComPtr<IVelkor49> ADriver)
    : TDriver1Cst(std::move(ADriver), "TDriver1Cst") {}

TDriver1Cst::TDriver1Cst(ComPtr<IVelkor49> ADriver, const std::string& ClassName)
    : FLogger(ClassName),
      FDriver(ADriver ? std::move(ADriver) : MakeMainDriver()),
      FResultDescription(kNoErrors) {
  FDevices = std::make_unique<TDevices1C>(FDriver.Get());
  FDevice = FDevices->Add();
}

TDriver1Cst::~TDriver1Cst() {
  FDevice = nullptr;
  FDevices.reset();
}

template <class F>
VARIANT_BOOL TDriver1Cst::RunSelected(const std::string& DeviceID, bool Clear, F&& Body) {
  return Run(Clear, [&] {
    SelectDevice(DeviceID);
    Body(*FDevice);
  });
}

void TDriver1Cst::FreeDevice(TDevice1C* ADevice) {
  if (ADevice == nullptr) return;
  if (ADevice == FDevice) FDevice = nullptr;
  delete ADevice;
}

VARIANT_BOOL TDriver1Cst::Open(IDispatch* ValuesArray, std::string& DeviceID) {
  ClearError();
  return OnNewDevice(true, nullptr, [&](TDevice1C& d) {
    d.Open(ValuesArray);
    DeviceID = d.GetName();
    SelectDevice(DeviceID);
  });
}

VARIANT_BOOL TDriver1Cst::DeviceTest(IDispatch* ValuesArray, std::string& AdditionalDescription,
                                     std::string& DemoModeIsActivated) {
  ClearError();
  return OnNewDevice(false, &AdditionalDescription, [&](TDevice1C& d) {
    d.DeviceTest(ValuesArray, AdditionalDescription, DemoModeIsActivated);
  });
}

VARIANT_BOOL TDriver1Cst::LoadLogo(IDispatch* ValuesArray, const std::string& LogoFileName,
                                   VARIANT_BOOL CenterLogo, int32_t& LogoSize,
                                   std::string& AdditionalDescription) {
  ClearError();
  return OnNewDevice(false, &AdditionalDescription, [&](TDevice1C& d) {
    d.LoadLogo(ValuesArray, LogoFileName, CenterLogo != VARIANT_FALSE, LogoSize,
               AdditionalDescription);
  });
}

VARIANT_BOOL TDriver1Cst::Close(const std::string& DeviceID) {
  return RunSelected(DeviceID, true, [&](TDevice1C& d) {
    d.Close();
    FreeDevice(&d);
  });
}

VARIANT_BOOL TDriver1Cst::CashInOutcome(const std::string& DeviceID, double Amount) {
  return RunSelected(DeviceID, true, [&](TDevice1C& d) { d.CashInOutcome(Amount); });
}

VARIANT_BOOL TDriver1Cst::OpenCheck(const std::string& DeviceID, VARIANT_BOOL IsFiscalCheck,
                                    VARIANT_BOOL IsReturnCheck, VARIANT_BOOL CancelOpenedCheck,
                                    int32_t& CheckNumber, int32_t& SessionNumber) {
  return RunSelected(DeviceID, true, [&](TDevice1C& d) {
    d.OpenCheck(IsFiscalCheck != VARIANT_FALSE, IsReturnCheck != VARIANT_FALSE,
                CancelOpenedCheck != VARIANT_FALSE, CheckNumber, SessionNumber, true);
  });
}

VARIANT_BOOL TDriver1Cst::PrintFiscalString(const std::string& DeviceID, const std::string& Name,
                                            double Quantity, double Price, double Amount,
                                            int32_t Department, float Tax) {
  return RunSelected(DeviceID, true, [&](TDevice1C& d) {
    d.PrintFiscalString(Name, Quantity, Price, Amount, Department, Tax);
  });
}

VARIANT_BOOL TDriver1Cst::PrintFiscalString2(const std::string& DeviceID, const std::string& Name,
                                             double Quantity, double Price, double Amount,
                                             int32_t Department, int32_t Tax1, int32_t Tax2,
                                             int32_t Tax3, int32_t Tax4) {
  return RunSelected(DeviceID, true, [&](TDevice1C& d) {
    d.PrintFiscalString2(Name, Quantity, Price, Amount, Department, Tax1, Tax2, Tax3, Tax4);
  });
}

VARIANT_BOOL TDriver1Cst::CloseCheck(const std::string& DeviceID, double Cash, double PayByCard,
                                     double PayByCredit, double PayBySertificate) {
  return RunSelected(DeviceID, true, [&](TDevice1C& d) {
    d.CloseCheck(Cash, PayByCard, PayByCredit, PayBySertificate, FDiscountOnCheck, true);
  });
}

VARIANT_BOOL TDriver1Cst::CancelCheck(const std::string& DeviceID) {
  return RunSelected(DeviceID, true, [&](TDevice1C& d) { d.CancelCheck(); });
}

VARIANT_BOOL TDriver1Cst::PrintNonFiscalString(const std::string& DeviceID,
                                               const std::string& TextString) {
  return RunSelected(DeviceID, true, [&](TDevice1C& d) { d.PrintNonFiscalString(TextString); });
}

VARIANT_BOOL TDriver1Cst::PrintXReport(const std::string& DeviceID) {
  return RunSelected(DeviceID, true, [&](TDevice1C& d) { d.PrintXReport(); });
}

VARIANT_BOOL TDriver1Cst::PrintZReport(const std::string& DeviceID) {
  return RunSelected(DeviceID, true, [&](TDevice1C& d) { d.PrintZReport(); });
}

VARIANT_BOOL TDriver1Cst::OpenShift(const std::string& DeviceID) {
  return RunSelected(DeviceID, true, [&](TDevice1C& d) { d.OpenShift(); });
}

VARIANT_BOOL TDriver1Cst::CheckPrintingStatus(const std::string& DeviceID) {
  return RunSelected(DeviceID, true, [&](TDevice1C& d) { d.CheckPrintingStatus(); });
}

VARIANT_BOOL TDriver1Cst::ContinuePrinting(const std::string& DeviceID) {
  return RunSelected(DeviceID, true, [&](TDevice1C& d) { d.ContinuePrinting(); });
}

VARIANT_BOOL TDriver1Cst::OpenCashDrawer(const std::string& DeviceID, int32_t CashDrawerID) {
  return RunSelected(DeviceID, false, [&](TDevice1C& d) { d.OpenCashDrawer(CashDrawerID); });
}

VARIANT_BOOL TDriver1Cst::OpenSession(const std::string& DeviceID) {
  return RunSelected(DeviceID, false, [&](TDevice1C& d) { d.OpenSession(); });
}

VARIANT_BOOL TDriver1Cst::DeviceControl(const std::string& DeviceID, const std::string& TxData,
                                        std::string& RxData) {
  RxData.clear();
  return RunSelected(DeviceID, true, [&](TDevice1C& d) { d.DeviceControl(TxData, RxData); });
}

VARIANT_BOOL TDriver1Cst::DeviceControlHex(const std::string& DeviceID, const std::string& TxData,
                                           std::string& RxData) {
  ClearError();
  RxData.clear();
  try {
    // The bytes travel as the ANSI characters whose codes they are.
    const std::string bytes = HexToStr(UnicodeToAnsi(TxData, CP_ACP));
    std::string answer;
    const VARIANT_BOOL result = DeviceControl(DeviceID, AnsiToUnicode(bytes, CP_ACP), answer);
    if (result != VARIANT_FALSE) RxData = StrToHex(UnicodeToAnsi(answer, CP_ACP));
    return result;
  } catch (...) {
    HandleException(std::current_exception());
    return VARIANT_FALSE;
  }
}

std::string TDriver1Cst::TxLogText(const std::string& TxData) {
  const std::string bytes = UnicodeToAnsi(TxData, CP_ACP);
  return MaskedHex(bytes, CommandPasswordMask(bytes));
}

std::string TDriver1Cst::HexTxLogText(const std::string& HexText) {
  const std::string bytes = HexToStr(UnicodeToAnsi(HexText, CP_ACP));
  return MaskedHex(bytes, CommandPasswordMask(bytes));
}

int32_t TDriver1Cst::GetLastError(std::string& ErrorDescription) {
  ErrorDescription = GetAdditionalDescription();
  FLogger.Debug("GetLastError " + ErrorDescription);
  return FResultCode;
}

std::string TDriver1Cst::GetVersion() {
  ClearError();
  const TVersionInfo v = ModuleVersion();
  return fmt::format("{}.{}.{}.{}", v.MajorVersion, v.MinorVersion, v.ProductRelease,
                     v.ProductBuild);
}

TDevice1C* TDriver1Cst::GetDevice() {
  if (FDevice == nullptr) FDevice = FDevices->Add();
  return FDevice;
}

void TDriver1Cst::SelectDevice(const std::string& DeviceID) {
  int32_t id = 0;
  if (!ParseDeviceID(DeviceID, id))
    RaiseError(-9, fmt::format("{} {}", "Некорректное значение параметра", "\"DeviceID\""));
  TDevice1C* device = FDevices->ItemByID(id);
  if (device == nullptr) RaiseError(-9, "Устройство с таким ИДУстройства не подключено");
  if (FDevice != nullptr && FDevice != device) FDevice->Disconnect();
  FDevice = device;
  FDevice->ApplyDeviceParams();
}

void TDriver1Cst::ClearError() {
  FResultCode = 0;
  FResultDescription = kNoErrors;
}

void TDriver1Cst::HandleException(std::exception_ptr E) {
  try {
    std::rethrow_exception(E);
  } catch (const EDriverError& e) {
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

std::string TDriver1Cst::GetAdditionalDescription() const {
  return fmt::format("{:02X}h, {}", static_cast<uint32_t>(FResultCode), FResultDescription);
}

std::string TDriver1Cst::GetLogPath() {
  std::string path;
  OleCheck(FDriver->Get_ComLogFile(&path));
  return path;
}
