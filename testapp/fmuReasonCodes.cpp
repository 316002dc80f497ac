/*
 * Translates between a 32-bit mask and a column of check boxes, and carries the ticks from run to
 * run through the registry. Each box holds its bit number in its tag, which SetCode and GetCode
 * use in place of the box's position. The constructor loads the stored ticks once the boxes exist
 * and the destructor stores them, so the life of the single instance GDialog decides when settings
 * are read and written.
 */
#include "testapp/fmuReasonCodes.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <exception>
#include <memory>
#include <string>

#include "foundation/FiscalBits.h"
#include "foundation/LangUtils.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Forms.h"
#include "testapp/fmuMain.h"
#include "testapp/untTestUtils.h"

namespace reasoncodes {
namespace {

constexpr int kMinWidth = 736;
// Names the form and also its stored settings: changing it would lose touch with the ticks saved
// earlier.
constexpr const char* kFormName = "fmReasonCodes";

// Owns a widget, so FreeReasonCodes has to empty it while the QApplication still exists, not leave
// it to static destruction.
std::unique_ptr<TfmReasonCodes> GDialog;

// A wheel's delta: a platform may hand the Shift-wheel as a horizontal one.
int WheelDelta(const QWheelEvent& Event) {
  const QPoint delta = Event.angleDelta();
  return delta.y() != 0 ? delta.y() : delta.x();
}

}  // namespace
}  // namespace reasoncodes

void TReasonCodesScrollBox::Scroll(const QWheelEvent& Event) {
  QScrollBar* bar =
      (Event.modifiers() & Qt::ShiftModifier) ? horizontalScrollBar() : verticalScrollBar();
  // A delta of 120 lowers the bar's value by 120; setValue keeps the result within the bar's
  // range.
  bar->setValue(bar->value() - reasoncodes::WheelDelta(Event));
}

void TReasonCodesScrollBox::wheelEvent(QWheelEvent* Event) {
  Scroll(*Event);
  // Accepted, so the event does not go on to the form, whose own handler would scroll a second
  // time.
  Event->accept();
}

TfmReasonCodes::TfmReasonCodes(QWidget* Parent) : TBaseForm(Parent, Qt::Tool) {
  setObjectName(reasoncodes::kFormName);
  setWindowTitle(ResText("Коды причин изменения сведений о ККТ"));
  setMinimumWidth(reasoncodes::kMinWidth);
  resize(reasoncodes::kMinWidth, 480);

  scrlbx = new TReasonCodesScrollBox(this);
  scrlbx->setObjectName("scrlbx");
  scrlbx->setWidgetResizable(true);
  // The boxes lie in the scroll box itself: their holder is the scroll
  // area's own part and adds no segment to their stored names.
  auto* boxes = new QWidget;
  boxes->setObjectName("qt_scrollarea_contents");
  auto* column = new QVBoxLayout(boxes);
  for (const FiscalBits::TBitText& reason : FiscalBits::ReasonCodes()) {
    // The visible numbers start at 1: bit 0 is captioned "1.".
    const std::string caption = std::to_string(reason.Bit + 1) + ". " + GetRes(reason.Text);
    auto* box = new QCheckBox(QString::fromStdString(caption), boxes);
    // Numbered by position in Boxes, not by bit; the tag set next carries the bit.
    box->setObjectName(QString("chk%1").arg(Boxes.size()));
    velkor::ui::SetTag(box, reason.Bit);
    column->addWidget(box, 0, Qt::AlignLeft);
    Boxes.push_back(box);
  }
  column->addStretch();
  scrlbx->setWidget(boxes);

  auto* pnlBottom = new QWidget(this);
  pnlBottom->setObjectName("pnlBottom");
  btnOK = FormButton(pnlBottom, "btnOK", "OK");
  auto* bottom = new QHBoxLayout(pnlBottom);
  bottom->addStretch();
  bottom->addWidget(btnOK);
  auto* form = new QVBoxLayout(this);
  form->addWidget(scrlbx, 1);
  form->addWidget(pnlBottom);

  velkor::ui::SetModalResult(btnOK, velkor::ui::mrOk);
  velkor::ui::SetDefaultButtons(*this, btnOK, nullptr);

  // Last, because the stored ticks can only be applied to boxes that already exist under their
  // names.
  LoadBoxes();
}

TfmReasonCodes::~TfmReasonCodes() {
  // The destructor's body runs before Qt deletes the child widgets, so the boxes can still be
  // read.
  SaveBoxes();
}

void TfmReasonCodes::SetCode(uint32_t Value) {
  // Every box is set or cleared, so no earlier tick survives. Bits without a box are dropped and
  // do not come back from GetCode.
  for (QCheckBox* box : Boxes) box->setChecked(untTestUtils::IsBitSet(Value, velkor::ui::Tag(box)));
}

// Rebuilds the mask from the tags: ticked boxes for bits 0 and 2 give 1 + 4 = 5.
uint32_t TfmReasonCodes::GetCode() const {
  uint32_t code = 0;
  for (const QCheckBox* box : Boxes)
    if (box->isChecked()) code |= 1u << velkor::ui::Tag(box);
  return code;
}

void TfmReasonCodes::showEvent(QShowEvent* Event) {
  // Centred on the screen, whoever opens it.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  TBaseForm::showEvent(Event);
}

void TfmReasonCodes::wheelEvent(QWheelEvent* Event) {
  // Lets the wheel scroll the list when the pointer is outside the scroll box, over the bottom
  // panel for instance.
  scrlbx->Scroll(*Event);
  Event->accept();
}

void TfmReasonCodes::LoadBoxes() {
  try {
    TRegistry reg(HKEY_CURRENT_USER);
    if (reg.OpenKeyReadOnly(kSettingsKey))
      untTestUtils::LoadFormControls(reasoncodes::kFormName, this, reg);
  } catch (const std::exception&) {
    // an unreadable hive leaves the boxes clear
  }
}

void TfmReasonCodes::SaveBoxes() {
  try {
    TRegistry reg(HKEY_CURRENT_USER);
    if (reg.OpenKey(kSettingsKey, true))
      untTestUtils::SaveFormControls(reasoncodes::kFormName, this, reg);
  } catch (const std::exception&) {
    // nothing is saved, nothing is reported
  }
}

void CreateReasonCodes() {
  if (!reasoncodes::GDialog) reasoncodes::GDialog = std::make_unique<TfmReasonCodes>();
}

void FreeReasonCodes() {
  // Destroying the dialog saves it. A later ReasonCodes call would build a new one from the stored
  // settings.
  reasoncodes::GDialog.reset();
}

TfmReasonCodes& ReasonCodes() {
  CreateReasonCodes();
  return *reasoncodes::GDialog;
}
