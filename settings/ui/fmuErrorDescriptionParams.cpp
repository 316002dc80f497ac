/*
 * Shows one driver flag as a check box and writes the box back; a failing driver call is raised
 * through OleCheck.
 */
#include "settings/ui/fmuErrorDescriptionParams.h"

#include <QCheckBox>

#include "platform/com/HResult.h"
#include "settings/ui/ParamPageGrid.h"

TfmErrorDescriptionParams::TfmErrorDescriptionParams(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmErrorDescriptionParams");
  setWindowTitle(ResText("Описание ошибок"));
  TParamPageGrid grid(this);
  chbRequestErrorDescription = grid.CheckBox(
      "chbRequestErrorDescription", "Запрашивать описание ошибки из ФР отдельной командой");
  grid.End(340);
}

void TfmErrorDescriptionParams::UpdatePage() {
  // COM's true is -1, not 1, so the flag passes through ShowBool and BoxBool instead of a plain
  // cast.
  VARIANT_BOOL flag = VARIANT_FALSE;
  OleCheck(Driver()->Get_RequestErrorDescription(&flag));
  ShowBool(chbRequestErrorDescription, flag);
}

void TfmErrorDescriptionParams::UpdateObject() {
  OleCheck(Driver()->Set_RequestErrorDescription(BoxBool(chbRequestErrorDescription)));
}
