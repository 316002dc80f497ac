#pragma once
// The named controls the pages are built of: captions through the process
// language, Hint (a driver member or property), when given, as the tooltip.

#include <QScrollArea>
#include <string>

#include "foundation/DriverTypes.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class QWheelEvent;
class QWidget;

// A scroll box the mouse wheel moves by the wheel's delta divided by 10,
// kept within its range; the wheel goes no further. Its drop-downs and spin
// boxes take the wheel only when focused.
class TWheelScrollBox : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
  void wheelEvent(QWheelEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
};

namespace untPageControls {

QGroupBox* Group(QWidget* Parent, const char* Name, const char* Caption);
QPushButton* Button(QWidget* Parent, const char* Name, const char* Caption,
                    const char* Hint = nullptr);
QCheckBox* Box(QWidget* Parent, const char* Name, const char* Caption, bool Checked,
               const char* Hint = nullptr);
// A spin edit of that range ("no limits": the whole integer range).
QSpinBox* Spin(QWidget* Parent, const char* Name, int Min, int Max, int Value,
               const char* Hint = nullptr);
QSpinBox* Spin(QWidget* Parent, const char* Name, int Value, const char* Hint = nullptr);
QLineEdit* Edit(QWidget* Parent, const char* Name, int MaxLength, const char* Hint = nullptr);
// An edit that takes digits only, holding Text.
QLineEdit* DigitsEdit(QWidget* Parent, const char* Name, int MaxLength, const char* Text);
// An empty list, its items added by the page.
QComboBox* List(QWidget* Parent, const char* Name);
// Pickers in fixed formats (dd.MM.yyyy with its calendar, HH:mm:ss), never
// the process locale's, holding today and the current time.
QDateEdit* DatePicker(QWidget* Parent, const char* Name);
QTimeEdit* TimePicker(QWidget* Parent, const char* Name);
// A frameless wheel scroll box around Content, which it resizes to its width.
TWheelScrollBox* ScrollBox(QWidget* Parent, const char* Name, QWidget* Content);

// A number edit takes "." and the digits alone, typed or pasted; keys that
// type nothing or a control character (arrows, backspace, tab, Enter,
// shortcuts) are left alone.
void NumberKeysOnly(QLineEdit* Edit);

// What the controls hold, as the driver takes it.
std::string Text(const QLineEdit* Edit);
// The picker's day at 00:00:00.
TDateTime DayOf(const QDateEdit* Picker);
// The picker's time of day, its milliseconds 0.
TDateTime TimeOf(const QTimeEdit* Picker);

}  // namespace untPageControls
