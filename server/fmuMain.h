#pragma once
// The sharing server's one window: kept hidden, opened from the tray icon. It
// owns the listeners, shows and edits the server settings, lists the shared
// ports with their lock holders and the connected clients, and releases a
// port's lock on request.

#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/RemoteServer.h"
#include "server/PrinterPort.h"
#include "server/TCPServer.h"
#include "server/Velhost.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QSystemTrayIcon;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

class TfmMain : public QWidget {
 public:
  // Fills the settings from Args (the program's arguments) or the registry,
  // starts the local endpoint (unless LocalEndpoint is empty) and applies the
  // settings; raises when either cannot listen. Headless: no tray icon.
  TfmMain(const std::vector<std::string>& Args, bool Headless,
          const std::string& LocalEndpoint = VelhostEndpointPath());
  ~TfmMain() override;

  void btnOKClick();
  void btnCancelClick();
  void btnApplyClick();
  void miCloseClick();
  void miPropertiesClick();
  void miAboutClick();
  void ModifiedClick();
  void chbTCPEnabledClick();
  void lvPortsChange();
  void btnUnlockPortClick();
  void ShowSettings();
  void ApplySettings();

  TTCPServer& Server() { return *FServer; }
  velkor::com::TRemoteServer* LocalServer() { return FLocalServer.get(); }
  QSystemTrayIcon* TrayIcon() { return FTrayIcon; }

  QTabWidget* PageControl;
  QWidget* tsCommon;
  QWidget* tsPorts;
  QWidget* tsClients;
  QCheckBox* chbTCPEnabled;
  QLabel* lblTCPPort;
  QLineEdit* edtTCPPort;
  QLabel* lblTimeout;
  QSpinBox* udTimeout;
  QLineEdit* edtTimeout;
  QCheckBox* chbAutoUnlock;
  QCheckBox* chbAutoCancel;
  QTreeWidget* lvPorts;
  QPushButton* btnUnlockPort;
  QTreeWidget* lvClients;
  QLineEdit* edtClientCount;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  QPushButton* btnApply;
  QMenu* PopupMenu;
  QAction* miClose;
  QAction* miProperties;
  QAction* miAbout;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  void FormCreate();
  void SettingsToForm();
  void FillPortList();
  void FillClientList();
  void AddPortRow(TPrinterPort& Port);
  void PaintPortItem(QTreeWidgetItem& Item, TPrinterPort& Port);
  void AddClientRow(TVelhost& Client);
  void UpdateUnlockButton();
  void WMPortChanged(int32_t ID, TChangeType ChangeType);
  void WMClientChanged(int32_t ID, TChangeType ChangeType);
  QTreeWidgetItem* RowByID(QTreeWidget* List, int32_t ID);

  std::unique_ptr<TTCPServer> FServer;
  std::unique_ptr<velkor::com::TRemoteServer> FLocalServer;
  QSystemTrayIcon* FTrayIcon = nullptr;
  TPrinterPortsLink FPortsLink;
  TClientsLink FClientsLink;
  std::map<int32_t, int> FJoined;  // a client's place in the list when it joined
};

// The application's version line: "major.minor.release.build (64-bit)".
std::string VelhostVersionLine();
