#pragma once
// The page "Состояние ФН": the fiscal storage's service functions one button
// at a time (status, number, validity, version, resources, sessions, the
// settlement report, the closing of the fiscal mode, a document found by its
// number, the receipt's QR text, the verification-key update), each result
// written into the memo as aligned lines.

#include <string>

#include "testapp/untPages.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class TMemoReport;

class TfmFN : public TPage {
 public:
  explicit TfmFN(QWidget* Parent = nullptr);

  void EnableButtons(bool Value) override;
  void UpdatePage() override;

  QScrollArea* scroll;
  QPlainTextEdit* Memo;
  QLineEdit* edtRequestType;
  QLineEdit* edtDocumentNumber;
  QPushButton* btnFNGetStatus;
  QPushButton* btnFNGetSerial;
  QPushButton* btnFNGetExpirationTime;
  QPushButton* btnFNGetVersion;
  QPushButton* btnFNGetImplementation;
  QPushButton* btnFNGetDocumentSize;
  QPushButton* btnFNGetOSUSupportStatus;
  QPushButton* btnFNGetFreeMemoryResource;
  QPushButton* btnFNCountersSync;
  QPushButton* btnFNBeginOpenSessioin;
  QPushButton* btnFNOpenSession;
  QPushButton* btnFNBeginCloseSession;
  QPushButton* btnFNCloseSession;
  QPushButton* btnBeginCalculationStateReport;
  QPushButton* btnBuildCalculationStateReport;
  QPushButton* btnFNResetState;
  QPushButton* btnFNCancelDocument;
  QPushButton* btnFNGetCurrentSessionParams;
  QPushButton* btnFNBeginCloseFiscalMode;
  QPushButton* btnFNCloseFiscalMode;
  QPushButton* btnFNFindDocument;
  QPushButton* btnFNReadFiscalBarcode;
  QPushButton* btnFNUpdateOKPKeys;
  QPushButton* btnSaveAs;

 private:
  void AddStatus(TMemoReport& R);
  void AddFoundDocument(TMemoReport& R);
  void btnFNGetStatusClick();
  void btnFNGetSerialClick();
  void btnFNGetExpirationTimeClick();
  void btnFNGetVersionClick();
  void btnFNGetImplementationClick();
  void btnFNGetDocumentSizeClick();
  void btnFNGetOSUSupportStatusClick();
  void btnFNGetFreeMemoryResourceClick();
  void btnFNCountersSyncClick();
  void btnFNOpenSessionClick();
  void btnBuildCalculationStateReportClick();
  void btnFNResetStateClick();
  void btnFNGetCurrentSessionParamsClick();
  void btnFNCloseFiscalModeClick();
  void btnFNFindDocumentClick();
  void btnFNReadFiscalBarcodeClick();
  void btnFNUpdateOKPKeysClick();
  void btnSaveAsClick();
};
