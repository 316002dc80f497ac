/*
 * Hands an authorisation key to the driver to be written or rewritten, or has the key reset.
 * Writing and rewriting take the text as typed, leave its parsing to the driver and clear the
 * field when the call returns 0. Resetting neither reads nor clears the field.
 */
#include "testapp/fmuAuthKey.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untTestUtils.h"

using velkor::ui::OnEvent;

TfmAuthKey::TfmAuthKey(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmAuthKey");
  setWindowTitle(ResText("Авторизация"));

  edtAuthKey = new QLineEdit(this);
  edtAuthKey->setObjectName("edtAuthKey");
  edtAuthKey->setEchoMode(QLineEdit::Password);
  // The password echo hides the key on the screen alone; this tag is what keeps it from being
  // stored.
  velkor::ui::SetTag(edtAuthKey, kNotStoredTag);
  btnWriteAuthKey = FormButton(this, "btnWriteAuthKey", "Записать ключ авторизации");
  btnRewriteAuthKey = FormButton(this, "btnRewriteAuthKey", "Перезаписать ключ авторизации");
  btnResetAuthKey = FormButton(this, "btnResetAuthKey", "Сбросить ключ авторизации");

  auto* layout = new QGridLayout(this);
  layout->addWidget(FormLabel(this, "lblAuthKey", "Ключ авторизации (HEX, 16 байт):", edtAuthKey),
                    0, 0);
  layout->addWidget(edtAuthKey, 0, 1);
  int row = 1;
  for (QPushButton* b : {btnWriteAuthKey, btnRewriteAuthKey, btnResetAuthKey}) {
    b->setMinimumWidth(260);
    layout->addWidget(b, row++, 1, Qt::AlignLeft);
  }
  layout->setColumnStretch(1, 1);
  // After the three buttons row is 4: the empty row below them takes the spare height and keeps
  // them at the top.
  layout->setRowStretch(row, 1);

  OnEvent(btnWriteAuthKey, &QPushButton::clicked, this, [this] { btnWriteAuthKeyClick(); });
  OnEvent(btnRewriteAuthKey, &QPushButton::clicked, this, [this] { btnRewriteAuthKeyClick(); });
  OnEvent(btnResetAuthKey, &QPushButton::clicked, this, [this] { btnResetAuthKeyClick(); });
}

void TfmAuthKey::btnWriteAuthKeyClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_AuthKey(edtAuthKey->text().toStdString());
  // A refused key stays for another try.
  if (d.WriteAuthKey() == 0) edtAuthKey->clear();
}

void TfmAuthKey::btnRewriteAuthKeyClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_AuthKey(edtAuthKey->text().toStdString());
  // As with writing, a result other than 0 leaves the text in place to be corrected.
  if (d.RewriteAuthKey() == 0) edtAuthKey->clear();
}

void TfmAuthKey::btnResetAuthKeyClick() {
  TButtonsOff off(*this);
  Driver().ResetAuthKey();
}
