#pragma once
// The page "КТ 2": marking codes of FFD 1.2. A code is sent and recognised,
// checked with the FN and the marking server (with the planned item data for
// the measured statuses), accepted or declined; the check results are
// cleared; the marking work and the notification transfer are asked for;
// the sale notifications are read block by block or whole, with their
// checksum, and confirmed.

#include <QPlainTextEdit>
#include <string>

#include "testapp/untPages.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QPushButton;
class QRadioButton;
class QShowEvent;
class TMemoReport;
class TWheelScrollBox;

// The code memo: the group separator (1Dh), which no one can see or type,
// is written "<0x1D>". F8 and a typed 1Dh put the mark in; a paste marks
// every 1Dh of the text and writes the marked text back to the clipboard it
// came from (the next paste, anywhere, gives what the memo shows).
class TMarkingCodeMemo : public QPlainTextEdit {
 public:
  explicit TMarkingCodeMemo(QWidget* Parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void insertFromMimeData(const QMimeData* Source) override;
};

class TfmFNKTN2 : public TPage {
 public:
  explicit TfmFNKTN2(QWidget* Parent = nullptr);

  TWheelScrollBox* scrlbx1;
  QLabel* lblBarcode;
  TMarkingCodeMemo* memBarcode;
  QRadioButton* rbASCII;
  QRadioButton* rbHEX;
  QCheckBox* chkOSUSign;
  QCheckBox* chkSeparateKT;
  QComboBox* cbItemStatus;
  QComboBox* cbMeasureUnit;
  QLineEdit* edtQuantity;
  QCheckBox* chkDivisionalQuantity;
  QLineEdit* edtNumerator;
  QLineEdit* edtDenominator;
  QLineEdit* edtNotificationNumber;
  QLineEdit* edtCheckSum;
  QLabel* lblNotifications;
  QPlainTextEdit* memResult;
  QPushButton* btnFNSendItemBarcode;
  QPushButton* btnFNCheckItemBarcode;
  QPushButton* btnFNAcceptMakringCode;
  QPushButton* btnFNDeclineMarkingCode;
  QPushButton* btnFNMarkingClearBuffer;
  QPushButton* btnFNGetMarkingCodeWorkStatus;
  QPushButton* btnFNGetKMServerExchangeStatus;
  QPushButton* btnFNBeginReadNotifications;
  QPushButton* btnFNReadNotificationBlock;
  QPushButton* btnReadNotification;
  QPushButton* btnFNConfirmNotificationRead;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  // The enabled states of the quantity controls and of "Выделять КТ из КМ".
  void UpdateEnabled();
  // The memo's code to BarCode (its marks as 1Dh) or, as HEX, to BarcodeHex.
  void SetCodeText();
  void AddCheckReport(TMemoReport& R, const std::string& ReasonLabel);
  // The whole notification the FN gives next, and its CRC-16 without its
  // bytes 2-3 (where the FN keeps it); false when there is none, or when it
  // does not start at its first block.
  bool ReadNotification(int& Number, std::string& Data, int& CheckSum);

  void btnFNSendItemBarcodeClick();
  void btnFNCheckItemBarcodeClick();
  void btnFNAcceptMakringCodeClick();
  void btnFNDeclineMarkingCodeClick();
  void btnFNMarkingClearBufferClick();
  void btnFNGetMarkingCodeWorkStatusClick();
  void btnFNGetKMServerExchangeStatusClick();
  void btnFNBeginReadNotificationsClick();
  void btnFNReadNotificationBlockClick();
  void btnReadNotificationClick();
  void btnFNConfirmNotificationReadClick();
};
