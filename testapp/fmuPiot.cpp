/*
 * Puts an input memo, an output memo and two buttons on a page, and passes the typed hexadecimal
 * text through the driver to be encrypted or decrypted. Both buttons end in one method, which
 * differs only in the command it picks. The data travels in driver properties: the input is set
 * before the command and the output is read after it.
 */
#include "testapp/fmuPiot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/Forms.h"
#include "testapp/MemoReport.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"
#include "testapp/untTestUtils.h"

namespace {

QPlainTextEdit* HexMemo(QWidget* Parent, const char* Name) {
  QPlainTextEdit* m = NewTextMemo(Parent, Name);
  // What the FN encrypts is the PIoT's own: not kept in the registry.
  velkor::ui::SetTag(m, kNotStoredTag);
  return m;
}

}  // namespace

TfmPiot::TfmPiot(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmPiot");
  setWindowTitle(ResText("ТС ПИоТ"));

  mmoInput = HexMemo(this, "mmoInput");
  mmoOutput = HexMemo(this, "mmoOutput");
  btnFNPiotEncrypt = untPageControls::Button(this, "btnFNPiotEncrypt", "Зашифровать данные");
  btnFNPiotDecrypt = untPageControls::Button(this, "btnFNPiotDecrypt", "Расшифровать данные");

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnFNPiotEncrypt);
  buttons->addWidget(btnFNPiotDecrypt);
  buttons->addStretch();
  auto* page = new QVBoxLayout(this);
  page->addWidget(FormLabel(this, "lblInput", "Входные данные (в HEX формате)", mmoInput));
  page->addWidget(mmoInput, 1);
  page->addWidget(FormLabel(this, "lblOutput", "Выходные данные (в HEX формате)", mmoOutput));
  page->addWidget(mmoOutput, 1);
  page->addLayout(buttons);

  using velkor::ui::OnEvent;
  OnEvent(btnFNPiotEncrypt, &QPushButton::clicked, this, [this] { Crypt(true); });
  OnEvent(btnFNPiotDecrypt, &QPushButton::clicked, this, [this] { Crypt(false); });
}

void TfmPiot::Crypt(bool Encrypt) {
  TButtonsOff off(*this);
  // The old result is removed before the driver is called, so it cannot be taken for the answer to
  // the new input.
  mmoOutput->clear();
  TDriver& d = Driver();
  d.Set_InputDataHex(mmoInput->toPlainText().toStdString());
  // Just one of the two commands runs, and its result goes through Check before the output
  // property is read.
  Check(Encrypt ? d.FNPiotEncryptData() : d.FNPiotDecryptData());
  mmoOutput->setPlainText(QString::fromStdString(d.Get_OutputDataHex()));
}
