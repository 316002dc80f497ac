/*
 * Shows a modal property dialog by creating a frame object and one object for each page class,
 * then passing the pages to the frame's Run. The form with separate arguments only packs them into
 * OCPFIPARAMS and goes through the indirect form, so the checks stand in one place. The active
 * window is also asked of a frame object, made for that one question.
 */
#include "platform/com/PropertyFrame.h"

#include <vector>

#include "platform/com/ComObj.h"

HRESULT OleCreatePropertyFrameIndirect(const OCPFIPARAMS* Params) {
  if (Params == nullptr) return E_POINTER;
  if (Params->cObjects == 0 || Params->lplpUnk == nullptr) return E_INVALIDARG;
  if (Params->cPages > 0 && Params->lpPages == nullptr) return E_INVALIDARG;
  for (uint32_t i = 0; i < Params->cObjects; ++i)
    if (Params->lplpUnk[i] == nullptr) return E_INVALIDARG;
  // The frame first: its library checks that windows can be shown at all
  // before any page makes one.
  ComPtr<IPropertyFrame> frame;
  HRESULT hr = CoCreateInstance(CLSID_PropertyFrame, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IPropertyFrame, frame.PutVoid());
  if (FAILED(hr)) return hr;
  // These pointers own the pages until Run has returned; raw below only borrows them in the same
  // order, so it must not outlive this vector.
  std::vector<ComPtr<IPropertyPage>> pages(Params->cPages);
  for (uint32_t i = 0; i < Params->cPages; ++i) {
    hr = CoCreateInstance(Params->lpPages[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                          pages[i].PutVoid());
    if (FAILED(hr)) return hr;
  }
  std::vector<IPropertyPage*> raw;
  for (const auto& p : pages) raw.push_back(p.Get());
  return frame->Run(*Params, raw.data());
}

HRESULT OleCreatePropertyFrame(uintptr_t hWndOwner, int32_t x, int32_t y, const char* lpszCaption,
                               uint32_t cObjects, IUnknown** ppUnk, uint32_t cPages,
                               const CLSID* pPageClsID, LCID lcid, uint32_t, void*) {
  OCPFIPARAMS params;
  params.hWndOwner = hWndOwner;
  params.x = x;
  params.y = y;
  // A std::string cannot be built from a null pointer, so null becomes the empty caption.
  params.lpszCaption = lpszCaption != nullptr ? lpszCaption : "";
  params.cObjects = cObjects;
  params.lplpUnk = ppUnk;
  params.cPages = cPages;
  params.lpPages = pPageClsID;
  params.lcid = lcid;
  return OleCreatePropertyFrameIndirect(&params);
}

uintptr_t GetActiveWindow() {
  ComPtr<IPropertyFrame> frame;
  if (FAILED(CoCreateInstance(CLSID_PropertyFrame, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IPropertyFrame, frame.PutVoid())))
    return 0;
  return frame->ActiveWindow();
}
