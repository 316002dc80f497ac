#include "wizard/fmuSelectNetType.h"

#include "foundation/ui/BaseForm.h"

TfmSelectNetType::TfmSelectNetType(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmSelectNetType");
  setWindowTitle(ResText("Выберите тип подключения к ОФД"));
}
