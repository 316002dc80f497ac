#pragma once
// A private instance of the driver's own automation object, made through
// COM as any client makes one, for the parts of the library that drive a
// device on their own (the device search, the 1C objects, the updaters).

#include "automation/VelkorInterfaces.h"
#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"

inline constexpr CLSID kVelkorClassID =
    velkor::com::MakeGUID("{3DDE3967-CFEB-451E-A6EA-E42327678307}");

// A new object's newest interface; the caller owns the reference. Raises
// EOleSysError when the class cannot be made or lacks the interface.
ComPtr<IVelkor49> Velkor_create();
