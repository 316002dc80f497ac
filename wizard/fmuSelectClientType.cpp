#include "wizard/fmuSelectClientType.h"

#include "foundation/ui/BaseForm.h"
#include "wizard/fmuFFD.h"
#include "wizard/untController.h"

TfmSelectClientType::TfmSelectClientType(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmSelectClientType");
  setWindowTitle(ResText("Выберите тип работы"));
}

void TfmSelectClientType::Next() {
  Controller().NextPageClass = PageClass<TfmFFD>();
}
