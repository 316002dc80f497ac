#include "wizard/fmuUserParams.h"

#include "foundation/ui/BaseForm.h"
#include "wizard/fmuINN.h"
#include "wizard/untController.h"

TfmUserParams::TfmUserParams(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmUserParams");
  setWindowTitle(ResText("Настройки места установки ККТ"));
}

void TfmUserParams::Next() {
  Controller().NextPageClass = PageClass<TfmINN>();
}
