#include "wizard/fmuEthernetParams.h"

#include "foundation/ui/BaseForm.h"

TfmEthernetParams::TfmEthernetParams(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmEthernetParams");
  setWindowTitle(ResText("Параметры Ethernet"));
}
