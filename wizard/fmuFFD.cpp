#include "wizard/fmuFFD.h"

#include "foundation/ui/BaseForm.h"
#include "wizard/fmuOFDParams.h"
#include "wizard/untController.h"

TfmFFD::TfmFFD(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmFFD");
  setWindowTitle(ResText("Версия ФФД"));
}

void TfmFFD::Next() {
  Controller().NextPageClass = PageClass<TfmOFDParams>();
}
