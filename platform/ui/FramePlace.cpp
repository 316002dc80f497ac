#include "platform/ui/FramePlace.h"

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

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

void CentreFrameOver(QWidget& Window, const QWidget* Owner) {
  const QWidget* owner = Owner != nullptr ? Owner->window() : nullptr;
  QScreen* s = Window.screen();
  if (owner == nullptr || !owner->isVisible() || s == nullptr) {
    CentreFrame(Window);
    return;
  }
  const QRect work = s->availableGeometry();
  QRect frame(QPoint(0, 0), FrameGeometry(Window).size());
  frame.moveCenter(FrameGeometry(*owner).center());
  frame.moveLeft(std::max(work.left(), std::min(frame.left(), work.right() - frame.width() + 1)));
  frame.moveTop(std::max(work.top(), std::min(frame.top(), work.bottom() - frame.height() + 1)));
  MoveFrame(Window, frame.topLeft());
}

TFramePlacer::TFramePlacer(QWidget& Window, std::function<void()> Place)
    : FWindow(Window), FPlace(std::move(Place)), FPlaced(Margins()), FPlacedSize(Window.size()) {
  QCoreApplication::instance()->installEventFilter(this);
  // X tells a new frame by a property of the window, which Qt reads again at
  // its next event only: the window may have none for long.
  const auto* x11 = QGuiApplication::platformName() == "xcb"
                        ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                        : nullptr;
  if (xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr) {
    static constexpr char kExtents[] = "_NET_FRAME_EXTENTS";
    if (xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, sizeof kExtents - 1, kExtents), nullptr)) {
      FExtentsAtom = r->atom;
      std::free(r);
      QCoreApplication::instance()->installNativeEventFilter(this);
    }
  }
}

TFramePlacer::~TFramePlacer() {
  Stop();
}

void TFramePlacer::Stop() {
  if (!FPlacing) return;
  FPlacing = false;
  QCoreApplication::instance()->removeEventFilter(this);
  if (FExtentsAtom != 0) QCoreApplication::instance()->removeNativeEventFilter(this);
}

QMargins TFramePlacer::Margins() const {
  const QRect frame = FrameGeometry(FWindow);
  const QRect client = FWindow.geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

// Looked at once the events at hand are handled: the frame is read as the
// window system has it then, not as it was when the event was sent.
void TFramePlacer::Recheck() {
  if (FQueued || !FPlacing) return;
  FQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FQueued = false;
        PlaceAgain();
      },
      Qt::QueuedConnection);
}

void TFramePlacer::PlaceAgain() {
  QWindow* handle = FWindow.windowHandle();
  if (!FPlacing || handle == nullptr || !FWindow.isVisible() ||
      (FWindow.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
    return;
  const QMargins margins = Margins();
  // A frame narrower than its window is one the window manager is still
  // making (Qt measured it from the frame's window before it had its size).
  if (margins.left() < 0 || margins.top() < 0 || margins.right() < 0 || margins.bottom() < 0)
    return;
  // The size the window system has, which the widget does not learn when it
  // equals the last one it told: a window manager that answers a request
  // late, with the size it had before, leaves the widget believing its own.
  const QRect live = handle->geometry();
  if (live.size() == FPlacedSize) FHeldSize = QSize();
  if (margins == FPlaced) {
    const QScreen* screen = FWindow.screen();
    const QRect frame = live.marginsAdded(margins);
    // Placed again only where the size given breaks the fit, and once for a
    // size the window manager holds to against the place.
    if (live.size() == FPlacedSize || live.size() == FHeldSize || screen == nullptr ||
        screen->availableGeometry().contains(frame))
      return;
    FHeldSize = live.size();
  }
  // Placed from where the window stands, for Place to ask anew for what it
  // wants: one the widget believes it has already would be asked for never.
  if (live != FWindow.geometry()) FWindow.setGeometry(live);
  FPlaced = margins;
  FPlace();
  FPlacedSize = FWindow.size();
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
  if (widget == &FWindow) Recheck();
  return false;
}

bool TFramePlacer::nativeEventFilter(const QByteArray& EventType, void* Message, qintptr*) {
  if (EventType != "xcb_generic_event_t" || !FWindow.testAttribute(Qt::WA_WState_Created))
    return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(Message);
  const auto window = static_cast<xcb_window_t>(FWindow.internalWinId());
  switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      if (e->window == window && e->atom == FExtentsAtom) Recheck();
      break;
    }
    case XCB_REPARENT_NOTIFY:
      if (reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window == window) Recheck();
      break;
    case XCB_CONFIGURE_NOTIFY:
      if (reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window == window) Recheck();
      break;
    default:
      break;
  }
  return false;
}

}  // namespace velkor::ui
