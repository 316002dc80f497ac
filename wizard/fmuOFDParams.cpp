#include "wizard/fmuOFDParams.h"

#include "foundation/ui/BaseForm.h"
#include "wizard/fmuSelectNetType.h"
#include "wizard/fmuUserParams.h"
#include "wizard/untController.h"

TfmOFDParams::TfmOFDParams(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmOFDParams");
  setWindowTitle(ResText("Настройки ОФД"));
}

void TfmOFDParams::Next() {
  if (Controller().IsOFDSettingMode)
    Controller().NextPageClass = PageClass<TfmSelectNetType>();
  else
    Controller().NextPageClass = PageClass<TfmUserParams>();
}
