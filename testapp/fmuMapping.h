#pragma once
// The page "Маппинг": the device's tax-rate mapping mode, one enumerated
// field of table 17, row 1 (field 64; field 50 on older firmware), as six
// exclusive choices.

#include "testapp/untPages.h"

class QButtonGroup;
class QPushButton;
class QRadioButton;

class TfmMapping : public TPage {
 public:
  explicit TfmMapping(QWidget* Parent = nullptr);

  QRadioButton* rbMappingDisabled;
  QRadioButton* rbMapping_20_5;
  QRadioButton* rbMapping_20_7;
  QRadioButton* rbMapping_N_5;
  QRadioButton* rbMapping_N_7;
  QRadioButton* rbMapping_N_20;
  QPushButton* btnRead;
  QPushButton* btnWrite;

 private:
  void btnReadClick();
  void btnWriteClick();
  // The field the firmware keeps the mode in; raises when it has none.
  int MappingField();
  void UncheckAll();

  QButtonGroup* FGroup;
};
