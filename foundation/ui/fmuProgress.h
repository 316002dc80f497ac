#pragma once
// The modal progress window of multi-step driver operations: while it is
// shown every other window of the program is disabled, so only its Break
// button can be used; the caller tests StopFlag after each step.

#include <QPointer>
#include <vector>

#include "foundation/ui/BaseForm.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TfmProgress : public TBaseForm {
 public:
  explicit TfmProgress(QWidget* Parent = nullptr);
  // Hides a shown window first, so the other windows are never left disabled.
  ~TfmProgress() override;

  // Clears StopFlag, sets the bar to 0 of Max, shows Caption and the window.
  void StartProgress(const QString& Caption, int Max);
  // Advances the bar by one and handles the pending events, so a click on
  // Break is seen between two steps.
  void StepProgress();
  // Hides the window and enables the windows it disabled.
  void StopProgress();

  int Position() const;
  void SetPosition(int Value);

  QPushButton* btnBreak;
  QLabel* Description;
  QProgressBar* ProgressBar;
  // Set by Break.
  bool StopFlag = false;

 private:
  void ShowForm();
  void HideForm();

  QPointer<QWidget> FActiveWindow;
  std::vector<QPointer<QWidget>> FWindowList;
};
