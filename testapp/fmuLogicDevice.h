#pragma once
// The page "ЛУ": the driver's logical devices (its named connection
// profiles) added, deleted, listed, read, written and made active. The
// buttons go on whatever the result and show what the driver then holds.

#include "testapp/untPages.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfmLogicDevice : public TPage {
 public:
  explicit TfmLogicDevice(QWidget* Parent = nullptr);

  // Fills the port list.
  void Initialize() override;

  QLabel* lblLDName;
  QLineEdit* edtLDName;
  QLabel* lblLDIndex;
  QSpinBox* seLDIndex;
  QLabel* lblLDNumber;
  QSpinBox* seLDNumber;
  QLabel* lblComNumber;
  QComboBox* cbComNumber;
  QLabel* lblBaudRate;
  QComboBox* cbBaudRate;
  QLabel* lblTimeout;
  QSpinBox* seTimeout;
  QLabel* lblComputerName;
  QLineEdit* edtComputerName;
  QPushButton* btnComputerName;
  QLabel* lblLDCount;
  QLineEdit* edtLDCount;
  QPushButton* btnAddLD;
  QPushButton* btnDeleteLD;
  QPushButton* btnGetCountLD;
  QPushButton* btnEnumLD;
  QPushButton* btnSetParamLD;
  QPushButton* btnGetParamLD;
  QPushButton* btnSetActiveLD;
  QPushButton* btnGetActiveLD;

 private:
  void ControlsToDriver();
  void DriverToControls();
  void btnAddLDClick();
  void btnDeleteLDClick();
  void btnGetCountLDClick();
  void btnEnumLDClick();
  void btnSetParamLDClick();
  void btnGetParamLDClick();
  void btnSetActiveLDClick();
  void btnGetActiveLDClick();
  void btnComputerNameClick();
};
