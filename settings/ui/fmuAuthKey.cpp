/*
 * Edits where the driver keeps its authorisation key, and can hand it a key to store. The storage
 * choice follows the page cycle: UpdatePage reads it and UpdateObject writes it. The key itself
 * stays outside that cycle and goes to the driver only when the save button is clicked.
 */
#include "settings/ui/fmuAuthKey.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <stdexcept>

#include "foundation/BinUtils.h"
#include "foundation/LangUtils.h"
#include "platform/com/HResult.h"
#include "platform/ui/Forms.h"
#include "settings/ui/PageControls.h"

namespace {

constexpr size_t kAuthKeySize = 16;

}  // namespace

TfmAuthKey::TfmAuthKey(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmAuthKey");
  setWindowTitle(ResText("Ключ авторизации"));

  edtAuthKey = new QLineEdit(this);
  edtAuthKey->setObjectName("edtAuthKey");
  btnSaveAuthKey =
      FormButton(this, "btnSaveAuthKey", "Сохранить ключ авторизации средствами драйвера");
  rbUseProperty = PageRadioButton(this, "rbUseProperty", "Использовать свойство драйвера AuthKey");
  rbKeepDriver =
      PageRadioButton(this, "rbKeepDriver", "Хранить ключ средствами драйвера (не рекомендуется)");

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->addWidget(PageLabel(this, "Ключ авторизации:", edtAuthKey), 0, 0);
  grid->addWidget(PageLabel(this, "(HEX-формат, 16 байт)"), 0, 1);
  grid->addWidget(edtAuthKey, 1, 0, 1, 2);
  grid->addWidget(btnSaveAuthKey, 2, 0, 1, 2, Qt::AlignLeft);
  grid->addWidget(rbUseProperty, 3, 0, 1, 2);
  grid->addWidget(rbKeepDriver, 4, 0, 1, 2);
  grid->setRowStretch(5, 1);
  grid->setColumnStretch(1, 1);
  SetPageSize(this, 400, 170);

  velkor::ui::OnEvent(btnSaveAuthKey, &QPushButton::clicked, this,
                      [this] { btnSaveAuthKeyClick(); });
}

void TfmAuthKey::UpdatePage() {
  ReadRadioPair(*Driver(), &IVelkor49::Get_AuthKeyStorageType, rbUseProperty, rbKeepDriver);
}

// Only the first button is passed, since its state alone settles the choice between the two.
void TfmAuthKey::UpdateObject() {
  WriteRadioPair(*Driver(), &IVelkor49::Set_AuthKeyStorageType, rbUseProperty);
}

// The length test counts decoded bytes, not typed characters: at two digits a byte, 32 digits give
// the required 16. A wrong length throws before the driver is touched.
void TfmAuthKey::btnSaveAuthKeyClick() {
  const std::string text = edtAuthKey->text().toStdString();
  // The bytes before a group that is not hexadecimal decide.
  if (HexToStr(text).size() != kAuthKeySize)
    throw std::runtime_error(GetRes("Ключ введен некорректно"));
  IVelkor49& driver = *Driver();
  // SaveAuthKey takes no key argument, so the property has to be set first. The driver receives
  // the typed text, not the decoded bytes.
  OleCheck(driver.Set_AuthKey(text));
  int32_t res = 0;
  OleCheck(driver.SaveAuthKey(&res));
  // OleCheck covers the call itself and Check the driver's own result code. Either failure skips
  // the clear below, so the typed key stays in the field.
  Check(res);
  edtAuthKey->clear();
  velkor::ui::MessageBox({this, ResText("Ключ успешно сохранен!"), velkor::ui::kProductName,
                          QMessageBox::Information, QMessageBox::Ok});
}
