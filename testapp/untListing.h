#pragma once
// A long listing on the main thread, as the full status report and the
// register listings run it: the page's buttons off except its stop button,
// the window locked so that no other page calls the driver between the
// listing's property writes and its calls, pending events processed after
// every step so that the stop button and repaints get through, and an abort
// ending the listing with its message as the memo's last line.

#include <functional>
#include <string>
#include <utility>

#include "platform/ui/Forms.h"
#include "testapp/MemoReport.h"

class QAbstractButton;
class QPlainTextEdit;
class TDriver;
class TPage;

// An abort with its own message (what the memo's last line says).
class EListingAbort : public velkor::ui::EAbort {
 public:
  explicit EListingAbort(std::string Message) : FMessage(std::move(Message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

class TListing {
 public:
  // StopIdle: whether the stop button stays enabled between runs.
  TListing(TPage& Page, bool StopIdle) : FPage(Page), FStopIdle(StopIdle) {}
  // The page's memo and stop button, once they exist.
  void Attach(QPlainTextEdit* Memo, QAbstractButton* StopButton);

  // Clears the memo and runs Body. An abort (the page's silent one or the
  // listing's own) adds its message as a raw line and ends the run; any
  // other exception propagates once the lines so far are shown and the
  // buttons are back.
  void Run(const std::function<void(TMemoReport&)>& Body);
  // The stop button: the run ends at its next step.
  void Stop() { FStopped = true; }
  bool Running() const { return FRunning; }

  // The lines so far shown, then pending events processed.
  void ProcessEvents();
  // "<Прервано пользователем>" when the stop button was pressed.
  void CheckStop();
  // A step check: events, the stop flag, then TPage::Check(Code).
  void Check(int Code);
  // "<Прервано в результате ошибки: %d %s>" of the code and its text.
  [[noreturn]] static void Fail(int Code, const std::string& Description);

 private:
  void ShowLineStarts();

  TPage& FPage;
  QPlainTextEdit* FMemo = nullptr;
  QAbstractButton* FStopButton = nullptr;
  bool FStopIdle;
  bool FStopped = false;
  bool FRunning = false;
  TMemoReport* FReport = nullptr;
};

// A register listing's head: a raw empty line, the title, a rule.
void ListingHeader(TMemoReport& R, const std::string& Title);
// " NNN.<name padded to NameWidth> : <value>": a line of a register listing.
std::string RegisterLine(int Number, const std::string& Name, int NameWidth,
                         const std::string& Value);
// The head and the cash registers 0 to 255 with their amounts.
void ListCashRegisters(TListing& Listing, TMemoReport& R, TDriver& D, int NameWidth);
