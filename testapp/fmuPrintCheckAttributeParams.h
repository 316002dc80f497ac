#pragma once
// The page "Печать реквизитов": which receipt attributes the device prints,
// one bit each of table 17, row 1, field 12.

#include "testapp/untBitMaskPage.h"

class TfmPrintCheckAttributeParams : public TBitMaskPage {
 public:
  explicit TfmPrintCheckAttributeParams(QWidget* Parent = nullptr);
};
