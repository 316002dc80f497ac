#include "platform/ui/ClickGuard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QInputEvent>
#include <QPointer>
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
    if (FSeen) {
      FHold = Window;
      FHoldUntil = FLast + static_cast<quint64>(QApplication::doubleClickInterval());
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
  bool FSeen = false;
  quint64 FLast = 0;
  QPointer<QWidget> FDraining;
  QPointer<QWidget> FHold;
  quint64 FHoldUntil = 0;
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
