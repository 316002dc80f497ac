#pragma once
// The page "Регистры": one operation register, cash register or extended
// cash register read by its number.

#include <string>

#include "testapp/untPages.h"

class QLineEdit;
class QPushButton;
class QSpinBox;

class TfmTotalizers : public TPage {
 public:
  explicit TfmTotalizers(QWidget* Parent = nullptr);

  QSpinBox* seRegisterNumber;
  QLineEdit* edtRegName;
  QLineEdit* edtRegContent;
  QPushButton* btnGetOperationReg;
  QPushButton* btnGetCashReg;
  QPushButton* btnGetCashRegEx;

 private:
  void btnGetOperationRegClick();
  void btnGetCashRegClick();
  void btnGetCashRegExClick();
  // The name and content of a read, or both empty when it failed.
  void Show(int ResultCode, const std::string& Name, const std::string& Content);
};
