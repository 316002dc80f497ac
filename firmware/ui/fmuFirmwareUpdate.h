#pragma once
// The page "Обновление прошивки": the driver's firmware-update values, the
// automatic-update settings and, in its lower panel, the page of the chosen
// update source.

#include <memory>

#include "firmware/FirmwareUpdateParams.h"
#include "settings/ui/ParamPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QWidget;

class TfmFirmwareUpdate : public TParamPage {
 public:
  // The settings are loaded at once.
  explicit TfmFirmwareUpdate(QWidget* Parent = nullptr);
  ~TfmFirmwareUpdate() override;

  void UpdatePage() override;
  // The driver's values, the settings, then the shown source page; a source
  // page that cannot save stops it before the plugins are told.
  void UpdateObject() override;
  // The settings' defaults on the page; nothing is stored.
  void SetDefaults() override;

  TFirmwareUpdateParams& Params() { return *FParams; }
  // The four source pages, made on first use.
  TParamPages& Pages();
  TParamPage* AddPage(std::unique_ptr<TParamPage> Page, int ATag);
  void ShowPage(int ATag);
  // The shown source page; nullptr when none.
  TParamPage* GetPage();
  // As chosen now, saved or not.
  int GetUpdateMethod() const;

  QSpinBox* udFWUpdDelayBeforeWrite;
  QSpinBox* udFWUpdWriteTimeout;
  QSpinBox* udFWUpdDelayBeforeSearch;
  QSpinBox* udFWUpdDelayAfterReboot;
  QCheckBox* chkSaveCashCounter;
  QGroupBox* grp;
  QCheckBox* chkFFDChangeEnabled;
  QCheckBox* chkMarking;
  QCheckBox* chkPawnShop;
  QCheckBox* chkAssurance;
  QSpinBox* udFFDWaitInterval;
  QCheckBox* chkFWUpdPrintStatus;
  QCheckBox* chkEnabled;
  QSpinBox* udPollInterval;
  QComboBox* cbUpdateMethod;
  QComboBox* cbUpdateSource;
  QPushButton* btnOpenFolder;
  QWidget* pnlParams;
  QPlainTextEdit* Memo1;

 private:
  void cbUpdateSourceChange();
  void btnOpenFolderClick();
  // The settings' source and method into the lists without a change event.
  void ShowParams();
  int SourceTag() const;

  std::unique_ptr<TFirmwareUpdateParams> FParams;
  std::unique_ptr<TParamPages> FPages;
};
