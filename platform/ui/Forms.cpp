/*
 * Gives dialogs their modal loop, button wiring, owner window, message boxes and guarded handlers.
 * ShowModal and MessageBox each hold a TModalPump while their Qt loop runs, and turn Qt's result
 * into an mr value. Errors thrown in a handler pass from RunHandler to ShowErrorBox and on to
 * MessageBox, where an installed hook can answer before any box is built. The hook and the program
 * title are process-wide state, each behind its own mutex.
 */
#include "platform/ui/Forms.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <mutex>

#include "platform/ui/MainThreadPump.h"

namespace velkor::ui {
namespace {

std::mutex gHookLock;
TMessageBoxHook gHook;

// Returns a copy so that the lock is released before the hook runs; a hook that itself calls
// SetMessageBoxHook does not deadlock.
TMessageBoxHook Hook() {
  std::lock_guard<std::mutex> lock(gHookLock);
  return gHook;
}

int ResultOf(QMessageBox::StandardButton Button) {
  switch (Button) {
    case QMessageBox::Ok:
      return mrOk;
    case QMessageBox::Cancel:
      return mrCancel;
    case QMessageBox::Abort:
      return mrAbort;
    case QMessageBox::Retry:
      return mrRetry;
    case QMessageBox::Ignore:
      return mrIgnore;
    case QMessageBox::Yes:
      return mrYes;
    case QMessageBox::No:
      return mrNo;
    default:
      return mrNone;
  }
}

}  // namespace

int ShowModal(QDialog& Dialog) {
  TModalPump pump;
  // QDialog centres itself over its owner, or on the screen without one.
  const int result = Dialog.exec();
  // QDialog::Rejected is 0, the same number as mrNone, so a dialog closed with mrNone also returns
  // mrCancel. QDialog::Accepted is 1 and passes through as mrOk.
  return result == QDialog::Rejected ? mrCancel : result;
}

void SetModalResult(QAbstractButton* Button, int Result) {
  // The window is looked up at the click, not here, so the button may be put into its dialog after
  // this call. In a window that is no QDialog the click closes nothing.
  QObject::connect(Button, &QAbstractButton::clicked, Button, [Button, Result] {
    if (auto* dialog = qobject_cast<QDialog*>(Button->window())) dialog->done(Result);
  });
}

void SetDefaultButtons(QDialog& Dialog, QAbstractButton* Default, QAbstractButton* Cancel) {
  if (auto* push = qobject_cast<QPushButton*>(Default)) {
    push->setAutoDefault(true);
    push->setDefault(true);
  } else if (Default != nullptr) {
    // Only a QPushButton can be a QDialog's default button; other kinds get Return through a
    // shortcut.
    auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), &Dialog);
    QObject::connect(enter, &QShortcut::activated, Default, &QAbstractButton::click);
  }
  if (Cancel != nullptr) {
    // Escape clicks the button, so that its handler runs, instead of only
    // rejecting the dialog.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &Dialog);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, Cancel, [Cancel] {
      // While the button is disabled Escape does nothing: the shortcut has taken the key, so the
      // dialog is not rejected either.
      if (Cancel->isEnabled()) Cancel->click();
    });
  }
}

QWidget* FindWindow(uintptr_t ParentWnd) {
  if (ParentWnd == 0) return nullptr;
  QWidget* w = QWidget::find(static_cast<WId>(ParentWnd));
  // The id of a child control leads to the top-level window that holds it.
  return w != nullptr ? w->window() : nullptr;
}

void SetOwnerWindow(QDialog& Dialog, uintptr_t ParentWnd) {
  // Call this before the dialog is shown, since setParent hides a visible widget.
  QWidget* owner = FindWindow(ParentWnd);
  // Parenting keeps the dialog's own window flags and centres it over the owner.
  Dialog.setParent(owner, Dialog.windowFlags());
}

uintptr_t ActiveWindowId() {
  QWidget* active = QApplication::activeWindow();
  return active != nullptr ? static_cast<uintptr_t>(active->winId()) : 0;
}

int Tag(const QObject* Object) {
  // The Tag is a dynamic property: looking it up among the declared ones of
  // every class first costs more than a walk over a whole window should.
  if (!Object->dynamicPropertyNames().contains("Tag")) return 0;
  return Object->property("Tag").toInt();
}

void SetTag(QObject* Object, int Value) {
  Object->setProperty("Tag", Value);
}

// EAbort derives from std::exception, so its clause has to stay first; after the general one, a
// silent abort would show an error box.
void RunHandler(const std::function<void()>& Body) {
  try {
    Body();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowErrorBox(QString::fromUtf8(e.what()), QApplication::activeWindow());
  } catch (...) {
    ShowErrorBox(QStringLiteral("Неизвестная ошибка"), QApplication::activeWindow());
  }
}

void SetMessageBoxHook(TMessageBoxHook NewHook) {
  std::lock_guard<std::mutex> lock(gHookLock);
  gHook = std::move(NewHook);
}

int MessageBox(const TMessageRequest& Request) {
  if (TMessageBoxHook hook = Hook()) return hook(Request);
  QMessageBox box(Request.Icon, Request.Caption, Request.Text, Request.Buttons, Request.Parent);
  box.setObjectName("MessageBox");
  if (Request.DefaultButton != QMessageBox::NoButton) box.setDefaultButton(Request.DefaultButton);
  // Declared after the box, so the pump ends before the box is destroyed.
  TModalPump pump;
  return ResultOf(static_cast<QMessageBox::StandardButton>(box.exec()));
}

namespace {

std::mutex gTitleLock;
QString gProgramTitle;

}  // namespace

void SetProgramTitle(const QString& Title) {
  std::lock_guard<std::mutex> lock(gTitleLock);
  gProgramTitle = Title;
}

QString ProgramTitle() {
  std::lock_guard<std::mutex> lock(gTitleLock);
  return gProgramTitle;
}

void ShowErrorBox(const QString& Text, QWidget* Parent) {
  QString caption = ProgramTitle();
  if (caption.isEmpty()) caption = QString::fromUtf8(kProductName);
  MessageBox({Parent, Text, caption, QMessageBox::Critical, QMessageBox::Ok});
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* Event) {
  QLabel::mouseReleaseEvent(Event);
  // A press released outside the label counts as no click, as with a button.
  if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) && OnClick)
    RunHandler(OnClick);
}

namespace {

// Passes the wheel of a control without the focus on to its parents, as Qt
// does with a wheel a widget ignores.
class TWheelGuard : public QObject {
 public:
  // The cast relies on the guard being installed on widgets only. Returning true keeps the wheel
  // from the control, and the ignored event lets Qt offer it to the parent.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::Wheel || static_cast<QWidget*>(Watched)->hasFocus()) return false;
    Event->ignore();
    return true;
  }
};

}  // namespace

// Root itself is not looked at, only its descendants. Calling again for the same controls adds
// nothing twice, as Qt keeps a filter object once per watched object.
void WheelOnlyWhenFocused(QWidget* Root) {
  static TWheelGuard* guard = new TWheelGuard;  // for the life of the process
  for (QWidget* w : Root->findChildren<QWidget*>()) {
    if (qobject_cast<QComboBox*>(w) == nullptr && qobject_cast<QAbstractSpinBox*>(w) == nullptr)
      continue;
    // StrongFocus takes focus by Tab and click but not by wheel. With WheelFocus the control would
    // gain the focus from the wheel itself, and the guard would let the event through.
    w->setFocusPolicy(Qt::StrongFocus);
    w->installEventFilter(guard);
  }
}

void MakeReportList(QTreeWidget* List, const QStringList& Columns) {
  List->setRootIsDecorated(false);
  List->setItemsExpandable(false);
  List->setSelectionMode(QAbstractItemView::SingleSelection);
  List->setSelectionBehavior(QAbstractItemView::SelectRows);
  List->setEditTriggers(QAbstractItemView::NoEditTriggers);
  List->setSortingEnabled(false);
  List->setHeaderLabels(Columns);
  List->header()->setSectionsClickable(false);
  List->header()->setSectionsMovable(false);
  List->header()->setStretchLastSection(true);
  // Works on a copy of the list's palette and gives the inactive group the active selection
  // colours; other roles keep theirs.
  QPalette palette = List->palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  List->setPalette(palette);
}

}  // namespace velkor::ui
