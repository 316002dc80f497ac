#pragma once
// The page "ТС ПИоТ": data given in hexadecimal encrypted or decrypted by the
// FN for the PIoT technical means. The data never outlives the run: neither
// memo is kept with the window's inputs.

#include "testapp/untPages.h"

class QPlainTextEdit;
class QPushButton;

class TfmPiot : public TPage {
 public:
  explicit TfmPiot(QWidget* Parent = nullptr);

  QPlainTextEdit* mmoInput;
  QPlainTextEdit* mmoOutput;
  QPushButton* btnFNPiotEncrypt;
  QPushButton* btnFNPiotDecrypt;

 private:
  void Crypt(bool Encrypt);
};
