#pragma once
// The printing and cutting page: tape feed after and before the cut with
// their line counts, wrapping of printed strings and the item name length.

#include "settings/ui/ParamPage.h"

class QCheckBox;
class QSpinBox;

class TfmCutParams : public TParamPage {
 public:
  explicit TfmCutParams(QWidget* Parent = nullptr);

  void UpdatePage() override;
  void UpdateObject() override;

  QCheckBox* chkFeedAfterCut;
  QSpinBox* udFeedLineCount;
  QCheckBox* chkFeedBeforeCut;
  QSpinBox* udFeedLineCountBeforeCut;
  QCheckBox* chkWrapStrings;
  QSpinBox* udItemNameLength;

 private:
  // A count is enabled exactly while its box is ticked.
  void UpdateControl();
};
