#pragma once
// The status request WaitForPrinting polls with, and its delay.

#include "settings/ui/ParamPage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class TfmStatusCommandPage : public TParamPage {
 public:
  explicit TfmStatusCommandPage(QWidget* Parent = nullptr);

  void UpdatePage() override;
  void UpdateObject() override;

  QComboBox* cbStatusCommand;
  QCheckBox* chkAutoSensorValues;
  QLineEdit* edtWaitForPrintingDelay;
};
