#pragma once
// What the text printing pages share: memos whose typing and pasting stop at
// their length, the lines as the printing loops take them, text files read
// and written so that a written file loads unchanged, the loop that prints
// the lines one by one.

#include <QPlainTextEdit>
#include <QStringList>
#include <functional>
#include <string>

class QPushButton;
class TPage;

class TTextMemo : public QPlainTextEdit {
 public:
  TTextMemo(QWidget* Parent, const char* Name, int MaxLength);

  // One entry a line; a line break at the end starts no line of its own, so
  // an empty memo has none.
  QStringList Lines() const;
  void SetLines(const QStringList& Lines);
  int MaxLength() const { return FMaxLength; }

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void insertFromMimeData(const QMimeData* Source) override;

 private:
  // How many characters may replace the selection.
  int Room() const;

  int FMaxLength;
};

namespace untTextPages {

// The open and save dialogs' filter.
QString TextFileFilter();

// A text file's lines: UTF-8 (a byte-order mark skipped), CP1251 when the
// bytes are no UTF-8; lines end with CR LF or LF.
QStringList DecodeLines(const std::string& Bytes);
// UTF-8, every line ended by LF.
std::string EncodeLines(const QStringList& Lines);

// The memo from a file chosen in the open dialog, or to one chosen in the
// save dialog; cancelling does nothing. A file that cannot be read (or is
// no regular file) or written raises.
void OpenMemo(QWidget* Owner, TTextMemo* Memo);
void SaveMemo(QWidget* Owner, TTextMemo* Memo);

// The memo loop of a page: buttons off, Settings, then each line printed in
// the font set (a failed line ends the loop silently) with the window's
// events processed after it, until the lines end or Stop is set; the stop
// button is on meanwhile and off afterwards. An empty memo calls nothing.
void PrintMemo(TPage& Page, TTextMemo* Memo, QPushButton* StopButton, bool& Stop,
               const std::function<void()>& Settings);

}  // namespace untTextPages
