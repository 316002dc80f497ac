#pragma once
// The driver object behind the 1C add-in of interface 1.0, and the base of
// that of interface 1.1: one private automation object, the devices opened
// through it, the current device and the error state the host reads with
// GetLastError. Every operation turns an exception into false and a
// recorded error; nothing escapes to the add-in object.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "automation/VelkorInterfaces.h"
#include "foundation/untLogger.h"
#include "onec/Devices1C.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"

class TDriver1Cst {
 public:
  // With no automation object given, a private one is made through COM
  // (raises EOleSysError when the class cannot be made). The first device
  // is made at once and is current.
  explicit TDriver1Cst(ComPtr<IVelkor49> ADriver = {});
  virtual ~TDriver1Cst();
  TDriver1Cst(const TDriver1Cst&) = delete;
  TDriver1Cst& operator=(const TDriver1Cst&) = delete;

  virtual VARIANT_BOOL Open(IDispatch* ValuesArray, std::string& DeviceID);
  virtual VARIANT_BOOL DeviceTest(IDispatch* ValuesArray, std::string& AdditionalDescription,
                                  std::string& DemoModeIsActivated);

  VARIANT_BOOL Close(const std::string& DeviceID);
  VARIANT_BOOL CashInOutcome(const std::string& DeviceID, double Amount);
  VARIANT_BOOL OpenCheck(const std::string& DeviceID, VARIANT_BOOL IsFiscalCheck,
                         VARIANT_BOOL IsReturnCheck, VARIANT_BOOL CancelOpenedCheck,
                         int32_t& CheckNumber, int32_t& SessionNumber);
  VARIANT_BOOL PrintFiscalString(const std::string& DeviceID, const std::string& Name,
                                 double Quantity, double Price, double Amount, int32_t Department,
                                 float Tax);
  VARIANT_BOOL PrintFiscalString2(const std::string& DeviceID, const std::string& Name,
                                  double Quantity, double Price, double Amount, int32_t Department,
                                  int32_t Tax1, int32_t Tax2, int32_t Tax3, int32_t Tax4);
  VARIANT_BOOL CloseCheck(const std::string& DeviceID, double Cash, double PayByCard,
                          double PayByCredit, double PayBySertificate);
  VARIANT_BOOL CancelCheck(const std::string& DeviceID);
  VARIANT_BOOL PrintNonFiscalString(const std::string& DeviceID, const std::string& TextString);
  VARIANT_BOOL PrintXReport(const std::string& DeviceID);
  VARIANT_BOOL PrintZReport(const std::string& DeviceID);
  VARIANT_BOOL OpenShift(const std::string& DeviceID);
  VARIANT_BOOL CheckPrintingStatus(const std::string& DeviceID);
  VARIANT_BOOL ContinuePrinting(const std::string& DeviceID);
  // Neither of these two clears an earlier error.
  VARIANT_BOOL OpenCashDrawer(const std::string& DeviceID, int32_t CashDrawerID);
  VARIANT_BOOL OpenSession(const std::string& DeviceID);
  VARIANT_BOOL LoadLogo(IDispatch* ValuesArray, const std::string& LogoFileName,
                        VARIANT_BOOL CenterLogo, int32_t& LogoSize,
                        std::string& AdditionalDescription);
  // TxData and RxData are raw bytes, one character a byte.
  VARIANT_BOOL DeviceControl(const std::string& DeviceID, const std::string& TxData,
                             std::string& RxData);
  // TxData is hex text; RxData comes back as blank-separated upper-case hex.
  VARIANT_BOOL DeviceControlHex(const std::string& DeviceID, const std::string& TxData,
                                std::string& RxData);
  // The Tx texts of the add-ins' DeviceControl and DeviceControlHex log
  // lines: the bytes as blank-separated hex with the password bytes of the
  // command masked. TxData as DeviceControl takes it; HexText as
  // DeviceControlHex takes it.
  static std::string TxLogText(const std::string& TxData);
  static std::string HexTxLogText(const std::string& HexText);
  // ErrorDescription := "%.2Xh, %s" of the recorded code and text; returns the code.
  int32_t GetLastError(std::string& ErrorDescription);
  std::string GetVersion();

  // The current device; a fresh one is added when there is none.
  TDevice1C* GetDevice();
  // Makes the device of that ID current and pushes its settings; raises -9
  // for a bad or unknown ID.
  void SelectDevice(const std::string& DeviceID);
  void ClearError();
  void HandleException(std::exception_ptr E);
  std::string GetAdditionalDescription() const;
  std::string GetLogPath();

  TDevices1C& Devices() { return *FDevices; }
  TLogger& Logger() { return FLogger; }
  IVelkor49& Driver() { return *FDriver.Get(); }
  double DiscountOnCheck() const { return FDiscountOnCheck; }
  void SetDiscountOnCheck(double Value) { FDiscountOnCheck = Value; }
  int32_t ResultCode() const { return FResultCode; }
  const std::string& ResultDescription() const { return FResultDescription; }

 protected:
  TDriver1Cst(ComPtr<IVelkor49> ADriver, const std::string& ClassName);
  // Body with the error state cleared first when Clear is set; an exception
  // is recorded and gives false.
  template <class F>
  VARIANT_BOOL Run(bool Clear, F&& Body) {
    if (Clear) ClearError();
    try {
      Body();
      return VARIANT_TRUE;
    } catch (...) {
      HandleException(std::current_exception());
      return VARIANT_FALSE;
    }
  }
  // Frees a device the object made for one call; the current one is let go.
  void FreeDevice(TDevice1C* ADevice);
  // Runs Body on a device added for the call. An opened device (Keep) stays
  // when Body succeeds; any other is freed whatever happens. A failure is
  // recorded and gives false, its text also in Description when one is given.
  template <class F>
  VARIANT_BOOL OnNewDevice(bool Keep, std::string* Description, F&& Body) {
    TDevice1C* device = nullptr;
    try {
      device = FDevices->Add();
      Body(*device);
      if (!Keep) FreeDevice(device);
      return VARIANT_TRUE;
    } catch (...) {
      FreeDevice(device);
      HandleException(std::current_exception());
      if (Description) *Description = GetAdditionalDescription();
      return VARIANT_FALSE;
    }
  }

  TLogger FLogger;
  TDevice1C* FDevice = nullptr;

 private:
  template <class F>
  VARIANT_BOOL RunSelected(const std::string& DeviceID, bool Clear, F&& Body);

  ComPtr<IVelkor49> FDriver;
  std::unique_ptr<TDevices1C> FDevices;
  double FDiscountOnCheck = 0;
  int32_t FResultCode = 0;
  std::string FResultDescription;
};
