#include "wizard/fmuEnterSerial.h"

#include "foundation/ui/BaseForm.h"
#include "wizard/fmuKKTParamsQ8.h"
#include "wizard/fmuSelectClientType.h"
#include "wizard/untController.h"

TfmEnterSerial::TfmEnterSerial(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmEnterSerial");
  setWindowTitle(ResText("Введите заводской номер"));
}

void TfmEnterSerial::Next() {
  if (Controller().Q8Mode)
    Controller().NextPageClass = PageClass<TfmKKTParamsQ8>();
  else
    Controller().NextPageClass = PageClass<TfmSelectClientType>();
}
