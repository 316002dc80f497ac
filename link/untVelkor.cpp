/*
 * Makes the driver's automation object through COM and wraps it for access by name, raising on
 * failure.
 */
#include "link/untVelkor.h"

#include "platform/com/ComObj.h"
#include "platform/com/HResult.h"

TVelkorDriver Velkor_create() {
  ComPtr<IDispatch> dispatch;
  OleCheck(CoCreateInstance(kVelkorClassID, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                            IID_IDispatch, dispatch.PutVoid()));
  return TVelkorDriver(std::move(dispatch));
}
