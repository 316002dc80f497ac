#pragma once
// The page of a TCP socket straight to the device (type 6): one address
// field for an IP address or a host name, the port, the byte time-out and
// the plain exchange mode.

#include "settings/ui/ParamPage.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfmTCPSocketParams : public TParamPage {
 public:
  explicit TfmTCPSocketParams(QWidget* Parent = nullptr);

  std::string GetInfo() override;
  void UpdatePage() override;
  void UpdateObject() override;

  QLabel* lblComputer;
  QLineEdit* edtComputerName;
  QLabel* lblTCPReal;
  QLineEdit* edtTCPPort;
  QPushButton* btnSelectPort;
  QLabel* lblTimeout;
  QLineEdit* edtTimeout;
  QCheckBox* chkUsePlainTransferMode;

 private:
  void btnSelectPortClick();
};
