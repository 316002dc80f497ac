/*
 * Edits four driver settings for the exchange with the fiscal-data operator: two switches, a poll
 * period in seconds and a reply time-out in milliseconds. UpdatePage copies them from the driver
 * to the controls and UpdateObject copies them back, while SetDefaults changes controls alone.
 */
#include "settings/ui/fmuOFDParams.h"

#include <QCheckBox>
#include <QLineEdit>

#include "platform/com/HResult.h"
#include "settings/ui/ParamPageGrid.h"

TfmOFDParams::TfmOFDParams(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmOFDParams");
  setWindowTitle(ResText("Тестов. передача в ОФД"));
  TParamPageGrid grid(this);
  chkEnabled =
      grid.CheckBox("chkEnabled", "Передавать данные ФН на сервер ОФД средствами драйвера");
  chkAutoOFDExchange =
      grid.CheckBox("chkAutoOFDExchange",
                    "Всегда передавать данные средствами драйвера для моделей с поддержкой EoD");
  edtTimeout = grid.Edit("edtTimeout", "Период опроса, сек.:");
  edtOFDReadTimeout = grid.Edit("edtOFDReadTimeout", "Таймаут ответа ОФД, мс:");
  grid.End(340);
}

void TfmOFDParams::UpdatePage() {
  IVelkor49* driver = Driver();
  // One variable serves both switches, so each value must be shown before the next read.
  VARIANT_BOOL flag = VARIANT_FALSE;
  OleCheck(driver->Get_OFDEnabled(&flag));
  ShowBool(chkEnabled, flag);
  OleCheck(driver->Get_AutoOFDExchange(&flag));
  ShowBool(chkAutoOFDExchange, flag);
  int32_t value = 0;
  OleCheck(driver->Get_OFDPollPeriod(&value));
  ShowInt(edtTimeout, value);
  OleCheck(driver->Get_OFDReadTimeout(&value));
  ShowInt(edtOFDReadTimeout, value);
}

void TfmOFDParams::UpdateObject() {
  IVelkor49* driver = Driver();
  // Written one by one: if a call fails, the settings before it are already in the driver.
  OleCheck(driver->Set_OFDEnabled(BoxBool(chkEnabled)));
  OleCheck(driver->Set_AutoOFDExchange(BoxBool(chkAutoOFDExchange)));
  OleCheck(driver->Set_OFDPollPeriod(EditInt(edtTimeout)));
  OleCheck(driver->Set_OFDReadTimeout(EditInt(edtOFDReadTimeout)));
}

void TfmOFDParams::SetDefaults() {
  edtTimeout->setText("5");
  edtOFDReadTimeout->setText("25000");
  chkEnabled->setChecked(false);
}
