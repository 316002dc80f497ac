#pragma once
// The link check over RNDIS: the address and port typed on its settings
// page, no table read.

#include "wizard/fmuCheckEthernet.h"

class TfmCheckRNDIS : public TfmCheckLAN {
 public:
  explicit TfmCheckRNDIS(QWidget* Parent = nullptr);
};
