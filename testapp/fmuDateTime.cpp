/*
 * Sets the device's date and time from two pickers or straight from the computer's clock, and
 * keeps a label running with the computer's time. Values reach the device in two steps: a property
 * of the driver is set, then the command that uses it is called. Setting and confirming the date
 * are separate commands; the pickers give them separate buttons, while the button for the current
 * date and time runs both and then sets the time. Every reading of the computer's time goes
 * through the replaceable Clock pointer.
 */
#include "testapp/fmuDateTime.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "foundation/BinUtils.h"
#include "foundation/FormatSettings.h"
#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"

namespace fmuDateTime {
// The pointer is read anew at each call, so a replacement takes effect at once. The pickers take
// their first values in the page's constructor, so a test that needs those fixed must replace the
// clock before creating the page.
TDateTime (*Clock)() = &Now;
}  // namespace fmuDateTime

namespace {

using fmuDateTime::Clock;
using velkor::ui::OnEvent;

// The whole part of a TDateTime is its day: 45292.75, six in the evening, gives 45292. Two results
// can be compared exactly, since both are whole numbers.
TDateTime DateOf(TDateTime Value) {
  return std::floor(Value);
}

QDate ToQDate(TDateTime Value) {
  int y = 0, m = 0, d = 0;
  DecodeDate(Value, y, m, d);
  return QDate(y, m, d);
}

// Milliseconds are dropped, not rounded: 12:30:15.900 gives 12:30:15.
QTime ToQTime(TDateTime Value) {
  int h = 0, n = 0, s = 0, ms = 0;
  DecodeTime(Value, h, n, s, ms);
  return QTime(h, n, s);
}

QGroupBox* Group(QWidget* Parent, const char* Name, const char* Caption) {
  auto* g = new QGroupBox(ResText(Caption), Parent);
  g->setObjectName(Name);
  return g;
}

}  // namespace

TfmDateTime::TfmDateTime(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmDateTime");
  setWindowTitle(ResText("Дата и время"));

  QGroupBox* gbDate = Group(this, "gbDate", "Дата");
  dtpDate = untPageControls::DatePicker(gbDate, "dtpDate");
  dtpDate->setDate(ToQDate(Clock()));
  btnCurrentDate = FormButton(gbDate, "btnCurrentDate", "Текущая дата");
  btnSetDate = FormButton(gbDate, "btnSetDate", "Установить дату");
  btnConfirmDate = FormButton(gbDate, "btnConfirmDate", "Подтвердить дату");
  auto* date = new QGridLayout(gbDate);
  date->addWidget(dtpDate, 0, 0);
  date->addWidget(btnCurrentDate, 0, 1);
  date->addWidget(btnSetDate, 1, 1);
  date->addWidget(btnConfirmDate, 2, 1);

  QGroupBox* gbTime = Group(this, "gbTime", "Время");
  dtpTime = untPageControls::TimePicker(gbTime, "dtpTime");
  dtpTime->setTime(ToQTime(Clock()));
  btnCurrentTime = FormButton(gbTime, "btnCurrentTime", "Текущее время");
  btnSetTime = FormButton(gbTime, "btnSetTime", "Установить время");
  auto* time = new QGridLayout(gbTime);
  time->addWidget(dtpTime, 0, 0);
  time->addWidget(btnCurrentTime, 0, 1);
  time->addWidget(btnSetTime, 1, 1);

  QGroupBox* gbCurrent = Group(this, "gbCurrent", "Текущие дата и время");
  lblDateTime = new QLabel(gbCurrent);
  lblDateTime->setObjectName("lblDateTime");
  btnSetCurrentDateTime =
      FormButton(gbCurrent, "btnSetCurrentDateTime", "Установить текущие дату и время");
  auto* current = new QGridLayout(gbCurrent);
  current->addWidget(lblDateTime, 0, 0);
  current->addWidget(btnSetCurrentDateTime, 0, 1);

  for (QGridLayout* grid : {date, time, current}) {
    grid->setColumnStretch(0, 1);
    grid->setColumnMinimumWidth(1, 220);
  }

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbDate);
  layout->addWidget(gbTime);
  layout->addWidget(gbCurrent);
  layout->addStretch();

  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  Timer->setInterval(1000);
  OnEvent(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
  Timer->start();
  // Called once by hand, as the timer first fires after a second and the label would be blank
  // until then.
  TimerTimer();

  OnEvent(btnCurrentDate, &QPushButton::clicked, this, [this] { btnCurrentDateClick(); });
  OnEvent(btnCurrentTime, &QPushButton::clicked, this, [this] { btnCurrentTimeClick(); });
  OnEvent(btnSetDate, &QPushButton::clicked, this, [this] { btnSetDateClick(); });
  OnEvent(btnConfirmDate, &QPushButton::clicked, this, [this] { btnConfirmDateClick(); });
  OnEvent(btnSetTime, &QPushButton::clicked, this, [this] { btnSetTimeClick(); });
  OnEvent(btnSetCurrentDateTime, &QPushButton::clicked, this,
          [this] { btnSetCurrentDateTimeClick(); });
}

void TfmDateTime::TimerTimer() {
  // Read once for both texts; two readings around midnight could join the old date with the new
  // time.
  const TDateTime now = Clock();
  lblDateTime->setText(QString::fromStdString(DateToStr(now) + "  " + TimeToStr(now)));
}

void TfmDateTime::btnCurrentDateClick() {
  dtpDate->setDate(ToQDate(Clock()));
}

void TfmDateTime::btnCurrentTimeClick() {
  dtpTime->setTime(ToQTime(Clock()));
}

void TfmDateTime::btnSetDateClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_Date(untPageControls::DayOf(dtpDate));
  d.SetDate();
}

// The date is taken from the picker again, so a picker changed since "Установить дату" confirms
// the new value, not the one that was set.
void TfmDateTime::btnConfirmDateClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_Date(untPageControls::DayOf(dtpDate));
  d.ConfirmDate();
}

void TfmDateTime::btnSetTimeClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_Time(untPageControls::TimeOf(dtpTime));
  d.SetTime();
}

void TfmDateTime::btnSetCurrentDateTimeClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // The property is filled before each of the two commands, so the confirmation does not rely on
  // what SetDate leaves in it. A failed SetDate ends the handler before anything is confirmed.
  const auto setDate = [&d](TDateTime Date) {
    d.Set_Date(Date);
    Check(d.SetDate());
    d.Set_Date(Date);
    Check(d.ConfirmDate());
  };
  const TDateTime date = DateOf(Clock());
  setDate(date);
  // The time is read after the date steps; past midnight meanwhile, the
  // device would hold yesterday's date with today's time.
  const TDateTime now = Clock();
  // If the date steps began on day 45292 at 23:59:59 and the clock now reads just past 45293.0,
  // the days differ and day 45293 is set and confirmed as well. The time sent next comes from this
  // same reading, so the two belong together.
  if (DateOf(now) != date) setDate(DateOf(now));
  d.Set_Time(now);
  Check(d.SetTime());
}
