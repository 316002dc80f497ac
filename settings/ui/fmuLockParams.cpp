/*
 * Edits one driver setting, the port lock time-out in milliseconds: UpdatePage shows the driver's
 * value and UpdateObject writes the edit back, within 0 to 2147483647.
 */
#include "settings/ui/fmuLockParams.h"

#include <QLineEdit>
#include <cstdint>

#include "platform/com/HResult.h"
#include "settings/ui/ParamPageGrid.h"

TfmLockParams::TfmLockParams(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmLockParams");
  setWindowTitle(ResText("Блокировка"));
  TParamPageGrid grid(this);
  edtLockTimeout = grid.Edit("edtLockTimeout", "Таймаут блокировки порта, мс:");
  grid.End(340);
}

void TfmLockParams::UpdatePage() {
  int32_t value = 0;
  // OleCheck comes first, so a failed read leaves the edit as it was.
  OleCheck(Driver()->Get_LockTimeout(&value));
  ShowInt(edtLockTimeout, value);
}

void TfmLockParams::UpdateObject() {
  // The driver keeps the wait unsigned: a negative one would wrap.
  OleCheck(Driver()->Set_LockTimeout(EditInt(edtLockTimeout, 0, INT32_MAX)));
}
