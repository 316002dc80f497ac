#include "wizard/VelwizardMain.h"

#include <QApplication>
#include <string>

#include "foundation/DriverTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "foundation/untLogger.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/paths/Paths.h"
#include "platform/ui/MainThreadPump.h"
#include "wizard/fmuMain.h"
#include "wizard/fmuReasonCodes.h"
#include "wizard/untController.h"

int RunVelwizard(int argc, char** argv) {
  (void)argc;
  AddTextDomain("Velwizard");
  // The process log beside the driver's, in a file of its own.
  const std::string logs = GetCommonBrenvikPath() + "Logs";
  velkor::paths::EnsureDir(logs);
  Logger()->SetFileName(logs + "/velwizard.log");
  Logger()->SetEnabled(true);
  const TLogger log("Velwizard");

  int qargc = 1;
  char* qargv[] = {argv[0], nullptr};
  QApplication app(qargc, qargv);
  app.setApplicationName("Velwizard");
  velkor::dispatch::SetMainThread();
  int status = 0;
  {
    velkor::ui::TMainThreadPump pump;
    TfmMain window;
    TfmReasonCodes reasons;
    SetReasonCodesDialog(&reasons);
    app.setApplicationName(window.windowTitle());
    log.Info("Started, " + window.windowTitle().toStdString());
    QObject::connect(&window, &QDialog::finished, &app, &QApplication::quit);
    window.show();
    status = app.exec();
    log.Info("Stopped");
    SetReasonCodesDialog(nullptr);
  }
  velkor::dispatch::Pump();
  velkor::dispatch::ClearMainThread();
  return status;
}
