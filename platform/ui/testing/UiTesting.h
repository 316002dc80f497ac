#pragma once
// GUI test support: acting on the modal dialog a call is about to run, with a
// guard that closes a dialog left open so that no GUI test hangs, and the
// screenshots of the forms. One QApplication per test program (made by the
// test's main or fixture) under QT_QPA_PLATFORM=offscreen.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <QtTest/qtestspontaneevent.h>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// A GUI test's time: the build's timeout of a GUI test, less room to say why.
#ifndef VELKOR_GUI_TEST_WATCHDOG_S
#define VELKOR_GUI_TEST_WATCHDOG_S 120
#endif

// A test still running after its time names the windows open, the modal
// ones first, and ends the program: the log then says what it waited for,
// where the build's timeout would only kill it.
class TTestWatchdog : public ::testing::EmptyTestEventListener {
 public:
  static void Install() {
    static TTestWatchdog* watchdog = [] {
      auto* w = new TTestWatchdog;
      ::testing::UnitTest::GetInstance()->listeners().Append(w);
      if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
        w->OnTestStart(*info);
      return w;
    }();
    (void)watchdog;
  }
  void OnTestStart(const ::testing::TestInfo& Info) override {
    std::lock_guard<std::mutex> lock(FMutex);
    FTest = std::string(Info.test_suite_name()) + "." + Info.name();
    FDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(VELKOR_GUI_TEST_WATCHDOG_S);
    FArmed = true;
    FWake.notify_all();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard<std::mutex> lock(FMutex);
    FArmed = false;
    FWake.notify_all();
  }
  ~TTestWatchdog() override {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStop = true;
      FWake.notify_all();
    }
    FThread.join();
  }

 private:
  TTestWatchdog() : FThread([this] { Run(); }) {}
  void Run() {
    std::unique_lock<std::mutex> lock(FMutex);
    while (!FStop) {
      if (!FArmed) {
        FWake.wait(lock);
        continue;
      }
      if (FWake.wait_until(lock, FDeadline) != std::cv_status::timeout || !FArmed) continue;
      const std::string test = FTest;
      lock.unlock();
      // Widgets are read on their own thread; a main thread in a modal loop
      // still runs the call.
      QMetaObject::invokeMethod(
          qApp, [test] { End(test, OpenWindows()); }, Qt::QueuedConnection);
      std::this_thread::sleep_for(std::chrono::seconds(10));
      End(test, "unknown: the main thread does not answer");
    }
  }
  static std::string OpenWindows() {
    std::string modal, other;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      QString line = QString("%1 (%2) \"%3\"")
                         .arg(w->objectName(), w->metaObject()->className(), w->windowTitle());
      if (auto* box = qobject_cast<QMessageBox*>(w)) line += ": " + box->text();
      std::string& to = w->isModal() ? modal : other;
      to += (to.empty() ? "" : "; ") + line.toStdString();
    }
    return "modal: " + (modal.empty() ? std::string("none") : modal) +
           "; other windows: " + (other.empty() ? std::string("none") : other);
  }
  [[noreturn]] static void End(const std::string& Test, const std::string& Open) {
    std::fflush(stdout);
    std::fprintf(stderr, "[  FAILED  ] %s still running after %d s; open: %s\n", Test.c_str(),
                 VELKOR_GUI_TEST_WATCHDOG_S, Open.c_str());
    std::fflush(stderr);
    _exit(1);
  }

  std::mutex FMutex;
  std::condition_variable FWake;
  std::string FTest;
  std::chrono::steady_clock::time_point FDeadline;
  bool FArmed = false;
  bool FStop = false;
  std::thread FThread;
};

// QTest stamps its clicks on a clock of its own that stands still between
// them, where a user's clock runs on while a window is open. A box or a
// dialog a test closes from code holds the program from that moment, as
// the window manager's close does; the clicks QTest makes after it are
// stamped past that hold, as a user's given after the window had gone.
class TTestInputClock : public QObject {
 public:
  static void Install() {
    static TTestInputClock* clock = [] {
      auto* made = new TTestInputClock;  // for the life of the program
      QCoreApplication::instance()->installEventFilter(made);
      return made;
    }();
    (void)clock;
  }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        if (const quint64 at = static_cast<QInputEvent*>(Event)->timestamp(); at != 0) {
          const qint64 offset = static_cast<qint64>(at) - Now();
          if (!FKnown || offset > FOffset) FOffset = offset;
          FKnown = true;
        }
        break;
      case QEvent::Hide:
        if (FKnown && !Event->spontaneous() && Watched->isWidgetType() &&
            static_cast<QWidget*>(Watched)->isWindow() &&
            static_cast<QWidget*>(Watched)->isModal()) {
          const qint64 past = FOffset + Now() + QApplication::doubleClickInterval() + 1;
          if (past > QTest::lastMouseTimestamp && past < INT_MAX)
            QTest::lastMouseTimestamp = static_cast<int>(past);
        }
        break;
      default:
        break;
    }
    return false;
  }

 private:
  static qint64 Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  bool FKnown = false;
  qint64 FOffset = 0;
};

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
  TTestWatchdog::Install();
  TTestInputClock::Install();
  return *app;
}

// A key typed as a user types it: into the active window, whose shortcuts
// (Escape clicking Cancel) see it. A loaded machine may activate a new
// dialog a moment after it shows.
inline void TypeKey(QWidget& Widget, Qt::Key Key) {
  (void)QTest::qWaitForWindowActive(Widget.window(), 2000);
  QTest::keyClick(&Widget, Key);
}

// "Name (Class) "title": text" of each modal widget open, innermost first,
// each closed (rejected when a dialog): what a guard leaves for the log.
inline std::string CloseOpenModals() {
  std::string seen;
  for (int i = 0; i < 16; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) break;
    QString line =
        QString("%1 (%2) \"%3\"")
            .arg(modal->objectName(), modal->metaObject()->className(), modal->windowTitle());
    if (auto* box = qobject_cast<QMessageBox*>(modal)) line += ": " + box->text();
    seen += (seen.empty() ? "" : "; ") + line.toStdString();
    if (auto* d = qobject_cast<QDialog*>(modal))
      d->reject();
    else
      modal->close();
    if (QApplication::activeModalWidget() == modal) break;
  }
  return seen.empty() ? "none" : seen;
}

// Once the active modal widget is named ObjectName, runs Act on it (inside
// the dialog's own loop). A dialog still open kModalGuardMs after the call,
// or one that never came, fails the test; every modal widget then open is
// closed and named. The guard has a timer of its own: a box Act opens runs a
// loop of its own, where the timer that runs Act, still in its call, would
// not fire.
inline void WhenModal(const QString& ObjectName, std::function<void(QWidget&)> Act) {
  auto* timer = new QTimer(qApp);
  auto* guard = new QTimer(qApp);
  auto clock = std::make_shared<QElapsedTimer>();
  auto acted = std::make_shared<QPointer<QWidget>>();
  auto found = std::make_shared<bool>(false);
  auto done = std::make_shared<bool>(false);
  clock->start();
  timer->setInterval(10);
  guard->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [=] {
    if (*done) {
      timer->deleteLater();
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!*found && modal != nullptr && modal->objectName() == ObjectName) {
      *found = true;
      *acted = modal;
      Act(*modal);
    }
    if (*found && (acted->isNull() || !(*acted)->isVisible()) && !*done) {
      *done = true;
      timer->deleteLater();
    }
  });
  QObject::connect(guard, &QTimer::timeout, guard, [=] {
    if (*done) {
      guard->deleteLater();
      return;
    }
    if (clock->elapsed() < kModalGuardMs) return;
    *done = true;
    guard->deleteLater();
    const std::string left = CloseOpenModals();
    if (*found)
      ADD_FAILURE() << ObjectName.toStdString()
                    << " still open after the guard time; open then: " << left;
    else
      ADD_FAILURE() << ObjectName.toStdString()
                    << " never became the active modal widget; open then: " << left;
  });
  timer->start();
  guard->start();
}

// Takes Path (a full name) in an open file dialog as a user does: goes to
// its folder, waits until the dialog has listed it (a list still filling in
// selects entries of its own, and a name typed then is taken against
// whatever folder is shown), types the full name and confirms. A save
// dialog may add its default extension. A dialog that would take another
// file is cancelled, before a box of its own can open, and fails the test.
inline void ChooseFile(QFileDialog& Dialog, const QString& Path) {
  const QFileInfo file(Path);
  const QString folder = QDir::cleanPath(file.absolutePath());
  auto* model = Dialog.findChild<QFileSystemModel*>();
  auto* list = Dialog.findChild<QAbstractItemView*>("listView");
  auto* name = Dialog.findChild<QLineEdit*>("fileNameEdit");
  if (model == nullptr || list == nullptr || name == nullptr) {
    ADD_FAILURE() << "not a file dialog of widgets: " << Dialog.objectName().toStdString();
    Dialog.reject();
    return;
  }
  bool listed = false;
  const QMetaObject::Connection loaded = QObject::connect(
      model, &QFileSystemModel::directoryLoaded, &Dialog,
      [&](const QString& Loaded) { listed = listed || QDir::cleanPath(Loaded) == folder; });
  Dialog.setDirectory(folder);
  // A folder listed before the call announces nothing: its rows are there.
  const QModelIndex root = model->index(folder);
  (void)QTest::qWaitFor(
      [&] {
        return listed || (list->rootIndex() == root && model->rowCount(root) > 0 &&
                          !model->canFetchMore(root));
      },
      kModalGuardMs / 2);
  QObject::disconnect(loaded);
  list->clearSelection();
  name->setText(file.absoluteFilePath());
  list->clearSelection();
  const QStringList chosen = Dialog.selectedFiles();
  if (chosen.size() != 1 || QFileInfo(chosen.first()).absolutePath() != folder ||
      !chosen.first().startsWith(file.absoluteFilePath())) {
    ADD_FAILURE() << "the file dialog would take \"" << chosen.join("\", \"").toStdString()
                  << "\" for " << Path.toStdString();
    Dialog.reject();
    return;
  }
  static_cast<QDialog&>(Dialog).accept();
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
