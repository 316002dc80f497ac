#pragma once
// Edits that take only some characters, whatever road a text takes into
// them: a typed character Keep refuses goes nowhere (the selection it would
// replace stays), and a pasted or dropped text keeps only what Keep passes.
// The edit's own keys (select all, copy, paste, undo, the arrows, Delete)
// and the dialog's keys work as in any edit, so what the edit shows is what
// is written. A text the program sets is shown as it is.

class QChar;
class QLineEdit;
class QString;

namespace velkor::ui {

// The edit's maximum length, set before, counts the characters kept: a
// paste of blanks and digits is not cut before its blanks are taken out; what
// it keeps past the length is cut, and a key typed at the length goes nowhere.
void KeepOnly(QLineEdit* Edit, bool (*Keep)(QChar C));

// Only the keys of KeepOnly: a typed character Keep refuses goes nowhere, the
// selection it would replace staying, for an edit whose validator takes care
// of the rest.
void RefuseTypedKeys(QLineEdit* Edit, bool (*Keep)(QChar C));

// Input without what Keep refuses; Pos moves to stay among the rest.
QString KeptCharacters(const QString& Input, int& Pos, bool (*Keep)(QChar C));

}  // namespace velkor::ui
