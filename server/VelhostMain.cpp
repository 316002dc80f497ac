#include "server/VelhostMain.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DriverTypes.h"
#include "foundation/LogFile.h"
#include "foundation/untLogger.h"
#include "platform/com/ErrorInfo.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/paths/Paths.h"
#include "platform/ui/Forms.h"
#include "platform/ui/MainThreadPump.h"
#include "platform/ui/UiApplication.h"
#include "server/Velhost.h"
#include "server/fmuMain.h"
#include "server/untDcom.h"

namespace {

int SignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char b = 1;
  [[maybe_unused]] ssize_t n = write(SignalPipe[1], &b, 1);
}

const TLogger& Log() {
  static const TLogger logger("Velhost");
  return logger;
}

// Headless: a message box goes to the log and to standard error, and its
// question gets the safe answer (No).
int HeadlessMessageBox(const velkor::ui::TMessageRequest& R) {
  const std::string text = R.Text.toStdString();
  Log().Error(text);
  std::fprintf(stderr, "velhost: %s\n", text.c_str());
  std::fflush(stderr);
  return (R.Buttons & QMessageBox::No) ? velkor::ui::mrNo : velkor::ui::mrOk;
}

bool Headless() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && std::string(platform) == "offscreen") return true;
  return !velkor::ui::DisplayAvailable();
}

}  // namespace

int RunVelhost(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const TComSwitches switches = ParseComSwitches(args);
  RegisterVelhostClass();
  if (switches.Start == TComStart::Register || switches.Start == TComStart::Unregister) {
    const HRESULT hr =
        UpdateVelhostRegistration(switches.Start == TComStart::Register, switches.PerUser);
    if (hr != S_OK) {
      std::fprintf(stderr, "velhost: the registration failed (0x%08x)\n",
                   static_cast<unsigned>(hr));
      return 1;
    }
    return 0;
  }

  // The process log beside the driver's, in a file of its own.
  const std::string logs = GetCommonBrenvikPath() + "Logs";
  velkor::paths::EnsureDir(logs);
  Logger()->SetFileName(logs + "/velhost.log");
  Logger()->SetEnabled(true);

  const bool headless = Headless();
  // Without a display Qt would end the process: the offscreen platform.
  if (headless) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qargc = 1;
  char* qargv[] = {argv[0], nullptr};
  QApplication app(qargc, qargv);
  app.setApplicationName(kVelhostTitle);
  app.setQuitOnLastWindowClosed(false);
  if (headless) velkor::ui::SetMessageBoxHook(HeadlessMessageBox);

  velkor::dispatch::SetMainThread();
  velkor::ui::TMainThreadPump pump;

  // SIGTERM and SIGINT end the loop as Close does, without the question.
  if (pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  QSocketNotifier notifier(SignalPipe[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [] {
    char buf[16];
    while (read(SignalPipe[0], buf, sizeof(buf)) > 0) {
    }
    Log().Info("Stop signal");
    QCoreApplication::quit();
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (switches.Start == TComStart::Embedding) {
    // Started by COM: the server ends once its last client has gone.
    SetLastObjectReleased([] {
      velkor::dispatch::Post([] {
        if (VelhostObjectCount() == 0) QCoreApplication::quit();
      });
    });
  }

  int status = 0;
  try {
    TfmMain window(args, headless);
    Log().Info("Started");
    app.exec();
    Log().Info("Stopping");
  } catch (const std::exception& e) {
    velkor::ui::TMessageRequest r;
    r.Text = QString::fromStdString(e.what());
    r.Caption = QString::fromUtf8(kVelhostTitle);
    r.Icon = QMessageBox::Critical;
    velkor::ui::MessageBox(r);
    status = 1;
  }
  SetLastObjectReleased(nullptr);
  velkor::ui::SetMessageBoxHook(nullptr);
  velkor::dispatch::Pump();
  velkor::dispatch::ClearMainThread();
  return status;
}
