#pragma once
// The driver object behind the 1C add-in of interface 1.0, and the base of
// that of interface 1.1: the device operations of the classic receipts on
// the frame every 1C driver object shares.

#include <cstdint>
#include <string>

#include "onec/Driver1CBase.h"

class TDriver1Cst : public TDriver1CBase {
 public:
  // With no automation object given, a private one is made through COM
  // (raises EOleSysError when the class cannot be made). The first device
  // is made at once and is current.
  explicit TDriver1Cst(ComPtr<IVelkor49> ADriver = {});
  ~TDriver1Cst() override;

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
  // The current device; a fresh one is added when there is none.
  TDevice1C* GetDevice();
  double DiscountOnCheck() const { return FDiscountOnCheck; }
  void SetDiscountOnCheck(double Value) { FDiscountOnCheck = Value; }

 protected:
  TDriver1Cst(ComPtr<IVelkor49> ADriver, const std::string& ClassName);

 private:
  double FDiscountOnCheck = 0;
};
