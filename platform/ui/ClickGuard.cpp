#include "platform/ui/ClickGuard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QInputEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <chrono>

namespace velkor::ui {
namespace {

// A hold never outlives its start by more than this, whatever the
// timestamps of events made by hand say.
constexpr qint64 kHoldMs = 3000;
// The while over which the best match of the events' clock to the monotonic
// one is taken.
constexpr qint64 kClockMs = 10000;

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

// Milliseconds of the monotonic clock.
qint64 NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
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
    if (type == QEvent::Hide) {
      // A box or a dialog that goes holds the program as a press that
      // starts a call does, however it was closed: the window manager's
      // close (its title bar's X) is a press the program never sees, so the
      // hold runs from the later of the last press seen and this moment.
      if (!Event->spontaneous() && ClosesModal(Watched)) HoldFromNow();
      return false;
    }
    if (type == QEvent::MouseMove) {
      Clock(static_cast<QInputEvent*>(Event)->timestamp());
      return false;
    }
    const bool mouse = IsMouseButtonEvent(type);
    if (!mouse && !IsKeyEvent(type)) return false;
    QWidget* window = WindowOf(Watched);
    bool drop = window != nullptr && window == FDraining;
    if (type == QEvent::Shortcut) {
      // A shortcut is a press made by the key that asked for it.
      if (!drop && FOverrideAt != 0) drop = Press(FOverrideAt, true);
      if (!drop) Seen(FOverrideAt);
    } else if (mouse) {
      const quint64 at = static_cast<QInputEvent*>(Event)->timestamp();
      if (!drop) drop = Press(at, type == QEvent::MouseButtonPress);
      // A double click's own event comes with its second press, so the
      // presses and releases alone tell when the mouse was last used.
      if (type != QEvent::MouseButtonDblClick) Seen(at);
    } else if (!drop) {
      drop = PressKey(Watched, *static_cast<QKeyEvent*>(Event));
    }
    if (!drop) {
      // Any key may close a box (Escape), whether it presses a button or not.
      if (type == QEvent::KeyPress || type == QEvent::KeyRelease)
        Seen(static_cast<QKeyEvent*>(Event)->timestamp());
      return false;
    }
    // An accepted override keeps the key from being taken as a shortcut.
    Event->accept();
    return true;
  }

  void Settle(QWidget* Window) {
    // A call that showed a box settles after it: the press (or Escape) that
    // closed the box is the last, and the hold it began stays.
    Hold(FLast);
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
  // The program takes no press from From (a press's or a release's time)
  // to the double-click interval after Last (From or later), in whichever
  // window it lands.
  void Hold(quint64 From, quint64 Last = 0) {
    if (From == 0) return;
    const quint64 until =
        std::max(From, Last) + static_cast<quint64>(QApplication::doubleClickInterval());
    // A hold under way never moves back to an older press.
    if (FHolding && FSince.elapsed() <= kHoldMs && until < FHoldUntil) return;
    FHolding = true;
    FHoldFrom = From;
    FHoldUntil = until;
    FSince.start();
  }

  // A hold from the last press or release seen to the interval after now.
  void HoldFromNow() {
    // Before any input was seen there is no clock to hold on (another
    // guard of the process may have one).
    if (!FClockKnown) return;
    const qint64 at = NowMs() + FClockOffset;
    if (at <= 0) return;
    Hold(FLast != 0 ? FLast : static_cast<quint64>(at), static_cast<quint64>(at));
  }

  // Keeps how the events' clock stands to the monotonic one. An event is
  // handled after it was made, never before, so the greatest difference
  // seen is the truest. It is the greatest of the last full while and the
  // one under way: a clock set back (or one that wraps) is followed within
  // two whiles, while a single event taken late (one that came while a call
  // held the program) never stands for the clock on its own.
  void Clock(quint64 At) {
    if (At == 0) return;
    const qint64 now = NowMs();
    const qint64 offset = static_cast<qint64>(At) - now;
    if (!FClockKnown) {
      FClockKnown = true;
      FClockOffset = FWhileBest = offset;
      FWhileAt = now;
    } else if (now - FWhileAt > kClockMs) {
      FClockOffset = std::max(FWhileBest, offset);
      FWhileBest = offset;
      FWhileAt = now;
    } else {
      FWhileBest = std::max(FWhileBest, offset);
      FClockOffset = std::max(FClockOffset, offset);
    }
  }

  static bool ClosesModal(QObject* Watched) {
    if (!Watched->isWidgetType()) return false;
    const auto* w = static_cast<QWidget*>(Watched);
    return w->isWindow() && w->isModal();
  }

  // One clock for every kind of press: true when one At comes within the
  // double-click interval of the press the program is held after. A new
  // press after the interval ends the hold (a release does not).
  bool Press(quint64 At, bool Begins) {
    if (!FHolding || At == 0) return false;
    if (FSince.elapsed() > kHoldMs) {
      FHolding = false;
      return false;
    }
    // A time before the held press is of another clock (an event made by
    // hand): nothing to measure.
    if (At >= FHoldFrom && At <= FHoldUntil) return true;
    if (Begins) FHolding = false;
    return false;
  }

  // The time of the last press or release seen, whatever made it.
  void Seen(quint64 At) {
    if (At == 0) return;
    FLast = At;
    Clock(At);
  }

  // A key that presses a button is held as a mouse press is; true drops it.
  bool PressKey(QObject* Watched, const QKeyEvent& Key) {
    const int code = Key.key();
    const QEvent::Type type = Key.type();
    const quint64 at = Key.timestamp();
    const bool pressKey = IsSpaceKey(code) || IsEnterKey(code);
    if (type == QEvent::ShortcutOverride) {
      // Any key may be a shortcut: its time is kept for the shortcut's
      // event, which carries none. The key itself still reaches the focus
      // when its shortcut is dropped.
      FOverrideAt = at;
      if (!pressKey && Press(at, false)) return true;
    }
    if (!pressKey) return false;
    // A held key presses once: its repeats never reach a button or the
    // dialog's default one, nor a shortcut. The window system repeats a key
    // as a release and a press of one time, and flags only some of them.
    const bool repeat = Key.isAutoRepeat() ||
                        (type != QEvent::KeyRelease && at != 0 && FReleased.value(code) == at);
    if (type == QEvent::KeyRelease && at != 0) FReleased.insert(code, at);
    if (repeat &&
        (type == QEvent::ShortcutOverride ? IsEnterKey(code) : RepeatPresses(Watched, code)))
      return true;
    const bool drop = Press(at, type == QEvent::KeyPress && !repeat);
    if (type != QEvent::ShortcutOverride) Seen(at);
    return drop;
  }

  // The time of the last press or release, a key's too, that reached a window.
  quint64 FLast = 0;
  QPointer<QWidget> FDraining;
  bool FHolding = false;
  quint64 FHoldFrom = 0;
  quint64 FHoldUntil = 0;
  quint64 FOverrideAt = 0;
  QHash<int, quint64> FReleased;
  QElapsedTimer FSince;
  // The events' time less the monotonic clock's; the best of the while
  // under way, and when that while began.
  bool FClockKnown = false;
  qint64 FClockOffset = 0;
  qint64 FWhileBest = 0;
  qint64 FWhileAt = 0;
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
