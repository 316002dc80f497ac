// Not built yet: every call fails plainly.

#include <stdexcept>

#include "onec/Devices1C3.h"

void TDevice1C3::PrintFiscalString32(const TFiscalString32&, bool) {
  throw std::logic_error("TDevice1C3::PrintFiscalString32: not built yet");
}

void TDevice1C3::PrintFiscalLineFN32(const TFiscalString32&, Currency, bool) {
  throw std::logic_error("TDevice1C3::PrintFiscalLineFN32: not built yet");
}

void TDevice1C3::SendAgentDataOperation32(const Positions1C3::TAgentData&, const TVendorData&, const std::string&) {
  throw std::logic_error("TDevice1C3::SendAgentDataOperation32: not built yet");
}

void TDevice1C3::SendMarkingCode(const std::string&, bool) {
  throw std::logic_error("TDevice1C3::SendMarkingCode: not built yet");
}

bool TDevice1C3::IsOSUCode(const std::string&) {
  throw std::logic_error("TDevice1C3::IsOSUCode: not built yet");
}

void TDevice1C3::CloseCheckFN32(double, double, double, double, double, int32_t, double, bool) {
  throw std::logic_error("TDevice1C3::CloseCheckFN32: not built yet");
}
