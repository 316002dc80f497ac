#include "firmware/ui/fmuUpdateParamsLocalQuenda.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <cstdint>

#include "foundation/DriverError.h"
#include "foundation/ModelParam.h"
#include "foundation/ui/BaseForm.h"

namespace {

int32_t StrToInt(const std::string& Text) {
  const int64_t value = ModelTextToInt(Text);
  if (value < INT32_MIN || value > INT32_MAX)
    throw EConvertError("'" + Text + "' is not a valid integer value");
  return static_cast<int32_t>(value);
}

}  // namespace

TfmUpdateParamsLocalQuenda::TfmUpdateParamsLocalQuenda(QWidget* Parent)
    : TfmUpdateSourcePage(Parent), FParams(std::make_unique<TFirmwareUpdateParams>()) {
  setObjectName("fmUpdateParamsLocalQuenda");
  auto* lbl1 = new QLabel(ResText("Адрес сервера:"), this);
  lbl1->setObjectName("lbl1");
  edtLocalQuendaAddress = new QLineEdit(this);
  edtLocalQuendaAddress->setObjectName("edtLocalQuendaAddress");
  lbl1->setBuddy(edtLocalQuendaAddress);
  auto* lblPort = new QLabel(ResText("Порт сервера:"), this);
  lblPort->setObjectName("lblPort");
  edtLocalQuendaPort = new QLineEdit(this);
  edtLocalQuendaPort->setObjectName("edtLocalQuendaPort");
  edtLocalQuendaPort->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edtLocalQuendaPort));
  lblPort->setBuddy(edtLocalQuendaPort);
  int row = 0;
  for (QWidget* w : {static_cast<QWidget*>(lbl1), static_cast<QWidget*>(edtLocalQuendaAddress),
                     static_cast<QWidget*>(lblPort), static_cast<QWidget*>(edtLocalQuendaPort)})
    Layout()->insertWidget(row++, w);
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
  const int32_t port = StrToInt(edtLocalQuendaPort->text().toStdString());
  FParams->LocalQuendaServerAddress = edtLocalQuendaAddress->text().toStdString();
  FParams->LocalQuendaServerPort = port;
  FParams->Save();
}

void TfmUpdateParamsLocalQuenda::CheckForUpdate() {
  QuendaCheck(edtLocalQuendaAddress->text().toStdString(),
              StrToInt(edtLocalQuendaPort->text().toStdString()));
}
