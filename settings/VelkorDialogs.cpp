/*
 * Opens the dialogs of a separate COM library by method name. Each Show function creates a fresh
 * dialog object, packs its arguments into variants and hands both to CallByName, which turns a
 * failed HRESULT into EOleSysError. RaiseDialogLibraryError lets a caller turn that exception into
 * a driver error.
 */
#include "settings/VelkorDialogs.h"

#include <fmt/format.h>

#include "foundation/DriverError.h"
#include "foundation/DriverTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/ResultCodes.h"
#include "platform/com/ComObj.h"
#include "platform/com/HResult.h"
#include "platform/com/OleVariant.h"

namespace {

// Calls a method by name with positional arguments; raises on failure with
// the description the dialog library gave.
// Out arguments are by-reference variants.
void CallByName(IDispatch& Disp, const std::string& Name, std::vector<OleVariant> Args) {
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = Disp.GetIDsOfNames(IID_NULL, &Name, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) throw EOleSysError(SysErrorMessage(hr), hr);
  // IDispatch::Invoke expects the last argument first, so callers can list theirs in the natural
  // order.
  std::vector<OleVariant> reversed(Args.rbegin(), Args.rend());
  DISPPARAMS params;
  params.rgvarg = reversed.data();
  params.cArgs = static_cast<uint32_t>(reversed.size());
  OleVariant result;
  EXCEPINFO excep;
  uint32_t argErr = 0;
  hr = Disp.Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, &excep,
                   &argErr);
  if (FAILED(hr)) {
    // DISP_E_EXCEPTION only says that details are in excep, so its scode is the better code,
    // provided it is itself a failure. Otherwise hr is kept, and the thrown code is a failure
    // either way.
    const HRESULT code = hr == DISP_E_EXCEPTION && FAILED(excep.scode) ? excep.scode : hr;
    throw EOleSysError(
        excep.bstrDescription.empty() ? SysErrorMessage(code) : excep.bstrDescription, code);
  }
}

ComPtr<IDispatch> Dialogs() {
  ComPtr<IDispatch> disp;
  OleCheck(CoCreateInstance(CLSID_VelkorDialogs, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                            disp.PutVoid()));
  return disp;
}

}  // namespace

void ShowAboutBoxDlg(const std::string& AName, const std::vector<std::string>& ALines) {
  auto lines = std::make_unique<SafeArray>(VT_VARIANT, static_cast<uint32_t>(ALines.size()));
  for (size_t i = 0; i < ALines.size(); ++i)
    lines->PutElement(static_cast<int32_t>(i), OleVariant(ALines[i]));
  // The temporary pointer from Dialogs() lives to the end of the full expression, so the object is
  // held for the whole call.
  CallByName(*Dialogs(), "AboutBox", {OleVariant(AName), OleVariant(std::move(lines))});
}

void ShowTablesDlg(IUnknown* Writer, uint64_t ParentWnd) {
  // This module is the driver library: the dialog library cannot know it.
  CallByName(*Dialogs(), "ShowTablesDlg",
             {OleVariant(Writer), OleVariant(static_cast<int64_t>(ParentWnd)),
              OleVariant(GetDllFileName())});
}

// Failures come back two ways: a failed call raises, while an error met by the dialog itself
// arrives in the result. The by-reference arguments point into the local result, which outlives
// the call.
TDialogResult ShowAdditionalParamsDlg(IUnknown* Driver, uint64_t ParentWnd) {
  TDialogResult result;
  CallByName(*Dialogs(), "ShowAdditionalParams",
             {OleVariant(Driver), OleVariant(static_cast<int64_t>(ParentWnd)),
              OleVariant::ByRef(VT_I4, &result.Code), OleVariant::ByRef(VT_BSTR, &result.Text)});
  return result;
}

void RaiseDialogLibraryError(const EOleSysError& E) {
  // The cast to unsigned makes the code print as 80004005 rather than as a negative hex number.
  RaiseError(E_COMCONNECTION, fmt::format("{} {} ({:x})", GetRes(SConnectionError), E.what(),
                                          static_cast<uint32_t>(E.ErrorCode)));
}
