#pragma once
// The check the settings dialogs and the table editor make after each call
// of the automation object: a non-zero result code becomes the driver's
// error with the object's description of it. Inline, so that the dialog
// library has it without linking the driver.

#include <cstdint>
#include <string>

#include "automation/VelkorInterfaces.h"
#include "foundation/DriverError.h"

namespace drvcheck {

template <class TDriver>
void CheckWith(TDriver* Driver, int32_t Code) {
  if (Code == 0) return;
  std::string text;
  if (Driver) (void)Driver->Get_ResultCodeDescription(&text);
  RaiseError(Code, text);
}

}  // namespace drvcheck

// Nothing when Code is 0; otherwise raises EDriverError(Code, the object's
// ResultCodeDescription).
inline void DrvCheck(IVelkor48* Driver, int32_t Code) {
  drvcheck::CheckWith(Driver, Code);
}
inline void DrvCheck(ITableWriter* Driver, int32_t Code) {
  drvcheck::CheckWith(Driver, Code);
}
