#pragma once
// Steps the window tests of the dialogs share: waiting on the event loop,
// clicking a button as the user would, and answering a file dialog.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QThread>
#include <functional>
#include <string>

#include "platform/ui/testing/UiTesting.h"

namespace velkor::ui::testing {

// Runs the event loop until Done holds or Ms pass; Done's last value.
inline bool PumpUntil(const std::function<bool()>& Done, int Ms) {
  QElapsedTimer clock;
  clock.start();
  while (!Done()) {
    if (clock.elapsed() > Ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

// A mouse click on Button (found by Name, nothing when it was not), which
// has to be shown and enabled.
inline void ClickButton(QAbstractButton* Button, const QString& Name) {
  if (Button == nullptr) return;
  EXPECT_TRUE(Button->isVisible() && Button->isEnabled())
      << Name.toStdString() << " cannot be clicked";
  QTest::mouseClick(Button, Qt::LeftButton);
}

// The next file dialog Dialog opened takes Path and is accepted.
inline void ChooseFile(const char* Dialog, const std::string& Path) {
  WhenModal(Dialog, [Path](QWidget& w) {
    auto* name = w.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(Path));
    static_cast<QDialog&>(w).accept();
  });
}

}  // namespace velkor::ui::testing
