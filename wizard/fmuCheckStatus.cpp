#include "wizard/fmuCheckStatus.h"

#include "foundation/ui/BaseForm.h"
#include "wizard/fmuBeforeCloseFN.h"
#include "wizard/fmuEnterSerial.h"
#include "wizard/fmuSelectClientType.h"
#include "wizard/untController.h"

TfmCheckStatus::TfmCheckStatus(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmCheckStatus");
  setWindowTitle(ResText("Проверка состояния"));
}

TFmCheckStatusBeforeRegistration::TFmCheckStatusBeforeRegistration(QWidget* Parent)
    : TfmCheckStatus(Parent) {
  setObjectName("FmCheckStatusBeforeRegistration");
}

void TFmCheckStatusBeforeRegistration::Next() {
  Controller().NextPageClass = PageClass<TfmEnterSerial>();
}

TFmCheckStatusBeforeReRegistration::TFmCheckStatusBeforeReRegistration(QWidget* Parent)
    : TfmCheckStatus(Parent) {
  setObjectName("FmCheckStatusBeforeReRegistration");
}

void TFmCheckStatusBeforeReRegistration::Next() {
  Controller().NextPageClass = PageClass<TfmSelectClientType>();
}

TFmCheckStatusBeforeCloseFN::TFmCheckStatusBeforeCloseFN(QWidget* Parent) : TfmCheckStatus(Parent) {
  setObjectName("FmCheckStatusBeforeCloseFN");
}

void TFmCheckStatusBeforeCloseFN::Next() {
  Controller().NextPageClass = PageClass<TfmBeforeCloseFN>();
}
