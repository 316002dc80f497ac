#pragma once
// The dialog of the extended reason codes of a re-registration: a box for
// each reason, its tag the reason's bit.

#include <cstdint>
#include <vector>

#include "foundation/ui/BaseForm.h"

class QCheckBox;
class QPushButton;
class QScrollArea;

class TfmReasonCodes : public TBaseForm {
 public:
  explicit TfmReasonCodes(QWidget* Parent = nullptr);

  // Each box checked exactly when its bit is set in Value.
  void SetCode(uint32_t Value);
  // The bits of the checked boxes.
  uint32_t GetCode() const;

  QScrollArea* ScrollBox1 = nullptr;
  // chk0 to chk22, in the order of the reasons.
  std::vector<QCheckBox*> Boxes;
  QPushButton* btnOK = nullptr;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
};

// The one dialog of the program, made at its start; nullptr before.
TfmReasonCodes* fmReasonCodes();
void SetReasonCodesDialog(TfmReasonCodes* Dialog);
