#include "wizard/fmuSearchDevice.h"

#include "foundation/ui/BaseForm.h"
#include "wizard/fmuSelectWorkType.h"
#include "wizard/untController.h"

TfmSearchDevice::TfmSearchDevice(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmSearchDevice");
  setWindowTitle(ResText("Поиск устройств"));
}

void TfmSearchDevice::Next() {
  Controller().NextPageClass = PageClass<TfmSelectWorkType>();
}
