#pragma once
// Number edits that take only what IsDigit passes as typed characters: the
// digits, Backspace and the character 12. Keys that type nothing (arrows,
// Delete) and the dialog's keys (Enter, Escape, Tab) pass.

class QLineEdit;

void FilterDigitKeys(QLineEdit* Edit);
