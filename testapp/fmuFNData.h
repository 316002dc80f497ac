#pragma once
// The page "Данные": TLV data sent into the open document, a fiscal document
// read from the FN as TLV blocks or as text, printed, and the list of a range
// of documents read on a worker thread that can be stopped.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DriverTypes.h"
#include "testapp/untPages.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class TNotifyThread;

struct TDocumentRec {
  uint32_t DocNumber = 0;
  TDateTime DocDate = 0;
  bool HasDate = true;  // false: the driver gave no date, sum or sign
  uint32_t DocType = 0;
  uint32_t CheckType = 0;
  Currency DocSum = 0;
  uint32_t SessionNumber = 0;
  std::string DocFS;
};

// The "Тип" column's text of a document.
std::string DocumentTypeText(const TDocumentRec& Doc);

class TfmFNData : public TPage {
 public:
  explicit TfmFNData(QWidget* Parent = nullptr);
  // Stops a reading and waits for its worker, whose end step still runs.
  ~TfmFNData() override;

  QTreeWidget* lvDocuments;
  QLabel* lblDocs;
  QPushButton* btnUpdateDocuments;
  QPlainTextEdit* Memo;
  QPushButton* btnSave;
  QLineEdit* edtDocumentNumber;
  QCheckBox* chbShowTag;
  QPushButton* btnFNSendTLV;
  QPushButton* btnFNSendTLVOperation;
  QPushButton* btnFNRequestFiscalDocumentTLV;
  QPushButton* btnReadFiscalDocumentTLV;
  QPushButton* btnReadTLVDoc;
  QPushButton* btnPrintText;
  QPushButton* btnReadLastDocument;
  QPushButton* btnReadAndPrintLastDocument;

  bool Reading() const { return FInReadingState; }

 private:
  void SendTLV(bool Operation);
  void btnFNRequestFiscalDocumentTLVClick();
  void btnReadFiscalDocumentTLVClick();
  void btnPrintTextClick();
  void btnReadLastDocumentClick();
  void btnReadAndPrintLastDocumentClick();
  void btnSaveClick();
  void btnUpdateDocumentsClick();
  void ReadDocumentAsText();
  void PrintDocument();
  void ReadDocuments();
  void ReadFinished();
  void DocumentSelected();
  int32_t DocumentNumber() const;

  std::vector<TDocumentRec> FDocuments;
  std::unique_ptr<TNotifyThread> FThread;
  bool FInReadingState = false;
  bool FDestroying = false;
  uint32_t FFirstDocumentNumber = 0;
  uint32_t FLastDocumentNumber = 0;
  std::atomic<bool> FStopFlag{false};
};
