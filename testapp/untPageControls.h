#pragma once
// The named controls the pages are built of: captions through the process
// language, Hint (a driver member or property), when given, as the tooltip.

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QWidget;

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
// The wheel over Box moves its vertical bar by a tenth of the wheel's delta
// (12 a notch), kept within the bar's range; the wheel goes no further.
void WheelScrollsByTenth(QScrollArea* Box);

}  // namespace untPageControls
