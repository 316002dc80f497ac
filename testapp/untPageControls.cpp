#include "testapp/untPageControls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QWheelEvent>
#include <algorithm>
#include <climits>

#include "foundation/ui/BaseForm.h"

namespace untPageControls {
namespace {

class TWheelScroll : public QObject {
 public:
  explicit TWheelScroll(QScrollArea* Box) : QObject(Box), FBox(Box) {}

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::Wheel) return QObject::eventFilter(Watched, Event);
    QScrollBar* bar = FBox->verticalScrollBar();
    const int delta = static_cast<QWheelEvent*>(Event)->angleDelta().y();
    bar->setValue(std::clamp(bar->value() - delta / 10, 0, bar->maximum()));
    Event->accept();
    return true;
  }

 private:
  QScrollArea* FBox;
};

}  // namespace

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

void WheelScrollsByTenth(QScrollArea* Box) {
  Box->viewport()->installEventFilter(new TWheelScroll(Box));
}

}  // namespace untPageControls
