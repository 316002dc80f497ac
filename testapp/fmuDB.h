#pragma once
// The page "БД чеков": one document of the driver's receipt database found by
// its fiscal number, shown or printed again. With the inputs both receipt
// database pages share: the FN serial and the database folder, either left
// empty for the device's serial and the driver's own folder.

#include <string>

#include "foundation/DriverTypes.h"
#include "testapp/untPages.h"

class QGridLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TDriver;

namespace untDBPages {

// The driver's result when a walk has no further document.
inline constexpr int kNoDocument = -41;

// The FN serial and folder edits with their labels and the note on the
// empty fields, laid from Row of Grid on (Row is left after them).
void AddFileInputs(QWidget* Parent, QGridLayout& Grid, int& Row, QLineEdit*& SerialNumber,
                   QLineEdit*& DBFilePath);
// Both edits to the driver, the folder first.
void FileInputsToDriver(TDriver& D, const QLineEdit* SerialNumber, const QLineEdit* DBFilePath);
// A stored document's date and time as the pages show them.
std::string DateTimeText(TDateTime Date, TDateTime Time);

}  // namespace untDBPages

class TfmDB : public TPage {
 public:
  explicit TfmDB(QWidget* Parent = nullptr);

  QLineEdit* edtSerialNumber;
  QLineEdit* edtDBFilePath;
  QLineEdit* edtDocumentNumber;
  QPushButton* btnDBFindDocument;
  QPushButton* btnDBFindDocumentDBPrintDocument;
  QLineEdit* edtFiscalSign;
  QLineEdit* edtDateTime;
  QLineEdit* edtSessionNumber;
  QLineEdit* edtSumm;
  QPlainTextEdit* Memo;

 private:
  void ClearFields();
  // The lookup's inputs to the driver.
  void SetInputs(TDriver& D);
  void btnDBFindDocumentClick();
  void btnDBFindDocumentDBPrintDocumentClick();
};
