#include "wizard/fmuFiscalizationBefore.h"

#include "foundation/ui/BaseForm.h"
#include "wizard/fmuFiscalizationInfo.h"
#include "wizard/untController.h"

TfmFiscalizationBefore::TfmFiscalizationBefore(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmFiscalizationBefore");
  setWindowTitle(ResText("Регистрация ККТ"));
}

void TfmFiscalizationBefore::Next() {
  Controller().NextPageClass = PageClass<TfmFiscalizationInfo>();
}
