// Not built yet: every call fails plainly.

#include <stdexcept>

#include "onec/Devices1C3.h"

void TDevice1C3::GetCurrentStatus32(const std::string&, std::string&) {
  throw std::logic_error("TDevice1C3::GetCurrentStatus32: not built yet");
}

void TDevice1C3::ReportCurrentStatusOfSettlements32(const std::string&, std::string&) {
  throw std::logic_error("TDevice1C3::ReportCurrentStatusOfSettlements32: not built yet");
}

void TDevice1C3::PrintXReport32(const std::string&) {
  throw std::logic_error("TDevice1C3::PrintXReport32: not built yet");
}

void TDevice1C3::CloseShiftFN32(const std::string&, std::string&) {
  throw std::logic_error("TDevice1C3::CloseShiftFN32: not built yet");
}

void TDevice1C3::PrintTextDocument32(const std::string&) {
  throw std::logic_error("TDevice1C3::PrintTextDocument32: not built yet");
}

void TDevice1C3::CashInOutcome32(double, const std::string&) {
  throw std::logic_error("TDevice1C3::CashInOutcome32: not built yet");
}

bool TDevice1C3::OperationFN32(int32_t, const std::string&) {
  throw std::logic_error("TDevice1C3::OperationFN32: not built yet");
}

void TDevice1C3::PrintCheckCopy(const std::string&) {
  throw std::logic_error("TDevice1C3::PrintCheckCopy: not built yet");
}

void TDevice1C3::EquipmentTest(const std::string&, std::string&, std::string&) {
  throw std::logic_error("TDevice1C3::EquipmentTest: not built yet");
}

TTableParametersRec TDevice1C3::XMLToTableParameters(const std::string&) {
  throw std::logic_error("TDevice1C3::XMLToTableParameters: not built yet");
}
