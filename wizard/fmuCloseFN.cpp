#include "wizard/fmuCloseFN.h"

#include <QLabel>
#include <string>

#include "foundation/ui/BaseForm.h"
#include "wizard/fmuSelectWorkType.h"
#include "wizard/untController.h"
#include "wizard/untDisconnect.h"
#include "wizard/untDriver.h"

TfmCloseFN::TfmCloseFN(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmCloseFN");
  setWindowTitle(ResText("Закрытие архива ФН"));
  lblStatus = new QLabel(this);
  lblStatus->setObjectName("lblStatus");
  lblStatus->setWordWrap(true);
  QFont big = lblStatus->font();
  big.setPixelSize(15);
  lblStatus->setFont(big);
  lblStatus->setGeometry(40, 40, 650, 80);
}

void TfmCloseFN::FormShow() {
  TDisconnectAtEnd disconnect;
  velkor::client::TVelkor& d = Driver();
  const int code = d.FNCloseFiscalMode();
  if (code != 0) {
    lblStatus->setText(ResText("Ошибка при закрытии архива ФН: ") + QString::number(code) + ", " +
                       QString::fromStdString(d.Get_ResultCodeDescription()));
    lblStatus->setStyleSheet("color: red");
    return;
  }
  lblStatus->setText(ResText("Архив ФН успешно закрыт "));
  lblStatus->setStyleSheet("color: black");
}

void TfmCloseFN::Next() {
  Controller().NextPageClass = PageClass<TfmSelectWorkType>();
}
