#pragma once
// The XMODEM method: the library opens the device's serial port itself at
// 115200 baud and sends the firmware to the device's loader. It needs a
// local serial connection.

#include <string>

#include "firmware/FWUpdater.h"

class TFWUpdateXModem : public TFWUpdater {
 public:
  TFWUpdateXModem() : TFWUpdater("TFWUpdateXModem") {}

 protected:
  void Execute() override;
  void WriteFirmware(const std::string& FileName);
};
