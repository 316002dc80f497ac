/*
 * Builds text reports for memo widgets and saves them to disk. The Add methods only collect
 * strings in FLines; Flush joins them and changes the widget once, and the destructor calls it, so
 * a report appears at the latest when its TMemoReport goes out of scope. The fnreport helpers add
 * fixed widths and pass literal labels through GetRes.
 */
#include "testapp/MemoReport.h"

#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>

#include "foundation/FileUtils.h"
#include "foundation/LangUtils.h"
#include "platform/text/Utf8.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Fonts.h"
#include "testapp/untTestTypes.h"

void SetReportFont(QPlainTextEdit* Memo) {
  Memo->setFont(velkor::ui::ReportFont());
}

QPlainTextEdit* NewReportMemo(QWidget* Parent, bool HorizontalBar) {
  auto* memo = new QPlainTextEdit(Parent);
  memo->setObjectName("Memo");
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  if (HorizontalBar) memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SetReportFont(memo);
  return memo;
}

QPlainTextEdit* NewTextMemo(QWidget* Parent, const char* Name) {
  auto* memo = new QPlainTextEdit(Parent);
  memo->setObjectName(Name);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SetReportFont(memo);
  return memo;
}

void SaveReportMemo(const QPlainTextEdit* Memo, const std::string& FileName) {
  WriteAnsiLines(FileName, Memo->toPlainText().toStdString());
}

// Counts code points because a Cyrillic letter takes two bytes: "Дата" is 8 bytes but 4
// characters, so Width 24 adds 20 blanks, not 16. A longer label is returned whole.
std::string PadRight(const std::string& Label, int Width) {
  int count = 0;
  velkor::ForEachCodePoint(Label, [&](char32_t) { ++count; });
  std::string out = Label;
  if (count < Width) out.append(static_cast<size_t>(Width - count), ' ');
  return out;
}

TMemoReport::TMemoReport(QPlainTextEdit* Memo, bool Clear) : FMemo(Memo), FClear(Clear) {}

TMemoReport::~TMemoReport() {
  Flush();
}

void TMemoReport::AddRaw(const std::string& Line) {
  FLines.push_back(Line);
}

void TMemoReport::AddLine(const std::string& S) {
  FLines.push_back(" " + S);
}

void TMemoReport::AddPair(const std::string& Label, const std::string& Value, int Width) {
  AddLine(PadRight(Label, Width) + ": " + Value);
}

void TMemoReport::AddFlag(const std::string& Label, bool Flag, int Width) {
  AddPair(Label, untTestTypes::BoolToYesNo(Flag), Width);
}

void TMemoReport::AddSeparator(int Length) {
  // A negative Length becomes 0 before the cast, which would otherwise turn it into a huge size.
  AddLine(std::string(static_cast<size_t>(Length > 0 ? Length : 0), '-'));
}

// One change of the memo's text for all lines collected: a long report
// repaints once.
void TMemoReport::Flush() {
  // With FClear set an empty report still goes on, to wipe the old text. FMemo is null once the
  // widget has been destroyed.
  if (FMemo == nullptr || (!FClear && FLines.empty())) return;
  std::string text;
  for (size_t i = 0; i < FLines.size(); ++i) {
    if (i > 0) text += '\n';
    text += FLines[i];
  }
  FLines.clear();
  const QString lines = QString::fromStdString(text);
  if (FClear) {
    FMemo->setPlainText(lines);
    // Only the first flush replaces the text; later ones of the same report append.
    FClear = false;
  } else if (FMemo->document()->isEmpty()) {
    FMemo->setPlainText(lines);
  } else {
    FMemo->appendPlainText(lines);
  }
  // The caret moves on every flush, so CaretToStart must be called before the flush it is meant
  // for.
  FMemo->moveCursor(FCaretToStart ? QTextCursor::Start : QTextCursor::End);
  FMemo->ensureCursorVisible();
}

void SaveReportMemoAs(QWidget* Owner, const QPlainTextEdit* Memo) {
  velkor::ui::TFileDialogRequest request;
  request.Owner = Owner;
  request.ObjectName = "dlgSave";
  request.Save = true;
  request.Filter = "*.txt|*.txt|*.*|*.*";
  request.DefaultExt = ".txt";
  if (!velkor::ui::RunFileDialog(request)) return;
  SaveReportMemo(Memo, request.FileName.toStdString());
}

namespace fnreport {
namespace {

constexpr int kPairWidth = 24;
constexpr int kFlagWidth = 40;
constexpr int kSeparatorLength = 40;

}  // namespace

void Separator(TMemoReport& R) {
  R.AddSeparator(kSeparatorLength);
}

void Pair(TMemoReport& R, const std::string& Label, const std::string& Value) {
  R.AddPair(Label, Value, kPairWidth);
}

// The label's type picks the overload: a literal is looked up, a std::string is not, so changing
// one into the other changes the text shown.
void Pair(TMemoReport& R, const char* Label, const std::string& Value) {
  Pair(R, GetRes(Label), Value);
}

void Flag(TMemoReport& R, const std::string& Label, bool Value) {
  R.AddFlag(Label, Value, kFlagWidth);
}

void Flag(TMemoReport& R, const char* Label, bool Value) {
  Flag(R, GetRes(Label), Value);
}

std::string Unsigned(int32_t Value) {
  // The cast wraps modulo 2^32: -1 gives "4294967295".
  return std::to_string(static_cast<uint32_t>(Value));
}

}  // namespace fnreport
