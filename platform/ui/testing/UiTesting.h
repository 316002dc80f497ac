#pragma once
// GUI test support: acting on the modal dialog a call is about to run, with a
// guard that closes a dialog left open so that no GUI test hangs, and the
// screenshots of the forms. One QApplication per test program (made by the
// test's main or fixture) under QT_QPA_PLATFORM=offscreen.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QtTest/qtestspontaneevent.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/ComServer.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"

// The font library keeps a cache for the life of the process; the leak
// checker of the sanitizer build is told so (a GUI test program only).
extern "C" __attribute__((used)) inline const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
extern "C" __attribute__((used)) inline const char* __lsan_default_options() {
  return "print_suppressions=0";
}

namespace velkor::ui::testing {

inline constexpr int kModalGuardMs = 10000;

// The test program's one application, made on first use on the main thread.
inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "velkor-ui-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* made = new QApplication(argc, argv);
    // Qt keeps the user's settings folder (the file dialogs' history) from its
    // first use on: it follows each test's own home.
    velkor::testing::AtTestStart([] {
      const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
      QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
      QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    });
    return made;
  }();
  return *app;
}

// A key typed as a user types it: into the active window, whose shortcuts
// (Escape clicking Cancel) see it. A loaded machine may activate a new
// dialog a moment after it shows.
inline void TypeKey(QWidget& Widget, Qt::Key Key) {
  (void)QTest::qWaitForWindowActive(Widget.window(), 2000);
  QTest::keyClick(&Widget, Key);
}

// Once the active modal widget is named ObjectName, runs Act on it (inside
// the dialog's own loop). A dialog still open kModalGuardMs after the call,
// or one that never came, fails the test; the open one is closed.
inline void WhenModal(const QString& ObjectName, std::function<void(QWidget&)> Act) {
  auto* timer = new QTimer(qApp);
  auto clock = std::make_shared<QElapsedTimer>();
  auto acted = std::make_shared<QPointer<QWidget>>();
  auto done = std::make_shared<bool>(false);
  clock->start();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [=] {
    if (*done) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (acted->isNull() && modal != nullptr && modal->objectName() == ObjectName) {
      *acted = modal;
      Act(*modal);
    }
    const bool open = !acted->isNull() && (*acted)->isVisible();
    if (!acted->isNull() && !open) {
      *done = true;
      timer->deleteLater();
      return;
    }
    if (clock->elapsed() < kModalGuardMs) return;
    *done = true;
    timer->deleteLater();
    if (open) {
      ADD_FAILURE() << ObjectName.toStdString() << " still open after the guard time";
      if (auto* d = qobject_cast<QDialog*>(acted->data()))
        d->reject();
      else
        (*acted)->close();
    } else {
      ADD_FAILURE() << ObjectName.toStdString() << " never became the active modal widget";
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
    }
  });
  timer->start();
}

// The control of the form by its name; a missing one fails the test.
template <class T>
T* Control(QWidget& Form, const char* Name) {
  T* control = Form.findChild<T*>(Name);
  EXPECT_NE(control, nullptr) << Name;
  return control;
}

// Types Text key by key; a character without a key of its own (Cyrillic)
// comes as the text of a key event, as an input method gives it.
inline void TypeText(QWidget* W, const QString& Text) {
  for (QChar c : Text) {
    if (c.unicode() < 0x80) {
      QTest::keyClick(W, c.toLatin1());
      continue;
    }
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(W, &press);
    QApplication::sendEvent(W, &release);
  }
}

// Registers a COM library (the driver, the dialog library) in the test's
// root the way velkor-regsvr would, by its own DllRegisterServer.
inline bool RegisterLibrary(const char* Library) {
  void* lib = dlopen(Library, RTLD_NOW);
  if (lib == nullptr) return false;
  auto reg = reinterpret_cast<DllRegisterServerFunc>(dlsym(lib, "DllRegisterServer"));
  return reg != nullptr && reg() == S_OK;
}

// Records the text of every message box of the test's own forms, answering
// each with Answer, while it lives.
class TBoxRecorder {
 public:
  explicit TBoxRecorder(int Answer = mrOk) {
    SetMessageBoxHook([this, Answer](const TMessageRequest& r) {
      Texts.push_back(r.Text.toStdString());
      return Answer;
    });
  }
  ~TBoxRecorder() { SetMessageBoxHook({}); }
  TBoxRecorder(const TBoxRecorder&) = delete;
  TBoxRecorder& operator=(const TBoxRecorder&) = delete;

  std::vector<std::string> Texts;
};

// A message box as the user saw it.
struct TSeenBox {
  QString Text;
  QString Caption;
};

// Reads and answers every message box a form shows while it lives, as a
// user would: by a click on the button of the mr value Answer gives (OK when
// none). Works for boxes of forms reached through COM, which no hook of the
// test's own copy of the forms library sees.
class TBoxAnswerer {
 public:
  TBoxAnswerer() {
    TestApplication();
    FWatch.setInterval(5);
    QObject::connect(&FWatch, &QTimer::timeout, [this] { Poll(); });
    FWatch.start();
  }
  std::vector<TSeenBox> Boxes;
  std::function<int(const TSeenBox&)> Answer;

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box->objectName() != "MessageBox" || box == FAnswered) return;
    FAnswered = box;
    const TSeenBox seen{box->text(), box->windowTitle()};
    Boxes.push_back(seen);
    const int answer = Answer ? Answer(seen) : mrOk;
    const QMessageBox::StandardButton button = answer == mrYes      ? QMessageBox::Yes
                                               : answer == mrNo     ? QMessageBox::No
                                               : answer == mrCancel ? QMessageBox::Cancel
                                                                    : QMessageBox::Ok;
    QAbstractButton* b = box->button(button);
    if (b == nullptr) b = box->buttons().value(0);
    QTest::mouseClick(b, Qt::LeftButton);
  }
  QTimer FWatch;
  QPointer<QMessageBox> FAnswered;
};

// A turn of the mouse wheel (Delta in eighths of a degree, 120 a notch, up
// when positive) over the middle of Over, as the platform delivers one: to
// the widget under the pointer, spontaneous, so Qt gives the focus by that
// widget's policy and passes a wheel it ignores on to its parents.
inline void RealWheel(QWidget* Over, int Delta) {
  QWidget* window = Over->window();
  const QPoint at = Over->mapTo(window, Over->rect().center());
  QWidget* target = window->childAt(at);
  if (target == nullptr) target = window;
  const QPointF local = target->mapFrom(window, QPointF(at));
  QWheelEvent wheel(local, window->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, Delta),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&wheel);
  QApplication::instance()->notify(target, &wheel);
}

// The build folder's screenshots/ui/<Name>.png, or screenshots/<Folder>/
// for a program's forms.
inline void SaveScreenshot(QWidget& Widget, const std::string& Name,
                           const std::string& Folder = {}) {
#ifdef VELKOR_SCREENSHOT_DIR
  QString dir = QString::fromUtf8(VELKOR_SCREENSHOT_DIR);
  if (!Folder.empty()) dir = QDir::cleanPath(dir + "/../" + QString::fromStdString(Folder));
  QDir().mkpath(dir);
  EXPECT_TRUE(Widget.grab().save(dir + "/" + QString::fromStdString(Name) + ".png"));
#else
  (void)Widget;
  (void)Name;
  (void)Folder;
#endif
}

}  // namespace velkor::ui::testing
