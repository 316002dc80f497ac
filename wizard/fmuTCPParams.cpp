#include "wizard/fmuTCPParams.h"

#include "foundation/ui/BaseForm.h"

TfmTCPParams::TfmTCPParams(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmTCPParams");
  setWindowTitle(ResText("Параметры подключения по TCP"));
}
