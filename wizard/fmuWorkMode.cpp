#include "wizard/fmuWorkMode.h"

#include "foundation/ui/BaseForm.h"
#include "wizard/fmuFiscalizationBefore.h"
#include "wizard/untController.h"

TfmWorkMode::TfmWorkMode(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmWorkMode");
  setWindowTitle(ResText("Тип налогообложения и режим работы ККТ"));
}

void TfmWorkMode::Next() {
  Controller().NextPageClass = PageClass<TfmFiscalizationBefore>();
}
