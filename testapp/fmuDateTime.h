#pragma once
// The page "Дата и время": the device's clock set from two pickers or from
// the computer's clock, the computer's clock shown every second.

#include "foundation/DriverTypes.h"
#include "testapp/untPages.h"

class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;
class QTimer;

namespace fmuDateTime {
// The computer's local date and time; a test puts a clock of its own here.
extern TDateTime (*Clock)();
}  // namespace fmuDateTime

class TfmDateTime : public TPage {
 public:
  explicit TfmDateTime(QWidget* Parent = nullptr);

  QDateEdit* dtpDate;
  QTimeEdit* dtpTime;
  QLabel* lblDateTime;
  QTimer* Timer;
  QPushButton* btnCurrentDate;
  QPushButton* btnCurrentTime;
  QPushButton* btnSetDate;
  QPushButton* btnConfirmDate;
  QPushButton* btnSetTime;
  QPushButton* btnSetCurrentDateTime;

 private:
  void TimerTimer();
  void btnCurrentDateClick();
  void btnCurrentTimeClick();
  void btnSetDateClick();
  void btnConfirmDateClick();
  void btnSetTimeClick();
  void btnSetCurrentDateTimeClick();
};
