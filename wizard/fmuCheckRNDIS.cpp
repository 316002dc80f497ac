#include "wizard/fmuCheckRNDIS.h"

#include "foundation/ui/BaseForm.h"

TfmCheckRNDIS::TfmCheckRNDIS(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmCheckRNDIS");
  setWindowTitle(ResText("Проверка связи по RNDIS"));
}
