/*
 * Sends the firmware to the device's loader over the serial port, with the driver object used
 * before and after the transfer but disconnected during it. Execute refuses other connection
 * types, prepares and backs up at 115200 baud, calls WriteFirmware, finds the device again and, if
 * tables were kept, restores them along with the caller's speed.
 */
#include "firmware/FWUpdateXModem.h"

#include <fmt/format.h>

#include "firmware/FWDriver.h"

#include "firmware/XModem.h"

// Sends the bytes held in FImage. A stop request reaches the transfer through the cancel callback,
// which reads FStopFlag.
void TFWUpdateXModem::WriteFirmware(const std::string& FileName) {
  Logger().Debug("WriteFirmware " + FileName);
  Logger().Debug("reboot");
  // The port is ours for the transfer.
  Drv().Call(&IVelkor49::Disconnect);
  TXModem sender;
  sender.SetPortNumber(FConnectionParams.ComNumber);
  sender.SetBaudrate(115200);
  sender.SetTimeout(3000);
  sender.SetSyncTimeout(FWUpdaterTimings().SyncCharMs);
  sender.SetOnCancel([this](TXModem&) { return FStopFlag.load(); });
  sender.SetOnPercent([this](TXModem& S) {
    SetStatusMessage(fmt::format("Обновление прошивки по XMODEM: {}%", S.GetPercent()));
  });
  sender.SendImage(FileName, FImage);
}

void TFWUpdateXModem::Execute() {
  if (FConnectionType != 0)
    throw EFWUpdateError("Для прошивки по XModem необходим тип подключения \"Локально\"");
  ReadImage();
  Prepare();
  TFWDriver& d = Drv();
  std::string serial;
  // After error 123 or 56 in Prepare the loader check, notice and backup are skipped. The serial
  // number then stays empty, and DiscoverDevice accepts whichever device answers.
  if (!FError123) {
    Check(d.Call(&IVelkor49::ReadLoaderVersion));
    // BaudRate holds a code, not a speed: 6 stands for 115200.
    if (d.Get(&IVelkor49::Get_BaudRate) != kBaud115200) SetBaudrate(kBaud115200);
    Check(d.Call(&IVelkor49::Connect));
    serial = ReadSerialNumber();
    CheckStopFlag();
    PrintNotice();
    BackupTables(serial);
    CheckStopFlag();
  }
  SetStatusMessage("Обновление прошивки: Запись прошивки по XMODEM");
  WriteFirmware(FFileName);

  const TFWUpdaterTimings& t = FWUpdaterTimings();
  SetStatusMessage("Обновление прошивки: Перезагрузка");
  Delay(t.AfterWriteMs);
  SetStatusMessage("Обновление прошивки: Поиск устройства");
  DiscoverDevice(serial);
  if (d.Get(&IVelkor49::Get_BaudRate) != kBaud115200) SetBaudrate(kBaud115200);
  CheckStopFlag();

  if (TablesKept()) {
    RestoreTables();
    CheckStopFlag();
    // DiscoverDevice may have ended on a network address, where there is no serial speed to put
    // back.
    if (d.Get(&IVelkor49::Get_ConnectionType) == 0 && FConnectionType == 0) {
      SetStatusMessage("Обновление прошивки: Установка скорости обмена");
      if (FConnectionParams.BaudRate != d.Get(&IVelkor49::Get_BaudRate))
        SetBaudrate(FConnectionParams.BaudRate);
      SetStatusMessage("Обновление прошивки: Перезагрузка");
      Check(d.Call(&IVelkor49::RebootKKT));
      d.Call(&IVelkor49::Disconnect);
      Delay(t.AfterRebootMs);
      ParamsToDrv();
      CheckStopFlag();
      SetStatusMessage("Обновление прошивки: Поиск устройства");
      DiscoverDevice(serial);
    }
  }
  // Keeps the parameters the device was finally found with.
  DrvToParams();
  ClosingPrintout();
  CheckAndChangeFFD();
  Complete();
}
