/*
 * Shows the progress of a multi-step operation and lets the user stop it from the same thread. The
 * caller runs StartProgress, then StepProgress after each step, then StopProgress. A click on the
 * button is delivered while StepProgress handles events and only raises StopFlag, so the caller
 * has to end its own loop. ShowForm and HideForm share the list of disabled windows and the window
 * to activate again.
 */
#include "foundation/ui/fmuProgress.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>

#include "foundation/LangUtils.h"
#include "platform/ui/Forms.h"

TfmProgress::TfmProgress(QWidget* Parent)
    : TBaseForm(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("fmProgress");
  setWindowTitle(QString::fromStdString(GetRes("Прогресс операции")));
  setFixedSize(233, 111);
  Description = new QLabel(this);
  Description->setObjectName("Description");
  Description->setGeometry(8, 16, 204, 17);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setGeometry(8, 48, 217, 17);
  ProgressBar->setTextVisible(false);
  ProgressBar->setRange(0, 20);
  btnBreak = new QPushButton(QString::fromStdString(GetRes("Отмена")), this);
  btnBreak->setObjectName("btnBreak");
  btnBreak->setGeometry(80, 80, 81, 25);
  btnBreak->setFocus();
  velkor::ui::OnEvent(btnBreak, &QPushButton::clicked, this, [this] { StopFlag = true; });
}

TfmProgress::~TfmProgress() {
  if (isVisible()) HideForm();
}

void TfmProgress::StartProgress(const QString& Caption, int Max) {
  StopFlag = false;
  ProgressBar->setRange(0, Max);
  ProgressBar->setValue(0);
  Description->setText(Caption);
  ShowForm();
  repaint();
}

void TfmProgress::StepProgress() {
  ProgressBar->setValue(ProgressBar->value() + 1);
  QCoreApplication::processEvents();
}

void TfmProgress::StopProgress() {
  HideForm();
}

int TfmProgress::Position() const {
  return ProgressBar->value();
}

void TfmProgress::SetPosition(int Value) {
  ProgressBar->setValue(Value);
}

void TfmProgress::ShowForm() {
  // A restart while shown keeps the first list and active window; taken again, FActiveWindow could
  // be this form itself.
  if (isVisible()) return;
  FActiveWindow = QApplication::activeWindow();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Windows already disabled stay out of the list, so HideForm does not enable them.
    if (w == this || !w->isVisible() || !w->isEnabled()) continue;
    w->setEnabled(false);
    FWindowList.emplace_back(w);
  }
  // The remembered window owns this one as its transient parent: a widget
  // parent would pass its disabled state on to it.
  winId();
  if (FActiveWindow && FActiveWindow->windowHandle())
    windowHandle()->setTransientParent(FActiveWindow->windowHandle());
  show();
  raise();
  activateWindow();
}

void TfmProgress::HideForm() {
  // Read before hide(), after which this form no longer counts as active.
  const bool wasActive = isActiveWindow();
  hide();
  // A window destroyed meanwhile has left a null pointer here and is skipped.
  for (const QPointer<QWidget>& w : FWindowList)
    if (w) w->setEnabled(true);
  FWindowList.clear();
  // Another window that became active meanwhile stays active.
  if (wasActive && FActiveWindow) FActiveWindow->activateWindow();
}
