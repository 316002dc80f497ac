#pragma once
// A window is placed by its frame, title bar included. A window manager gives
// the frame only after the window is shown, perhaps in steps: placed before,
// the window would stand there by its client area.

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>

class QWidget;

namespace velkor::ui {

// Window's frame, title bar included, as the window system has it now. The
// widget's own frameGeometry() takes the frame again only when the window
// next moves: one framed where it stands keeps its frame of none.
QRect FrameGeometry(const QWidget& Window);

// Window moved so that its frame's top left is At.
void MoveFrame(QWidget& Window, const QPoint& At);

// Window's frame centred on the work area of its screen.
void CentreFrame(QWidget& Window);

// Window's frame centred over Owner's window's frame and kept on the work
// area, as a dialog stands over its owner; with no owner shown, centred on
// the screen.
void CentreFrameOver(QWidget& Window, const QWidget* Owner);

// Runs Place again each time the window manager gives Window's frame other
// extents, or gives the window a size of its own that leaves the frame off
// the work area (one it answers a request with late), until the user acts
// on the window (a click, a key, a change of its state) or the placer goes.
class TFramePlacer : public QObject, public QAbstractNativeEventFilter {
 public:
  TFramePlacer(QWidget& Window, std::function<void()> Place);
  ~TFramePlacer() override;
  TFramePlacer(const TFramePlacer&) = delete;
  TFramePlacer& operator=(const TFramePlacer&) = delete;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr* Result) override;

 private:
  void Stop();
  void Recheck();
  void PlaceAgain();
  QMargins Margins() const;

  QWidget& FWindow;
  std::function<void()> FPlace;
  QMargins FPlaced;
  QSize FPlacedSize;  // the window's size as the last Place left it
  QSize FHeldSize;    // one the window system gave back after a Place
  bool FQueued = false;
  bool FPlacing = true;
  unsigned FExtentsAtom = 0;  // the X property of the frame's extents
};

}  // namespace velkor::ui
