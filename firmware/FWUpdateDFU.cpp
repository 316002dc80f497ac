#include "firmware/FWUpdateDFU.h"

#include <fmt/format.h>

#include "firmware/FWDriver.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "firmware/DFU.h"
#include "foundation/FileUtils.h"

namespace {

// The image as the tool reads it: the bytes read at the start, in a file of
// ours in a folder only we may enter, so that what is written is what was
// checked whatever happens to the caller's file meanwhile.
class TPrivateCopy {
 public:
  TPrivateCopy(const std::string& FileName, const std::string& Data) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/velkor-dfu-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr)
      throw EFWUpdateError("Cannot create a folder for the image: " +
                           std::string(std::strerror(errno)));
    FFolder = folder;
    std::string name = std::filesystem::path(FileName).filename().string();
    if (name.empty() || name == "." || name == "..") name = "firmware.bin";
    FPath = FFolder + "/" + name;
    try {
      WriteFileData(FPath, Data, 0600);
    } catch (...) {
      ::rmdir(FFolder.c_str());
      throw;
    }
  }
  ~TPrivateCopy() {
    ::unlink(FPath.c_str());
    ::rmdir(FFolder.c_str());
  }
  TPrivateCopy(const TPrivateCopy&) = delete;
  TPrivateCopy& operator=(const TPrivateCopy&) = delete;

  const std::string& Path() const { return FPath; }

 private:
  std::string FFolder;
  std::string FPath;
};

}  // namespace

void TFWUpdateDFU::Execute() {
  // The file and the tool are known good before the device is sent into
  // its download mode, from which nothing here could bring it back.
  ReadImage();
  CheckDFUUtil(GetDFUUtilPath());
  const TPrivateCopy copy(FFileName, FImage);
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
  DFU(copy.Path(), writeTimeout);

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

void TFWUpdateDFU::DFU(const std::string& File, int LimitMs) {
  Logger().Debug(fmt::format("DFU Timeout = {}", LimitMs));
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    CheckStopFlag();
    try {
      DFUUtil(File, Logger(), [this] { return FStopFlag.load(); });
      return;
    } catch (const EDFUException& e) {
      if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(LimitMs)) throw;
      Delay(100);
      Logger().Debug(std::string("TFWUpdateDFU: DFU error.") + e.what() + ". Try DFU again");
    }
  }
}
