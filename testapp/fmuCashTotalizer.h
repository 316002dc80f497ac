#pragma once
// The page "Денежные регистры": the listings of all cash registers and of the
// extended ones, stoppable, and the synchronisation of the registers with
// the FN's counters.

#include "testapp/untListing.h"
#include "testapp/untPages.h"

class QPlainTextEdit;
class QPushButton;

class TfmCashTotalizer : public TPage {
 public:
  explicit TfmCashTotalizer(QWidget* Parent = nullptr);

  QPlainTextEdit* Memo;
  QPushButton* btnReadAll;
  QPushButton* btnReadExCashReg;
  QPushButton* btnReadFNCounters;
  QPushButton* btnStop;

 private:
  void btnReadAllClick();
  void btnReadExCashRegClick();
  void btnReadFNCountersClick();
  void btnStopClick();

  TListing FListing;
};
