#pragma once
// The page "Сервер печати": the driver's link to the sharing server on a
// chosen computer, a port locked and unlocked there, and the driver object
// itself freed and made again.

#include "testapp/untPages.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfmPrintServer : public TPage {
 public:
  explicit TfmPrintServer(QWidget* Parent = nullptr);

  // Fills the port list.
  void Initialize() override;

  QLabel* lblComputerName;
  QLineEdit* edtComputerName;
  QPushButton* btnComputerName;
  QLabel* lblCOMNumber;
  QComboBox* cbCOMNumber;
  QPushButton* btnServerConnect;
  QPushButton* btnServerDisconnect;
  QPushButton* btnLockPort;
  QPushButton* btnUnlockPort;
  QPushButton* btnAdminUnlockPort;
  QPushButton* btnAdminUnlockPorts;
  QPushButton* btnCreateDriver;
  QPushButton* btnFreeDriver;

 protected:
  // The driver's server values into the controls, each time the page is
  // shown, only when the driver object exists already.
  void showEvent(QShowEvent* Event) override;

 private:
  void btnServerConnectClick();
  void btnServerDisconnectClick();
  void btnLockPortClick();
  void btnUnlockPortClick();
  void btnAdminUnlockPortClick();
  void btnAdminUnlockPortsClick();
  void btnCreateDriverClick();
  void btnFreeDriverClick();
  void btnComputerNameClick();
};
