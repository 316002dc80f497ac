#pragma once
// Number edits that keep only the digits, whatever road a text takes into
// them: a typed character that is no digit goes nowhere, and a pasted or
// dropped text keeps its digits alone. The edit's own keys (select all,
// copy, paste, undo, the arrows, Delete) and the dialog's keys work as in
// any edit; a value typed over a selection replaces it, so what the edit
// shows is what is written.

class QLineEdit;

void FilterDigitKeys(QLineEdit* Edit);
