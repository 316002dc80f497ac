#pragma once
// The driver's main settings window, a property page of the driver object:
// the logical device, the connection type with its page, the protocol, the
// passwords and the time zone, the connection check, and the buttons that
// open the driver's other dialogs.

#include <memory>
#include <vector>

#include "automation/VelkorInterfaces.h"
#include "foundation/untLogger.h"
#include "platform/ui/PropertyPage.h"
#include "settings/ui/fmuParams.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TfmExchangeParams;
class TfmService;

class TfmPropertyPage : public velkor::ui::TPropertyPage {
 public:
  // ParamsPages: the pages of the additional-settings dialog.
  explicit TfmPropertyPage(std::vector<TPageClass> ParamsPages, QWidget* Parent = nullptr);
  ~TfmPropertyPage() override;

  void UpdatePropertyPage() override;
  void UpdateObject() override;

  IVelkor49& Driver();
  TParamPages& Pages();
  // The connection page shown, nullptr when none.
  TParamPage* Page();

  QGroupBox* grp1;
  QComboBox* cbDevices;
  QPushButton* btnDevices;
  QLabel* lblSysAdminPassword;
  QLineEdit* edtSysAdminPassword;
  QLabel* lblConnectionType;
  QComboBox* cbConnectionType;
  QLabel* lblProtocolType;
  QComboBox* cbProtocolType;
  QWidget* pnlConnectionParams;
  QCheckBox* chkSetTimeZoneOnOpenSession;
  QLabel* lblTimeZone;
  QComboBox* cbTimeZone;
  QLabel* lblCurrentTimeZone;
  QPushButton* btnSetTimeZone;
  QLabel* lblPassword;
  QLineEdit* edtPassword;
  QLabel* lblResult;
  QLineEdit* edtResult;
  QPushButton* btnConnect;
  QPushButton* btnSetExchangeParams;
  QPushButton* btnFind;
  QPushButton* btnService;
  QPushButton* btnShowTable;
  QPushButton* btnExtended;
  QPushButton* btnAbout;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TfmParams& ParamsDlg();
  TfmService& ServiceDlg();
  TfmExchangeParams& ExchangeParamsDlg();
  TLogger& Logger();
  uintptr_t WindowId();

  void UpdatePage();
  void UpdateDevices();
  void UpdateTimeZone();
  void UpdateResult();
  void UpdatePassword();
  void DoUpdateObject();
  // UpdateObject for a handler: its error, shown once, ends the handler.
  void UpdateObjectOrStop();
  void ShowPage(int ATag);
  void AddPage(const TPageClass& PageClass, int ATag);
  // The connection pages in their order, each with its connection type.
  static std::vector<std::pair<TPageClass, int>> ConnectionPageClasses();
  void AddConnectionPages();
  void FillConnectionTypes();
  void UpdateAutoTimeZoneItem();
  int SelectedConnectionType() const;
  void EnableButtons(bool Value);
  void EnableFormButtons(bool Value);
  void EnableOrDisableSearch();
  bool IsReady_2025_09_01();
  int32_t FSTableNumber();
  int GetTimeZone() const;
  void ShowError(const std::exception& E);

  void cbDevicesChange();
  void btnDevicesClick();
  void cbConnectionTypeChange();
  void btnConnectClick();
  void btnSetExchangeParamsClick();
  void btnFindClick();
  void btnServiceClick();
  void btnShowTableClick();
  void btnExtendedClick();
  void btnAboutClick();
  void btnSetTimeZoneClick();

  // Runs a button's operation with the buttons off, errors in the box.
  void RunOperation(const std::function<void()>& Body);

  std::vector<TPageClass> FParamsPages;
  ComPtr<IVelkor49> FDriver;
  std::unique_ptr<TParamPages> FPages;
  QPointer<QWidget> FControl;
  TfmParams* FParamsDlg = nullptr;
  TfmService* FServiceDlg = nullptr;
  TfmExchangeParams* FExchangeParamsDlg = nullptr;
  std::unique_ptr<TLogger> FLogger;
  bool FButtonsEnabled = true;
};
