/*
 * Calls an object's members by name in two steps: the name becomes a dispid, then one
 * IDispatch::Invoke carries the arguments. TLateBound keeps the dispids it has found, and its
 * calls, reads and writes all end in DispatchInvoke, which turns a failed result into
 * EOleSysError.
 */
#include "platform/com/LateBound.h"

#include <utility>

namespace velkor::com {

OleVariant DispatchInvoke(IDispatch* Object, DISPID Id, uint16_t Kind, OleVariant* Args,
                          uint32_t Count) {
  if (!Object) throw EOleSysError(SysErrorMessage(E_POINTER), E_POINTER);
  DISPPARAMS params;
  // Must live until Invoke returns, since params holds its address for a put.
  DISPID named = DISPID_PROPERTYPUT;
  params.rgvarg = Args;
  params.cArgs = Count;
  const bool put = (Kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  if (put) {
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  OleVariant result;
  EXCEPINFO excep;
  uint32_t argErr = 0;
  HRESULT hr = Object->Invoke(Id, IID_NULL, LOCALE_USER_DEFAULT, Kind, &params,
                              put ? nullptr : &result, &excep, &argErr);
  if (hr == DISP_E_EXCEPTION) {
    // A member that failed without a failure code still failed.
    const HRESULT code = FAILED(excep.scode) ? excep.scode : DISP_E_EXCEPTION;
    throw EOleSysError(
        excep.bstrDescription.empty() ? SysErrorMessage(code) : excep.bstrDescription, code);
  }
  OleCheck(hr);
  return result;
}

DISPID TLateBound::DispIdOf(const std::string& Name) {
  // Only a successful lookup is stored, so a name that failed is asked of the object again next
  // time.
  auto it = FIds.find(Name);
  if (it != FIds.end()) return it->second;
  if (!FObject) throw EOleSysError(SysErrorMessage(E_POINTER), E_POINTER);
  DISPID id = DISPID_UNKNOWN;
  OleCheck(FObject->GetIDsOfNames(IID_NULL, &Name, 1, LOCALE_USER_DEFAULT, &id));
  FIds.emplace(Name, id);
  return id;
}

OleVariant TLateBound::Call(const std::string& Name, std::vector<OleVariant> Args) {
  const DISPID id = DispIdOf(Name);
  // Invoke wants the last argument first: a, b, c is passed as c, b, a. Args is already a copy of
  // its own, so its elements can be moved.
  std::vector<OleVariant> reversed(std::make_move_iterator(Args.rbegin()),
                                   std::make_move_iterator(Args.rend()));
  return DispatchInvoke(FObject.Get(), id, DISPATCH_METHOD, reversed.data(),
                        static_cast<uint32_t>(reversed.size()));
}

OleVariant TLateBound::Get(const std::string& Name) {
  const DISPID id = DispIdOf(Name);
  return DispatchInvoke(FObject.Get(), id, DISPATCH_PROPERTYGET, nullptr, 0);
}

void TLateBound::Set(const std::string& Name, const OleVariant& Value) {
  const DISPID id = DispIdOf(Name);
  // DispatchInvoke takes writable arguments, so the caller's const value is copied first.
  OleVariant arg = Value;
  DispatchInvoke(FObject.Get(), id, DISPATCH_PROPERTYPUT, &arg, 1);
}

}  // namespace velkor::com
