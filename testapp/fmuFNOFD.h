#pragma once
// The page "ОФД": how the FN exchanges data with the fiscal-data operator,
// the OFD ticket of a document, the notification transfer to the marking
// server, and an extended report with the device's exchange log and network
// settings.

#include "testapp/untPages.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TMemoReport;

// The state of the notification transfer to the marking server, as
// FNGetKMServerExchangeStatus left it (the page "КТ 2" shows it too).
void AddKMServerExchangeStatus(TMemoReport& R);

class TfmFNOFD : public TPage {
 public:
  explicit TfmFNOFD(QWidget* Parent = nullptr);

  QPlainTextEdit* Memo;
  QLineEdit* edtDocumentNumber;
  QPushButton* btnFNGetInfoExchangeStatus;
  QPushButton* btnFNGetInfoExchangeStatusEx;
  QPushButton* btnFNGetUnconfirmedDocCount;
  QPushButton* btnFNGetOFDTicketByDocNumber;
  QPushButton* btnFNPrintOperatorConfirm;
  QPushButton* btnFNGetKMServerExchangeStatus;
  QPushButton* btnSaveAs;
  QPushButton* btnPrint;

 private:
  void AddExchangeStatus(TMemoReport& R);
  void AddExchangeLog(TMemoReport& R);
  void btnFNGetInfoExchangeStatusClick();
  void btnFNGetInfoExchangeStatusExClick();
  void btnFNGetUnconfirmedDocCountClick();
  void btnFNGetOFDTicketByDocNumberClick();
  void btnFNPrintOperatorConfirmClick();
  void btnFNGetKMServerExchangeStatusClick();
  void btnSaveAsClick();
  void btnPrintClick();
};
