#pragma once
// The page "Минимизация ЭФ": which tags the device leaves out of (or adds
// to) the electronic form of a receipt, one bit each of table 17, row 1,
// field 28.

#include "testapp/untBitMaskPage.h"

class TfmMinimizeEF : public TBitMaskPage {
 public:
  explicit TfmMinimizeEF(QWidget* Parent = nullptr);
};
