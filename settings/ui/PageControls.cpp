/*
 * Creates named controls for settings pages and copies single driver properties into and out of
 * them. The read and write helpers take a pointer to an interface method, so one function serves
 * different properties of the same type. The driver calls go through OleCheck, so a failing read
 * raises before the control changes.
 */
#include "settings/ui/PageControls.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include "foundation/ui/BaseForm.h"
#include "platform/com/HResult.h"

QCheckBox* PageCheckBox(QWidget* Parent, const char* Name, const char* Caption) {
  auto* box = new QCheckBox(ResText(Caption), Parent);
  box->setObjectName(Name);
  return box;
}

QRadioButton* PageRadioButton(QWidget* Parent, const char* Name, const char* Caption) {
  auto* button = new QRadioButton(ResText(Caption), Parent);
  button->setObjectName(Name);
  return button;
}

QSpinBox* PageUpDown(QWidget* Parent, const char* Name, const char* EditName, int Min, int Max) {
  auto* box = new QSpinBox(Parent);
  box->setObjectName(Name);
  box->setRange(Min, Max);
  // QSpinBox keeps its editor as a child widget, so it is found by type; naming it lets it be
  // looked up apart from the box.
  box->findChild<QLineEdit*>()->setObjectName(EditName);
  return box;
}

void SetPageSize(QWidget* Page, int Width, int Height) {
  // expandedTo takes the larger value in each direction: a hint of 320 by 200 with a design size
  // of 300 by 240 gives 320 by 240.
  Page->setMinimumSize(Page->minimumSizeHint().expandedTo(QSize(Width, Height)));
}

QLabel* PageLabel(QWidget* Parent, const char* Caption, QWidget* Buddy) {
  auto* label = new QLabel(ResText(Caption), Parent);
  if (Buddy != nullptr) label->setBuddy(Buddy);
  return label;
}

void ReadBox(IVelkor49& Driver, TBoolGetter Get, QCheckBox* Box) {
  VARIANT_BOOL value = VARIANT_FALSE;
  OleCheck((Driver.*Get)(&value));
  // Compared with VARIANT_FALSE because VARIANT_TRUE is -1, not 1; any nonzero value checks the
  // box.
  Box->setChecked(value != VARIANT_FALSE);
}

void WriteBox(IVelkor49& Driver, TBoolSetter Set, const QCheckBox* Box) {
  OleCheck((Driver.*Set)(Box->isChecked() ? VARIANT_TRUE : VARIANT_FALSE));
}

int32_t ReadInt(IVelkor49& Driver, TIntGetter Get) {
  int32_t value = 0;
  OleCheck((Driver.*Get)(&value));
  return value;
}

void ReadUpDown(IVelkor49& Driver, TIntGetter Get, QSpinBox* UpDown) {
  // A value outside the range shows as the nearest bound.
  UpDown->setValue(ReadInt(Driver, Get));
}

void WriteUpDown(IVelkor49& Driver, TIntSetter Set, const QSpinBox* UpDown) {
  OleCheck((Driver.*Set)(UpDown->value()));
}

void ReadRadioPair(IVelkor49& Driver, TIntGetter Get, QRadioButton* First, QRadioButton* Second) {
  (ReadInt(Driver, Get) == 0 ? First : Second)->setChecked(true);
}

void WriteRadioPair(IVelkor49& Driver, TIntSetter Set, const QRadioButton* First) {
  OleCheck((Driver.*Set)(First->isChecked() ? 0 : 1));
}
