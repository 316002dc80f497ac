#pragma once
// The page of the sharing server over DCOM (type 2): the server's computer
// and the serial line the server opens.

#include "settings/ui/ConnectionPage.h"

class QLineEdit;
class QPushButton;

class TfmDCOMParams : public TSerialLinePage {
 public:
  explicit TfmDCOMParams(QWidget* Parent = nullptr);

  std::string GetInfo() override;
  void UpdatePage() override;
  void UpdateObject() override;

  QLabel* lblComputerName;
  QLineEdit* edtComputerName;
  QPushButton* btnComputerName;
};
