#pragma once
// The page "Операции": paper fed on the chosen ribbons, the device's test
// run started and stopped, the receipt cut, an interrupted print continued
// and the control tape printed or cleared.

#include "testapp/untPages.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QSpinBox;
class TDriver;

class TfmPrintOperations : public TPage {
 public:
  explicit TfmPrintOperations(QWidget* Parent = nullptr);

  QGroupBox* gbFeed;
  QSpinBox* seStringQuantity;
  QCheckBox* chbUseReceiptRibbon2;
  QCheckBox* chbUseJournalRibbon2;
  QCheckBox* chkUseSlipDocument;
  QPushButton* btnFeedDocument;
  QGroupBox* gbTechTest;
  QSpinBox* sePeriod;
  QPushButton* btnStartTechTest;
  QPushButton* btnStopTechTest;
  QGroupBox* gbOperations;
  QComboBox* cbCutType;
  QPushButton* btnCutCheck;
  QPushButton* btnContinuePrint;
  QComboBox* cbJrnOperationType;
  QPushButton* btnJournalOperation;

 private:
  void btnFeedDocumentClick();
  void btnStartTechTestClick();
  void btnCutCheckClick();
  void btnJournalOperationClick();
  // A member called with no property set.
  void Call(int (TDriver::*Member)());
};
