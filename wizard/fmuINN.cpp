#include "wizard/fmuINN.h"

#include "foundation/ui/BaseForm.h"
#include "wizard/fmuWorkMode.h"
#include "wizard/untController.h"

TfmINN::TfmINN(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmINN");
  setWindowTitle(ResText("Введите ИНН и РНМ ККТ"));
}

void TfmINN::Next() {
  Controller().NextPageClass = PageClass<TfmWorkMode>();
}
