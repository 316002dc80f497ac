#include "platform/ui/FramePlace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

namespace velkor::ui {

void CentreFrame(QWidget& Window) {
  if (QScreen* s = Window.screen()) {
    const QRect frame(QPoint(0, 0), Window.frameGeometry().size());
    Window.move(s->availableGeometry().center() - frame.center());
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
  const QRect frame = FWindow.frameGeometry();
  const QRect client = FWindow.geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

bool TFramePlacer::eventFilter(QObject* Watched, QEvent* Event) {
  if (!Watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(Watched);
  if (widget->window() != &FWindow) return false;
  // Once the user acts on the window, its place is the user's.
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
