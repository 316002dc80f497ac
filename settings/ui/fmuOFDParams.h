#pragma once
// The driver's own exchange with the fiscal-data operator.

#include "settings/ui/ParamPage.h"

class QCheckBox;
class QLineEdit;

class TfmOFDParams : public TParamPage {
 public:
  explicit TfmOFDParams(QWidget* Parent = nullptr);

  void UpdatePage() override;
  void UpdateObject() override;
  // The controls only: the driver keeps its values until the dialog's OK.
  void SetDefaults() override;

  QCheckBox* chkEnabled;
  QCheckBox* chkAutoOFDExchange;
  QLineEdit* edtTimeout;
  QLineEdit* edtOFDReadTimeout;
};
