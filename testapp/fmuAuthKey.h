#pragma once
// The page "Авторизация" (started with "-su" only): the device's
// authorisation key written, rewritten and reset.

#include "testapp/untPages.h"

class QLineEdit;
class QPushButton;

class TfmAuthKey : public TPage {
 public:
  explicit TfmAuthKey(QWidget* Parent = nullptr);

  // A secret: it echoes dots, is never stored and starts empty.
  QLineEdit* edtAuthKey;
  QPushButton* btnWriteAuthKey;
  QPushButton* btnRewriteAuthKey;
  QPushButton* btnResetAuthKey;

 private:
  void btnWriteAuthKeyClick();
  void btnRewriteAuthKeyClick();
  void btnResetAuthKeyClick();
};
