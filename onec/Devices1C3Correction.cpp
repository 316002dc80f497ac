// Not built yet: every call fails plainly.

#include <stdexcept>

#include "onec/Devices1C3.h"

void TDevice1C3::doProcessCheckCorrectionOld(const std::string&) {
  throw std::logic_error("TDevice1C3::doProcessCheckCorrectionOld: not built yet");
}
