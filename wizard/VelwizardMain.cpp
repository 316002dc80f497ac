/*
 * Answers a help request or refuses a stray argument first, then opens the log, creates the Qt
 * application and runs its event loop until the main window's dialog finishes. The pump, the
 * window and the reason-codes dialog live in an inner block, so they are destroyed while the
 * application and the main-thread registration still exist. The dispatch queue is pumped once more
 * after that, before the registration is cleared.
 */
#include "wizard/VelwizardMain.h"

#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/DriverTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "foundation/untLogger.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/paths/Paths.h"
#include "platform/text/CommandLine.h"
#include "platform/ui/Forms.h"
#include "platform/ui/MainThreadPump.h"
#include "platform/ui/UiApplication.h"
#include "wizard/fmuMain.h"
#include "wizard/fmuReasonCodes.h"
#include "wizard/untController.h"

namespace {

const char* const kHelp =
    "Usage: velwizard\n"
    "The operator's registration wizard of the registered driver: finds the device,\n"
    "registers or re-registers it with its FN, closes the FN archive, prints the\n"
    "settlement report and sets the device's link to the OFD.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "Example:\n"
    "  velwizard\n";

}  // namespace

// argc must be at least 1, since the arguments are copied from argv + 1 up to argv + argc.
int RunVelwizard(int argc, char** argv) {
  // Before the log and the window: --help and a bad argument start nothing.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (velkor::cmdline::AsksForHelp(args)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (!args.empty())
    return velkor::cmdline::Refuse("velwizard", velkor::cmdline::NotTaken(args[0]));
  AddTextDomain("Velwizard");
  // The process log beside the driver's, in a file of its own, rolled over
  // as the driver's is.
  OpenProgramLog("velwizard.log");
  const TLogger log("Velwizard");

  // QApplication keeps references to these two, so they must outlive app.
  int qargc = 1;
  char* qargv[] = {argv[0], nullptr};
  QApplication app(qargc, qargv);
  app.setApplicationName("Velwizard");
  velkor::ui::SetQtLanguage(GetLanguage());
  velkor::ui::SetProgramTitle(app.applicationName());
  velkor::dispatch::SetMainThread();
  int status = 0;
  {
    velkor::ui::TMainThreadPump pump;
    TfmMain window;
    TfmReasonCodes reasons;
    SetReasonCodesDialog(&reasons);
    app.setApplicationName(window.windowTitle());
    velkor::ui::SetProgramTitle(window.windowTitle());
    log.Info("Started, " + window.windowTitle().toStdString());
    QObject::connect(&window, &QDialog::finished, &app, &QApplication::quit);
    window.show();
    status = app.exec();
    log.Info("Stopped");
    // The dialog is a local of this block, so its registered pointer is withdrawn before it is
    // destroyed.
    SetReasonCodesDialog(nullptr);
  }
  velkor::dispatch::Pump();
  velkor::dispatch::ClearMainThread();
  return status;
}
