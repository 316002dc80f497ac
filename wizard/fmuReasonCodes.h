#pragma once
// The dialog of the extended reason codes of a re-registration.

#include "foundation/ui/BaseForm.h"

class TfmReasonCodes : public TBaseForm {
 public:
  explicit TfmReasonCodes(QWidget* Parent = nullptr);
};

// The one dialog of the program, made at its start; nullptr before.
TfmReasonCodes* fmReasonCodes();
void SetReasonCodesDialog(TfmReasonCodes* Dialog);
