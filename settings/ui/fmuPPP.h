#pragma once
// The page of the PPP service: the devices of its settings file, adding one
// on free ports and addresses, writing the file and restarting the service,
// and the device's PPP mode and SOCKS address in its tables.

#include <memory>
#include <string>

#include "settings/ui/ParamPage.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QShowEvent;
class QTimer;
class QTreeWidget;
class TPPPServiceSettings;

class TfmPPP : public TParamPage {
 public:
  explicit TfmPPP(QWidget* Parent = nullptr);
  ~TfmPPP() override;

  // UpdatePage, UpdateObject and SetDefaults stay the base's: only
  // btnApplyChanges writes the service's settings.

  TPPPServiceSettings& Params() { return *FParams; }

  QTreeWidget* lvDevices;
  QPushButton* btnAddDevice;
  QPushButton* btnDeleteDevice;
  QCheckBox* chkLogEnabled;
  QCheckBox* chkAddFirewallRule;
  QPushButton* btnApplyChanges;
  QPushButton* btnStartService;
  QPushButton* btnStopService;
  QLabel* lblMessage;
  QPushButton* btnSetPPPRs232;
  QPushButton* btnSetPPPVCOM;
  QPushButton* btnResetPPP;
  QTimer* tmrTimer;

 protected:
  // Each showing reads the file again: changes not applied are dropped.
  void showEvent(QShowEvent* Event) override;

 private:
  void ReadConfig();
  void UpdateList();
  void tmrTimerTimer();
  void btnAddDeviceClick();
  void WriteSocks(const std::string& Address);
  void btnDeleteDeviceClick();
  void btnApplyChangesClick();
  void btnStartServiceClick();
  void btnStopServiceClick();
  void SetPPPMode(int Mode);
  void WriteTableInt(int Table, int Field, int Value);
  // The list's driver; raises while the page belongs to none.
  IVelkor49& PageDriver() const;

  std::unique_ptr<TPPPServiceSettings> FParams;
};
