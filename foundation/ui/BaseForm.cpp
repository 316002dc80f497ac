#include "foundation/ui/BaseForm.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "foundation/LangUtils.h"
#include "platform/ui/ClickGuard.h"
#include "platform/ui/Forms.h"

namespace {

bool IsButton(const QWidget* Control) {
  return qobject_cast<const QPushButton*>(Control) != nullptr ||
         qobject_cast<const QToolButton*>(Control) != nullptr;
}

// The button's own Enabled, whatever its parents' state.
bool OwnEnabled(const QWidget* Control) {
  return !Control->testAttribute(Qt::WA_ForceDisabled);
}

}  // namespace

void EnableWinControl(QWidget* Control, bool Enable) {
  if (Control == nullptr || !IsButton(Control)) return;
  if (!Enable) {
    if (OwnEnabled(Control)) {
      velkor::ui::SetTag(Control, 1);
      Control->setEnabled(false);
    }
  } else if (velkor::ui::Tag(Control) == 1) {
    velkor::ui::SetTag(Control, 0);
    Control->setEnabled(true);
  }
}

namespace {

void EnableTree(QWidget* Container, bool Enable, QPointer<QWidget>& Focused, bool& Taken) {
  for (QWidget* child : Container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    EnableTree(child, Enable, Focused, Taken);
  if (!IsButton(Container)) return;
  // A focused button that is disabled hands the focus on to the next one:
  // only the first focused is the one the user left.
  if (!Enable && !Taken && Container->window()->focusWidget() == Container) {
    Focused = Container;
    Taken = true;
  }
  EnableWinControl(Container, Enable);
  if (Enable && Focused == Container && Container->isEnabled() && Container->isVisible() &&
      Container->focusPolicy() != Qt::NoFocus)
    Container->setFocus();
}

// Enter on a form with no default button of its own, shown.
bool EnterForTheWindow(const QDialog& Form, const QKeyEvent& Event) {
  if (Event.key() != Qt::Key_Return && Event.key() != Qt::Key_Enter) return false;
  const QList<QPushButton*> buttons = Form.findChildren<QPushButton*>();
  return std::none_of(buttons.begin(), buttons.end(),
                      [](const QPushButton* b) { return b->isDefault() && b->isVisible(); });
}

}  // namespace

void EnableControlsFocused(QWidget* Container, bool Enable, QPointer<QWidget>& Focused) {
  if (Container == nullptr) return;
  bool taken = false;
  EnableTree(Container, Enable, Focused, taken);
}

TBaseForm::TBaseForm(QWidget* Parent, Qt::WindowFlags Flags) : QDialog(Parent, Flags) {
  // QDialog makes a window of Qt::Widget; a page is laid into its host.
  if ((Flags & Qt::WindowType_Mask) == Qt::Widget) setWindowFlags(Flags);
  velkor::ui::WatchInput();
}

void TBaseForm::keyPressEvent(QKeyEvent* Event) {
  // A form laid into a window leaves Escape, and Enter when it has no
  // default button of its own, to the window: its own would hide it, or take
  // the key for nothing.
  if (!isWindow() && (Event->matches(QKeySequence::Cancel) || EnterForTheWindow(*this, *Event))) {
    Event->ignore();
    return;
  }
  QDialog::keyPressEvent(Event);
}

void TBaseForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  velkor::ui::WheelOnlyWhenFocused(this);
}

void TBaseForm::EnableButtons(bool Value) {
  // What was clicked while the call blocked the window is not run afterwards.
  if (Value) velkor::ui::SettleInput(this);
  EnableControlsFocused(this, Value, FActiveControl);
}

QString ResText(const char* Text) {
  return QString::fromStdString(GetRes(Text));
}

QPushButton* FormButton(QWidget* Parent, const char* Name, const char* Text) {
  auto* b = new QPushButton(ResText(Text), Parent);
  b->setObjectName(Name);
  b->setAutoDefault(false);
  return b;
}

QLabel* FormLabel(QWidget* Parent, const char* Name, const char* Text, QWidget* Buddy) {
  auto* l = new QLabel(ResText(Text), Parent);
  l->setObjectName(Name);
  l->setBuddy(Buddy);
  return l;
}

TButtonsOff::TButtonsOff(TBaseForm& F) : Form(F) {
  Form.EnableButtons(false);
}

TButtonsOff::~TButtonsOff() {
  Form.EnableButtons(true);
}
