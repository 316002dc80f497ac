// Not built yet: every call fails plainly.

#include <stdexcept>

#include "onec/Devices1C3.h"

void TDevice1C3::GetDataKKT32(std::string&) {
  throw std::logic_error("TDevice1C3::GetDataKKT32: not built yet");
}

TTableParametersRec TDevice1C3::ReadTableParameters() {
  throw std::logic_error("TDevice1C3::ReadTableParameters: not built yet");
}

TOutputParametersRec TDevice1C3::ReadOutputParameters() {
  throw std::logic_error("TDevice1C3::ReadOutputParameters: not built yet");
}

void TDevice1C3::OpenShift32(const std::string&, std::string&) {
  throw std::logic_error("TDevice1C3::OpenShift32: not built yet");
}

bool TDevice1C3::IsReady_2025_09_01() {
  throw std::logic_error("TDevice1C3::IsReady_2025_09_01: not built yet");
}

bool TDevice1C3::IsASPDMOdel(const std::string&) {
  throw std::logic_error("TDevice1C3::IsASPDMOdel: not built yet");
}

void TDevice1C3::CancelCheckIfOpened() {
  throw std::logic_error("TDevice1C3::CancelCheckIfOpened: not built yet");
}

void TDevice1C3::CheckClock() {
  throw std::logic_error("TDevice1C3::CheckClock: not built yet");
}

void TDevice1C3::SuppressNextDocumentPrintIfNeeded(const TDevice1C3::TInputParametersRec&) {
  throw std::logic_error("TDevice1C3::SuppressNextDocumentPrintIfNeeded: not built yet");
}

void TDevice1C3::RestoreNextDocumentPrintIfNeeded(const TDevice1C3::TInputParametersRec&) {
  throw std::logic_error("TDevice1C3::RestoreNextDocumentPrintIfNeeded: not built yet");
}

TOutputParametersRec TDevice1C3::ReadOutputParametersOD() {
  throw std::logic_error("TDevice1C3::ReadOutputParametersOD: not built yet");
}

int32_t TDevice1C3::ParseReasonCodes(const std::string&) {
  throw std::logic_error("TDevice1C3::ParseReasonCodes: not built yet");
}

std::string TDevice1C3::EncodeReasonCodes(int32_t) {
  throw std::logic_error("TDevice1C3::EncodeReasonCodes: not built yet");
}
