#pragma once
// A private instance of the driver's own automation object, made through
// COM as any client makes one, for the parts of the library that drive a
// device on their own (the device search, the 1C objects, the updaters).
// It is reached by member name through its IDispatch, so that these parts
// need none of the interfaces declared above them.

#include <cstdint>
#include <string>

#include "platform/com/Guid.h"
#include "platform/com/LateBound.h"
#include "platform/com/OleVariant.h"

inline constexpr CLSID kVelkorClassID =
    velkor::com::MakeGUID("{3DDE3967-CFEB-451E-A6EA-E42327678307}");

// The driver object by name. Every call raises EOleSysError when the object
// has no such member or the member fails; used on one thread at a time.
class TVelkorDriver {
 public:
  explicit TVelkorDriver(ComPtr<IDispatch> ADispatch) : FObject(std::move(ADispatch)) {}

  IDispatch* Dispatch() const { return FObject.Object(); }
  // A method that answers with its result code.
  int32_t Call(const char* Method) { return FObject.Call(Method).AsInteger(); }
  OleVariant Get(const char* Property) { return FObject.Get(Property); }
  void Set(const char* Property, const OleVariant& Value) { FObject.Set(Property, Value); }

 private:
  velkor::com::TLateBound FObject;
};

// A new object of the driver's class. Raises EOleSysError when the class
// cannot be made or has no IDispatch.
TVelkorDriver Velkor_create();
