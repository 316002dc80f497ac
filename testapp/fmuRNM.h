#pragma once
// The page "РНМ": a cash register's 16-digit registration number computed
// from its ordinal number, the owner's INN and its serial number, and the
// serial number fetched from the device.

#include <string>

#include "testapp/untPages.h"

class QLineEdit;
class QPushButton;

// The number cut or padded to 10 digits, then the 6-digit CRC-16/CCITT-FALSE
// of the number, INN and serial number padded to 10, 12 and 20 characters.
// The texts come in UTF-8 and are check-summed in the ANSI code page.
std::string CalcRNM(const std::string& Number, const std::string& INN, const std::string& Serial);

class TfmRNM : public TPage {
 public:
  explicit TfmRNM(QWidget* Parent = nullptr);

  QLineEdit* edtNumber;
  QLineEdit* edtINN;
  QLineEdit* edtSerial;
  QLineEdit* edtRNM;
  QPushButton* btnOpenDrawer;  // "Сгенерировать РНМ"
  QPushButton* btnGetSerial;

 private:
  void btnOpenDrawerClick();
  void btnGetSerialClick();
};
