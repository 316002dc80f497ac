#pragma once
// The status check before a registration, a re-registration or the closing
// of the FN archive: the base page and its three kinds, which differ in the
// page they lead to.

#include "wizard/untWizardPage.h"

class TfmCheckStatus : public TWizardPage {
 public:
  explicit TfmCheckStatus(QWidget* Parent = nullptr);
};

class TFmCheckStatusBeforeRegistration : public TfmCheckStatus {
 public:
  explicit TFmCheckStatusBeforeRegistration(QWidget* Parent = nullptr);
  void Next() override;
};

class TFmCheckStatusBeforeReRegistration : public TfmCheckStatus {
 public:
  explicit TFmCheckStatusBeforeReRegistration(QWidget* Parent = nullptr);
  void Next() override;
};

class TFmCheckStatusBeforeCloseFN : public TfmCheckStatus {
 public:
  explicit TFmCheckStatusBeforeCloseFN(QWidget* Parent = nullptr);
  void Next() override;
};
