/*
 * Carries out the 1C calls of interface 1.0 by finding a device and passing the arguments on to
 * it. Open, DeviceTest and LoadLogo work on a device added for the call, and only a successful
 * Open keeps it. The other operations select the device by the ID that Open gave back, so Open has
 * to come first. Exceptions end as a false result and a recorded error, which the host reads
 * afterwards; the discount for closing a receipt is kept in the object between calls.
 */
#include "onec/Driver1Cst.h"

#include <fmt/format.h>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/PasswordMask.h"
#include "foundation/TextEncoding.h"
#include "foundation/VersionInfo.h"
#include "link/untVelkor.h"
#include "platform/com/HResult.h"

TDriver1Cst::TDriver1Cst(ComPtr<IVelkor49> ADriver)
    : TDriver1Cst(std::move(ADriver), "TDriver1Cst") {}

TDriver1Cst::TDriver1Cst(ComPtr<IVelkor49> ADriver, const std::string& ClassName)
    : TDriver1CBase(std::move(ADriver), ClassName, kNoErrors1C) {
  // Gives the object a current device before the first Open, so that code using GetDevice has one
  // to put settings on.
  FDevice = Devices().Add();
}

TDriver1Cst::~TDriver1Cst() = default;

VARIANT_BOOL TDriver1Cst::Open(IDispatch* ValuesArray, std::string& DeviceID) {
  // OnNewDevice does not clear the error state itself, unlike RunSelected with true, so it is done
  // here.
  ClearError();
  // Keep is true: the device outlives the call if the body succeeds and is freed if a step throws.
  return OnNewDevice(true, nullptr, [&](TDevice1C& d) {
    d.Open(ValuesArray);
    DeviceID = d.GetName();
    // The name is read after the device has opened and is the same ID the host will send back, so
    // selecting by it makes the new device current.
    SelectDevice(DeviceID);
  });
}

VARIANT_BOOL TDriver1Cst::DeviceTest(IDispatch* ValuesArray, std::string& AdditionalDescription,
                                     std::string& DemoModeIsActivated) {
  ClearError();
  // The device exists only for the test. AdditionalDescription is filled by the test itself, or
  // with the recorded error text when it throws.
  return OnNewDevice(false, &AdditionalDescription, [&](TDevice1C& d) {
    d.DeviceTest(ValuesArray, AdditionalDescription, DemoModeIsActivated);
  });
}

VARIANT_BOOL TDriver1Cst::LoadLogo(IDispatch* ValuesArray, const std::string& LogoFileName,
                                   VARIANT_BOOL CenterLogo, int32_t& LogoSize,
                                   std::string& AdditionalDescription) {
  ClearError();
  // Uses its own temporary device built from ValuesArray, so no DeviceID is needed and the host
  // need not have called Open.
  return OnNewDevice(false, &AdditionalDescription, [&](TDevice1C& d) {
    d.LoadLogo(ValuesArray, LogoFileName, CenterLogo != VARIANT_FALSE, LogoSize,
               AdditionalDescription);
  });
}

VARIANT_BOOL TDriver1Cst::Close(const std::string& DeviceID) {
  // d is the current device, and FreeDevice also lets go of it as current. After that GetDevice
  // adds a fresh one, while calls by the old ID fail in SelectDevice.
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
    // VARIANT_TRUE is -1, but hosts may send 1; comparing with VARIANT_FALSE takes both as true.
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
    // The discount is the value last given to SetDiscountOnCheck, 0 before that. This method does
    // not set it back, so it carries over to the next receipt unless the caller changes it.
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
  // False keeps an earlier error: after a successful call GetLastError can still report the
  // failure of a previous operation.
  return RunSelected(DeviceID, false, [&](TDevice1C& d) { d.OpenCashDrawer(CashDrawerID); });
}

VARIANT_BOOL TDriver1Cst::OpenSession(const std::string& DeviceID) {
  return RunSelected(DeviceID, false, [&](TDevice1C& d) { d.OpenSession(); });
}

VARIANT_BOOL TDriver1Cst::DeviceControl(const std::string& DeviceID, const std::string& TxData,
                                        std::string& RxData) {
  // Emptied before selection, so a bad DeviceID does not leave an old answer in place.
  RxData.clear();
  return RunSelected(DeviceID, true, [&](TDevice1C& d) { d.DeviceControl(TxData, RxData); });
}

VARIANT_BOOL TDriver1Cst::DeviceControlHex(const std::string& DeviceID, const std::string& TxData,
                                           std::string& RxData) {
  // DeviceControl clears the state too, but the hex text is converted before that call, and a
  // failure there must not be mixed with an older error.
  ClearError();
  RxData.clear();
  try {
    // The bytes travel as the ANSI characters whose codes they are.
    const std::string bytes = HexToStr(UnicodeToAnsi(TxData, CP_ACP));
    // A separate string is used because DeviceControl answers in raw bytes, which must not reach
    // the hex caller unconverted.
    std::string answer;
    // For example, the hex text "41" becomes the byte 0x41 and is passed on as the character "A".
    // DeviceControl catches its own exceptions, so the catch below serves the conversions on
    // either side of it.
    const VARIANT_BOOL result = DeviceControl(DeviceID, AnsiToUnicode(bytes, CP_ACP), answer);
    // After a failure RxData stays empty and the error recorded by DeviceControl stands. On
    // success an answer of the bytes 06 and 1F reads "06 1F".
    if (result != VARIANT_FALSE) RxData = StrToHex(UnicodeToAnsi(answer, CP_ACP));
    return result;
  } catch (...) {
    HandleException(std::current_exception());
    return VARIANT_FALSE;
  }
}

std::string TDriver1Cst::TxLogText(const std::string& TxData) {
  const std::string bytes = UnicodeToAnsi(TxData, CP_ACP);
  // The mask is worked out from the whole command, so the bytes must be decoded first; masking the
  // text form would hit the wrong positions.
  return MaskedHex(bytes, CommandPasswordMask(bytes));
}

std::string TDriver1Cst::HexTxLogText(const std::string& HexText) {
  // HexText is decoded to the bytes that DeviceControlHex would send, so both log texts mask the
  // same command in the same way.
  const std::string bytes = HexToStr(UnicodeToAnsi(HexText, CP_ACP));
  return MaskedHex(bytes, CommandPasswordMask(bytes));
}

TDevice1C* TDriver1Cst::GetDevice() {
  // Happens after the current device was freed, for example by Close. The new device does not take
  // over the settings of the freed one here.
  if (FDevice == nullptr) FDevice = Devices().Add();
  return FDevice;
}
