/*
 * Collects settings sent by name in FParams and runs device operations that 1C asks for. Open,
 * DeviceTest and DoAdditionalAction add a device and assign FParams to it, so a setting stored
 * later does not reach a device that is already open. Later calls name their device by the ID Open
 * returned, and go through RunSelected, or through DeviceOperation when debug lines are wanted.
 * FParamList only describes the settings and their defaults for the host; storing a value in
 * FParams leaves that table as it is.
 */
#include "onec/Driver1CFN.h"

#include <fmt/format.h>

#include "foundation/LangUtils.h"
#include "foundation/PrinterModels.h"
#include "onec/Driver1Cst11.h"

// The interface version is set on the device list before a device is added, since the packages are
// read in that form. FParamList is not filled here; that takes a call to AddCommonPages.
TDriver1CFN::TDriver1CFN(ComPtr<IVelkor49> ADriver, const std::string& ClassName,
                         std::string Description, int32_t BPOVersion)
    : TDriver1CBase(std::move(ADriver), ClassName, std::move(Description)) {
  Devices().SetBPOVersion(BPOVersion);
  FAdditionalActions.Add<TPrintTaxReportAdditionalAction>();
  FAdditionalActions.Add<TPrintDepartmentReportAdditionalAction>();
}

TDriver1CFN::~TDriver1CFN() = default;

// Shares the table of the 1.1 object, so an index outside 0 to 9 raises -9 here too.
std::string TDriver1CFN::BaudRateToStr(int32_t Index) {
  return TDriver1Cst11::BaudRateToStr(Index);
}

std::string TDriver1CFN::ConnectionTypeToStr(int32_t ConnectionType) {
  return TDriver1Cst11::ConnectionTypeToStr(ConnectionType);
}

// E must hold an exception, because std::rethrow_exception has undefined behaviour on a null
// pointer; the callers pass std::current_exception() from inside a catch block.
void TDriver1CFN::LogError(const char* Line, std::exception_ptr E) const {
  if (Line == nullptr) return;
  if (!FErrorWithText) {
    FLogger.Error(Line);
    return;
  }
  // Rethrowing is the way to get at the text behind an exception_ptr. An exception not derived
  // from std::exception has no what(), so it is logged with the line alone.
  try {
    std::rethrow_exception(E);
  } catch (const std::exception& e) {
    FLogger.Error(Line, e);
  } catch (...) {
    FLogger.Error(Line);
  }
}

// Written out instead of using OnNewDevice because the failure line has to be logged between
// freeing the device and recording the error. The incoming DeviceID is only logged; it is replaced
// once Open3 has succeeded.
VARIANT_BOOL TDriver1CFN::Open(std::string& DeviceID) {
  FLogger.Debug("Open " + DeviceID);
  TDevice1C* device = nullptr;
  VARIANT_BOOL result = VARIANT_TRUE;
  try {
    device = Devices().Add();
    // The settings must be in the device before Open3, which takes no arguments of its own.
    device->Params() = FParams;
    device->Open3();
    DeviceID = device->GetName();
    // Selecting comes last, so a device whose Open3 threw never becomes the current one by this
    // call.
    SelectDevice(DeviceID);
  } catch (...) {
    // device is still nullptr here when Add itself threw.
    FreeDevice(device);
    LogError("Open Error", std::current_exception());
    HandleException(std::current_exception());
    result = VARIANT_FALSE;
  }
  FLogger.Debug("Open.end");
  return result;
}

// RunSelected passes the current device, so &d is FDevice, and d must not be touched after
// FreeDevice. When Close throws, FreeDevice is skipped and the device stays in the list.
VARIANT_BOOL TDriver1CFN::Close(const std::string& DeviceID) {
  return RunSelected(DeviceID, true, [&](TDevice1C& d) {
    d.Close();
    FreeDevice(&d);
  });
}

VARIANT_BOOL TDriver1CFN::DeviceTest(std::string& AdditionalDescription,
                                     std::string& DemoModeIsActivated) {
  FLogger.Debug("DeviceTest");
  return OnNewDevice(false, &AdditionalDescription, [&](TDevice1C& d) {
    d.Params() = FParams;
    // There is no values array in these interfaces; the settings come from FParams, hence the
    // nullptr. If the test throws, OnNewDevice overwrites AdditionalDescription with the error
    // text.
    d.DeviceTest2(nullptr, AdditionalDescription, DemoModeIsActivated);
  });
}

VARIANT_BOOL TDriver1CFN::GetParameters(std::string& TableParameters) {
  FLogger.Debug("GetParameters");
  TableParameters = FParamList.ToString();
  return VARIANT_TRUE;
}

VARIANT_BOOL TDriver1CFN::GetAdditionalActions(std::string& TableActions) {
  // An exception while the table is built leaves TableActions unchanged, is recorded and gives
  // false.
  return Run(false, [&] { TableActions = FAdditionalActions.ToString(); });
}

VARIANT_BOOL TDriver1CFN::DoAdditionalAction(const std::string& ActionName) {
  FLogger.Debug("DoAdditionalAction");
  // The action works on a temporary device with the current settings, freed after the call whether
  // or not it succeeds, so devices the host has opened are not the ones it is run on.
  return OnNewDevice(false, nullptr, [&](TDevice1C& d) {
    d.Params() = FParams;
    if (TAdditionalAction* action = FAdditionalActions.ItemByName(ActionName)) action->Execute(d);
  });
}

VARIANT_BOOL TDriver1CFN::GetCurrentStatus(const std::string& DeviceID, int32_t& CheckNumber,
                                           int32_t& SessionNumber, int32_t& SessionState,
                                           std::string& StatusParameters) {
  // Cleared before the device is selected, so an unknown DeviceID gives an empty text and not the
  // caller's old one. The three numbers are not reset and keep their old values in that case.
  StatusParameters.clear();
  return DeviceOperation(
      DeviceID, true, {"GetCurrentStatus", "GetCurrentStatus Error", "GetCurrentStatus.end"},
      [&](TDevice1C& d) {
        d.GetCurrentStatus(CheckNumber, SessionNumber, SessionState, StatusParameters);
      });
}

VARIANT_BOOL TDriver1CFN::ProcessCheck(const std::string& DeviceID, const std::string& CashierName,
                                       VARIANT_BOOL Electronically, const std::string& CheckPackage,
                                       int32_t& CheckNumber, int32_t& SessionNumber,
                                       std::string& FiscalSign,
                                       std::string& AddressSiteInspections) {
  // Both texts are emptied before the operation, so a failed selection cannot leave the sign or
  // address of an earlier receipt in them.
  FiscalSign.clear();
  AddressSiteInspections.clear();
  return DeviceOperation(DeviceID, true, {"ProcessCheck", "ProcessCheck Error", "ProcessCheck.end"},
                         [&](TDevice1C& d) {
                           d.ProcessCheck(CashierName, Electronically != VARIANT_FALSE,
                                          CheckPackage, CheckNumber, SessionNumber, FiscalSign,
                                          AddressSiteInspections);
                         });
}

VARIANT_BOOL TDriver1CFN::PrintTextDocument(const std::string& DeviceID,
                                            const std::string& DocumentPackage) {
  // The empty first text suppresses the entry line; the error and end lines are still written.
  return DeviceOperation(DeviceID, true, {"", "PrintTextDocument Error", "PrintTextDocument.end"},
                         [&](TDevice1C& d) { d.PrintTextDocument(DocumentPackage); });
}

VARIANT_BOOL TDriver1CFN::PrintXReport(const std::string& DeviceID) {
  return RunSelected(DeviceID, true, [&](TDevice1C& d) { d.PrintXReport(); });
}

VARIANT_BOOL TDriver1CFN::OpenCashDrawer(const std::string& DeviceID, int32_t CashDrawerID) {
  return RunSelected(DeviceID, false, [&](TDevice1C& d) { d.OpenCashDrawer(CashDrawerID); });
}

VARIANT_BOOL TDriver1CFN::GetLineLength(const std::string& DeviceID, int32_t& LineLength) {
  return RunSelected(DeviceID, false, [&](TDevice1C& d) { LineLength = d.GetLineLength(); });
}

bool TDriver1CFN::SetCommonParameter(const std::string& Name, const OleVariant& Value,
                                     bool OneIsTrue) {
  // Names compared with regard to case.
  if (SetLinkParam(FParams, Name, Value)) return true;
  const OleVariant v = Value.Deref();
  // EnableLog accepts "1" as true in every case, while CloseSession does so only when the caller
  // passes OneIsTrue.
  auto flag = [&](bool AllowOne) { return SwitchText1C(v.AsString(), AllowOne); };
  if (Name == "QRCodeDotWidth") {
    FParams.QRCodeDotWidth = v.AsInteger();
  } else if (Name == "EnableLog") {
    FParams.LogEnabled = flag(true);
  } else if (Name == "LogFileName") {
    const std::string text = v.AsString();
    FLogger.Debug("LogFName = " + text);
    FParams.LogFileName = text;
  } else if (Name == "CloseSession") {
    FParams.CloseSession = flag(OneIsTrue);
  } else if (Name == "PayName1" || Name == "PayName2" || Name == "PayName3") {
    // The last character gives the array index: "PayName1" gives 0 and "PayName3" gives 2. The
    // condition above admits just these three names, which keeps the index within 0 to 2.
    FParams.Paynames[Name.back() - '1'] = v.AsString();
  } else {
    // False tells the caller that the name is not a common one, so it can try its own settings;
    // nothing has been stored.
    return false;
  }
  return true;
}

// Adds to FParamList without clearing it, so a second call would add the four pages again. The
// texts "3000", "5" and the like are defaults shown to the host; they are not written to FParams.
void TDriver1CFN::AddCommonPages() {
  auto item = &TParamList1C::AddItem;
  TDriver1Cst11::AddLinkItems(FParamList.AddPage("Параметры связи"), "3000");

  TParamList1CItems& device = FParamList.AddPage("Параметры устройства");
  item(device, "AdminPassword", "Пароль администратора", "Number",
       std::to_string(VELKOR_DEFAULT_SYS_PASSWORD));
  item(device, "QRCodeDotWidth", "Толщина точки QR Code (3-8)", "Number", "5");

  TParamList1CItems& taxes = FParamList.AddPage("Налоговые ставки и типы оплат");
  item(taxes, "CloseSession",
       "Закрывать смену для программирования налоговых ставок (в случае некорректных значений)",
       "Boolean", "True");
  TDriver1Cst11::AddPayNameItems(taxes);

  TParamList1CItems& log = FParamList.AddPage("Настройка лога");
  item(log, "EnableLog", "Вести лог", "Boolean", "False");
  item(log, "LogFileName", "Путь к файлу лога", "String", GetLogPath());
}
