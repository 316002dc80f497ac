#include "firmware/FWUpdateDFU.h"

#include <fmt/format.h>

#include "firmware/FWDriver.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "firmware/DFU.h"
#include "foundation/FileUtils.h"
#include "platform/process/Process.h"

namespace {

// The image as the tool reads it: the bytes read at the start, in a sealed
// file in memory, so that what is written is what was checked whatever
// happens to the caller's file meanwhile, and no copy outlives this process
// however it ends. The tool gets it as a descriptor of its own.
class TPrivateCopy {
 public:
  explicit TPrivateCopy(const std::string& Data) {
    FFd = ::memfd_create("velkor-dfu-image", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (FFd < 0) Fail();
    if (!WriteAllToFd(FFd, Data)) Fail();
    if (::fcntl(FFd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
      Fail();
  }
  ~TPrivateCopy() {
    if (FFd >= 0) ::close(FFd);
  }
  TPrivateCopy(const TPrivateCopy&) = delete;
  TPrivateCopy& operator=(const TPrivateCopy&) = delete;

  int Fd() const { return FFd; }
  // The name the tool opens it by.
  static std::string Path() { return velkor::process::kPassedFdPath; }

 private:
  [[noreturn]] void Fail() {
    const int err = errno;
    if (FFd >= 0) ::close(FFd);
    throw EFWUpdateError("Cannot keep a copy of the image: " + std::string(std::strerror(err)));
  }

  int FFd = -1;
};

}  // namespace

void TFWUpdateDFU::Execute() {
  // The file and the tool are known good before the device is sent into
  // its download mode, from which nothing here could bring it back.
  ReadImage();
  CheckDFUUtil(GetDFUUtilPath());
  const TPrivateCopy copy(FImage);
  Logger().Debug("TFWUpdateDFU: " + FFileName + " read, the tool is given " + copy.Path());
  const std::string serial = PrepareAndBackUp();
  FormatSDCard();

  TFWDriver& d = Drv();
  SetStatusMessage("Обновление прошивки: Переход в режим DFU");
  Check(d.Call(&IVelkor49::SetDFUMode));
  d.Call(&IVelkor49::Disconnect);
  const int32_t beforeWrite = d.Get(&IVelkor49::Get_FWUpdDelayBeforeWrite);
  Logger().Debug(fmt::format("TFWUpdateDFU: Delay before dfu: {}", beforeWrite));
  Delay(beforeWrite);

  SetStatusMessage("Обновление прошивки: Запись прошивки");
  const int32_t writeTimeout = d.Get(&IVelkor49::Get_FWUpdWriteTimeout);
  Logger().Debug(fmt::format("TFWUpdateDFU: dfu: {}", writeTimeout));
  DFU(copy.Path(), writeTimeout, copy.Fd());

  const int32_t beforeSearch = d.Get(&IVelkor49::Get_FWUpdDelayBeforeSearch);
  Logger().Debug(fmt::format("TFWUpdateDFU: Delay after dfu, before search: {}", beforeSearch));
  SetStatusMessage("Обновление прошивки: Перезагрузка");
  Delay(beforeSearch);

  SetStatusMessage("Обновление прошивки: Поиск устройства");
  Logger().Debug("TFWUpdateDFU: Discower device");
  DiscoverDevice(serial);
  SpeedStep();
  CheckStopFlag();
  RestoreTables();
  CheckStopFlag();

  SetStatusMessage("Обновление прошивки: Перезагрузка");
  Check(d.Call(&IVelkor49::RebootKKT));
  d.Call(&IVelkor49::Disconnect);
  const int32_t afterReboot = d.Get(&IVelkor49::Get_FWUpdDelayAfterReboot);
  Logger().Debug(fmt::format("TFWUpdateDFU: Delay after reboot: {}", afterReboot));
  Delay(afterReboot);
  ParamsToDrv();
  CheckStopFlag();

  SetStatusMessage("Обновление прошивки: Поиск устройства");
  DiscoverDevice(serial);
  DrvToParams();
  RestoreCashCounter();
  CheckStopFlag();
  ClosingPrintout();
  CheckAndChangeFFD();
  Complete();
}

void TFWUpdateDFU::DFU(const std::string& File, int LimitMs, int FileFd) {
  Logger().Debug(fmt::format("DFU Timeout = {}", LimitMs));
  const auto start = std::chrono::steady_clock::now();
  const auto stop = [this] { return FStopFlag.load(); };
  for (;;) {
    CheckStopFlag();
    try {
      DFUUtil(File, Logger(), stop, FileFd);
      return;
    } catch (const EDFUException& e) {
      if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(LimitMs)) throw;
      Delay(100);
      Logger().Debug(std::string("TFWUpdateDFU: DFU error.") + e.what() + ". Try DFU again");
    }
  }
}
