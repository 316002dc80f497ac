#include "wizard/fmuOFDExchangeState.h"

#include "foundation/ui/BaseForm.h"

TfmOFDExchangeState::TfmOFDExchangeState(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmOFDExchangeState");
  setWindowTitle(ResText("Проверка отправки данных в ОФД"));
}
