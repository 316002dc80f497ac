#pragma once
// The search for devices on all serial ports at once: a search a port, the
// devices found listed as their searches succeed; Next connects the wizard's
// driver object to the one chosen.

#include <vector>

#include "link/ComportUtils.h"
#include "platform/com/Unknown.h"
#include "wizard/untSearchDevice.h"
#include "wizard/untWizardPage.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;

class TfmSearchDevice : public TWizardPage {
 public:
  explicit TfmSearchDevice(QWidget* Parent = nullptr);
  // Stops the searches, then waits for them.
  ~TfmSearchDevice() override;

  // Drops the earlier searches and starts one on every port that may hold a
  // device.
  void Start();
  // Asks every search to stop; does not wait.
  void Stop();
  // The status, the buttons and a row for each device found since.
  void UpdateView();

  void Next() override;
  void Prev() override;
  void Home() override;
  void CloseEvent() override;
  void FormShow() override;

  QLabel* lblStatus;
  QTreeWidget* lvDevices;
  QLabel* lblNext;
  // Runs while any search does.
  QProgressBar* gifProgress;
  QPushButton* btnStop;
  QPushButton* btnStart;
  QTimer* Timer;

 private:
  void SelectionChanged();
  ISearchDevice* SearchOfPort(int Port) const;

  TSerialPorts FPorts;
  std::vector<ComPtr<ISearchDevice>> FSearchDevices;
};
