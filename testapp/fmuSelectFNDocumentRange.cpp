/*
 * Asks the user for the first and last number of a document range in a modal dialog.
 * SelectFNDocumentRange fills the form that the constructor lays out, runs it and reads both spin
 * boxes back. The boxes share one check on the order of the range, which TRangeSpinBox asks before
 * each step.
 */
#include "testapp/fmuSelectFNDocumentRange.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/Forms.h"

namespace {

TRangeSpinBox* RangeSpin(QWidget* Parent, const char* Name, const char* EditName) {
  auto* s = new TRangeSpinBox(Parent);
  s->setObjectName(Name);
  s->Edit()->setObjectName(EditName);
  s->setMinimumWidth(100);
  return s;
}

}  // namespace

// The check sees the values before the step, so the step that breaks the order still passes and
// the next one is refused. From 5 and 5, the first number steps up to 6; after that neither box
// moves. With no check set, stepping is that of a plain QSpinBox.
void TRangeSpinBox::stepBy(int Steps) {
  if (StepRefused && StepRefused()) return;
  QSpinBox::stepBy(Steps);
}

TfmSelectFNDocumentRange::TfmSelectFNDocumentRange(QWidget* Parent) : TBaseForm(Parent) {
  setObjectName("fmSelectFNDocumentRange");
  setWindowTitle(ResText("Выберите диапазон документов"));
  lblFNInfo = new QLabel(this);
  lblFNInfo->setObjectName("lblFNInfo");
  lblSelect = FormLabel(this, "lblSelect", "Выберите диапазон документов:");
  udFirstDocumentNumber = RangeSpin(this, "udFirstDocumentNumber", "edtFirstDocumentNumber");
  udLastDocumentNumber = RangeSpin(this, "udLastDocumentNumber", "edtLastDocumentNumber");
  btnOK = FormButton(this, "btnOK", "OK");
  btnCancel = FormButton(this, "btnCancel", "Отмена");
  // Neither number steps while the range is out of order; typing puts it back.
  const auto outOfOrder = [this] {
    // Equal numbers are in order: they select a single document.
    return udLastDocumentNumber->value() < udFirstDocumentNumber->value();
  };
  udFirstDocumentNumber->StepRefused = outOfOrder;
  udLastDocumentNumber->StepRefused = outOfOrder;

  auto* numbers = new QHBoxLayout;
  numbers->addWidget(udFirstDocumentNumber);
  numbers->addWidget(new QLabel("-", this));
  numbers->addWidget(udLastDocumentNumber);
  numbers->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* form = new QVBoxLayout(this);
  form->addWidget(lblFNInfo);
  form->addWidget(lblSelect);
  form->addLayout(numbers);
  form->addLayout(buttons);
  // Keeps the dialog at its size hint, so it grows to fit the lblFNInfo text that is set only
  // after construction.
  form->setSizeConstraint(QLayout::SetFixedSize);

  velkor::ui::SetModalResult(btnOK, velkor::ui::mrOk);
  velkor::ui::SetModalResult(btnCancel, velkor::ui::mrCancel);
  velkor::ui::SetDefaultButtons(*this, btnOK, btnCancel);
}

bool SelectFNDocumentRange(int& First, int& Count) {
  // No owner: the dialog is centred on the screen.
  TfmSelectFNDocumentRange dialog;
  dialog.lblFNInfo->setText(ResText("В ФН доступно ") + QString::number(Count) +
                            ResText(" документов"));
  // With a Count of 0, QSpinBox makes the minimum the only legal value, so both boxes show 1.
  dialog.udFirstDocumentNumber->setRange(1, Count);
  dialog.udLastDocumentNumber->setRange(1, Count);
  dialog.udLastDocumentNumber->setValue(Count);
  dialog.udFirstDocumentNumber->setValue(1);
  const int result = velkor::ui::ShowModal(dialog);
  First = dialog.udFirstDocumentNumber->value();
  // Count changes its meaning here: it came in as a quantity and leaves as the last number. A
  // choice of 3 to 7 gives 7, not 5.
  Count = dialog.udLastDocumentNumber->value();
  return result == velkor::ui::mrOk;
}
