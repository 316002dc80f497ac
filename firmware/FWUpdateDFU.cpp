#include "firmware/FWUpdateDFU.h"

#include <fmt/format.h>

#include "firmware/FWDriver.h"

#include <chrono>

#include "firmware/DFU.h"

void TFWUpdateDFU::Execute() {
  // A missing tool is found before the device is sent into its download
  // mode, from which nothing here could bring it back.
  CheckDFUUtil(GetDFUUtilPath());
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
  DFU(writeTimeout);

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

void TFWUpdateDFU::DFU(int LimitMs) {
  Logger().Debug(fmt::format("DFU Timeout = {}", LimitMs));
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    CheckStopFlag();
    try {
      DFUUtil(FFileName, Logger());
      return;
    } catch (const EDFUException& e) {
      if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(LimitMs)) throw;
      Delay(100);
      Logger().Debug(std::string("TFWUpdateDFU: DFU error.") + e.what() + ". Try DFU again");
    }
  }
}
