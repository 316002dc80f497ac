#pragma once
// The named controls the pages are built of: captions through the process
// language, Hint (a driver member or property), when given, as the tooltip.

class QCheckBox;
class QGroupBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;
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

// The number edits' key filter: "." and the digits pass, any other typed
// character is swallowed (true). Keys that type nothing or a control
// character (arrows, backspace, tab, Enter, shortcuts) are left alone.
bool SwallowedNumberKey(const QKeyEvent& Key);

}  // namespace untPageControls
