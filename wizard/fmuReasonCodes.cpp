/*
 * Shows the reasons of a re-registration as check boxes in a scrolling list and converts between
 * the boxes and a 32-bit mask. The constructor tags each box with its reason's bit, and SetCode
 * and GetCode rely on that tag alone, so the order of the boxes does not affect the mask.
 */
#include "wizard/fmuReasonCodes.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <string>

#include "foundation/FiscalBits.h"
#include "foundation/LangUtils.h"
#include "platform/ui/Forms.h"

namespace {

// Only the pointer is kept here: SetReasonCodesDialog neither takes ownership nor deletes the
// dialog set before.
TfmReasonCodes* gDialog = nullptr;

}  // namespace

TfmReasonCodes::TfmReasonCodes(QWidget* Parent) : TBaseForm(Parent) {
  setObjectName("fmReasonCodes");
  setWindowTitle(ResText("Коды причин изменения сведений о ККТ"));
  setFixedSize(720, 520);
  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName("ScrollBox1");
  ScrollBox1->setGeometry(8, 8, 704, 460);
  auto* inner = new QWidget(ScrollBox1);
  auto* column = new QVBoxLayout(inner);
  int index = 0;
  // The caption shows the bit number plus one, so bit 0 reads "1. ", while the object name counts
  // the boxes from chk0.
  for (const FiscalBits::TBitText& reason : FiscalBits::ReasonCodes()) {
    auto* box = new QCheckBox(
        QString::fromStdString(std::to_string(reason.Bit + 1) + ". " + GetRes(reason.Text)), inner);
    box->setObjectName(QString("chk%1").arg(index++));
    velkor::ui::SetTag(box, reason.Bit);
    column->addWidget(box);
    Boxes.push_back(box);
  }
  // The column is filled first, because the scroll area sizes the widget from its layout's hint
  // when it is set.
  ScrollBox1->setWidget(inner);
  // The wheel over a box scrolls the box, as over the free space.
  ScrollBox1->viewport()->installEventFilter(this);
  for (QCheckBox* box : Boxes) box->installEventFilter(this);
  btnOK = FormButton(this, "btnOK", "OK");
  btnOK->setGeometry(316, 480, 88, 30);
  velkor::ui::SetModalResult(btnOK, velkor::ui::mrOk);
  velkor::ui::SetDefaultButtons(*this, btnOK, nullptr);
}

void TfmReasonCodes::SetCode(uint32_t Value) {
  for (QCheckBox* box : Boxes) box->setChecked(((Value >> velkor::ui::Tag(box)) & 1u) != 0);
}

// Starts from zero, so bits given to SetCode that have no box are lost here. Boxes tagged 0 and 2
// give 1 + 4 = 5.
uint32_t TfmReasonCodes::GetCode() const {
  uint32_t code = 0;
  for (const QCheckBox* box : Boxes)
    if (box->isChecked()) code |= 1u << velkor::ui::Tag(box);
  return code;
}

bool TfmReasonCodes::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() != QEvent::Wheel) return TBaseForm::eventFilter(Watched, Event);
  auto* wheel = static_cast<QWheelEvent*>(Event);
  // A wheel that reports only sideways movement has a zero y, so x is used in its place.
  const int delta =
      wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->angleDelta().x();
  QScrollBar* bar = (wheel->modifiers() & Qt::ShiftModifier) ? ScrollBox1->horizontalScrollBar()
                                                             : ScrollBox1->verticalScrollBar();
  // A positive delta scrolls back towards the start: from 300 a delta of 120 gives 180. The bar
  // itself keeps the value within its range.
  bar->setValue(bar->value() - delta);
  // The event stops here, so it is not handled a second time by the box or the viewport.
  return true;
}

TfmReasonCodes* fmReasonCodes() {
  return gDialog;
}

void SetReasonCodesDialog(TfmReasonCodes* Dialog) {
  gDialog = Dialog;
}
