#pragma once
// Number edits that take only what IsDigit passes as typed characters: the
// digits, Backspace and the character 12. Keys that type nothing (arrows,
// Delete) and the dialog's keys (Enter, Escape, Tab) pass. Text pasted from
// the context menu is not filtered: the conversion on write refuses it.

class QLineEdit;

void FilterDigitKeys(QLineEdit* Edit);
