#pragma once
// Steps the window tests of the dialogs share: waiting on the event loop,
// finding a control shown, reading and typing its text, clicking a button as
// the user would, presses timed as the window system gives them, and
// answering a file dialog.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QString>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// The child of Root named Name that is shown (pages name their controls
// alike), else the first of that name; nullptr when none.
inline QWidget* ShownChild(const QWidget& Root, const QString& Name) {
  const QList<QWidget*> all = Root.findChildren<QWidget*>(Name);
  for (QWidget* w : all)
    if (w->isVisible()) return w;
  return all.value(0);
}

// The text a control shows: an edit's, a label's, a memo's, a combo box's
// current one, a spin box's or a button's caption; empty for another.
inline QString ControlText(const QWidget* W) {
  if (auto* e = qobject_cast<const QLineEdit*>(W)) return e->text();
  if (auto* l = qobject_cast<const QLabel*>(W)) return l->text();
  if (auto* p = qobject_cast<const QPlainTextEdit*>(W)) return p->toPlainText();
  if (auto* c = qobject_cast<const QComboBox*>(W)) return c->currentText();
  if (auto* s = qobject_cast<const QAbstractSpinBox*>(W)) return s->text();
  if (auto* b = qobject_cast<const QAbstractButton*>(W)) return b->text();
  return {};
}

// Focuses W, selects all its text (an edit, a memo, a spin box, an editable
// combo box) and types Text over it as a user does.
inline void TypeOver(QWidget* W, const QString& Text) {
  if (W == nullptr) return;
  W->setFocus();
  if (auto* e = qobject_cast<QLineEdit*>(W)) {
    e->selectAll();
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(W)) {
    p->selectAll();
  } else if (auto* s = qobject_cast<QAbstractSpinBox*>(W)) {
    s->selectAll();
  } else if (auto* c = qobject_cast<QComboBox*>(W); c != nullptr && c->lineEdit() != nullptr) {
    c->lineEdit()->selectAll();
  }
  TypeText(W, Text);
}

// A mouse click on Button (found by Name, nothing when it was not), which
// has to be shown and enabled.
inline void ClickButton(QAbstractButton* Button, const QString& Name) {
  if (Button == nullptr) return;
  EXPECT_TRUE(Button->isVisible() && Button->isEnabled())
      << Name.toStdString() << " cannot be clicked";
  QTest::mouseClick(Button, Qt::LeftButton);
}

// Two clicks on W whose presses are GapMs apart on the events' own clock, as
// a hurried double click gives them (QTest spaces its clicks wider on its
// own, so that they never make a double click).
inline void DoubleClick(QWidget* W, int GapMs) {
  QTest::mousePress(W, Qt::LeftButton);
  const int pressed = QTest::lastMouseTimestamp;
  QTest::mouseRelease(W, Qt::LeftButton);
  QTest::lastMouseTimestamp = pressed + GapMs - 1;  // the press adds the last one
  QTest::mousePress(W, Qt::LeftButton);
  QTest::mouseRelease(W, Qt::LeftButton);
}

// One event of a gesture: a key's press or release, one of the mouse's left
// button (MouseButtonPress or MouseButtonRelease) or a move of the mouse
// (MouseMove), Ms after the gesture's start; a repeat the window system
// flags as one when Repeat.
struct TKeyStroke {
  QEvent::Type Type;
  int Ms;
  bool Repeat = false;
};

// The one clock of the strokes: the time of the last one, when it was sent,
// and the start of the gesture under way.
struct TInputClock {
  quint64 Last = 1000000;
  quint64 Start = 0;
  QElapsedTimer Sent;
  // The clock's time now: the last stroke's and the time passed since.
  quint64 Now() const { return Last + (Sent.isValid() ? static_cast<quint64>(Sent.elapsed()) : 0); }
};
inline TInputClock& InputClock() {
  static TInputClock clock;
  return clock;
}

// Strokes as the window system gives them: each stamped on the one clock of
// the mouse and the keys (later than any event before, QTest's clicks
// included), the mouse's on the centre of Clicked, Key's (with Modifiers) to
// the focus widget of Window at the time, which is asked first whether it
// takes it as a shortcut; each is delivered before the next, as a device that
// answers at once lets a user's input arrive after the call it starts. When
// GoOn, the strokes go on with the gesture sent last, their Ms counted from
// its start (later than its strokes): its rest, delivered once what its first
// press closed has gone.
inline void SendInput(QWidget* Window, Qt::Key Key, QWidget* Clicked,
                      const std::vector<TKeyStroke>& Strokes,
                      Qt::KeyboardModifiers Modifiers = Qt::NoModifier, bool GoOn = false) {
  TInputClock& clock = InputClock();
  if (!GoOn || clock.Start == 0)
    clock.Start = std::max(clock.Now(), static_cast<quint64>(QTest::lastMouseTimestamp)) + 10000;
  const QString text = Modifiers != Qt::NoModifier                     ? QString()
                       : Key == Qt::Key_Space                          ? QString(" ")
                       : Key == Qt::Key_Return || Key == Qt::Key_Enter ? QString("\r")
                                                                       : QString();
  for (const TKeyStroke& s : Strokes) {
    clock.Last = clock.Start + static_cast<quint64>(s.Ms);
    clock.Sent.start();
    QInputEvent* e = nullptr;
    QWidget* to = Clicked;
    if (s.Type == QEvent::MouseButtonPress || s.Type == QEvent::MouseButtonRelease ||
        s.Type == QEvent::MouseMove) {
      const QPointF at = QRectF(Clicked->rect()).center();
      e = new QMouseEvent(s.Type, at, Clicked->mapToGlobal(at),
                          s.Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          s.Type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
    } else {
      to = Window->window()->focusWidget();
      if (to == nullptr) to = Window;
      if (s.Type == QEvent::KeyPress &&
          qt_sendShortcutOverrideEvent(to, static_cast<ulong>(clock.Last), Key, Modifiers, text,
                                       s.Repeat))
        continue;
      e = new QKeyEvent(s.Type, Key, Modifiers, text, s.Repeat);
    }
    e->setTimestamp(clock.Last);
    QCoreApplication::postEvent(to, e);
    QCoreApplication::sendPostedEvents();
  }
  QTest::lastMouseTimestamp =
      std::max(QTest::lastMouseTimestamp, static_cast<int>(clock.Last + 1000));
}

// The gesture under way starts now on the strokes' clock: the strokes that
// go on with it (GoOn) count their Ms from this moment.
inline void StartGestureNow() {
  TInputClock& clock = InputClock();
  clock.Start = clock.Now();
}

// Box closed as its title bar's X or a window manager's close does: the
// pointer crosses the box seconds after the press that opened it, to a title
// bar whose click the program never sees; then the window system's close.
// The presses that go on (GoOn) count from the moment it went.
inline void CloseByTheWindowManager(QWidget& Box) {
  SendInput(&Box, Qt::Key_unknown, &Box, {{QEvent::MouseMove, 0}});
  ASSERT_NE(Box.windowHandle(), nullptr);
  Box.windowHandle()->close();
  StartGestureNow();
}

inline void SendKeys(QWidget* Window, Qt::Key Key, const std::vector<TKeyStroke>& Strokes) {
  SendInput(Window, Key, nullptr, Strokes);
}

// Two taps of Key GapMs apart, each held 30 ms.
inline void TapTwice(QWidget* Window, Qt::Key Key, int GapMs) {
  SendKeys(Window, Key,
           {{QEvent::KeyPress, 0},
            {QEvent::KeyRelease, 30},
            {QEvent::KeyPress, GapMs},
            {QEvent::KeyRelease, GapMs + 30}});
}

// A click on Clicked and a tap of Key (with Modifiers, to the focus of
// Clicked's window) whose presses are GapMs apart: the click first when
// ClickFirst, else the tap; each held 30 ms.
inline void ClickAndTap(QWidget* Clicked, Qt::Key Key, int GapMs, bool ClickFirst,
                        Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  const QEvent::Type first[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease};
  const QEvent::Type second[] = {QEvent::KeyPress, QEvent::KeyRelease};
  const QEvent::Type* a = ClickFirst ? first : second;
  const QEvent::Type* b = ClickFirst ? second : first;
  SendInput(Clicked, Key, Clicked, {{a[0], 0}, {a[1], 30}, {b[0], GapMs}, {b[1], GapMs + 30}},
            Modifiers);
}

// Key held down as X11 repeats it: the press, Repeats repeats from half a
// second on, 30 ms apart, each a release and a press of one time stamp, only
// every second one flagged as a repeat (the toolkit flags only the pairs it
// finds queued together), and the release.
inline void HoldKey(QWidget* Window, Qt::Key Key, int Repeats) {
  std::vector<TKeyStroke> strokes{{QEvent::KeyPress, 0}};
  for (int i = 0; i < Repeats; ++i) {
    const bool flagged = i % 2 == 1;
    strokes.push_back({QEvent::KeyRelease, 500 + 30 * i, flagged});
    strokes.push_back({QEvent::KeyPress, 500 + 30 * i, flagged});
  }
  strokes.push_back({QEvent::KeyRelease, 500 + 30 * Repeats});
  SendKeys(Window, Key, strokes);
}

// One press of a gesture, held 30 ms, Ms after its start: a click on W when
// Key is Qt::Key_unknown, else a tap of Key into the focus of W's window.
// GoOn as SendInput's.
inline void PressAt(QWidget* W, Qt::Key Key, int Ms, bool GoOn = false) {
  const bool click = Key == Qt::Key_unknown;
  SendInput(W, Key, W,
            {{click ? QEvent::MouseButtonPress : QEvent::KeyPress, Ms},
             {click ? QEvent::MouseButtonRelease : QEvent::KeyRelease, Ms + 30}},
            Qt::NoModifier, GoOn);
}

// A gesture a box splits: Open shows the modal widget named Box and returns
// once it has gone; Close makes the press that closes it. Then, with Open
// returned and Beneath active again, makes the presses after it (PressAt
// with GoOn), which the window system gives to the window beneath.
inline void PressesAcrossABox(const QString& Box, const std::function<void()>& Open,
                              const std::function<void(QWidget&)>& Close, QWidget& Beneath,
                              const std::function<void()>& Then) {
  auto closed = std::make_shared<bool>(false);
  WhenModal(Box, [closed, Close](QWidget& B) {
    Close(B);
    *closed = !B.isVisible();
  });
  Open();
  ASSERT_TRUE(*closed) << Box.toStdString() << " was not closed by the press";
  Beneath.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Beneath));
  Then();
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
