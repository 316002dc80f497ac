#pragma once
// The page "Декларативный документ": a receipt written in the driver's
// declarative JSON format handed to the driver, which forms and sends the
// fiscal document, and the driver's JSON answer shown.

#include "testapp/untPages.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;

// The memo's default text: a receipt using the format's keys, with made-up
// people, firms, telephones and codes.
extern const char* const kDeclarativeSample;

class TfmDeclarativeDocument : public TPage {
 public:
  explicit TfmDeclarativeDocument(QWidget* Parent = nullptr);

  QComboBox* cbDocumentType;
  QPlainTextEdit* memInput;
  QPushButton* btnRenderDeclarativeDocument;
  QPlainTextEdit* memOutput;

 private:
  void btnRenderDeclarativeDocumentClick();
};
