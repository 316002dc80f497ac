#pragma once
// The driver object behind the 1C add-in of interfaces 3.x and 4.x
// (revision 4006): one private automation object shared by the devices it
// opens, the settings 1C sends by name or as a ConnectionParameters
// document, and the error state 1C reads with GetLastError. Nothing
// escapes as an exception but from the descriptive calls that catch
// nothing (GetParameters, EquipmentParameters, GetDescription).

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "automation/VelkorInterfaces.h"
#include "foundation/untLogger.h"
#include "onec/AdditionalActions.h"
#include "onec/Devices1C3.h"
#include "onec/ParamList1C.h"
#include "platform/com/OleVariant.h"
#include "platform/com/Unknown.h"

class TDriver1Cst30 {
 public:
  // With no automation object given, a private one is made through COM.
  explicit TDriver1Cst30(ComPtr<IVelkor49> ADriver = {});
  virtual ~TDriver1Cst30();
  TDriver1Cst30(const TDriver1Cst30&) = delete;
  TDriver1Cst30& operator=(const TDriver1Cst30&) = delete;

  // Error state: 0 and an empty text after construction.
  void ClearError();
  void SetError(int32_t Code, const std::string& Text);
  void HandleException(std::exception_ptr E);
  // "%.2Xh, %s" of the code (as 32 bits) and the text.
  std::string GetAdditionalDescription() const;

  // Descriptive calls (no device).
  int32_t GetInterfaceRevision() const { return 4006; }
  VARIANT_BOOL GetDescription(std::string& DriverDescription);
  int32_t GetLastError(std::string& ErrorDescription);
  VARIANT_BOOL GetParameters(std::string& TableParameters);
  VARIANT_BOOL EquipmentParameters(const std::string& EquipmentType, std::string& TableParameters);
  // Neither clears an earlier error.
  VARIANT_BOOL SetParameter(const std::string& Name, const OleVariant& Value);
  VARIANT_BOOL SetApplicationInformation(const std::string& ApplicationSettings);
  VARIANT_BOOL GetAdditionalActions(std::string& TableActions);
  VARIANT_BOOL DoAdditionalAction(const std::string& ActionName);
  VARIANT_BOOL GetLocalizationPattern(std::string& LocalizationPattern);
  VARIANT_BOOL SetLocalization(const std::string& LanguageCode,
                               const std::string& LocalizationPattern);
  VARIANT_BOOL EquipmentAutoSetup(std::string& EquipmentType,
                                  const std::string& ConnectionParametersIn,
                                  std::string& ConnectionParametersOut, bool ShowAutoSetupWindow,
                                  int32_t Timeout);

  // Devices.
  VARIANT_BOOL Open(std::string& DeviceID);
  VARIANT_BOOL Close(const std::string& DeviceID);
  VARIANT_BOOL DeviceTest(std::string& Description, std::string& DemoModeIsActivated);
  VARIANT_BOOL ConnectEquipment(std::string& DeviceID, const std::string& EquipmentType,
                                const std::string& ConnectionParameters);
  VARIANT_BOOL DisconnectEquipment(const std::string& DeviceID);
  // Connects with the document's settings, tests the device and closes it
  // again: false when either fails, with the failure in the error state.
  bool EquipmentTest(const std::string& EquipmentType, const std::string& ConnectionParameters,
                     std::string& Description, std::string& DemoModeIsActivated);

  // Device operations: the device of DeviceID made current, then its
  // operation; false with the error state on a failure.
  VARIANT_BOOL GetDataKKT(const std::string& DeviceID, std::string& TableParametersKKT);
  VARIANT_BOOL OperationFN(const std::string& DeviceID, int32_t OperationType,
                           const std::string& ParametersFiscal);
  VARIANT_BOOL OpenShift(const std::string& DeviceID, const std::string& InputParameters,
                         std::string& OutputParameters);
  VARIANT_BOOL CloseShift(const std::string& DeviceID, const std::string& InputParameters,
                          std::string& OutputParameters);
  VARIANT_BOOL ProcessCheck(const std::string& DeviceID, VARIANT_BOOL Electronically,
                            const std::string& CheckPackage, std::string& DocumentOutputParameters);
  VARIANT_BOOL ProcessCorrectionCheck(const std::string& DeviceID, bool Electronically,
                                      const std::string& CheckPackage,
                                      std::string& DocumentOutputParameters);
  VARIANT_BOOL CashInOutcome(const std::string& DeviceID, const std::string& InputParameters,
                             double Amount);
  VARIANT_BOOL PrintXReport(const std::string& DeviceID, const std::string& InputParameters);
  VARIANT_BOOL GetCurrentStatus(const std::string& DeviceID, const std::string& InputParameters,
                                std::string& OutputParameters);
  VARIANT_BOOL ReportCurrentStatusOfSettlements(const std::string& DeviceID,
                                                const std::string& InputParameters,
                                                std::string& OutputParameters);
  VARIANT_BOOL OpenCashDrawer(const std::string& DeviceID);
  VARIANT_BOOL GetLineLength(const std::string& DeviceID, int32_t& LineLength);
  VARIANT_BOOL PrintCheckCopy(const std::string& DeviceID, const std::string& CheckNumber);
  VARIANT_BOOL PrintTextDocument(const std::string& DeviceID, const std::string& DocumentPackage);
  VARIANT_BOOL OpenSessionRegistrationKM(const std::string& DeviceID);
  VARIANT_BOOL CloseSessionRegistrationKM(const std::string& DeviceID);
  VARIANT_BOOL RequestKM(const std::string& DeviceID, const std::string& ARequestKM,
                         std::string& RequestKMResult);
  VARIANT_BOOL GetProcessingKMResult(const std::string& DeviceID, std::string& ProcessingKMResult,
                                     int32_t& RequestStatus);
  VARIANT_BOOL ConfirmKM(const std::string& DeviceID, const std::string& RequestGUID,
                         int32_t ConfirmationType);
  // Makes the device of that ID current and pushes its settings; -9 for an
  // ID that is no number or names no open device.
  void SelectDevice(const std::string& DeviceID);

  TLogger& Logger() { return FLogger; }
  TDevice1C3* Device() const { return FDevice; }
  TDevices1C& Devices() { return *FDevices; }
  IVelkor49& Driver() { return *FDriver.Get(); }
  int32_t FormatVersion() const { return FFormatVersion; }
  void SetFormatVersion(int32_t Value) { FFormatVersion = Value; }
  const TDeviceParams17& Params() const { return FParams; }
  int32_t ResultCode() const { return FResultCode; }
  const std::string& ResultDescription() const { return FResultDescription; }

 private:
  // A device of the list with a copy of the settings.
  TDevice1C3* AddDevice();
  void FreeDevice(TDevice1C3* Device);
  void LogDevices(const std::string& Head);
  // Body; an exception is logged as "<Name> Error <message>", recorded and
  // gives false.
  template <class F>
  VARIANT_BOOL Guarded(const char* Name, F&& Body);
  // Body on a device made for the call and freed afterwards.
  template <class F>
  void OnTemporaryDevice(F&& Body);
  // A device operation: the Entry line (none when empty), the error state
  // cleared, the device of DeviceID selected and Body run on it; "<Name>
  // Error <message>" on a failure; End (or "<Name>.end") either way.
  template <class F>
  VARIANT_BOOL DeviceOperation(const char* Name, const std::string& Entry,
                               const std::string& DeviceID, F&& Body, const char* End = nullptr);

  TLogger FLogger;
  TAdditionalActions FAdditionalActions;
  int32_t FFormatVersion = 30;
  ComPtr<IVelkor49> FDriver;
  std::unique_ptr<TDevices1C> FDevices;
  int32_t FResultCode = 0;
  std::string FResultDescription;
  TDevice1C3* FDevice = nullptr;  // owned by FDevices
  TParamList1C FParamList;
  TDeviceParams17 FParams;
};
