#pragma once
// The service pages' driver calls: a result turned into the driver's error,
// and an action with the link to the device held by this client alone.

#include <cstdint>
#include <functional>

#include "automation/VelkorInterfaces.h"

namespace service {

// Nothing for 0; otherwise raises the driver error with Code and the
// driver's ResultCodeDescription.
void DriverCheck(IVelkor49& Driver, int32_t Code);
// The server link, the port lock and the port opened for the action; the
// port is closed and the lock given back however the action ends.
void WithExclusiveLink(IVelkor49& Driver, const std::function<void()>& Action);

}  // namespace service
