#pragma once
// The device's address and port, and the devices announcing themselves on
// the local network; Next only after a successful connection check.

#include <memory>

#include "wizard/untTCPDeviceSearch.h"
#include "wizard/untWizardPage.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

class TfmTCPParams : public TWizardPage {
 public:
  explicit TfmTCPParams(QWidget* Parent = nullptr);
  ~TfmTCPParams() override;

  void FormShow() override;
  void Next() override;
  void Prev() override;
  void Home() override;

  velwizard::TTCPDeviceSearch& Search() { return *FSearch; }

  QLabel* lbl1;
  QLineEdit* edtIP;
  QLabel* lblPort;
  QLineEdit* edtTCPPort;
  QPushButton* btnCheckConnection;
  QLabel* lblInfo;
  QLabel* lbl2;
  QTreeWidget* ListView;
  QProgressBar* gifProgress;

 private:
  void SearchFound(velwizard::TTCPSearchItem& AItem);
  void ListViewClick();
  void CheckConnection();

  std::unique_ptr<velwizard::TTCPDeviceSearch> FSearch;
};
