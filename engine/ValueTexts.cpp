// Texts of state values: device parts, modes, register names and the time.

#include <string>

#include "engine/FiscalPrinter.h"
#include "foundation/FormatSettings.h"
#include "foundation/FptrTypes.h"

std::string TFiscalPrinter::DeviceCodeDescription() {
  return GetDeviceCodeDescription(DeviceCode);
}

std::string TFiscalPrinter::ECRAdvancedModeDescription() {
  return GetAdvancedModeDescription(ECRAdvancedMode);
}

std::string TFiscalPrinter::ECRModeDescription() {
  return GetECRModeDescription(FullECRMode);
}

namespace {

// A register's name once the identity is known; "?" when it cannot be read.
template <typename TName>
std::string RegisterName(TFiscalPrinter& P, TName Name) {
  try {
    P.GetDevicecontext();
    return Name(P.GetPrinterModelRef());
  } catch (...) {
    return "?";
  }
}

}  // namespace

std::string TFiscalPrinter::Get_NameCashReg() {
  return RegisterName(*this, [&](TPrinterModel& M) { return M.GetCashRegName(RegisterNumber); });
}

std::string TFiscalPrinter::Get_NameCashRegEx() {
  return RegisterName(*this, [&](TPrinterModel& M) { return M.GetCashRegNameEx(RegisterNumber); });
}

std::string TFiscalPrinter::Get_NameOperationReg() {
  return RegisterName(*this, [&](TPrinterModel& M) { return M.GetOperRegName(RegisterNumber); });
}

std::string TFiscalPrinter::Get_TimeStr() {
  return FormatDateTime("hh:nn:ss", FECRTime);
}

void TFiscalPrinter::Set_TimeStr(const std::string& Value) {
  FECRTime = StrToTime(Value);
}
