/*
 * Loads the two search settings from the driver into the page's controls in UpdatePage and writes
 * them back in UpdateObject. Each property call's result goes through OleCheck.
 */
#include "settings/ui/fmuSearchParams.h"

#include <QCheckBox>
#include <QLineEdit>

#include "platform/com/HResult.h"
#include "settings/ui/ParamPageGrid.h"

TfmSearchParams::TfmSearchParams(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmSearchParams");
  setWindowTitle(ResText("Поиск"));
  TParamPageGrid grid(this);
  chbStartOnShow = grid.CheckBox("chbStartOnShow", "Запускать поиск сразу");
  edtSearchTimeout = grid.Edit("edtSearchTimeout", "Таймаут поиска, мс:");
  grid.End(340);
}

void TfmSearchParams::UpdatePage() {
  IVelkor49* driver = Driver();
  VARIANT_BOOL flag = VARIANT_FALSE;
  OleCheck(driver->Get_AutoStartSearch(&flag));
  ShowBool(chbStartOnShow, flag);
  int32_t value = 0;
  OleCheck(driver->Get_SearchTimeout(&value));
  ShowInt(edtSearchTimeout, value);
}

void TfmSearchParams::UpdateObject() {
  IVelkor49* driver = Driver();
  // The two properties are written one after the other, so a failure at the time-out leaves the
  // check box's value already set.
  OleCheck(driver->Set_AutoStartSearch(BoxBool(chbStartOnShow)));
  OleCheck(driver->Set_SearchTimeout(EditInt(edtSearchTimeout)));
}
