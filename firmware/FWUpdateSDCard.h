#pragma once
// The SD-card method: the firmware file goes onto the device's SD card
// through the ordinary connection, block by block, and the device installs
// it when it restarts. Works over every connection type.

#include "firmware/FWUpdater.h"

class TFWUpdateSDCard : public TFWUpdater {
 public:
  TFWUpdateSDCard() : TFWUpdater("TFWUpdateSDCard") {}

 protected:
  void Execute() override;
  void WriteFile();
};
