/*
 * Runs a long driver listing on the calling thread while the window still handles events. Run
 * takes the locks, makes the report and calls the body, which calls Check, or CheckStop and
 * ProcessEvents, between steps. Stop only sets a flag; the next stop test turns it into an
 * exception, which Run catches and writes to the memo.
 */
#include "testapp/untListing.h"

#include <fmt/format.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "testapp/untDriver.h"
#include "testapp/untPages.h"

void TListing::Attach(QPlainTextEdit* Memo, QAbstractButton* StopButton) {
  FMemo = Memo;
  FStopButton = StopButton;
  if (FStopButton != nullptr) FStopButton->setEnabled(FStopIdle);
}

void TListing::Run(const std::function<void(TMemoReport&)>& Body) {
  // Events are processed inside Body, so a click can lead back here during a run; the nested call
  // is dropped.
  if (FRunning) return;
  // Destroyed in reverse: the report shows its lines, the window is
  // unlocked, the buttons come back, then the stop button is set for idle.
  struct TIdle {
    TListing& L;
    ~TIdle() {
      L.FRunning = false;
      L.FReport = nullptr;
      L.ShowLineStarts();
      if (L.FStopButton != nullptr) L.FStopButton->setEnabled(L.FStopIdle);
    }
  } idle{*this};
  TButtonsOff off(FPage);
  TWindowLock lock(FPage);
  FRunning = true;
  FStopped = false;
  if (FStopButton != nullptr) FStopButton->setEnabled(true);
  TMemoReport report(FMemo);
  FReport = &report;
  try {
    Body(report);
    report.CaretToStart();
  } catch (const velkor::ui::EAbort& e) {
    report.AddRaw(e.what());
  }
}

void TListing::ProcessEvents() {
  if (FReport != nullptr) FReport->Flush();
  ShowLineStarts();
  QCoreApplication::processEvents();
}

// The caret follows the last line; the view keeps the lines' starts.
void TListing::ShowLineStarts() {
  if (FMemo != nullptr) FMemo->horizontalScrollBar()->setValue(0);
}

void TListing::CheckStop() {
  if (FStopped) throw EListingAbort("<Прервано пользователем>");
}

void TListing::Check(int Code) {
  // Events go first so that a stop click still in the queue counts at this step. A stop also wins
  // over a failing Code.
  ProcessEvents();
  CheckStop();
  TPage::Check(Code);
}

void TListing::Fail(int Code, const std::string& Description) {
  throw EListingAbort(fmt::format("<Прервано в результате ошибки: {} {}>", Code, Description));
}

void ListingHeader(TMemoReport& R, const std::string& Title) {
  constexpr int kRule = 54;
  R.AddRaw("");
  R.AddRaw(Title);
  R.AddSeparator(kRule);
}

std::string RegisterLine(int Number, const std::string& Name, int NameWidth,
                         const std::string& Value) {
  return fmt::format(" {:3}.{} : {}", Number, PadRight(Name, NameWidth), Value);
}

void ListCashRegisters(TListing& Listing, TMemoReport& R, TDriver& D, int NameWidth) {
  ListingHeader(R, " ДЕНЕЖНЫЕ РЕГИСТРЫ:");
  for (int number = 0; number <= 255; ++number) {
    Listing.CheckStop();
    D.Set_RegisterNumber(number);
    if (D.GetCashReg() != 0) TListing::Fail(D.Get_ResultCode(), D.Get_ResultCodeDescription());
    R.AddRaw(RegisterLine(number, D.Get_NameCashReg(), NameWidth,
                          D.AmountToStr(D.Get_ContentsOfCashRegister())));
    // A stop pressed here is noticed at the top of the next pass; after register 255 there is no
    // further test in this loop.
    Listing.ProcessEvents();
  }
}
