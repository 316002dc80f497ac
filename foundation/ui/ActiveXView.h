#pragma once
// The small visible face of the automation object as a control: a raised
// frame with the "VELKOR" bitmap in its middle. Nothing here hosts it: there
// are no control containers to place it on.

#include <QPixmap>
#include <QWidget>

class TActiveXView : public QWidget {
 public:
  // Opaque, 40 x 40, with the library's bitmap; it takes no mouse or keys.
  explicit TActiveXView(QWidget* Parent = nullptr);

  const QPixmap& Bitmap() const { return FBitmap; }
  void SetBitmap(const QPixmap& Value);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  // A moved or resized face is drawn again.
  void moveEvent(QMoveEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  QPixmap FBitmap;
};
