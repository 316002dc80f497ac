#pragma once
// The DFU method: the device restarts into its USB download mode and the
// outside tool writes the firmware file.

#include "firmware/FWUpdater.h"

class TFWUpdateDFU : public TFWUpdater {
 public:
  TFWUpdateDFU() : TFWUpdater("TFWUpdateDFU") {}

 protected:
  void Execute() override;
  // Writes File with the tool, trying again within LimitMs; a stop request
  // ends a running tool. FileFd as for DFUUtil.
  void DFU(const std::string& File, int LimitMs, int FileFd = -1);
};
