/*
 * Limits what is typed or pasted into a memo, and moves its lines between the memo, text files and
 * the printer. Key presses and pastes both measure the space left with Room before the base class
 * or insertPlainText changes the document. Files pass through DecodeLines and EncodeLines, while
 * printing takes the same Lines that saving does. PrintMemo runs on the window's own thread and
 * processes events between lines, which is how its Stop flag can change during the loop.
 */
#include "testapp/untTextPages.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "foundation/FileUtils.h"
#include "foundation/TextEncoding.h"
#include "foundation/ui/BaseForm.h"
#include "platform/ui/FileDialogs.h"
#include "testapp/untDriver.h"
#include "testapp/untPages.h"

TTextMemo::TTextMemo(QWidget* Parent, const char* Name, int MaxLength)
    : QPlainTextEdit(Parent), FMaxLength(MaxLength) {
  setObjectName(Name);
}

QStringList TTextMemo::Lines() const {
  // The raw text keeps the no-break space (code A0h of the code page), which
  // the plain text turns into a blank.
  QString text = document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QChar('\n')).replace(QChar::LineSeparator, QChar('\n'));
  if (text.isEmpty()) return {};
  QStringList lines = text.split('\n');
  // A closing line break leaves one empty piece after the split: "a\n" gives "a" and "", and only
  // "a" is kept.
  if (lines.last().isEmpty()) lines.removeLast();
  return lines;
}

void TTextMemo::SetLines(const QStringList& Lines) {
  // Setting the text bypasses Room, so FMaxLength does not cut it.
  setPlainText(Lines.join('\n'));
}

int TTextMemo::Room() const {
  const QTextCursor cursor = textCursor();
  const int selected = cursor.selectionEnd() - cursor.selectionStart();
  // characterCount includes the document's closing paragraph mark, hence the 1 taken off. With a
  // limit of 100, 98 characters present and 3 of them selected, 100 - 98 + 3 leaves room for 5.
  return FMaxLength - (document()->characterCount() - 1) + selected;
}

void TTextMemo::keyPressEvent(QKeyEvent* Event) {
  const QString text = Event->text();
  const int key = Event->key();
  // Control characters, as Ctrl shortcuts and Backspace produce, do not count as inserting and
  // reach the base class even in a full memo.
  const bool inserts = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab ||
                       (!text.isEmpty() && text[0] >= QChar(' ') && text[0] != QChar(0x7F));
  // Paste goes through, since insertFromMimeData cuts the text to fit instead of refusing it.
  if (inserts && !Event->matches(QKeySequence::Paste) &&
      Room() < std::max<qsizetype>(1, text.size())) {
    Event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(Event);
}

void TTextMemo::insertFromMimeData(const QMimeData* Source) {
  if (Source == nullptr || !Source->hasText()) {
    QPlainTextEdit::insertFromMimeData(Source);
    return;
  }
  QString text = Source->text();
  // Room is negative when SetLines loaded more than the limit; truncate needs zero or more.
  qsizetype room = std::max(0, Room());
  if (text.size() > room) {
    // A pair of surrogates stays whole.
    if (room > 0 && text.at(room - 1).isHighSurrogate()) --room;
    text.truncate(room);
  }
  if (!text.isEmpty()) insertPlainText(text);
}

namespace untTextPages {

QString TextFileFilter() {
  return ResText("Текстовые файлы (*.txt)") + "|*.txt|" + ResText("Все файлы (*.*)") + "|*.*";
}

QStringList DecodeLines(const std::string& Bytes) {
  const bool bom = Bytes.rfind(kUtf8Bom, 0) == 0;
  const std::string body = bom ? Bytes.substr(sizeof kUtf8Bom - 1) : Bytes;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(QByteArrayView(body.data(), static_cast<qsizetype>(body.size())));
  // The fallback decodes all the bytes, the mark included, because a failed decode means they are
  // not UTF-8.
  if (utf8.hasError()) text = QString::fromStdString(AnsiToUnicode(Bytes, kSystemAnsiCodePage));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (text.isEmpty()) return {};
  QStringList lines = text.split('\n');
  if (lines.last().isEmpty()) lines.removeLast();
  return lines;
}

std::string EncodeLines(const QStringList& Lines) {
  std::string out;
  for (const QString& line : Lines) {
    out += line.toStdString();
    // The break after the last line too keeps trailing empty lines: "a" and "" become "a\n\n",
    // which DecodeLines turns back into the same two.
    out += '\n';
  }
  return out;
}

void OpenMemo(QWidget* Owner, TTextMemo* Memo) {
  velkor::ui::TFileDialogRequest request;
  request.Owner = Owner;
  request.ObjectName = "dlgOpen";
  request.Filter = TextFileFilter();
  if (!velkor::ui::RunFileDialog(request)) return;
  // A regular file only: a FIFO or a device would hold the window.
  TRegularFile file(request.FileName.toStdString());
  std::string data;
  file.Read(data, file.Size());
  Memo->SetLines(DecodeLines(data));
}

void SaveMemo(QWidget* Owner, TTextMemo* Memo) {
  velkor::ui::TFileDialogRequest request;
  request.Owner = Owner;
  request.ObjectName = "dlgSave";
  request.Save = true;
  request.Filter = TextFileFilter();
  if (!velkor::ui::RunFileDialog(request)) return;
  WriteFileData(request.FileName.toStdString(), EncodeLines(Memo->Lines()));
}

void PrintMemo(TPage& Page, TTextMemo* Memo, QPushButton* StopButton, bool& Stop,
               const std::function<void()>& Settings) {
  const QStringList lines = Memo->Lines();
  // Off again after the buttons came back.
  struct TStopOff {
    QPushButton* Button;
    ~TStopOff() { Button->setEnabled(false); }
  } stopOff{StopButton};
  // Declared after stopOff and so destroyed before it, which gives the stop button its final state
  // last.
  TButtonsOff off(Page);
  if (lines.isEmpty()) return;
  Settings();
  // Clears a stop left from an earlier run.
  Stop = false;
  StopButton->setEnabled(true);
  // Drawn on before the first line blocks the window.
  StopButton->repaint();
  // The other pages stay off the driver while the window processes events.
  TWindowLock lock(Page);
  TDriver& d = Driver();
  for (const QString& line : lines) {
    if (Stop) break;
    d.Set_StringForPrinting(line.toStdString());
    TPage::Check(d.PrintStringWithFont());
    // A click on "Прервать" is seen here.
    QCoreApplication::processEvents();
  }
}

}  // namespace untTextPages
