#include "wizard/fmuCloseFN.h"

#include "foundation/ui/BaseForm.h"
#include "wizard/fmuSelectWorkType.h"
#include "wizard/untController.h"

TfmCloseFN::TfmCloseFN(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmCloseFN");
  setWindowTitle(ResText("Закрытие архива ФН"));
}

void TfmCloseFN::Next() {
  Controller().NextPageClass = PageClass<TfmSelectWorkType>();
}
