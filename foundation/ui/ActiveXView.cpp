/*
 * Paints a small raised square with a bitmap in its middle. Changing the bitmap, moving or
 * resizing only asks for a repaint through update(); paintEvent does the drawing, from FBitmap and
 * the current size.
 */
#include "foundation/ui/ActiveXView.h"

#include <QPainter>
#include <cmath>

TActiveXView::TActiveXView(QWidget* Parent) : QWidget(Parent) {
  setObjectName("ActiveXView");
  // Qt no longer clears the background, so paintEvent has to cover every pixel itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  FBitmap = QPixmap(QStringLiteral(":/velkor/VELKOR.bmp"));
  setFixedSize(40, 40);
}

void TActiveXView::SetBitmap(const QPixmap& Value) {
  FBitmap = Value;
  update();
}

void TActiveXView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  // One-pixel raised frame: highlight top and left, shadow bottom and right.
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(palette().color(QPalette::Dark));
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
  p.fillRect(r.adjusted(1, 1, -1, -1), palette().color(QPalette::Window));
  if (FBitmap.isNull()) return;
  // Halves round away from zero: a width of 25 in 40 gives 7.5, so x is 8. A larger bitmap gets a
  // negative offset and is cut at both sides.
  const int x = static_cast<int>(std::lround((r.width() - FBitmap.width()) / 2.0));
  const int y = static_cast<int>(std::lround((r.height() - FBitmap.height()) / 2.0));
  p.drawPixmap(x, y, FBitmap);
}

void TActiveXView::moveEvent(QMoveEvent* Event) {
  QWidget::moveEvent(Event);
  update();
}

void TActiveXView::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  update();
}
