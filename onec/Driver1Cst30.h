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
