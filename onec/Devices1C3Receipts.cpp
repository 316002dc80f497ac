// Not built yet: every call fails plainly.

#include <stdexcept>

#include "onec/Devices1C3.h"

void TDevice1C3::ProcessCheck32(bool, const std::string&, std::string&, bool) {
  throw std::logic_error("TDevice1C3::ProcessCheck32: not built yet");
}

void TDevice1C3::doProcessCheck32(bool, const std::string&, bool) {
  throw std::logic_error("TDevice1C3::doProcessCheck32: not built yet");
}

TDocumentOutputParametersRec TDevice1C3::ReadDocumentOutputParameters() {
  throw std::logic_error("TDevice1C3::ReadDocumentOutputParameters: not built yet");
}

void TDevice1C3::WriteTimeZone(int32_t) {
  throw std::logic_error("TDevice1C3::WriteTimeZone: not built yet");
}
