#pragma once
// The code memos of the marking-code pages: their font, and the code they
// hold as the driver gets it.

#include <string>

class QPlainTextEdit;
class QString;

// The monospaced font of a code memo.
void SetMarkingCodeFont(QPlainTextEdit* Memo);
// The memo's text without its line breaks (UTF-8).
std::string MarkingCodeText(const QPlainTextEdit* Memo);

// The group separator as a code memo shows it.
inline constexpr char kGroupSeparatorMark[] = "<0x1D>";
// Every byte 1Dh written as "<0x1D>".
QString MarkGroupSeparators(const QString& Text);
// Every "<0x1D>", in any letter case, back to the byte 1Dh.
std::string UnmarkGroupSeparators(const std::string& Text);
