#pragma once
// Late binding: an object's members called by name through its IDispatch,
// as a scripting client calls them, for code that must not know the object's
// interfaces at build time.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/HResult.h"
#include "platform/com/OleVariant.h"

namespace velkor::com {

// One Invoke. Args are in rgvarg order (the last argument first); a put
// passes its one argument as the named DISPID_PROPERTYPUT. Raises
// EOleSysError: with the member's own description and code when it failed
// (DISP_E_EXCEPTION), else with the text of the code Invoke returned.
OleVariant DispatchInvoke(IDispatch* Object, DISPID Id, uint16_t Kind, OleVariant* Args,
                          uint32_t Count);

// An object's members by name, each name's dispid asked of the object once.
// Used on one thread at a time, as the object itself is.
class TLateBound {
 public:
  explicit TLateBound(ComPtr<IDispatch> AObject) : FObject(std::move(AObject)) {}

  IDispatch* Object() const { return FObject.Get(); }
  // Raises EOleSysError (DISP_E_UNKNOWNNAME) for a name the object lacks.
  DISPID DispIdOf(const std::string& Name);
  // The method's value; arguments in their natural order.
  OleVariant Call(const std::string& Name, std::vector<OleVariant> Args = {});
  OleVariant Get(const std::string& Name);
  void Set(const std::string& Name, const OleVariant& Value);

 private:
  ComPtr<IDispatch> FObject;
  std::unordered_map<std::string, DISPID> FIds;
};

}  // namespace velkor::com
