#pragma once
// What the driver objects of interfaces 1.7 and 2.2 share: the settings 1C
// sends by name into one record that every opened device gets a copy of,
// the settings table of their first four pages, the report actions, and the
// frame of a device operation with its debug lines.

#include <cstdint>
#include <string>

#include "onec/AdditionalActions.h"
#include "onec/Driver1CBase.h"
#include "onec/ParamList1C.h"
#include "platform/com/OleVariant.h"

class TDriver1CFN : public TDriver1CBase {
 public:
  ~TDriver1CFN() override;

  // DeviceID: the new device's number; the settings sent so far go with it.
  // None of Open, DeviceTest, SetParameter, GetAdditionalActions and
  // DoAdditionalAction clears an earlier error.
  VARIANT_BOOL Open(std::string& DeviceID);
  VARIANT_BOOL Close(const std::string& DeviceID);
  // On a device made for the test with the settings sent so far.
  VARIANT_BOOL DeviceTest(std::string& AdditionalDescription, std::string& DemoModeIsActivated);
  // The Settings document; always true.
  VARIANT_BOOL GetParameters(std::string& TableParameters);
  VARIANT_BOOL GetAdditionalActions(std::string& TableActions);
  // A name no action has runs nothing and gives true.
  VARIANT_BOOL DoAdditionalAction(const std::string& ActionName);

  VARIANT_BOOL GetCurrentStatus(const std::string& DeviceID, int32_t& CheckNumber,
                                int32_t& SessionNumber, int32_t& SessionState,
                                std::string& StatusParameters);
  // Electronically: any value but VARIANT_FALSE.
  VARIANT_BOOL ProcessCheck(const std::string& DeviceID, const std::string& CashierName,
                            VARIANT_BOOL Electronically, const std::string& CheckPackage,
                            int32_t& CheckNumber, int32_t& SessionNumber, std::string& FiscalSign,
                            std::string& AddressSiteInspections);
  VARIANT_BOOL PrintTextDocument(const std::string& DeviceID, const std::string& DocumentPackage);
  VARIANT_BOOL PrintXReport(const std::string& DeviceID);
  // Neither of these two clears an earlier error.
  VARIANT_BOOL OpenCashDrawer(const std::string& DeviceID, int32_t CashDrawerID);
  VARIANT_BOOL GetLineLength(const std::string& DeviceID, int32_t& LineLength);

  TParamList1C& ParamList() { return FParamList; }
  TAdditionalActions& AdditionalActions() { return FAdditionalActions; }
  // The settings a device opened next is given.
  TDeviceParams17& Params() { return FParams; }

  static std::string BaudRateToStr(int32_t Index);
  static std::string ConnectionTypeToStr(int32_t ConnectionType);

 protected:
  // The device list reads packages in the form of interface BPOVersion.
  TDriver1CFN(ComPtr<IVelkor49> ADriver, const std::string& ClassName, std::string Description,
              int32_t BPOVersion);

  // Stores a setting of the first four pages; false when Name is none of
  // them. OneIsTrue: CloseSession takes "1" for true.
  bool SetCommonParameter(const std::string& Name, const OleVariant& Value, bool OneIsTrue);
  // The four pages both tables start with; the log page last.
  void AddCommonPages();

  // The debug lines of a device operation; empty or nullptr: none.
  struct TLogLines {
    std::string Entry;
    const char* Error = nullptr;
    const char* End = nullptr;
  };
  // The entry line, the error state cleared when Clear is set, the device
  // selected and Body run on it; a failure writes the error line (with the
  // exception's text when FErrorWithText) and gives false; the end line
  // either way.
  template <class F>
  VARIANT_BOOL DeviceOperation(const std::string& DeviceID, bool Clear, const TLogLines& Lines,
                               F&& Body) {
    if (!Lines.Entry.empty()) FLogger.Debug(Lines.Entry);
    if (Clear) ClearError();
    VARIANT_BOOL result = VARIANT_TRUE;
    try {
      SelectDevice(DeviceID);
      Body(*FDevice);
    } catch (...) {
      LogError(Lines.Error, std::current_exception());
      HandleException(std::current_exception());
      result = VARIANT_FALSE;
    }
    if (Lines.End) FLogger.Debug(Lines.End);
    return result;
  }

  TParamList1C FParamList;
  TAdditionalActions FAdditionalActions;
  TDeviceParams17 FParams;
  bool FErrorWithText = true;

 private:
  void LogError(const char* Line, std::exception_ptr E) const;
};
