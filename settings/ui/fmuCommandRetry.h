#pragma once
// How often a command, its answer and ENQ are repeated.

#include "settings/ui/ParamPage.h"

class QCheckBox;
class QSpinBox;

class TfmCommandRetry : public TParamPage {
 public:
  explicit TfmCommandRetry(QWidget* Parent = nullptr);

  void UpdatePage() override;
  void UpdateObject() override;
  // The controls only: the driver keeps its values until the dialog's OK.
  void SetDefaults() override;

  QSpinBox* udCommandRetryCount;
  QSpinBox* udMaxAnsCount;
  QCheckBox* chkDoNotSendENQ;
  QSpinBox* udMaxCmdCount;
  QSpinBox* udMaxEnqCount;
};
