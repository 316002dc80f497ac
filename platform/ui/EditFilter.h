#pragma once
// Edits that take only some characters, whatever road a text takes into
// them: a typed character Keep refuses goes nowhere (the selection it would
// replace stays), and a pasted or dropped text keeps only what Keep passes.
// The edit's own keys (select all, copy, paste, undo, the arrows, Delete)
// and the dialog's keys work as in any edit, so what the edit shows is what
// is written. A text the program sets is shown as it is.

class QChar;
class QLineEdit;

namespace velkor::ui {

void KeepOnly(QLineEdit* Edit, bool (*Keep)(QChar C));

}  // namespace velkor::ui
