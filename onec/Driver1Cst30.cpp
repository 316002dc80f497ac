/*
 * Runs cash register calls from 1C on a list of numbered devices that share one driver object.
 * Settings gather in FParams; Open or ConnectEquipment copies them into a new device and returns
 * its ID, document calls name that ID, and Close or DisconnectEquipment ends it. Document calls go
 * through DeviceOperation, which clears the last error, selects the device and runs the body.
 * Guarded turns exceptions into a false result plus a code and text that GetLastError reports.
 * FDevice is the selected device, and selecting another one disconnects it first.
 */
#include "onec/Driver1Cst30.h"

#include <fmt/format.h>

#include <charconv>

#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "link/untVelkor.h"
#include "onec/Driver1Cst30Params.h"
#include "platform/com/HResult.h"

namespace {

constexpr const char* kNotSupported = "Не поддерживается в данной версии драйвера";

// Used when the constructor gets no driver. QueryInterface returns a reference already counted,
// which the smart pointer takes over through PutVoid, and OleCheck turns a failing HRESULT into an
// exception.
ComPtr<IVelkor49> PrivateDriver() {
  ComPtr<IVelkor49> driver;
  OleCheck(Velkor_create().Dispatch()->QueryInterface(IID_IVelkor49, driver.PutVoid()));
  return driver;
}

}  // namespace

TDriver1Cst30::TDriver1Cst30(ComPtr<IVelkor49> ADriver)
    : FLogger("TDriver1Cst30"), FDriver(ADriver ? std::move(ADriver) : PrivateDriver()) {
  FLogger.Debug("Create");
  CreateParamList30(FParamList);
  FAdditionalActions.Add<TPrintTaxReportAdditionalAction>();
  FAdditionalActions.Add<TPrintDepartmentReportAdditionalAction>();
  FDevices = std::make_unique<TDevices1C>(FDriver.Get());
  FDevices->SetBPOVersion(32);
}

TDriver1Cst30::~TDriver1Cst30() {
  // FDevice is a plain pointer to one of the devices, so it is dropped before the list goes away.
  FDevice = nullptr;
  FDevices.reset();
}

void TDriver1Cst30::ClearError() {
  SetError(0, GetRes("Ошибок нет"));
}

void TDriver1Cst30::SetError(int32_t Code, const std::string& Text) {
  FResultCode = Code;
  FResultDescription = Text;
}

// Starts from the general case, code -8 with no text, then refines it: an EDriverError brings its
// own code, another std::exception just its message. The specific handler stands first, so that
// the general one doesn't take driver errors and lose their code.
void TDriver1Cst30::HandleException(std::exception_ptr E) {
  FResultCode = -8;
  FResultDescription.clear();
  try {
    std::rethrow_exception(E);
  } catch (const EDriverError& e) {
    SetError(e.ErrorCode, e.what());
  } catch (const std::exception& e) {
    FResultDescription = e.what();
  } catch (...) {
  }
  FLogger.Error(fmt::format("HandleException: {}, {}", FResultCode, FResultDescription));
}

std::string TDriver1Cst30::GetAdditionalDescription() const {
  // The cast prints negative codes as 32-bit two's complement: 0 gives 00h, -8 gives FFFFFFF8h and
  // -9 gives FFFFFFF7h.
  return fmt::format("{:02X}h, {}", static_cast<uint32_t>(FResultCode), FResultDescription);
}

// Runs Body and maps its outcome to a VARIANT_BOOL; a std::exception becomes the last error
// instead of crossing into the host. An earlier error isn't cleared here, so callers that want a
// fresh state call ClearError first. SetParameter and Open don't, so after them GetLastError may
// still report an older failure.
template <class F>
VARIANT_BOOL TDriver1Cst30::Guarded(const char* Name, F&& Body) {
  try {
    Body();
    return VARIANT_TRUE;
  } catch (const std::exception& e) {
    FLogger.Error(std::string(Name) + " Error " + e.what());
    HandleException(std::current_exception());
    return VARIANT_FALSE;
  }
}

VARIANT_BOOL TDriver1Cst30::GetDescription(std::string& DriverDescription) {
  FLogger.Debug("GetDescription");
  DriverDescription = DriverDescriptionToXML(FFormatVersion, ReadDriverDescriptionInfo());
  FLogger.Debug("GetDescription.end");
  return VARIANT_TRUE;
}

// Reading the error doesn't reset it, so repeated calls give the same answer. The text holds the
// code in hex, the return value is the signed number.
int32_t TDriver1Cst30::GetLastError(std::string& ErrorDescription) {
  ErrorDescription = GetAdditionalDescription();
  FLogger.Debug("GetLastError " + ErrorDescription);
  return FResultCode;
}

VARIANT_BOOL TDriver1Cst30::GetParameters(std::string& TableParameters) {
  FLogger.Debug("GetParameters");
  TableParameters = FParamList.ToString();
  return VARIANT_TRUE;
}

VARIANT_BOOL TDriver1Cst30::EquipmentParameters(const std::string& EquipmentType,
                                                std::string& TableParameters) {
  FLogger.Debug("EquipmentParameters(EqupmentType = " + EquipmentType + ")");
  // EquipmentType is only logged and has no influence on the table.
  const VARIANT_BOOL result = GetParameters(TableParameters);
  FLogger.Debug("TableParameters = " + TableParameters);
  return result;
}

VARIANT_BOOL TDriver1Cst30::SetParameter(const std::string& Name, const OleVariant& Value) {
  FLogger.Debug(SetParamLogText(Name, Value));
  // Changes FParams alone. Devices already open keep the copy taken in AddDevice, so a new value
  // takes effect with the next device.
  const VARIANT_BOOL result = Guarded("SetParameter", [&] { SetParam30(FParams, Name, Value); });
  FLogger.Debug("SetParameter.end");
  return result;
}

VARIANT_BOOL TDriver1Cst30::SetApplicationInformation(const std::string& ApplicationSettings) {
  FLogger.Debug("SetApplicationInformation ApplicationSettings = " + ApplicationSettings);
  return VARIANT_TRUE;
}

VARIANT_BOOL TDriver1Cst30::GetAdditionalActions(std::string& TableActions) {
  FLogger.Debug("GetAdditionalActions");
  ClearError();
  const VARIANT_BOOL result =
      Guarded("GetAdditionalActions", [&] { TableActions = FAdditionalActions.ToString(); });
  FLogger.Debug("GetAdditionalActions.end");
  return result;
}

VARIANT_BOOL TDriver1Cst30::DoAdditionalAction(const std::string& ActionName) {
  FLogger.Debug("DoAdditionalAction ActionName = " + ActionName);
  ClearError();
  // The action runs on a temporary device built from the current FParams, so no open device is
  // needed and the selected one stays selected. A name without an action does nothing and still
  // returns true.
  const VARIANT_BOOL result = Guarded("DoAdditionalAction", [&] {
    OnTemporaryDevice([&](TDevice1C3& d) {
      if (TAdditionalAction* action = FAdditionalActions.ItemByName(ActionName)) action->Execute(d);
    });
  });
  FLogger.Debug("DoAdditionalAction.end");
  return result;
}

VARIANT_BOOL TDriver1Cst30::GetLocalizationPattern(std::string& LocalizationPattern) {
  LocalizationPattern.clear();
  SetError(-12, GetRes(kNotSupported));
  return VARIANT_FALSE;
}

VARIANT_BOOL TDriver1Cst30::SetLocalization(const std::string& LanguageCode,
                                            const std::string& LocalizationPattern) {
  (void)LanguageCode;
  (void)LocalizationPattern;
  FLogger.Debug("SetLocalization");
  SetError(-12, GetRes(kNotSupported));
  return VARIANT_FALSE;
}

VARIANT_BOOL TDriver1Cst30::EquipmentAutoSetup(std::string& EquipmentType,
                                               const std::string& ConnectionParametersIn,
                                               std::string& ConnectionParametersOut,
                                               bool ShowAutoSetupWindow, int32_t Timeout) {
  (void)EquipmentType;
  (void)ConnectionParametersIn;
  (void)ConnectionParametersOut;
  (void)ShowAutoSetupWindow;
  (void)Timeout;
  FLogger.Debug("EquipmentAutoSetup");
  ClearError();
  SetError(-8, GetRes("Автонастройка не поддерживается в текущей версии драйвера"));
  return VARIANT_FALSE;
}

// The device gets its own copy of FParams. No smart pointer holds it, so the caller has to end it
// with FreeDevice, on the error path as well.
TDevice1C3* TDriver1Cst30::AddDevice() {
  auto* device = new TDevice1C3(FDevices.get());
  device->Params() = FParams;
  return device;
}

// Null is allowed. Deleting the selected device also clears FDevice, which would otherwise point
// to freed memory when the next SelectDevice disconnects it.
void TDriver1Cst30::FreeDevice(TDevice1C3* Device) {
  if (Device == nullptr) return;
  if (Device == FDevice) FDevice = nullptr;
  delete Device;
}

// Lends Body a device that exists for this call only. It isn't opened or selected here, so any
// connection is up to Body. The catch-all frees it whatever was thrown and passes the exception on
// to the caller's Guarded.
template <class F>
void TDriver1Cst30::OnTemporaryDevice(F&& Body) {
  TDevice1C3* device = AddDevice();
  try {
    Body(*device);
  } catch (...) {
    FreeDevice(device);
    throw;
  }
  FreeDevice(device);
}

void TDriver1Cst30::LogDevices(const std::string& Head) {
  FLogger.Debug(fmt::format("{}{} Items", Head, FDevices->GetCount()));
  for (int32_t i = 0; i < FDevices->GetCount(); ++i)
    FLogger.Debug("ID " + FDevices->GetItem(i)->GetName());
}

// Makes DeviceID the current device or fails with error -9. The whole text has to be a decimal
// number that fits int32_t: "12" is taken, while an empty text, " 12", "12a" or "3000000000" is
// refused.
void TDriver1Cst30::SelectDevice(const std::string& DeviceID) {
  FLogger.Debug("SelectDevice DeviceID = " + DeviceID);
  int32_t id = 0;
  const char* end = DeviceID.data() + DeviceID.size();
  const auto [ptr, ec] = std::from_chars(DeviceID.data(), end, id);
  if (DeviceID.empty() || ec != std::errc() || ptr != end)
    RaiseError(-9, fmt::format("{} {}", GetRes("Некорректное значение параметра"), "\"DeviceID\""));
  // The cast gives null both when no device has the ID and when the one found is of another class,
  // so either case ends in the same error.
  auto* device = dynamic_cast<TDevice1C3*>(FDevices->ItemByID(id));
  if (device == nullptr) {
    LogDevices(fmt::format("Device {}  not found. Devices list: ", id));
    RaiseError(-9, GetRes("Устройство с таким ИДУстройства не подключено"));
  }
  // The device selected before is disconnected but not deleted, so it can be selected again later
  // by its ID.
  if (FDevice != nullptr && FDevice != device) FDevice->Disconnect();
  FDevice = device;
  // Done on every selection, even when the device was already current, so each operation starts
  // with this device's own settings.
  FDevice->ApplyDeviceParams();
  FLogger.Debug("SelectDevice.end");
}

VARIANT_BOOL TDriver1Cst30::Open(std::string& DeviceID) {
  FLogger.Debug("Open");
  const VARIANT_BOOL result = Guarded("Open", [&] {
    // Set before AddDevice, which copies FParams; any later and the new device would miss it.
    FParams.FormatVersion = FFormatVersion;
    TDevice1C3* device = AddDevice();
    try {
      device->Open3();
      // The name is the ID as text, and SelectDevice parses it back into a number. DeviceID is
      // filled before the selection, so it counts only when the result is true.
      DeviceID = device->GetName();
      FLogger.Debug("Open DeviceID = " + DeviceID);
      SelectDevice(DeviceID);
    } catch (...) {
      // SelectDevice may already have made this device current; FreeDevice then clears FDevice
      // too.
      FreeDevice(device);
      throw;
    }
  });
  LogDevices("Open.end Device " + DeviceID + " Added. Devices list: ");
  return result;
}

VARIANT_BOOL TDriver1Cst30::Close(const std::string& DeviceID) {
  FLogger.Debug("Close DeviceID = " + DeviceID);
  ClearError();
  const VARIANT_BOOL result = Guarded("Close", [&] {
    // Selecting first makes the device to close the current one and may disconnect another. If its
    // Close throws, FreeDevice isn't reached, so the device still exists and can be closed again
    // under the same ID.
    SelectDevice(DeviceID);
    FDevice->Close();
    FreeDevice(FDevice);
    LogDevices("Device " + DeviceID + " Deleted. Devices list: ");
  });
  FLogger.Debug("Close.end");
  return result;
}

VARIANT_BOOL TDriver1Cst30::DeviceTest(std::string& Description, std::string& DemoModeIsActivated) {
  FLogger.Debug("DeviceTest");
  ClearError();
  const VARIANT_BOOL result = Guarded("DeviceTest", [&] {
    OnTemporaryDevice(
        [&](TDevice1C3& d) { d.DeviceTest2(nullptr, Description, DemoModeIsActivated); });
  });
  // On failure the host finds the reason in Description, in the form GetLastError uses: the code
  // in hex, then the message.
  if (!result) Description = GetAdditionalDescription();
  FLogger.Debug("DeviceTest.end");
  return result;
}

VARIANT_BOOL TDriver1Cst30::ConnectEquipment(std::string& DeviceID,
                                             const std::string& EquipmentType,
                                             const std::string& ConnectionParameters) {
  ClearError();
  FLogger.Debug("ConnectEquipment(EqupmentType = " + EquipmentType + "; ConnectionParameters" +
                ConnectionParametersLogText(ConnectionParameters) + ")");
  VARIANT_BOOL opened = VARIANT_FALSE;
  // This guard is there for reading the document. SetParameter and Open have guards of their own
  // and report by result, so the outcome of Open is kept in opened, which is still false if
  // reading throws.
  const VARIANT_BOOL read = Guarded("ConnectEquipment", [&] {
    for (const auto& [name, value] : ReadConnectionParameters(ConnectionParameters)) {
      FLogger.Debug("  Parameter Name = " + name +
                    "; Value=" + (name == "AdminPassword" ? std::string() : value));
      // The values go into the same FParams as separate SetParameter calls, so a name the document
      // omits keeps what an earlier call stored.
      SetParameter(name, OleVariant(value));
    }
    opened = Open(DeviceID);
    FLogger.Debug("DeviceID = " + DeviceID);
  });
  return read && opened ? VARIANT_TRUE : VARIANT_FALSE;
}

VARIANT_BOOL TDriver1Cst30::DisconnectEquipment(const std::string& DeviceID) {
  ClearError();
  FLogger.Debug("DisconnectEquipment DeviceID = " + DeviceID);
  return Close(DeviceID);
}

bool TDriver1Cst30::EquipmentTest(const std::string& EquipmentType,
                                  const std::string& ConnectionParameters, std::string& Description,
                                  std::string& DemoModeIsActivated) {
  FLogger.Debug("EquipmentTestEquipmentType = " + EquipmentType +
                "; ConnectionParameters = " + ConnectionParametersLogText(ConnectionParameters));
  ClearError();
  std::string id;
  if (!ConnectEquipment(id, EquipmentType, ConnectionParameters)) return false;
  // ConnectEquipment left the new device selected. The pointer is kept apart from FDevice so that
  // the cleanup below reaches this device however the test ends.
  TDevice1C3* tested = FDevice;
  bool result = true;
  try {
    SelectDevice(id);
    FDevice->EquipmentTest(EquipmentType, Description, DemoModeIsActivated);
  } catch (const std::exception& e) {
    FLogger.Error(std::string("Equipment test Error ") + e.what());
    HandleException(std::current_exception());
    result = false;
  }
  // The tested device is never left open; a failing close spoils a passed
  // test only.
  try {
    if (tested != nullptr) tested->Close();
  } catch (const std::exception& e) {
    FLogger.Error(std::string("Equipment test Error ") + e.what());
    if (result) HandleException(std::current_exception());
    result = false;
  }
  FreeDevice(tested);
  FDevice = nullptr;
  return result;
}

// ClearError comes before Guarded, so an error from the selection or from Body is still there for
// GetLastError. Body runs only after SelectDevice has succeeded, so FDevice isn't null at that
// point. An empty Entry means the caller has written its own line; End replaces the usual Name +
// ".end".
template <class F>
VARIANT_BOOL TDriver1Cst30::DeviceOperation(const char* Name, const std::string& Entry,
                                            const std::string& DeviceID, F&& Body,
                                            const char* End) {
  if (!Entry.empty()) FLogger.Debug(Entry);
  ClearError();
  const VARIANT_BOOL result = Guarded(Name, [&] {
    SelectDevice(DeviceID);
    Body(*FDevice);
  });
  FLogger.Debug(End != nullptr ? std::string(End) : std::string(Name) + ".end");
  return result;
}

namespace {

// "<Name> DeviceID = <DeviceID>", the entry line of most device operations.
std::string Entry(const char* Name, const std::string& DeviceID) {
  return std::string(Name) + " DeviceID = " + DeviceID;
}

}  // namespace

VARIANT_BOOL TDriver1Cst30::GetDataKKT(const std::string& DeviceID,
                                       std::string& TableParametersKKT) {
  return DeviceOperation("GetDataKKT", Entry("GetDataKKT", DeviceID), DeviceID, [&](TDevice1C3& d) {
    d.GetDataKKT32(TableParametersKKT);
    FLogger.Debug("TableParametersKKT  " + TableParametersKKT);
  });
}

VARIANT_BOOL TDriver1Cst30::OperationFN(const std::string& DeviceID, int32_t OperationType,
                                        const std::string& ParametersFiscal) {
  return DeviceOperation("OperationFN", "OperationFN", DeviceID,
                         [&](TDevice1C3& d) { d.OperationFN32(OperationType, ParametersFiscal); });
}

VARIANT_BOOL TDriver1Cst30::OpenShift(const std::string& DeviceID,
                                      const std::string& InputParameters,
                                      std::string& OutputParameters) {
  return DeviceOperation("OpenShift", Entry("OpenShift", DeviceID), DeviceID,
                         [&](TDevice1C3& d) { d.OpenShift32(InputParameters, OutputParameters); });
}

VARIANT_BOOL TDriver1Cst30::CloseShift(const std::string& DeviceID,
                                       const std::string& InputParameters,
                                       std::string& OutputParameters) {
  // The closing log line is CloseShiftFN.end, while the entry and error lines say CloseShift.
  return DeviceOperation(
      "CloseShift", Entry("CloseShift", DeviceID), DeviceID,
      [&](TDevice1C3& d) { d.CloseShiftFN32(InputParameters, OutputParameters); },
      "CloseShiftFN.end");
}

VARIANT_BOOL TDriver1Cst30::ProcessCheck(const std::string& DeviceID, VARIANT_BOOL Electronically,
                                         const std::string& CheckPackage,
                                         std::string& DocumentOutputParameters) {
  return DeviceOperation("ProcessCheck", Entry("ProcessCheck", DeviceID), DeviceID,
                         [&](TDevice1C3& d) {
                           // VARIANT_TRUE is -1, so comparing with VARIANT_FALSE takes any nonzero
                           // value as true. The last argument separates the two kinds of receipt:
                           // false here, true in ProcessCorrectionCheck, which calls the same
                           // device method.
                           d.ProcessCheck32(Electronically != VARIANT_FALSE, CheckPackage,
                                            DocumentOutputParameters, false);
                         });
}

VARIANT_BOOL TDriver1Cst30::ProcessCorrectionCheck(const std::string& DeviceID, bool Electronically,
                                                   const std::string& CheckPackage,
                                                   std::string& DocumentOutputParameters) {
  // Logged here together with the package, ahead of the selection; the empty Entry below keeps
  // DeviceOperation from adding a second entry line.
  FLogger.Debug(Entry("ProcessCorrectionCheck", DeviceID));
  FLogger.Debug("Package: " + CheckPackage);
  return DeviceOperation("ProcessCorrectionCheck", "", DeviceID, [&](TDevice1C3& d) {
    d.ProcessCheck32(Electronically, CheckPackage, DocumentOutputParameters, true);
  });
}

VARIANT_BOOL TDriver1Cst30::CashInOutcome(const std::string& DeviceID,
                                          const std::string& InputParameters, double Amount) {
  return DeviceOperation("CashInOutcome", Entry("CashInOutcome", DeviceID), DeviceID,
                         [&](TDevice1C3& d) { d.CashInOutcome32(Amount, InputParameters); });
}

VARIANT_BOOL TDriver1Cst30::PrintXReport(const std::string& DeviceID,
                                         const std::string& InputParameters) {
  return DeviceOperation("PrintXReport", Entry("PrintXReport", DeviceID), DeviceID,
                         [&](TDevice1C3& d) { d.PrintXReport32(InputParameters); });
}

VARIANT_BOOL TDriver1Cst30::GetCurrentStatus(const std::string& DeviceID,
                                             const std::string& InputParameters,
                                             std::string& OutputParameters) {
  return DeviceOperation(
      "GetCurrentStatus", Entry("GetCurrentStatus", DeviceID), DeviceID,
      [&](TDevice1C3& d) { d.GetCurrentStatus32(InputParameters, OutputParameters); });
}

VARIANT_BOOL TDriver1Cst30::ReportCurrentStatusOfSettlements(const std::string& DeviceID,
                                                             const std::string& InputParameters,
                                                             std::string& OutputParameters) {
  return DeviceOperation(
      "ReportCurrentStatusOfSettlements",
      "ReportCurrentStatusOfSettlements DeviceID =" + DeviceID + " " + InputParameters, DeviceID,
      [&](TDevice1C3& d) {
        d.ReportCurrentStatusOfSettlements32(InputParameters, OutputParameters);
      });
}

VARIANT_BOOL TDriver1Cst30::OpenCashDrawer(const std::string& DeviceID) {
  return DeviceOperation("OpenCashDrawer", Entry("OpenCashDrawer", DeviceID), DeviceID,
                         [&](TDevice1C3& d) { d.OpenCashDrawer(0); });
}

VARIANT_BOOL TDriver1Cst30::GetLineLength(const std::string& DeviceID, int32_t& LineLength) {
  // LineLength is assigned only after the device has answered; on failure it keeps the caller's
  // value.
  return DeviceOperation("GetLineLength", Entry("GetLineLength", DeviceID), DeviceID,
                         [&](TDevice1C3& d) { LineLength = d.GetLineLength(); });
}

VARIANT_BOOL TDriver1Cst30::PrintCheckCopy(const std::string& DeviceID,
                                           const std::string& CheckNumber) {
  return DeviceOperation("PrintCheckCopy",
                         Entry("PrintCheckCopy", DeviceID) + "; CheckNumber = " + CheckNumber,
                         DeviceID, [&](TDevice1C3& d) { d.PrintCheckCopy(CheckNumber); });
}

VARIANT_BOOL TDriver1Cst30::PrintTextDocument(const std::string& DeviceID,
                                              const std::string& DocumentPackage) {
  return DeviceOperation("PrintTextDocument", Entry("PrintTextDocument", DeviceID), DeviceID,
                         [&](TDevice1C3& d) { d.PrintTextDocument32(DocumentPackage); });
}

VARIANT_BOOL TDriver1Cst30::OpenSessionRegistrationKM(const std::string& DeviceID) {
  return DeviceOperation("OpenSessionRegistrationKM", Entry("OpenSessionRegistrationKM", DeviceID),
                         DeviceID, [&](TDevice1C3& d) { d.OpenSessionRegistrationKM3(); });
}

VARIANT_BOOL TDriver1Cst30::CloseSessionRegistrationKM(const std::string& DeviceID) {
  return DeviceOperation("CloseSessionRegistrationKM",
                         Entry("CloseSessionRegistrationKM", DeviceID), DeviceID,
                         [&](TDevice1C3& d) { d.CloseSessionRegistrationKM3(); });
}

VARIANT_BOOL TDriver1Cst30::RequestKM(const std::string& DeviceID, const std::string& ARequestKM,
                                      std::string& RequestKMResult) {
  // The request and its result are separate calls, and this class keeps nothing between them. The
  // host fetches the outcome with GetProcessingKMResult and answers with ConfirmKM, which names
  // the request by RequestGUID.
  return DeviceOperation("RequestKM", Entry("RequestKM", DeviceID), DeviceID,
                         [&](TDevice1C3& d) { d.RequestKM(ARequestKM, RequestKMResult); });
}

VARIANT_BOOL TDriver1Cst30::GetProcessingKMResult(const std::string& DeviceID,
                                                  std::string& ProcessingKMResult,
                                                  int32_t& RequestStatus) {
  // No request is named in this call, so which one the result belongs to is settled in the device.
  return DeviceOperation(
      "GetProcessingKMResult", Entry("GetProcessingKMResult", DeviceID), DeviceID,
      [&](TDevice1C3& d) { d.GetProcessingKMResult(ProcessingKMResult, RequestStatus); });
}

VARIANT_BOOL TDriver1Cst30::ConfirmKM(const std::string& DeviceID, const std::string& RequestGUID,
                                      int32_t ConfirmationType) {
  // Both values go on as given; if the device throws over one of them, Guarded turns that into a
  // false result.
  return DeviceOperation("ConfirmKM", Entry("ConfirmKM", DeviceID), DeviceID,
                         [&](TDevice1C3& d) { d.ConfirmKM(RequestGUID, ConfirmationType); });
}
