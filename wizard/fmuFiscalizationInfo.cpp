#include "wizard/fmuFiscalizationInfo.h"

#include "foundation/ui/BaseForm.h"
#include "wizard/fmuFinalMessage.h"
#include "wizard/untController.h"

TfmFiscalizationInfo::TfmFiscalizationInfo(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmFiscalizationInfo");
  setWindowTitle(ResText("Печать чека о фискализации"));
}

void TfmFiscalizationInfo::Next() {
  Controller().NextPageClass = PageClass<TfmFinalMessage>();
}
