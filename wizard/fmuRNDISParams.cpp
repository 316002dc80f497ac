#include "wizard/fmuRNDISParams.h"

#include "foundation/ui/BaseForm.h"

TfmRNDISParams::TfmRNDISParams(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmRNDISParams");
  setWindowTitle(ResText("Настройки подключения RNDIS"));
}
