#include "link/untVelkor.h"

#include "platform/com/ComObj.h"
#include "platform/com/HResult.h"

ComPtr<IVelkor49> Velkor_create() {
  ComPtr<IUnknown> unknown;
  OleCheck(CoCreateInstance(kVelkorClassID, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                            IID_IUnknown, unknown.PutVoid()));
  ComPtr<IVelkor49> driver;
  OleCheck(unknown->QueryInterface(IID_IVelkor49, driver.PutVoid()));
  return driver;
}
