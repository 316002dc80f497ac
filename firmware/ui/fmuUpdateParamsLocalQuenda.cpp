/*
 * Edits the host and port of a local Quenda server and checks for an update there. UpdatePage and
 * UpdateObject carry the two values between the edits and the settings, while a check sends the
 * values as typed to the base page's QuendaCheck.
 */
#include "firmware/ui/fmuUpdateParamsLocalQuenda.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <cstdint>

#include "foundation/DriverError.h"
#include "foundation/StringUtils.h"
#include "foundation/ui/BaseForm.h"

TfmUpdateParamsLocalQuenda::TfmUpdateParamsLocalQuenda(QWidget* Parent)
    : TfmUpdateSourcePage(Parent), FParams(std::make_unique<TFirmwareUpdateParams>()) {
  setObjectName("fmUpdateParamsLocalQuenda");
  edtLocalQuendaAddress = AddEdit("lbl1", "Адрес сервера:", "edtLocalQuendaAddress");
  edtLocalQuendaPort = AddEdit("lblPort", "Порт сервера:", "edtLocalQuendaPort");
  // The pattern also admits an empty text and any number of digits, so StrToInt still decides
  // whether the text is a usable port.
  edtLocalQuendaPort->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edtLocalQuendaPort));
  FParams->Load();
}

TfmUpdateParamsLocalQuenda::~TfmUpdateParamsLocalQuenda() = default;

void TfmUpdateParamsLocalQuenda::UpdatePage() {
  FParams->Load();
  edtLocalQuendaAddress->setText(QString::fromStdString(FParams->LocalQuendaServerAddress));
  edtLocalQuendaPort->setText(QString::number(FParams->LocalQuendaServerPort));
}

void TfmUpdateParamsLocalQuenda::UpdateObject() {
  FParams->Load();
  // Converted before the fields are assigned, so a bad port leaves the stored settings untouched.
  const int32_t port = StrToInt(edtLocalQuendaPort->text().toStdString());
  FParams->LocalQuendaServerAddress = edtLocalQuendaAddress->text().toStdString();
  FParams->LocalQuendaServerPort = port;
  FParams->Save();
}

void TfmUpdateParamsLocalQuenda::CheckForUpdate() {
  QuendaCheck(edtLocalQuendaAddress->text().toStdString(),
              StrToInt(edtLocalQuendaPort->text().toStdString()));
}
