#pragma once
// A real X server (Xvfb, 1024 x 768) with a window manager (openbox), both
// from scripts/deps, for the tests of how a window is placed by its frame:
// only a window manager gives a window a frame, after it is shown.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <string>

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

// In a process on the display: true once the window manager has given
// Window its frame. One still starting may miss a window mapped meanwhile,
// which is mapped anew.
inline bool Framed(QWidget& Window) {
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      Window.hide();
      Window.show();
    }
    if (QTest::qWaitFor([&] { return Window.frameGeometry() != Window.geometry(); }, 5000))
      return true;
  }
  return false;
}

}  // namespace velkor::ui::testing
