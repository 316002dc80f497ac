/*
 * Keeps radio buttons in an exclusive group under ids counting up from 0, so that a button's id is
 * its item index. A newly checked button is reported through the group's toggle signal; clearing
 * the choice is reported by SetItemIndex itself.
 */
#include "testapp/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

TRadioGroup::TRadioGroup(QWidget* Parent)
    : QGroupBox(Parent), FGroup(new QButtonGroup(this)), FLayout(new QVBoxLayout(this)) {
  FGroup->setExclusive(true);
  connect(FGroup, &QButtonGroup::idToggled, this, [this](int Id, bool Checked) {
    if (Checked) Q_EMIT ItemIndexChanged(Id);
  });
}

QRadioButton* TRadioGroup::AddItem(const QString& Caption) {
  auto* button = new QRadioButton(Caption, this);
  FGroup->addButton(button, Count());
  FLayout->addWidget(button);
  return button;
}

int TRadioGroup::Count() const {
  return static_cast<int>(FGroup->buttons().size());
}

QRadioButton* TRadioGroup::Item(int Index) const {
  return qobject_cast<QRadioButton*>(FGroup->button(Index));
}

int TRadioGroup::ItemIndex() const {
  return FGroup->checkedId();
}

void TRadioGroup::SetItemIndex(int Index) {
  // Without items both bounds are -1, so the call returns below and the button lookups never meet
  // an empty group.
  Index = std::clamp(Index, -1, Count() - 1);
  if (Index == ItemIndex()) return;
  if (Index >= 0) {
    FGroup->button(Index)->setChecked(true);
    return;
  }
  // An exclusive group keeps its checked button: let it go for a moment.
  QAbstractButton* checked = FGroup->checkedButton();
  FGroup->setExclusive(false);
  checked->setChecked(false);
  FGroup->setExclusive(true);
  // The toggle handler passes over unchecking, so -1 is sent here.
  Q_EMIT ItemIndexChanged(-1);
}
