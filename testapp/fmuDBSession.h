#pragma once
// The page "Контрольная лента": every stored document of one shift of the
// driver's receipt database printed as a control tape, or the receipts'
// sums listed. Both walks run on the window's thread with the window locked
// and stop at "Прервать" after the document in progress.

#include <string>

#include "testapp/untPages.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TDriver;

// The receipt kind of the sum list: 1 to 4; empty for any other kind.
std::string DBDocTypeText(int DocType);

class TfmDBSession : public TPage {
 public:
  explicit TfmDBSession(QWidget* Parent = nullptr);

  QLineEdit* edtSerialNumber;
  QLineEdit* edtDBFilePath;
  QLineEdit* edtSessionNumber;
  QPushButton* btnDBPrintKL;
  QPushButton* btn1;  // "Суммы чеков за смену"
  QPushButton* btnStopPrintKL;
  QPlainTextEdit* Memo;

  void btnDBPrintKLClick();
  void btn1Click();

 private:
  // The shift's query started from the page's inputs; a failure ends the
  // action.
  void QuerySession(TDriver& D);
  // After a walk: the driver's "no further document" is no error.
  static void EndWalk(TDriver& D, int LastResult);
  void NothingFound();

  bool FStopFlag = false;
};
