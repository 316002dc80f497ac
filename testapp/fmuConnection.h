#pragma once
// The page "Связь": connects and disconnects, reads and writes the exchange
// parameters of one of the device's interfaces, shows and sets the connected
// state and waits for the device. Its buttons go on whatever the result.

#include "testapp/untPages.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfmConnection : public TPage {
 public:
  explicit TfmConnection(QWidget* Parent = nullptr);

  // Fills the port and interface lists; the first interface is selected.
  void Initialize() override;
  // The connected state into its check box.
  void UpdatePage() override;

  QGroupBox* gbParams;
  QLabel* lblPortNumber;
  QComboBox* cbPortNumber;
  QLabel* lblCOMNumber;
  QComboBox* cbCOMNumber;
  QLabel* lblBaudRate;
  QComboBox* cbBaudRate;
  QLabel* lblTimeout;
  QSpinBox* seTimeout;
  QLabel* lblTCPPortCode;
  QSpinBox* seTCPPortCode;
  QLabel* lblTCPPortReal;
  QLineEdit* edtTCPPortReal;
  QCheckBox* chkConnected;
  QLabel* lblConnectionTimeout;
  QSpinBox* seConnectionTimeout;
  QPushButton* btnConnect;
  QPushButton* btnDisconnect;
  QPushButton* btnGetExchangeParam;
  QPushButton* btnSetExchangeParam;
  QPushButton* btnWaitConnection;
  QPushButton* btnWaitForPrinting;
  QPushButton* btnWaitForCheckClose;

 protected:
  // The driver's connection values into the controls, each time the page is
  // shown, only when the driver object exists already.
  void showEvent(QShowEvent* Event) override;

 private:
  void cbPortNumberChange();
  int PortNumber() const;
  void btnConnectClick();
  void btnDisconnectClick();
  void btnGetExchangeParamClick();
  void btnSetExchangeParamClick();
  void chkConnectedClick();
  void btnWaitConnectionClick();
  void btnWaitForPrintingClick();
  void btnWaitForCheckCloseClick();
};
