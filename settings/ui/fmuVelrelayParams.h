#pragma once
// The page of the proxy service Velrelay: the port it listens on and its
// log, written into its settings file by "Применить изменения", which also
// restarts the service; its state every 500 ms, and its start and stop.
// The host's OK, Cancel and defaults leave the file alone.

#include <string>

#include "settings/ServerParams.h"
#include "settings/ui/ParamPage.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class TfmVelrelayParams : public TParamPage {
 public:
  // Reads the settings file and the USB network function's address.
  explicit TfmVelrelayParams(QWidget* Parent = nullptr);

  // The file the page writes.
  static std::string DefSettingsFileName();
  // The service's state into the memo and the buttons.
  void UpdateView();
  // A state as the service manager reports it: stopped and pending ones
  // allow a start, a running service a stop; the others change nothing.
  void UpdateServiceButtons(int State);

  QGroupBox* grpServer;
  QLineEdit* edtPort;
  QCheckBox* chkLog;
  QCheckBox* chkLogEx;
  QLineEdit* edtLogFileName;
  QPushButton* btnOpen;
  QPlainTextEdit* mem1;
  QPushButton* btnStartService;
  QPushButton* btnStopService;
  QPushButton* btnRestart;
  QTimer* Timer;
  // The address of the register's USB network function (not shown).
  QLineEdit* edtIP;

 private:
  void btnStartServiceClick();
  void btnStopServiceClick();
  void btnRestartClick();
  void btnOpenClick();
  void SaveFile();
  void RestartService();

  TServerParamsRec FServerParams;
};
