#include "platform/ui/FramePlace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace velkor::ui {

QRect FrameGeometry(const QWidget& Window) {
  const QWindow* handle = Window.windowHandle();
  if (handle == nullptr || !Window.isWindow()) return Window.frameGeometry();
  const QMargins m = handle->frameMargins();
  return Window.geometry().adjusted(-m.left(), -m.top(), m.right(), m.bottom());
}

void MoveFrame(QWidget& Window, const QPoint& At) {
  const QRect frame = FrameGeometry(Window);
  const QRect client = Window.geometry();
  if (!Window.testAttribute(Qt::WA_WState_Created) || frame == Window.frameGeometry()) {
    Window.move(At);
    return;
  }
  // Placed by its client area, which the widget's stale frame would misplace.
  Window.setGeometry(QRect(At + (client.topLeft() - frame.topLeft()), client.size()));
}

void CentreFrame(QWidget& Window) {
  if (QScreen* s = Window.screen()) {
    const QRect frame(QPoint(0, 0), FrameGeometry(Window).size());
    MoveFrame(Window, s->availableGeometry().center() - frame.center());
  }
}

TFramePlacer::TFramePlacer(QWidget& Window, std::function<void()> Place)
    : FWindow(Window), FPlace(std::move(Place)), FPlaced(Margins()) {
  QCoreApplication::instance()->installEventFilter(this);
}

TFramePlacer::~TFramePlacer() {
  Stop();
}

void TFramePlacer::Stop() {
  if (!FPlacing) return;
  FPlacing = false;
  QCoreApplication::instance()->removeEventFilter(this);
}

QMargins TFramePlacer::Margins() const {
  const QRect frame = FrameGeometry(FWindow);
  const QRect client = FWindow.geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

bool TFramePlacer::eventFilter(QObject* Watched, QEvent* Event) {
  // The window system's window is told when the frame comes (its
  // exposure), the widget perhaps never; its other events say nothing of the
  // user (it is told of a state on every map).
  const bool handle = Watched == FWindow.windowHandle();
  if (!handle && !Watched->isWidgetType()) return false;
  auto* widget = handle ? &FWindow : static_cast<QWidget*>(Watched);
  if (widget->window() != &FWindow) return false;
  // Once the user acts on the window, its place is the user's.
  if (!handle) {
    switch (Event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::NonClientAreaMouseButtonPress:
      case QEvent::KeyPress:
        Stop();
        return false;
      case QEvent::WindowStateChange:
        if (widget == &FWindow) Stop();
        return false;
      default:
        break;
    }
  }
  if (widget != &FWindow || !FWindow.isVisible() ||
      (FWindow.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
    return false;
  const QMargins margins = Margins();
  if (margins == FPlaced) return false;
  FPlaced = margins;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (FPlacing) FPlace();
      },
      Qt::QueuedConnection);
  return false;
}

}  // namespace velkor::ui
