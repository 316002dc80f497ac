#include "platform/ui/ClickGuard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QInputEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

namespace velkor::ui {
namespace {

// A guard never outlives a page change by more than this, whatever the
// timestamps of events made by hand say.
constexpr qint64 kHoldMs = 3000;

bool IsMouseButtonEvent(QEvent::Type T) {
  return T == QEvent::MouseButtonPress || T == QEvent::MouseButtonRelease ||
         T == QEvent::MouseButtonDblClick;
}

bool IsKeyEvent(QEvent::Type T) {
  return T == QEvent::KeyPress || T == QEvent::KeyRelease || T == QEvent::ShortcutOverride ||
         T == QEvent::Shortcut;
}

// The keys that press a button: Space or Select on a focused one, Return or
// Enter on a focused or default one.
bool IsSpaceKey(int Key) {
  return Key == Qt::Key_Space || Key == Qt::Key_Select;
}
bool IsEnterKey(int Key) {
  return Key == Qt::Key_Return || Key == Qt::Key_Enter;
}

// A held key repeats into Receiver as a user's presses: Space into a button
// (one that repeats its clicks of its own wants it), Return anywhere but an
// edit of many lines, which takes it as a line.
bool RepeatPresses(QObject* Receiver, int Key) {
  if (IsSpaceKey(Key)) {
    auto* button = qobject_cast<QAbstractButton*>(Receiver);
    return button != nullptr && !button->autoRepeat();
  }
  for (QObject* o = Receiver; o != nullptr; o = o->parent()) {
    if (qobject_cast<QPlainTextEdit*>(o) != nullptr || qobject_cast<QTextEdit*>(o) != nullptr)
      return false;
    if (o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()) break;
  }
  return true;
}

QWidget* WindowOf(QObject* Receiver) {
  for (QObject* o = Receiver; o != nullptr; o = o->parent())
    if (o->isWidgetType()) return static_cast<QWidget*>(o)->window();
  return nullptr;
}

class TClickGuard : public QObject {
 public:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    const QEvent::Type type = Event->type();
    const bool mouse = IsMouseButtonEvent(type);
    if (!mouse && !IsKeyEvent(type)) return false;
    QWidget* window = WindowOf(Watched);
    bool drop = window != nullptr && window == FDraining;
    if (!mouse && type != QEvent::Shortcut && !drop)
      drop = PressKey(Watched, window, *static_cast<QKeyEvent*>(Event));
    if (mouse) {
      const quint64 at = static_cast<QInputEvent*>(Event)->timestamp();
      if (!drop && FHold && window == FHold) {
        if (FSince.elapsed() > kHoldMs) {
          FHold.clear();
        } else if (at <= FHoldUntil) {
          drop = true;
        } else if (type != QEvent::MouseButtonRelease) {
          FHold.clear();  // a new click: the double click is over
        }
      }
      // A double click's own event comes with its second press, so the
      // presses and releases alone tell when the mouse was last used.
      if (type != QEvent::MouseButtonDblClick) {
        if (!FSeen || at > FLast) FLast = at;
        FSeen = true;
      }
    }
    if (!drop) return false;
    // An accepted override keeps the key from being taken as a shortcut.
    Event->accept();
    return true;
  }

  void Settle(QWidget* Window) {
    const auto interval = static_cast<quint64>(QApplication::doubleClickInterval());
    if (FSeen) {
      FHold = Window;
      FHoldUntil = FLast + interval;
    }
    if (FKeySeen) {
      FKeyHold = Window;
      FKeyHoldUntil = FKeyLast + interval;
    }
    QPointer<QWidget> outer = FDraining;
    FDraining = Window;
    // Posted and window-system events only: timers and sockets wait for the
    // event loop as before.
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers |
                                    QEventLoop::X11ExcludeTimers);
    FDraining = outer;
    FSince.start();
  }

 private:
  // A key that presses a button is held as a mouse press is, on the
  // keyboard's own clock; true drops it.
  bool PressKey(QObject* Watched, QWidget* Window, const QKeyEvent& Key) {
    const int code = Key.key();
    if (!IsSpaceKey(code) && !IsEnterKey(code)) return false;
    // A held key presses once: its repeats never reach a button or the
    // dialog's default one, nor a shortcut.
    if (Key.isAutoRepeat() &&
        (Key.type() == QEvent::ShortcutOverride ? IsEnterKey(code) : RepeatPresses(Watched, code)))
      return true;
    // A key event made by hand carries no time: nothing to measure.
    const quint64 at = Key.timestamp();
    if (at == 0) return false;
    bool drop = false;
    if (FKeyHold && Window == FKeyHold) {
      if (FSince.elapsed() > kHoldMs) {
        FKeyHold.clear();
      } else if (at <= FKeyHoldUntil) {
        drop = true;
      } else if (Key.type() == QEvent::KeyPress && !Key.isAutoRepeat()) {
        FKeyHold.clear();  // a new press: the double press is over
      }
    }
    if (Key.type() != QEvent::ShortcutOverride && (!FKeySeen || at > FKeyLast)) FKeyLast = at;
    FKeySeen = true;
    return drop;
  }

  bool FSeen = false;
  quint64 FLast = 0;
  QPointer<QWidget> FDraining;
  QPointer<QWidget> FHold;
  quint64 FHoldUntil = 0;
  bool FKeySeen = false;
  quint64 FKeyLast = 0;
  QPointer<QWidget> FKeyHold;
  quint64 FKeyHoldUntil = 0;
  QElapsedTimer FSince;
};

TClickGuard* gGuard = nullptr;

}  // namespace

void WatchInput() {
  if (gGuard != nullptr || QCoreApplication::instance() == nullptr) return;
  gGuard = new TClickGuard;  // for the life of the process
  QCoreApplication::instance()->installEventFilter(gGuard);
}

void SettleInput(QWidget* Form) {
  if (Form == nullptr) return;
  WatchInput();
  if (gGuard != nullptr) gGuard->Settle(Form->window());
}

}  // namespace velkor::ui
