#include "wizard/fmuKKTParamsQ8.h"

#include "foundation/ui/BaseForm.h"

TfmKKTParamsQ8::TfmKKTParamsQ8(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmKKTParamsQ8");
  setWindowTitle(ResText("Сохранить параметры ФР (Q8)"));
}
