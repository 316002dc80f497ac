#include "wizard/fmuCheckEthernet.h"

#include "foundation/ui/BaseForm.h"

TfmCheckEthernet::TfmCheckEthernet(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmCheckEthernet");
  setWindowTitle(ResText("Проверка связи по Ethernet"));
}
