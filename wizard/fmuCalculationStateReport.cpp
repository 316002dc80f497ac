/*
 * Prints the settlement report when the operator presses Next, confirms it in a message box and
 * leads back to the choice of work.
 */
#include "wizard/fmuCalculationStateReport.h"

#include <QLabel>

#include "foundation/ui/BaseForm.h"
#include "platform/ui/Forms.h"
#include "wizard/fmuSelectWorkType.h"
#include "wizard/untController.h"
#include "wizard/untDisconnect.h"
#include "wizard/untDriver.h"

TfmCalculationStateReport::TfmCalculationStateReport(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmCalculationStateReport");
  setWindowTitle(ResText("Отчет о текущем состоянии расчетов"));
  lblInfo =
      FormLabel(this, "lblInfo", "Нажмите \"Далее\" чтобы распечатать отчет о состоянии расчетов");
  QFont big = lblInfo->font();
  big.setPixelSize(15);
  lblInfo->setFont(big);
  lblInfo->setGeometry(40, 40, 650, 40);
}

void TfmCalculationStateReport::Next() {
  // Set before the device is called, so the choice stands whatever the outcome of the report.
  Controller().NextPageClass = PageClass<TfmSelectWorkType>();
  {
    // The inner block drops the link before the message box waits for the operator.
    TDisconnectAtEnd disconnect;
    CheckResult(Driver().FNBuildCalculationStateReport());
  }
  velkor::ui::TMessageRequest request;
  request.Parent = this;
  request.Text = ResText("Отчет успешно распечатан");
  request.Caption = window()->windowTitle();
  request.Icon = QMessageBox::Information;
  velkor::ui::MessageBox(request);
}
