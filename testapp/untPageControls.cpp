/*
 * Builds named Qt controls for the pages and reads their values back as std::string and TDateTime.
 * Controls created here belong to Parent, which deletes them with itself, and carry Name as their
 * object name. Hints are shown as given, without the ResText lookup that captions get.
 * TWheelScrollBox replaces Qt's own wheel scrolling with a fixed step.
 */
#include "testapp/untPageControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimeEdit>
#include <QWheelEvent>
#include <algorithm>
#include <climits>

#include "foundation/BinUtils.h"
#include "foundation/ui/BaseForm.h"
#include "platform/ui/EditFilter.h"
#include "platform/ui/Forms.h"

void TWheelScrollBox::wheelEvent(QWheelEvent* Event) {
  QScrollBar* bar = verticalScrollBar();
  // A usual wheel notch of 120 away from the user moves the box up by 12. The division drops the
  // fraction, so a delta below 10 moves nothing.
  bar->setValue(std::clamp(bar->value() - Event->angleDelta().y() / 10, 0, bar->maximum()));
  // An accepted event is not passed on to the parent, so an outer scroll area stays still even
  // when this box is at its end.
  Event->accept();
}

void TWheelScrollBox::showEvent(QShowEvent* Event) {
  QScrollArea::showEvent(Event);
  // Done on show because the constructor is too early: ScrollBox gives the box its content only
  // afterwards.
  velkor::ui::WheelOnlyWhenFocused(this);
}

namespace untPageControls {

QGroupBox* Group(QWidget* Parent, const char* Name, const char* Caption) {
  auto* g = new QGroupBox(ResText(Caption), Parent);
  g->setObjectName(Name);
  return g;
}

QPushButton* Button(QWidget* Parent, const char* Name, const char* Caption, const char* Hint) {
  QPushButton* b = FormButton(Parent, Name, Caption);
  if (Hint != nullptr) b->setToolTip(Hint);
  return b;
}

QCheckBox* Box(QWidget* Parent, const char* Name, const char* Caption, bool Checked,
               const char* Hint) {
  auto* b = new QCheckBox(ResText(Caption), Parent);
  b->setObjectName(Name);
  b->setChecked(Checked);
  if (Hint != nullptr) b->setToolTip(Hint);
  return b;
}

QSpinBox* Spin(QWidget* Parent, const char* Name, int Min, int Max, int Value, const char* Hint) {
  auto* e = new QSpinBox(Parent);
  e->setObjectName(Name);
  // The range comes before the value: a new QSpinBox spans 0 to 99 and setValue clamps, so 500 set
  // first would end up as 99.
  e->setRange(Min, Max);
  e->setValue(Value);
  if (Hint != nullptr) e->setToolTip(Hint);
  return e;
}

QSpinBox* Spin(QWidget* Parent, const char* Name, int Value, const char* Hint) {
  return Spin(Parent, Name, INT_MIN, INT_MAX, Value, Hint);
}

QLineEdit* Edit(QWidget* Parent, const char* Name, int MaxLength, const char* Hint) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  e->setMaxLength(MaxLength);
  if (Hint != nullptr) e->setToolTip(Hint);
  return e;
}

QLineEdit* DigitsEdit(QWidget* Parent, const char* Name, int MaxLength, const char* Text) {
  QLineEdit* e = Edit(Parent, Name, MaxLength);
  // Edit has set MaxLength by now, so a longer Text is cut to it.
  e->setText(QString::fromUtf8(Text));
  velkor::ui::KeepOnly(e, [](QChar C) { return C >= '0' && C <= '9'; });
  return e;
}

QComboBox* List(QWidget* Parent, const char* Name) {
  auto* c = new QComboBox(Parent);
  c->setObjectName(Name);
  return c;
}

QDateEdit* DatePicker(QWidget* Parent, const char* Name) {
  auto* e = new QDateEdit(QDate::currentDate(), Parent);
  e->setObjectName(Name);
  e->setDisplayFormat("dd.MM.yyyy");
  e->setCalendarPopup(true);
  return e;
}

QTimeEdit* TimePicker(QWidget* Parent, const char* Name) {
  auto* e = new QTimeEdit(QTime::currentTime(), Parent);
  e->setObjectName(Name);
  e->setDisplayFormat("HH:mm:ss");
  return e;
}

TWheelScrollBox* ScrollBox(QWidget* Parent, const char* Name, QWidget* Content) {
  auto* box = new TWheelScrollBox(Parent);
  box->setObjectName(Name);
  box->setFrameShape(QFrame::NoFrame);
  box->setWidgetResizable(true);
  // The scroll area takes ownership of Content and deletes it with itself.
  box->setWidget(Content);
  return box;
}

void NumberKeysOnly(QLineEdit* Edit) {
  velkor::ui::KeepOnly(Edit, [](QChar C) { return C == '.' || (C >= '0' && C <= '9'); });
}

std::string Text(const QLineEdit* Edit) {
  return Edit->text().toStdString();
}

TDateTime DayOf(const QDateEdit* Picker) {
  // The date goes over as numbers, so neither the display format nor a locale plays a part.
  const QDate d = Picker->date();
  return EncodeDate(d.year(), d.month(), d.day());
}

TDateTime TimeOf(const QTimeEdit* Picker) {
  // The picker starts from the current time, milliseconds included; the 0 below drops that part,
  // which the display format does not show.
  const QTime t = Picker->time();
  return EncodeTime(t.hour(), t.minute(), t.second(), 0);
}

}  // namespace untPageControls
