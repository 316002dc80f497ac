/*
 * Turns a non-zero result code into a raised error.
 */
#include "automation/DrvCheck.h"

#include <string>

#include "foundation/DriverError.h"

namespace {

template <class TDriver>
void CheckWith(TDriver* Driver, int32_t Code) {
  if (Code == 0) return;
  std::string text;
  // With a null Driver the error is still raised, with empty text.
  if (Driver) (void)Driver->Get_ResultCodeDescription(&text);
  RaiseError(Code, text);
}

}  // namespace

void DrvCheck(IVelkor48* Driver, int32_t Code) {
  CheckWith(Driver, Code);
}

void DrvCheck(ITableWriter* Driver, int32_t Code) {
  CheckWith(Driver, Code);
}
