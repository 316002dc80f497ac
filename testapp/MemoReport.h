#pragma once
// The memo reports of the pages: one fact a line, a blank, the label padded
// to the page's width (never cut), ": " and the value. Lines are collected
// and the memo repaints once, when the report ends (on every way out).

#include <QPlainTextEdit>
#include <QPointer>
#include <cstdint>
#include <string>
#include <vector>

// The report memos' font: one advance for every glyph.
void SetReportFont(QPlainTextEdit* Memo);
// A page's report memo "Memo": read-only, unwrapped, in the report font,
// the vertical bar always shown, the horizontal one too when asked.
QPlainTextEdit* NewReportMemo(QWidget* Parent, bool HorizontalBar);
// An editable memo Name in the report font: unwrapped, both bars always
// shown.
QPlainTextEdit* NewTextMemo(QWidget* Parent, const char* Name);
// A report saved: the memo's lines, each ended by CR LF, in the system's
// ANSI code page.
void SaveReportMemo(const QPlainTextEdit* Memo, const std::string& FileName);

class TMemoReport {
 public:
  // Clear: the memo starts empty; otherwise lines are added to its text.
  explicit TMemoReport(QPlainTextEdit* Memo, bool Clear = true);
  // Writes the collected lines into the memo.
  ~TMemoReport();
  TMemoReport(const TMemoReport&) = delete;
  TMemoReport& operator=(const TMemoReport&) = delete;

  // The line as it stands.
  void AddRaw(const std::string& Line);
  // A blank and S.
  void AddLine(const std::string& S);
  // "%-*s: %s": the label padded with blanks to Width characters.
  void AddPair(const std::string& Label, const std::string& Value, int Width);
  // AddPair with "[да]" / "[нет]".
  void AddFlag(const std::string& Label, bool Flag, int Width);
  // A blank and Length minus signs.
  void AddSeparator(int Length);
  // Writes what was collected so far (a listing that shows progress).
  void Flush();
  // Puts the caret at the start, so the report shows from its first line.
  void CaretToStart() { FCaretToStart = true; }

 private:
  QPointer<QPlainTextEdit> FMemo;  // a page closed during a listing takes it along
  bool FClear;
  bool FCaretToStart = false;
  std::vector<std::string> FLines;
};

// Label padded with blanks to Width characters (UTF-8 characters, not bytes).
std::string PadRight(const std::string& Label, int Width);

// Asks for a text file (the save dialog "dlgSave" of Owner) and saves the
// memo's report into it; nothing when the dialog is cancelled.
void SaveReportMemoAs(QWidget* Owner, const QPlainTextEdit* Memo);

// The lines of the FN pages' reports: labels padded to 24 characters, flags
// to 40, separators of 40. A label given as a literal goes through the
// process language; one given as a string stands as it is.
namespace fnreport {

void Separator(TMemoReport& R);
void Pair(TMemoReport& R, const std::string& Label, const std::string& Value);
void Pair(TMemoReport& R, const char* Label, const std::string& Value);
void Flag(TMemoReport& R, const std::string& Label, bool Value);
void Flag(TMemoReport& R, const char* Label, bool Value);
// A 32-bit value (a document number, a fiscal sign) shown without its sign.
std::string Unsigned(int32_t Value);

}  // namespace fnreport
