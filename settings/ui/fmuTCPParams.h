#pragma once
// The page of the sharing server over TCP (type 1): the server's computer by
// name or address and its port, and the serial line the server opens.

#include "settings/ui/ConnectionPage.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

class TfmTCPParams : public TSerialLinePage {
 public:
  explicit TfmTCPParams(QWidget* Parent = nullptr);

  std::string GetInfo() override;
  void UpdatePage() override;
  void UpdateObject() override;

  QRadioButton* rbComputer;
  QLineEdit* edtComputerName;
  QPushButton* btnComputerName;
  QRadioButton* rbIPAddress;
  QLineEdit* edtIPAddress;
  QLabel* lblTCPPort;
  QLineEdit* edtTCPPort;
};
