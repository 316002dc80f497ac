/*
 * Shows a frameless start-up window that follows the progress texts of the event bus. The
 * constructor builds the labels, subscribes to the channel and installs an event filter on the
 * whole application; the destructor takes back both. Texts arrive through the subscription, and
 * the filter decides when the window has to go.
 */
#include "testapp/fmuOpenWindow_Korvath.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "foundation/VersionInfo.h"
#include "platform/dispatch/EventBus.h"
#include "testapp/VelprobeMain.h"

namespace {

// Sizes the font in pixels, not points, because the window around the labels has a fixed pixel
// size.
QLabel* SplashLabel(QWidget* Parent, const char* Name, const QString& Text, int PixelSize,
                    bool Bold) {
  auto* l = new QLabel(Text, Parent);
  l->setObjectName(Name);
  QFont f = l->font();
  f.setPixelSize(PixelSize);
  f.setBold(Bold);
  l->setFont(f);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

}  // namespace

TfmOpenWindowKorvath::TfmOpenWindowKorvath(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("fmOpenWindowKorvath");
  setFixedSize(403, 198);
  // Runs after setFixedSize, since rect() must already have the final size for the window to be
  // centred.
  if (QScreen* s = QGuiApplication::primaryScreen())
    move(s->availableGeometry().center() - rect().center());
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  lblVendor = SplashLabel(this, "lblVendor", QString::fromStdString(VendorNameEn()), 28, true);
  lblTitle = SplashLabel(this, "lblTitle", QString::fromStdString(VelprobeTitle()), 16, true);
  lblVersion = SplashLabel(
      this, "lblVersion",
      QString::fromStdString(ModuleVersion().ToString() + " (" + BitVersionStr() + ")"), 12, false);
  lblEvent = SplashLabel(this, "lblEvent", QString(), 12, false);
  layout->addWidget(lblVendor);
  layout->addWidget(lblTitle);
  layout->addWidget(lblVersion);
  layout->addStretch();
  layout->addWidget(lblEvent);
  velkor::dispatch::Subscribe(this, "create", [this](const std::string& Text) {
    lblEvent->setText(QString::fromStdString(Text));
    // Each step shows at once, before the next one runs.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  // Installed on the application object, the filter also sees the events of windows that know
  // nothing of this one.
  qApp->installEventFilter(this);
}

// Both registrations refer to this object and must end before it does; the subscribed function
// would otherwise write to a label that is gone.
TfmOpenWindowKorvath::~TfmOpenWindowKorvath() {
  qApp->removeEventFilter(this);
  velkor::dispatch::Unsubscribe(this, "create");
}

bool TfmOpenWindowKorvath::eventFilter(QObject* Watched, QEvent* Event) {
  // A box would lie under a window that stays on top.
  if (Event->type() == QEvent::Show && Watched != this && Watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(Watched);
    // Child widgets get Show events too, hence the test for a window. Hiding keeps the object and
    // its subscription alive, so later texts still reach the label.
    if (w->isWindow() && w->isModal()) hide();
  }
  return false;
}
