#pragma once
// The page of a device reached through the local PPP service (type 7): the
// devices of the service's settings file, the local address the service
// relays the chosen one on, the byte time-out and the plain exchange mode.

#include <memory>

#include "settings/ui/ParamPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class TPPPServiceSettings;

class TfmPPPParams : public TParamPage {
 public:
  explicit TfmPPPParams(QWidget* Parent = nullptr);
  ~TfmPPPParams() override;

  std::string GetInfo() override;
  // Reads the service's settings file again.
  void UpdatePage() override;
  void UpdateObject() override;

  QLabel* lblComNumber;
  QComboBox* cbbComNumber;
  QLabel* lblIPInfo;
  QLabel* lblTimeout;
  QLineEdit* edtTimeout;
  QCheckBox* chkPlainTransferMode;
  QLabel* lblInfo;
  QLabel* lblMessage;

 private:
  void cbbComNumberChange();

  std::unique_ptr<TPPPServiceSettings> FParams;
};
