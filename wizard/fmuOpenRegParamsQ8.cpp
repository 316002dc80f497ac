#include "wizard/fmuOpenRegParamsQ8.h"

#include "foundation/ui/BaseForm.h"

TfmOpenRegParamsQ8::TfmOpenRegParamsQ8(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmOpenRegParamsQ8");
  setWindowTitle(ResText("Открыть файл с парметрами (Q8)"));
}
