// Not built yet: every call fails plainly.

#include <stdexcept>

#include "onec/Devices1C3.h"

void TDevice1C3::RequestKM(const std::string&, std::string&) {
  throw std::logic_error("TDevice1C3::RequestKM: not built yet");
}

void TDevice1C3::GetProcessingKMResult(std::string&, int32_t&) {
  throw std::logic_error("TDevice1C3::GetProcessingKMResult: not built yet");
}

void TDevice1C3::ConfirmKM(const std::string&, int32_t) {
  throw std::logic_error("TDevice1C3::ConfirmKM: not built yet");
}

void TDevice1C3::OpenSessionRegistrationKM3() {
  throw std::logic_error("TDevice1C3::OpenSessionRegistrationKM3: not built yet");
}

void TDevice1C3::CloseSessionRegistrationKM3() {
  throw std::logic_error("TDevice1C3::CloseSessionRegistrationKM3: not built yet");
}

std::vector<std::string>& TDevice1C3::GetOSUCodes() {
  throw std::logic_error("TDevice1C3::GetOSUCodes: not built yet");
}

std::string TDevice1C3::TProcessingKMResult::ToXML() const {
  throw std::logic_error("TProcessingKMResult::ToXML: not built yet");
}
