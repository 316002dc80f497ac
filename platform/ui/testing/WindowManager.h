#pragma once
// A real X server (Xvfb, 1024 x 768) with a window manager (openbox), both
// from scripts/deps, for the tests of how a window is placed by its frame:
// only a window manager gives a window a frame, after it is shown.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"

namespace velkor::ui::testing {

class TWindowManagerDisplay {
 public:
  // Starts both; Missing() names a program not installed.
  TWindowManagerDisplay() {
    for (const char* program : {"Xvfb", "openbox"})
      if (std::system((std::string("command -v ") + program + " >/dev/null").c_str()) != 0) {
        FMissing = std::string(program) + " is not installed";
        return;
      }
    int ready[2];
    if (pipe(ready) != 0) return;
    FServer = fork();
    if (FServer == 0) {
      close(ready[0]);
      const std::string fd = std::to_string(ready[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    // Xvfb writes the display's number once it takes clients.
    std::string number;
    char c = 0;
    while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (number.empty()) return;
    FDisplay = ":" + number;
    FManager = fork();
    if (FManager == 0) {
      setenv("DISPLAY", FDisplay.c_str(), 1);
      execlp("openbox", "openbox", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~TWindowManagerDisplay() {
    for (const pid_t p : {FManager, FServer}) {
      if (p <= 0) continue;
      kill(p, SIGTERM);
      waitpid(p, nullptr, 0);
    }
  }
  TWindowManagerDisplay(const TWindowManagerDisplay&) = delete;
  TWindowManagerDisplay& operator=(const TWindowManagerDisplay&) = delete;

  const std::string& Missing() const { return FMissing; }
  // ":<n>", empty when the server did not start.
  const std::string& Display() const { return FDisplay; }

 private:
  std::string FMissing;
  std::string FDisplay;
  pid_t FServer = -1;
  pid_t FManager = -1;
};

// Window's frame as the window system has it now. The widget's own frame
// lags behind: it is taken again only when the window next moves, and a
// window framed where it stands does not move.
inline QRect LiveFrame(QWidget& Window) {
  QWindow* handle = Window.windowHandle();
  return handle != nullptr ? handle->frameGeometry() : Window.frameGeometry();
}

// In a process on the display: true once the window manager has given
// Window its frame, within 30 s. One still starting may miss a window mapped
// meanwhile, which is mapped anew.
inline bool Framed(QWidget& Window) {
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      Window.hide();
      Window.show();
    }
    if (QTest::qWaitFor([&] { return LiveFrame(Window) != Window.geometry(); }, 5000)) return true;
  }
  return false;
}

// The status of the child Child run with a display of its own that has a
// window manager (the display is its argument), for a test to expect 0 of;
// the child's 77, a window given no frame, fails the test. Skip says why
// nothing could be checked: the programs are not installed.
inline int RunWithWindowManager(const char* Child, std::string& Skip) {
  if (velkor::testing::SanitizerBuild()) {
    Skip = "window tests run in the normal build";
    return 0;
  }
  const TWindowManagerDisplay display;
  Skip = display.Missing();
  if (!Skip.empty()) return 0;
  if (display.Display().empty()) {
    ADD_FAILURE() << "Xvfb did not start";
    return -1;
  }
  const int result = velkor::testing::RunChild(Child, {display.Display()});
  if (result == 77) ADD_FAILURE() << "the window manager gave the window no frame within 30 s";
  return result;
}

// The application of a child RunWithWindowManager starts, on the display of
// its arguments; boxes are answered at once.
class TWindowManagerApplication {
 public:
  TWindowManagerApplication(const std::vector<std::string>& Args, const char* Name)
      : FName(Name), FApp((Use(Args.at(0)), FArgc), FArgv) {
    velkor::ui::SetMessageBoxHook([](const velkor::ui::TMessageRequest&) { return 1; });
  }
  ~TWindowManagerApplication() { velkor::ui::SetMessageBoxHook({}); }
  TWindowManagerApplication(const TWindowManagerApplication&) = delete;
  TWindowManagerApplication& operator=(const TWindowManagerApplication&) = delete;

 private:
  static void Use(const std::string& Display) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DISPLAY", Display.c_str(), 1);
  }
  std::string FName;
  char* FArgv[2] = {FName.data(), nullptr};
  int FArgc = 1;
  QApplication FApp;
};

// True once Window's frame is centred on its screen's work area (within a
// pixel; it may move there in steps); else says where it is, after What.
inline bool FrameCentred(QWidget& Window, const char* What) {
  const QRect work = Window.screen()->availableGeometry();
  const auto centred = [&] {
    const QPoint off = LiveFrame(Window).center() - work.center();
    return std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1;
  };
  if (QTest::qWaitFor(centred, 5000)) return true;
  const QRect frame = LiveFrame(Window);
  std::fprintf(stderr, "%s: frame %d,%d %dx%d, not centred\n", What, frame.x(), frame.y(),
               frame.width(), frame.height());
  return false;
}

}  // namespace velkor::ui::testing
