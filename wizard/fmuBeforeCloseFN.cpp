#include "wizard/fmuBeforeCloseFN.h"

#include "foundation/ui/BaseForm.h"
#include "wizard/fmuCloseFN.h"
#include "wizard/untController.h"

TfmBeforeCloseFN::TfmBeforeCloseFN(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmBeforeCloseFN");
  setWindowTitle(ResText("Закрытие архива ФН"));
}

void TfmBeforeCloseFN::Next() {
  Controller().NextPageClass = PageClass<TfmCloseFN>();
}
