#pragma once
// The DFU method: the device restarts into its USB download mode and the
// outside tool writes the firmware file.

#include "firmware/FWUpdater.h"

class TFWUpdateDFU : public TFWUpdater {
 public:
  TFWUpdateDFU() : TFWUpdater("TFWUpdateDFU") {}

 protected:
  void Execute() override;
  // Writes the run's file with the tool, trying again within LimitMs.
  void DFU(int LimitMs);
};
