#pragma once
// The service page that initialises the device: technological reset, the
// top exchange speed, the computer's date and time, the device's state.

#include "settings/ui/ParamPage.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class TfmServiceInitialize : public TParamPage {
 public:
  explicit TfmServiceInitialize(QWidget* Parent = nullptr);

  void UpdatePage() override;
  void UpdateObject() override;

  QLabel* lblPassword;
  QLineEdit* edtPassword;
  QPushButton* btnTechInit;
  QPushButton* btnSetMaxBaudrate;
  QLabel* lblMaxSpeed;
  QPushButton* btnSetDateTime;
  QLabel* lblDateTime;
  QPlainTextEdit* memState;
  QPushButton* btnUpdateState;
  QLineEdit* edtResult;
  QTimer* Timer;

 private:
  void btnTechInitClick();
  void btnSetMaxBaudrateClick();
  void btnSetDateTimeClick();
  void TimerTimer();
  void UpdateResult();
  bool CheckAndUpdate(int32_t ResCode, bool AUpdateState);
  void UpdateECRState();
  void ClearECRState();
  void ClearPage();
};
