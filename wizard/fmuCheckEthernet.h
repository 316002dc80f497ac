#pragma once
// The link check over Ethernet: the device's address (by DHCP when it takes
// one so), then a TCP connection to it, on a worker the operator may stop.

#include <memory>

#include "wizard/untWizardPage.h"

class QLabel;
class QPushButton;
class QTimer;
class TCheckLANWorkTask;

// The check pages' shape; Ethernet and RNDIS are siblings so that a page
// class token names one of them only.
class TfmCheckLAN : public TWizardPage {
 public:
  // Stops a running check and waits for it.
  ~TfmCheckLAN() override;

  void FormShow() override;
  void Next() override;
  void CloseEvent() override;

  void Start();
  void UpdateView();
  void TaskCompleted();

  QLabel* lblStatus = nullptr;
  QPushButton* btnStart = nullptr;
  QPushButton* btnStop = nullptr;
  QTimer* Timer = nullptr;
  std::unique_ptr<TCheckLANWorkTask> Task;

 protected:
  TfmCheckLAN(QWidget* Parent, const char* Name, const char* Caption);
};

class TfmCheckEthernet : public TfmCheckLAN {
 public:
  explicit TfmCheckEthernet(QWidget* Parent = nullptr);
};
