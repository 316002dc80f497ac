#include "wizard/fmuWiFiParams.h"

#include "foundation/ui/BaseForm.h"

TfmWiFiParams::TfmWiFiParams(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmWiFiParams");
  setWindowTitle(ResText("Настройки подключения WiFi"));
}
