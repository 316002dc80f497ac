// The driver as a C client meets it: the object made through the C entry
// points is one bridge serving the whole chain, its typed slots convert
// their C values, and the last Release frees the driver's object.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "automation/VelkorInterfaces.h"
#include "automation/VelkorInterfacesC.h"
#include "library/tests/RegistrationTestSupport.h"
#include "platform/com/ComServer.h"
#include "platform/testing/TestSupport.h"

namespace {

namespace capi = velkor::capi;

std::u16string Text(capi::BSTR s) {
  return std::u16string(s, capi::SysStringLen(s));
}

// Exit status 0, or the step that failed.
VELKOR_CHILD(CFormVelkor) {
  CLSID clsid;
  if (capi::CLSIDFromProgID(VELKOR_PROGID, &clsid) != S_OK || clsid != capi::CLSID_Velkor)
    return 10;
  void* p = nullptr;
  if (capi::CoCreateInstance(&clsid, nullptr, CLSCTX_INPROC_SERVER, &capi::IID_IVelkor, &p) != S_OK)
    return 11;
  auto* drv = static_cast<capi::IVelkor49*>(p);
  // Every interface of the chain, and IDispatch, is this one pointer.
  for (const IID* iid : {&capi::IID_IVelkor49, &capi::IID_IVelkor14, &capi::IID_IVelkor2,
                         &IID_IDispatch, &IID_IUnknown}) {
    void* face = nullptr;
    if (drv->lpVtbl->QueryInterface(drv, iid, &face) != S_OK || face != drv) return 20;
    drv->lpVtbl->Release(drv);
  }
  // The table writer has no C form.
  void* writer = reinterpret_cast<void*>(1);
  if (drv->lpVtbl->QueryInterface(drv, &IID_ITableWriter, &writer) != E_NOINTERFACE || writer)
    return 21;

  // Each kind of slot converts both ways.
  capi::BSTR text = capi::SysAllocString(u"Хлеб ржаной \U0001F35E");
  if (drv->lpVtbl->Set_StringForPrinting(drv, text) != S_OK) return 30;
  capi::BSTR back = nullptr;
  if (drv->lpVtbl->Get_StringForPrinting(drv, &back) != S_OK || Text(back) != Text(text)) return 31;
  capi::SysFreeString(back);
  capi::SysFreeString(text);
  CY price = 0;
  if (drv->lpVtbl->Set_Price(drv, 465000) != S_OK || drv->lpVtbl->Get_Price(drv, &price) != S_OK ||
      price != 465000)
    return 32;
  double quantity = 0;
  if (drv->lpVtbl->Set_Quantity(drv, 1.5) != S_OK ||
      drv->lpVtbl->Get_Quantity(drv, &quantity) != S_OK || quantity != 1.5)
    return 33;
  int32_t page = -1;
  if (drv->lpVtbl->Set_CodePage(drv, capi::CODE_PAGE_KAZAKH_UNICODE) != S_OK ||
      drv->lpVtbl->Get_CodePage(drv, &page) != S_OK || page != capi::CODE_PAGE_KAZAKH_UNICODE)
    return 34;
  capi::VARIANT value;
  capi::VariantInit(&value);
  if (FAILED(drv->lpVtbl->Get_ModelParamValue(drv, &value))) return 35;
  capi::VariantClear(&value);
  if (drv->lpVtbl->Get_StringForPrinting(drv, nullptr) != E_POINTER) return 36;

  // The late-bound road reads what the typed slot wrote.
  std::u16string name = u"Price";
  capi::OLECHAR* names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  capi::DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (drv->lpVtbl->GetIDsOfNames(drv, &IID_NULL, names, 1, 0, &id) != S_OK ||
      drv->lpVtbl->Invoke(drv, id, &IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr,
                          nullptr) != S_OK ||
      value.vt != VT_CY || value.cyVal != 465000)
    return 40;

  if (drv->lpVtbl->Release(drv) != 0) return 50;
  void* lib = dlopen(std::string(VELKOR_LIBRARY).c_str(), RTLD_NOW | RTLD_NOLOAD);
  auto canUnload =
      lib ? reinterpret_cast<DllCanUnloadNowFunc>(dlsym(lib, "DllCanUnloadNow")) : nullptr;
  if (!canUnload || canUnload() != S_OK) return 51;
  return 0;
}

TEST(VelkorLibrary, ACClientGetsTheChainThroughOneBridge) {
  ASSERT_EQ(librarytest::Regsvr({}), 0);
  EXPECT_EQ(velkor::testing::RunChild("CFormVelkor"), 0);
}

}  // namespace
