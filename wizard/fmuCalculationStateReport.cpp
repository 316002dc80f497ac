#include "wizard/fmuCalculationStateReport.h"

#include "foundation/ui/BaseForm.h"
#include "wizard/fmuSelectWorkType.h"
#include "wizard/untController.h"

TfmCalculationStateReport::TfmCalculationStateReport(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmCalculationStateReport");
  setWindowTitle(ResText("Отчет о текущем состоянии расчетов"));
}

void TfmCalculationStateReport::Next() {
  Controller().NextPageClass = PageClass<TfmSelectWorkType>();
}
