#pragma once
// The dialog "Выберите диапазон документов": the first and the last number
// of the fiscal documents to read from the FN.

#include <QSpinBox>
#include <functional>

#include "foundation/ui/BaseForm.h"

class QLabel;
class QLineEdit;
class QPushButton;

// A number with up and down steps that a check may refuse before they move it.
class TRangeSpinBox : public QSpinBox {
 public:
  explicit TRangeSpinBox(QWidget* Parent = nullptr) : QSpinBox(Parent) {}
  void stepBy(int Steps) override;
  QLineEdit* Edit() const { return lineEdit(); }

  std::function<bool()> StepRefused;
};

class TfmSelectFNDocumentRange : public TBaseForm {
 public:
  explicit TfmSelectFNDocumentRange(QWidget* Parent = nullptr);

  QLabel* lblFNInfo;
  QLabel* lblSelect;
  TRangeSpinBox* udFirstDocumentNumber;  // its edit: edtFirstDocumentNumber
  TRangeSpinBox* udLastDocumentNumber;   // its edit: edtLastDocumentNumber
  QPushButton* btnOK;
  QPushButton* btnCancel;
};

// Count comes in as the number of documents in the FN. The dialog opens on
// 1 to Count; whatever its end, First and Count get the two numbers shown.
// True only when it ended with OK.
bool SelectFNDocumentRange(int& First, int& Count);
