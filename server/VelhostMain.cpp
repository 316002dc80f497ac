#include "server/VelhostMain.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DriverTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "foundation/untLogger.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/RemoteClient.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/paths/Paths.h"
#include "platform/text/CommandLine.h"
#include "platform/ui/Forms.h"
#include "platform/ui/MainThreadPump.h"
#include "platform/ui/UiApplication.h"
#include "server/ServerSettings.h"
#include "server/TCPServer.h"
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

constexpr int kStopSignalGraceMs = 1200;

// Takes the stop signal off the signal pipe: asks the main loop to quit and
// ends the process when the stop has not finished within its time.
class TStopWatch {
 public:
  TStopWatch() : FThread([this] { Run(); }) {}
  ~TStopWatch() { Finish(); }
  // The orderly stop is over (or the program ends without a signal).
  void Finish() {
    {
      std::lock_guard lock(FMutex);
      FFinished = true;
    }
    FDone.notify_all();
    const char b = 0;
    [[maybe_unused]] ssize_t n = write(SignalPipe[1], &b, 1);
    if (FThread.joinable()) FThread.join();
  }

 private:
  void Run() {
    char b = 0;
    for (;;) {
      const ssize_t n = read(SignalPipe[0], &b, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || b == 0) return;
      break;
    }
    Log().Info("Stop signal");
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    std::unique_lock lock(FMutex);
    if (FDone.wait_for(lock, std::chrono::milliseconds(kStopSignalGraceMs),
                       [this] { return FFinished; }))
      return;
    if (!GaveUpOnCalls()) Log().Error(kStopTimeoutText);
    FlushLog();
    Logger()->Flush();
    std::_Exit(1);
  }

  std::mutex FMutex;
  std::condition_variable FDone;
  bool FFinished = false;
  std::thread FThread;
};

// Headless: a message box goes to the log and to standard error, and its
// question gets the safe answer (No).
int HeadlessMessageBox(const velkor::ui::TMessageRequest& R) {
  const std::string text = R.Text.toStdString();
  Log().Error(text);
  std::fprintf(stderr, "velhost: %s\n", text.c_str());
  std::fflush(stderr);
  return (R.Buttons & QMessageBox::No) ? velkor::ui::mrNo : velkor::ui::mrOk;
}

const char* const kUsage =
    "Usage: velhost [-tPORT] [-pSECONDS] [-a] [-r]\n"
    "       velhost -RegServer | -RegServerPerUser | -UnregServer | -UnregServerPerUser\n"
    "Shares the serial ports of this computer among the drivers of this and other\n"
    "computers; headless without a display or with QT_QPA_PLATFORM=offscreen.\n"
    "\n"
    "Options (any of -t, -p, -a, -r replaces the stored settings for this run):\n"
    "  -tPORT               listen on TCP port PORT, 1..65535 (-t alone: 211, -t0: no TCP)\n"
    "  -pSECONDS            a shared port's idle time (-p alone: 10, -p0: no idle timer)\n"
    "  -a                   release an idle port's lock\n"
    "  -r                   with -a, also cancel a receipt left open: on an idle port,\n"
    "                       and at the end of the client that left it\n"
    "  -RegServer           register the class VelhostLib.Velhost machine-wide\n"
    "  -RegServerPerUser    register it for the current user\n"
    "  -UnregServer, -UnregServerPerUser\n"
    "                       remove the registration\n"
    "  -Embedding           started by COM: end when the last client has gone, or when\n"
    "                       none has come within 10 s\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "Example:\n"
    "  velhost -t2110 -p30 -a -r\n";

// Answers --help and refuses a malformed command line before anything
// starts: the exit status then (0 after --help, 2 for a bad argument).
std::optional<int> CheckArgs(const std::vector<std::string>& Args) {
  for (const std::string& a : Args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (const std::string error = ProgramArgError(a); !error.empty())
      return velkor::cmdline::Refuse("velhost", error);
  }
  return std::nullopt;
}

// Where the server listens, on standard error and in the log.
void ReportListeners(TfmMain& Window) {
  std::vector<std::string> lines;
  if (auto* local = Window.LocalServer())
    for (const std::string& where : local->ListeningOn()) lines.push_back("listening on " + where);
  for (const std::string& where : Window.Server().ListeningOn())
    lines.push_back("listening on " + where);
  if (!Window.Server().Running())
    lines.push_back("no TCP listener (-tPORT or TCPEnabled turns it on)");
  for (const std::string& line : lines) {
    Log().Info(line);
    std::fprintf(stderr, "velhost: %s\n", line.c_str());
  }
  std::fflush(stderr);
}

bool Headless() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && std::string(platform) == "offscreen") return true;
  return !velkor::ui::DisplayAvailable();
}

}  // namespace

int RunVelhost(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (const auto status = CheckArgs(args)) return *status;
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

  // The process log beside the driver's, in a file of its own, rolled over
  // as the driver's is.
  OpenProgramLog("velhost.log");

  const bool headless = Headless();
  // Without a display Qt would end the process: the offscreen platform.
  if (headless) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qargc = 1;
  char* qargv[] = {argv[0], nullptr};
  QApplication app(qargc, qargv);
  app.setApplicationName(kVelhostTitle);
  velkor::ui::SetQtLanguage(GetLanguage());
  velkor::ui::SetProgramTitle(QString::fromUtf8(kVelhostTitle));
  app.setQuitOnLastWindowClosed(false);
  if (headless) velkor::ui::SetMessageBoxHook(HeadlessMessageBox);

  velkor::dispatch::SetMainThread();
  velkor::ui::TMainThreadPump pump;

  // SIGTERM and SIGINT end the loop as Close does, without the question. A
  // thread of its own takes the signal, since the main thread may be inside
  // a client's call: the stop has about a second, then the calls still
  // running are given up.
  if (pipe2(SignalPipe, O_CLOEXEC) != 0) return 1;
  // The handler never blocks; the watching thread waits on its end.
  fcntl(SignalPipe[1], F_SETFL, fcntl(SignalPipe[1], F_GETFL) | O_NONBLOCK);
  TStopWatch stopWatch;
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
    ReportListeners(window);
    if (switches.Start == TComStart::Embedding) {
      // The client that started it may have died before it connected: with
      // no client within the wait a client gives it, nobody comes.
      QTimer::singleShot(velkor::com::kLocalServerStartWaitMs, [] {
        if (VelhostObjectCount() != 0) return;
        Log().Info("No client came: ending");
        QCoreApplication::quit();
      });
    }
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
  if (GaveUpOnCalls()) {
    // Threads of the calls given up still run: no destructor may run under them.
    FlushLog();
    Logger()->Flush();
    std::_Exit(status == 0 ? 1 : status);
  }
  stopWatch.Finish();
  return status;
}
