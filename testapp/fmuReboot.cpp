/*
 * Ties a single button to the driver's restart command. A click sends it at once, without a
 * question, and the TButtonsOff object lives until the driver call returns.
 */
#include "testapp/fmuReboot.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"

TfmReboot::TfmReboot(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmReboot");
  setWindowTitle(ResText("Перезагрузка"));

  btnReboot = FormButton(this, "btnReboot", "Перезагрузить ККТ");
  btnReboot->setMinimumWidth(220);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(btnReboot, 0, Qt::AlignLeft);
  layout->addStretch();

  velkor::ui::OnEvent(btnReboot, &QPushButton::clicked, this, [this] { btnRebootClick(); });
}

void TfmReboot::btnRebootClick() {
  TButtonsOff off(*this);
  Driver().RebootKKT();
}
