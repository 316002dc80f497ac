/*
 * Asks the driver for the text that belongs to an error code and shows it in a read-only field.
 * The click handler passes the number in as a driver property, runs the read and takes the text
 * back from another property, so these three steps must keep their order.
 */
#include "testapp/fmuVazuRovo.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"

TfmVazuRovo::TfmVazuRovo(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmVazuRovo");
  setWindowTitle(QStringLiteral("VazuRovo"));

  edtErrorCode = new QSpinBox(this);
  edtErrorCode->setObjectName("edtErrorCode");
  edtErrorCode->setToolTip("ErrorCode");
  // The whole int range is open, negative codes included, so the spin box never narrows a code
  // before the driver gets it.
  edtErrorCode->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  edtErrorCode->setValue(0);
  edtErrorDescription = new QLineEdit(this);
  edtErrorDescription->setObjectName("edtErrorDescription");
  edtErrorDescription->setToolTip("ErrorDescription");
  edtErrorDescription->setReadOnly(true);
  btnOpenDrawer = FormButton(this, "btnOpenDrawer", "Получить описание ошибки");
  btnOpenDrawer->setToolTip("ReadErrorDescription");

  auto* grid = new QGridLayout;
  grid->addWidget(FormLabel(this, "lblErrorCode", "Код ошибки:", edtErrorCode), 0, 0);
  grid->addWidget(edtErrorCode, 0, 1, Qt::AlignLeft);
  grid->addWidget(FormLabel(this, "lblErrorDescription", "Описание:", edtErrorDescription), 1, 0);
  grid->addWidget(edtErrorDescription, 1, 1);
  grid->addWidget(btnOpenDrawer, 2, 1, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  auto* page = new QVBoxLayout(this);
  page->addLayout(grid);
  page->addStretch();

  velkor::ui::OnEvent(btnOpenDrawer, &QPushButton::clicked, this, [this] { btnOpenDrawerClick(); });
}

void TfmVazuRovo::btnOpenDrawerClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_ErrorCode(edtErrorCode->value());
  // A code the device does not describe leaves the last text.
  Check(d.ReadErrorDescription());
  // Reached only when Check lets the result pass; the field is not cleared beforehand, so until
  // then it keeps the text of the previous read.
  edtErrorDescription->setText(QString::fromStdString(d.Get_ErrorDescription()));
}
