/*
 * Writes the firmware to the device's SD card in numbered blocks, restarts the device so that it
 * takes the image, and then brings its settings back. Execute drives the run: image and backup
 * first, then WriteFile, then a search for the restarted device, the tables, a further restart for
 * most models and the closing steps. WriteFile sends the bytes ReadImage left in FImage, so the
 * file is not read a second time. A failure up to the second search ends the run as an error,
 * while one in the closing steps is reported beside the success.
 */
#include "firmware/FWUpdateSDCard.h"

#include <fmt/format.h>

#include "firmware/FWDriver.h"

#include "foundation/TextEncoding.h"

namespace {

constexpr size_t kFirmwareMinSize = 491520;
constexpr size_t kCardBlockSize = 128;
static_assert(kMaxFirmwareFileSize % kCardBlockSize == 0);

// For these models Execute leaves out the restart after the tables are restored; the disconnect,
// the delay and the second search still take place.
bool WithoutSecondRestart(int32_t Model) {
  return Model == 1 || Model == 22 || Model == 152;
}

}  // namespace

// Blocks count from 0: a file of 491520 bytes goes out as blocks 0 to 3839, and a refused block
// ends the run through Check.
void TFWUpdateSDCard::WriteFile() {
  TFWDriver& d = Drv();
  SetStatusMessage("Обновление прошивки по SD CARD: 0%");
  d.Set(&IVelkor49::Set_FileType, 1);
  const std::string& data = FImage;
  d.Set(&IVelkor49::Set_BlockNumber, 0);
  for (size_t offset = 0, number = 0; offset < data.size(); offset += kCardBlockSize, ++number) {
    // One character per byte: the device code page's table gives every byte
    // back as it was.
    d.Set(&IVelkor49::Set_BlockData, AnsiToUnicode(data.substr(offset, kCardBlockSize), 1251));
    Check(d.Call(&IVelkor49::LoadBlockOnSDCard));
    // The number moves on after the block is accepted, so after the loop it stands one past the
    // last data block, where the empty block goes.
    d.Set(&IVelkor49::Set_BlockNumber, static_cast<int32_t>(number + 1));
    // The last block may be short, so the count is capped at the file's size; the cap of 100 below
    // is needed because of the added 1.
    const size_t sent = std::min(data.size(), offset + kCardBlockSize);
    SetStatusMessage(fmt::format("Обновление прошивки по SD card: {}%",
                                 std::min<size_t>(100, (sent + 1) * 100 / data.size())));
    CheckStopFlag();
  }
  d.Set(&IVelkor49::Set_BlockData, std::string());
  d.Call(&IVelkor49::LoadBlockOnSDCard);
  SetStatusMessage("Запись прошивки на SD card прошла успешно");
}

void TFWUpdateSDCard::Execute() {
  // A file that is refused ends the run here, before the device has been contacted.
  ReadImage(kFirmwareMinSize);
  const std::string serial = PrepareAndBackUp();
  TFWDriver& d = Drv();
  Check(d.Call(&IVelkor49::GetDeviceMetrics));
  const int32_t model = d.Get(&IVelkor49::Get_UModel);
  FormatSDCard();

  SetStatusMessage("Обновление прошивки: Запись прошивки");
  Logger().Debug(fmt::format("TFWUpdateSDCard: {}", d.Get(&IVelkor49::Get_FWUpdWriteTimeout)));
  WriteFile();

  const int32_t beforeSearch = d.Get(&IVelkor49::Get_FWUpdDelayBeforeSearch);
  Logger().Debug(
      fmt::format("TFWUpdateSDCard: Delay after write, before search: {}", beforeSearch));
  SetStatusMessage("Обновление прошивки: Перезагрузка");
  d.Call(&IVelkor49::RebootKKT);
  Delay(beforeSearch);

  SetStatusMessage("Обновление прошивки: Поиск устройства");
  Logger().Debug("TFWUpdateSDCard: Discower device");
  // Searches a second time when the first search fails, and replaces the second error with the
  // caller's text. A stop request is recognised by its message alone, so "Update aborted" must
  // stay the same here and in CheckStopFlag.
  auto discoverTwice = [&](const char* Failure) {
    try {
      DiscoverDevice(serial);
    } catch (const EFWUpdateError& e) {
      if (std::string(e.what()) == "Update aborted") throw;
      Logger().Debug(std::string("TFWUpdateSDCard: ") + e.what() + ", once more");
      try {
        DiscoverDevice(serial);
      } catch (const EFWUpdateError& again) {
        if (std::string(again.what()) == "Update aborted") throw;
        throw EFWUpdateError(Failure);
      }
    }
  };
  discoverTwice(
      "Устройство не найдено после прошивки. Установите связь, установите дату, время, "
      "выполните техобнуление и запишите сохраненные таблицы вручную.");
  SpeedStep();
  CheckStopFlag();
  // A reset that is still due is done before the tables are imported, not on top of them.
  CheckTechReset();
  RestoreTables();
  CheckStopFlag();

  SetStatusMessage("Обновление прошивки: Перезагрузка");
  if (!WithoutSecondRestart(model)) Check(d.Call(&IVelkor49::RebootKKT));
  d.Call(&IVelkor49::Disconnect);
  const int32_t afterReboot = d.Get(&IVelkor49::Get_FWUpdDelayAfterReboot);
  Logger().Debug(fmt::format("TFWUpdateSDCard: Delay after reboot: {}", afterReboot));
  Delay(afterReboot);
  // The search may have moved the driver to another port or address; the second search starts
  // again from the caller's parameters.
  ParamsToDrv();
  CheckStopFlag();

  SetStatusMessage("Обновление прошивки: Поиск устройства");
  discoverTwice(
      "Обновление прошивки прошло успешно, таблицы восстановлены. Но не удалось установить "
      "связь с устройством, чтобы проверить настройки");

  // The firmware is in: what fails now is told beside the success.
  std::string failure;
  try {
    RestoreCashCounter();
    CheckStopFlag();
    ClosingPrintout();
    CheckAndChangeFFD();
  } catch (const std::exception& e) {
    failure = e.what();
    Logger().Error("TFWUpdateSDCard: closing steps: " + failure);
  }
  Complete(failure);
}
