/*
 * Asks the driver for a new token on a click and shows it in the page's edit.
 */
#include "testapp/fmuMono.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untTestUtils.h"

TfmMono::TfmMono(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmMono");
  setWindowTitle(ResText("Моно"));

  edtToken = new QLineEdit(this);
  edtToken->setObjectName("edtToken");
  // The tag keeps the token out of the page's stored inputs.
  velkor::ui::SetTag(edtToken, kNotStoredTag);
  btnGenerateMonoToken = FormButton(this, "btnGenerateMonoToken", "Сгенерировать токен Моно");

  auto* layout = new QGridLayout(this);
  layout->addWidget(FormLabel(this, "lblToken", "Токен:", edtToken), 0, 0);
  layout->addWidget(edtToken, 0, 1);
  layout->addWidget(btnGenerateMonoToken, 1, 1, Qt::AlignLeft);
  layout->setColumnStretch(1, 1);
  layout->setRowStretch(2, 1);

  velkor::ui::OnEvent(btnGenerateMonoToken, &QPushButton::clicked, this,
                      [this] { btnGenerateMonoTokenClick(); });
}

void TfmMono::btnGenerateMonoTokenClick() {
  TButtonsOff off(*this);
  // Cleared before the driver is called, so that a call that raises leaves the edit empty and not
  // with the token of an earlier click.
  edtToken->clear();
  TDriver& d = Driver();
  d.GenerateMonoToken();
  // After a failure the driver still holds the last token it had.
  edtToken->setText(QString::fromStdString(d.Get_Token()));
}
