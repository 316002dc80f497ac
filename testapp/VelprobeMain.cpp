#include "testapp/VelprobeMain.h"

#include <QApplication>
#include <vector>

#include "foundation/DriverTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "foundation/VersionInfo.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/paths/Paths.h"
#include "platform/ui/MainThreadPump.h"
#include "testapp/fmuMain.h"
#include "testapp/untDriver.h"

std::string VelprobeTitle() {
  return GetRes("Тест драйвера ККТ");
}

std::string VelprobeApplicationTitle() {
  return VendorNameEn() + ": " + VelprobeTitle();
}

int RunVelprobe(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  AddTextDomain("Velprobe");
  // The process log beside the driver's, in a file of its own.
  const std::string logs = GetCommonBrenvikPath() + "Logs";
  velkor::paths::EnsureDir(logs);
  Logger()->SetFileName(logs + "/velprobe.log");
  Logger()->SetEnabled(true);

  int qargc = 1;
  char* qargv[] = {argv[0], nullptr};
  QApplication app(qargc, qargv);
  app.setApplicationName(QString::fromStdString(VelprobeApplicationTitle()));
  velkor::dispatch::SetMainThread();
  int status = 0;
  {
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
  return untDriver::DriverMissing() ? 1 : status;
}
