/*
 * Shows a fixed text and asks nothing of the device. Its Next names the connection page, where the
 * driver is checked again before another round can start.
 */
#include "wizard/fmuFinalMessage.h"

#include <QLabel>

#include "wizard/fmuConnectDevice.h"
#include "wizard/untController.h"

TfmFinalMessage::TfmFinalMessage(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmFinalMessage");
  setWindowTitle(ResText("Завершение"));
  lblInfo =
      FormLabel(this, "lblInfo", "Все шаги выполнены. \r\nНажмите \"Далее\" для возврата в начало");
  lblInfo->setWordWrap(true);
  QFont f = lblInfo->font();
  f.setPixelSize(15);
  lblInfo->setFont(f);
  lblInfo->setGeometry(40, 40, 650, 80);
}

void TfmFinalMessage::Next() {
  Controller().NextPageClass = PageClass<TfmConnectDevice>();
}
