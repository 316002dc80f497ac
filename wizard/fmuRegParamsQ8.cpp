#include "wizard/fmuRegParamsQ8.h"

#include "foundation/ui/BaseForm.h"

TfmRegParamsQ8::TfmRegParamsQ8(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmRegParamsQ8");
  setWindowTitle(ResText("Параметры регистрации (Q8)"));
}
