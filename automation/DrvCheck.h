#pragma once
// The check the settings dialogs and the table editor make after each call
// of the automation object: a non-zero result code becomes the driver's
// error with the object's description of it.

#include <cstdint>

#include "automation/VelkorInterfaces.h"

// Nothing when Code is 0; otherwise raises EDriverError(Code, the object's
// ResultCodeDescription).
void DrvCheck(IVelkor48* Driver, int32_t Code);
void DrvCheck(ITableWriter* Driver, int32_t Code);
