#pragma once
// What the member bodies of the 1C add-ins share: the texts of their debug
// lines and the frame that turns an escaped exception into the COM error of
// the object's default interface.

#include <fmt/format.h>

#include <cstdint>
#include <exception>
#include <string>

#include "foundation/untLogger.h"
#include "onec/Driver1Cst.h"
#include "platform/com/Dispatch.h"
#include "platform/com/OleVariant.h"

namespace velkor::onec {

// A Boolean as the add-ins' debug lines write it.
inline const char* BoolText(bool Value) {
  return Value ? "True" : "False";
}
inline const char* BoolText(VARIANT_BOOL Value) {
  return BoolText(Value != VARIANT_FALSE);
}
inline VARIANT_BOOL ComBool(bool Value) {
  return Value ? VARIANT_TRUE : VARIANT_FALSE;
}

// "PrintText2 " and every UTF-16 unit of Text as four upper-case hex digits,
// each followed by a blank.
std::string PrintText2Line(const std::string& Text);

// The settings whose values never reach the log.
bool IsPasswordName(const std::string& Name);

// Whether element Index of a call of Method holds a secret that the base's
// parameter log leaves out: the command bytes of the raw exchange, the
// value of a password setting and the connection documents that may hold
// one.
bool IsSecretAddinParam(const std::string& Method, uint32_t Index, const OleVariant* Elements,
                        uint32_t Count);

// The answer bytes of the raw exchange for the log, as blank-separated hex
// with the password bytes that answer the command bytes Tx written "**".
std::string MaskedRxHex(const std::string& Tx, const std::string& Rx);

// Runs a member's body; an exception that escapes it becomes the object's
// error result, with its message as error information.
template <class TObject, class TBody>
HRESULT AddinMember(TObject& Object, TBody&& Body) {
  try {
    Body();
    return S_OK;
  } catch (...) {
    return Object.MemberFailed(std::current_exception());
  }
}

// A member that takes a DeviceID alone: "%s(DeviceID: %s)", the call, "%s: %s".
template <class TCall>
bool DeviceMember(const TLogger& Logger, const char* Name, const std::string& DeviceID,
                  TCall&& Call) {
  Logger.Debug(fmt::format("{}(DeviceID: {})", Name, DeviceID));
  const bool ok = Call(DeviceID);
  Logger.Debug(fmt::format("{}: {}", Name, BoolText(ok)));
  return ok;
}

// The bodies both interfaces share, with their debug lines.
std::string GetVersion(const TLogger& Logger, TDriver1CBase& Driver);
int32_t GetLastError(const TLogger& Logger, TDriver1CBase& Driver, std::string& ErrorDescription);
template <class TDriver>
bool CashInOutcome(const TLogger& Logger, TDriver& Driver, const std::string& DeviceID,
                   double Amount) {
  Logger.Debug(fmt::format("{}(DeviceID: {}, Amount: {:.2f})", "CashInOutcome", DeviceID, Amount));
  const bool ok = Driver.CashInOutcome(DeviceID, Amount);
  Logger.Debug(fmt::format("{}: {}", "CashInOutcome", BoolText(ok)));
  return ok;
}
bool OpenCheck(const TLogger& Logger, TDriver1Cst& Driver, const std::string& DeviceID,
               VARIANT_BOOL IsFiscalCheck, VARIANT_BOOL IsReturnCheck,
               VARIANT_BOOL CancelOpenedCheck, int32_t& CheckNumber, int32_t& SessionNumber);
bool PrintFiscalString(const TLogger& Logger, TDriver1Cst& Driver, const std::string& DeviceID,
                       const std::string& Name, double Quantity, double Price, double Amount,
                       int32_t Department, float Tax);
// WithCodes: the "PrintText2" line of the text's codes follows the call.
bool PrintNonFiscalString(const TLogger& Logger, TDriver1Cst& Driver, const std::string& DeviceID,
                          const std::string& TextString, bool WithCodes);
template <class TDriver>
bool OpenCashDrawer(const TLogger& Logger, TDriver& Driver, const std::string& DeviceID,
                    int32_t CashDrawerID) {
  Logger.Debug(fmt::format("OpenCashDrawer(DeviceID: {})", DeviceID));
  const bool ok = Driver.OpenCashDrawer(DeviceID, CashDrawerID);
  Logger.Debug(fmt::format("OpenCashDrawer: {}", BoolText(ok)));
  return ok;
}
std::string SetParameterLine(const std::string& Name, const OleVariant& Value);

// The members every add-in from interface 1.1 on shares, with their debug
// lines; Call runs the driver's operation.
template <class TDriver>
bool GetParameters(const TLogger& Logger, TDriver& Driver, std::string& TableParameters) {
  Logger.Debug("GetParameters");
  const bool ok = Driver.GetParameters(TableParameters) != VARIANT_FALSE;
  Logger.Debug(
      fmt::format("GetParameters(TableParameters: {}): {}", TableParameters, BoolText(ok)));
  return ok;
}
template <class TDriver>
bool SetParameter(const TLogger& Logger, TDriver& Driver, const std::string& Name,
                  const OleVariant& Value) {
  Logger.Debug(SetParameterLine(Name, Value));
  const bool ok = Driver.SetParameter(Name, Value) != VARIANT_FALSE;
  Logger.Debug(fmt::format("SetParameter: {}", BoolText(ok)));
  return ok;
}
template <class TCall>
bool Open(const TLogger& Logger, std::string& DeviceID, TCall&& Call) {
  Logger.Debug(fmt::format("Open({})", DeviceID));
  const bool ok = Call() != VARIANT_FALSE;
  Logger.Debug(fmt::format("Open: {}", BoolText(ok)));
  return ok;
}
template <class TCall>
bool DeviceTest(const TLogger& Logger, std::string& Description, std::string& DemoModeIsActivated,
                TCall&& Call) {
  Logger.Debug("DeviceTest");
  const bool ok = Call() != VARIANT_FALSE;
  Logger.Debug(
      fmt::format("DeviceTest({}, {}): {}", Description, DemoModeIsActivated, BoolText(ok)));
  return ok;
}
template <class TDriver>
bool GetAdditionalActions(const TLogger& Logger, TDriver& Driver, std::string& TableActions) {
  Logger.Debug("GetAdditionalActions");
  const bool ok = Driver.GetAdditionalActions(TableActions) != VARIANT_FALSE;
  Logger.Debug(fmt::format("GetAdditionalActions({}): {}", TableActions, BoolText(ok)));
  return ok;
}
template <class TDriver>
bool DoAdditionalAction(const TLogger& Logger, TDriver& Driver, const std::string& ActionName) {
  Logger.Debug(fmt::format("DoAdditionalAction({})", ActionName));
  const bool ok = Driver.DoAdditionalAction(ActionName) != VARIANT_FALSE;
  Logger.Debug(fmt::format("DoAdditionalAction: {}", BoolText(ok)));
  return ok;
}
template <class TDriver>
bool GetLineLength(const TLogger& Logger, TDriver& Driver, const std::string& DeviceID,
                   int32_t& LineLength) {
  Logger.Debug(fmt::format("GetLineLength(DeviceID: {})", DeviceID));
  const bool ok = Driver.GetLineLength(DeviceID, LineLength) != VARIANT_FALSE;
  Logger.Debug(fmt::format("GetLineLength(LineLength: {}): {}", LineLength, BoolText(ok)));
  return ok;
}
// GetDescription's constants: the add-in's names and type, its interface
// revision, both flags true and the maker's page for downloads.
void Describe(const char* AName, const char* ADescription, const char* AEquipmentType,
              int32_t Revision, std::string* Name, std::string* Description,
              std::string* EquipmentType, int32_t* InterfaceRevision,
              VARIANT_BOOL* IntegrationLibrary, VARIANT_BOOL* MainDriverInstalled,
              std::string* DownloadURL, VARIANT_BOOL* Res);

// LangID 0 is Russian, any other English: the library's translation
// language, never the process locale.
void SetLang(int32_t LangID);

bool DeviceControlHex(const TLogger& Logger, TDriver1Cst& Driver, const std::string& DeviceID,
                      const std::string& TxData, std::string& RxData);

}  // namespace velkor::onec
