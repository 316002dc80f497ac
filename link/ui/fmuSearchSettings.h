#pragma once
// The settings of the serial device search: the time-out of one attempt and
// whether the search starts as the search dialog shows. They are saved at
// once, since every port's own driver object reads the saved settings.

#include <cstdint>

#include "foundation/ui/BaseForm.h"
#include "platform/com/Dispatch.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfmSearchSettings : public TBaseForm {
 public:
  explicit TfmSearchSettings(QWidget* Parent = nullptr);

  void SetDriver(IDispatch* Value) { FDriver = Value; }

  void UpdatePage();
  // A time-out that is no integer raises EConvertError before anything is
  // written.
  void UpdateObject();

  void btnOKClick();
  void btnSetDefaultsClick();

  QLabel* TntLabel1;
  QLineEdit* edtSearchTimeout;
  QCheckBox* chbStartOnShow;
  QPushButton* btnSetDefaults;
  QPushButton* btnOK;
  QPushButton* btnClose;

 private:
  ComPtr<IDispatch> FDriver;
};

// Shows the dialog modally over the window ParentWnd (a winId of this
// process; 0 or unknown: no owner, centred); its OK writes and saves.
void ShowSearchSettingsDlg(uintptr_t ParentWnd, IDispatch* Driver);
