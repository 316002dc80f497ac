/*
 * Starts the test bench and turns its end into an exit status. The arguments are judged first;
 * then the log, the Qt application and the main-thread dispatch are set up in that order. The
 * window and the pump live in an inner block, so both are gone before the queue is pumped a last
 * time and the main thread is cleared.
 */
#include "testapp/VelprobeMain.h"

#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/DriverTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "foundation/VersionInfo.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/paths/Paths.h"
#include "platform/text/CommandLine.h"
#include "platform/ui/Forms.h"
#include "platform/ui/MainThreadPump.h"
#include "platform/ui/UiApplication.h"
#include "testapp/fmuMain.h"
#include "testapp/untDriver.h"

std::string VelprobeTitle() {
  return GetRes("Тест драйвера ККТ");
}

std::string VelprobeApplicationTitle() {
  return VendorNameEn() + ": " + VelprobeTitle();
}

namespace {

const char* const kHelp =
    "Usage: velprobe [-su]\n"
    "The engineer's test bench of the registered driver: a page for every group of\n"
    "its functions, each call's result code and text, the bytes sent and received.\n"
    "\n"
    "Options:\n"
    "  -su         also show the tab \"Авторизация\" in \"Сервис\"\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "Example (the driver registered for this user):\n"
    "  velkor-regsvr /i:user /opt/velkor/lib/velkor/libvelkor.so && velprobe -su\n";

}  // namespace

int RunVelprobe(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Before the log and the window: --help and a bad argument start nothing.
  if (velkor::cmdline::AsksForHelp(args)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  // Nothing or a lone -su passes: "-x" is refused by its first argument, "-su -x" by its second.
  if (!args.empty() && (args[0] != "-su" || args.size() > 1))
    return velkor::cmdline::Refuse("velprobe",
                                   velkor::cmdline::NotTaken(args[0] != "-su" ? args[0] : args[1]));
  AddTextDomain("Velprobe");
  // The process log beside the driver's, in a file of its own, rolled over
  // as the driver's is.
  OpenProgramLog("velprobe.log");

  // Qt is given the program name alone. QApplication keeps references to both variables, so they
  // must outlive it.
  int qargc = 1;
  char* qargv[] = {argv[0], nullptr};
  QApplication app(qargc, qargv);
  app.setApplicationName(QString::fromStdString(VelprobeApplicationTitle()));
  // Qt's own texts in the program's language; its error boxes under its title.
  velkor::ui::SetQtLanguage(GetLanguage());
  velkor::ui::SetProgramTitle(app.applicationName());
  velkor::dispatch::SetMainThread();
  int status = 0;
  {
    // Declared before the window, the pump is destroyed after it.
    velkor::ui::TMainThreadPump pump;
    TfmMain window(args);
    if (untDriver::DriverMissing()) {
      status = 1;
    } else {
      window.show();
      status = app.exec();
    }
  }
  velkor::dispatch::Pump();
  velkor::dispatch::ClearMainThread();
  // The driver is asked about again: if it is missing by now, 1 replaces even a 0 from the event
  // loop.
  return untDriver::DriverMissing() ? 1 : status;
}
