#pragma once
/* The driver for programs of one's own in C: the COM runtime's C entry
 * points and types, and the driver's interfaces in their C form. Link with
 * libvelkor-com (pkg-config velkor); the runtime loads the driver library
 * that velkor-regsvr registered. */

#include "automation/VelkorInterfacesC.h"
#include "platform/com/ComC.h"
