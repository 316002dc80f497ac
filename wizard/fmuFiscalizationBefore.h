#pragma once
// The registration data as a slip before they are written; Next writes them
// and has the device form the registration or re-registration report, on a
// worker while the window stays live: a device that stops answering holds
// up neither the repaint nor a close.

#include <atomic>

#include "wizard/untSlip.h"
#include "wizard/untWizardPage.h"

class QLabel;
class QPlainTextEdit;

class TfmFiscalizationBefore : public TWizardPage {
 public:
  explicit TfmFiscalizationBefore(QWidget* Parent = nullptr);

  void FormShow() override;
  void Next() override;
  QString StopQuestion() const override;
  void StopWork() override;

  QLabel* lbl1 = nullptr;
  QPlainTextEdit* Memo = nullptr;
  // What the registration writes at the moment; empty while nothing runs.
  QLabel* lblWriting = nullptr;

 private:
  TSlip FSlip{80};
  std::atomic<bool> FWriting{false};
  std::atomic<bool> FStopAsked{false};
};
