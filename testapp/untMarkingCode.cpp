/*
 * Puts a visible mark in place of the unprintable separator byte so that a memo can show and edit
 * it, turns the mark back into the byte, and reads a memo as one unbroken line.
 */
#include "testapp/untMarkingCode.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QString>
#include <cstring>

void SetMarkingCodeFont(QPlainTextEdit* Memo) {
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::TypeWriter);
  Memo->setFont(font);
}

std::string MarkingCodeText(const QPlainTextEdit* Memo) {
  QString text = Memo->toPlainText();
  text.remove(QChar('\r')).remove(QChar('\n'));
  return text.toStdString();
}

QString MarkGroupSeparators(const QString& Text) {
  QString text = Text;
  return text.replace(QChar(0x1D), QString::fromLatin1(kGroupSeparatorMark));
}

// A match skips the whole mark, so what was written is not scanned again: 01<0x1d>21 becomes 01,
// the byte 1Dh, 21.
std::string UnmarkGroupSeparators(const std::string& Text) {
  const size_t n = std::strlen(kGroupSeparatorMark);
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size();) {
    // With fewer than n bytes left no mark fits; the tail is copied as it is and Text[i + k] stays
    // in range.
    bool mark = i + n <= Text.size();
    for (size_t k = 0; mark && k < n; ++k) {
      char c = Text[i + k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      char m = kGroupSeparatorMark[k];
      if (m >= 'a' && m <= 'z') m = static_cast<char>(m - 'a' + 'A');
      mark = c == m;
    }
    if (mark) {
      out += '\x1D';
      i += n;
    } else {
      out += Text[i++];
    }
  }
  return out;
}
