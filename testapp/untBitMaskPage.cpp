/*
 * Shows one integer field of a device table as check boxes, one for a bit, and writes it back. A
 * derived page calls CreateControls first and then AddBox for each bit. Reading goes from the
 * driver through SetValue to the edit and the boxes; a click on a box goes the other way, from the
 * boxes to the edit. The boxes hold the value that is written, while the edit only displays it.
 */
#include "testapp/untBitMaskPage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untTestUtils.h"

using velkor::ui::OnEvent;

TBitMaskPage::TBitMaskPage(QWidget* Parent, int ATable, int ARow, int AField)
    : TPage(Parent), FTable(ATable), FRow(ARow), FField(AField) {}

void TBitMaskPage::CreateControls(const char* ValueCaption) {
  edtValue = new QLineEdit(this);
  edtValue->setObjectName("edtValue");
  edtValue->setReadOnly(true);
  btnReadValue = FormButton(this, "btnReadValue", "Прочитать");
  btnWriteValue = FormButton(this, "btnWriteValue", "Записать");
  OnEvent(btnReadValue, &QPushButton::clicked, this, [this] { btnReadValueClick(); });
  OnEvent(btnWriteValue, &QPushButton::clicked, this, [this] { btnWriteValueClick(); });

  // The boxes show the device's field: never stored, never restored.
  FBoxes = new QWidget(this);
  FBoxes->setObjectName("pnlBits");
  velkor::ui::SetTag(FBoxes, kNotStoredTag);
  FBoxLayout = new QVBoxLayout(FBoxes);
  FBoxLayout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("sbBits");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(FBoxes);

  auto* top = new QHBoxLayout;
  top->addWidget(FormLabel(this, "lblValue", ValueCaption, edtValue));
  top->addWidget(edtValue, 1);
  top->addWidget(btnReadValue);
  top->addWidget(btnWriteValue);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(scroll, 1);
}

// CreateControls must have run, since the box is placed in FBoxes and its layout. Bit is kept as
// the box's Tag, from which both BoxesValue and SetValue work.
QCheckBox* TBitMaskPage::AddBox(const char* Name, int Bit, const char* Caption, const char* Hint) {
  auto* box = new QCheckBox(ResText(Caption), FBoxes);
  box->setObjectName(Name);
  velkor::ui::SetTag(box, Bit);
  if (Hint != nullptr) box->setToolTip(ResText(Hint));
  FBoxLayout->addWidget(box, 0, Qt::AlignLeft);
  FBoxList.append(box);
  // A user's click only; SetValue sets the boxes with their signals blocked.
  OnEvent(box, &QCheckBox::toggled, this, [this] { BoxClick(); });
  return box;
}

// Boxes 0 and 3 checked give 1 + 8 = 9. Because the bits are added, no two boxes may share one. A
// bit without a box counts as 0.
uint32_t TBitMaskPage::BoxesValue() const {
  uint32_t value = 0;
  for (const QCheckBox* box : FBoxList)
    if (box->isChecked()) value += 1u << (velkor::ui::Tag(box) % 32);
  return value;
}

void TBitMaskPage::SetValue(uint32_t Value) {
  // Shown as a signed number, as the table field is: bit 31 alone reads -2147483648.
  edtValue->setText(QString::number(static_cast<int32_t>(Value)));
  for (QCheckBox* box : FBoxList) {
    // Without the blocker each change would run BoxClick, which would overwrite the edit with the
    // value of boxes only partly updated.
    const QSignalBlocker blocker(box);
    box->setChecked(untTestUtils::IsBitSet(Value, velkor::ui::Tag(box) % 32));
  }
}

void TBitMaskPage::BoxClick() {
  edtValue->setText(QString::number(static_cast<int32_t>(BoxesValue())));
}

void TBitMaskPage::btnReadValueClick() {
  TButtonsOff off(*this);
  // If the read fails, it throws before SetValue, and the page keeps showing the previous value.
  SetValue(static_cast<uint32_t>(Driver().ReadTableInt(FTable, FRow, FField)));
}

void TBitMaskPage::btnWriteValueClick() {
  TButtonsOff off(*this);
  Driver().WriteTableInt(FTable, FRow, FField, static_cast<int32_t>(BoxesValue()));
}
