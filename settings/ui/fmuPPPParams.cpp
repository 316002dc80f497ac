/*
 * Lets the user choose the PPP service's device that the driver connects through, along with the
 * time-out and the plain exchange flag. UpdatePage copies the driver's values into the controls
 * and refills the list from the service's settings file; UpdateObject copies the controls back.
 * Each list entry carries its COM number as item data, which is both the key for the port lookup
 * in FParams and the value given to the driver.
 */
#include "settings/ui/fmuPPPParams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <unistd.h>

#include "link/PPPServiceSettings.h"
#include "link/ServiceManager.h"
#include "platform/com/HResult.h"
#include "platform/ui/Forms.h"
#include "settings/ui/ConnectionPage.h"
#include "settings/ui/PageControls.h"
#include "settings/ui/ParamPageGrid.h"

TfmPPPParams::TfmPPPParams(QWidget* Parent)
    : TParamPage(Parent), FParams(std::make_unique<TPPPServiceSettings>()) {
  setObjectName("fmPPPParams");
  velkor::ui::SetTag(this, 7);
  lblComNumber = NamedLabel(this, "lblComNumber", "COM порт:");
  cbbComNumber = new QComboBox(this);
  cbbComNumber->setObjectName("cbbComNumber");
  lblComNumber->setBuddy(cbbComNumber);
  lblIPInfo = new QLabel(this);
  lblIPInfo->setObjectName("lblIPInfo");
  lblTimeout = NamedLabel(this, "lblTimeout", "Таймаут:");
  edtTimeout = new QLineEdit(QStringLiteral("10000"), this);
  edtTimeout->setObjectName("edtTimeout");
  // The pattern also matches empty text and sets no upper limit, so EditInt in UpdateObject can be
  // handed either.
  edtTimeout->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edtTimeout));
  lblTimeout->setBuddy(edtTimeout);
  chkPlainTransferMode = PageCheckBox(this, "chkPlainTransferMode", "Простой протокол обмена");
  lblInfo = NamedLabel(this, "lblInfo", "Настройки на вкладке \"доп. параметры\" - \"PPP\"");
  lblMessage = new QLabel(this);
  lblMessage->setObjectName("lblMessage");

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setColumnStretch(2, 1);
  grid->addWidget(lblComNumber, 0, 0);
  grid->addWidget(cbbComNumber, 0, 1);
  grid->addWidget(lblIPInfo, 0, 2);
  grid->addWidget(lblTimeout, 1, 0);
  grid->addWidget(edtTimeout, 1, 1);
  grid->addWidget(chkPlainTransferMode, 2, 0, 1, 3);
  grid->addWidget(lblInfo, 3, 0, 1, 3);
  grid->addWidget(lblMessage, 4, 0, 1, 3);
  grid->setRowStretch(5, 1);
  FitPageSize(this, 300);

  // The address follows the chosen device, also while the list is refilled.
  velkor::ui::OnEvent(cbbComNumber, &QComboBox::currentIndexChanged, this,
                      [this] { cbbComNumberChange(); });
}

TfmPPPParams::~TfmPPPParams() = default;

std::string TfmPPPParams::GetInfo() {
  return ResText("Подключение PPP").toStdString();
}

void TfmPPPParams::UpdatePage() {
  IVelkor49& driver = PageDriver(*this);
  int32_t value = 0;
  // The driver's own values come first, so they are shown even when a missing service or file ends
  // the method early.
  OleCheck(driver.Get_Timeout(&value));
  ShowInt(edtTimeout, value);
  OleCheck(driver.Get_PlainTransferMode(&value));
  chkPlainTransferMode->setChecked(value != 0);
  // Clearing a filled list changes the current index to -1, which blanks the address label before
  // the early returns below.
  cbbComNumber->clear();
  if (GetServiceExecutablePath(kPPPServiceName).empty()) {
    lblMessage->setText(ResText("Не найдена служба vellinkservice"));
    return;
  }
  const std::string file = TPPPServiceSettings::GetPPPServiceConfigFileName();
  if (file.empty() || access(file.c_str(), F_OK) != 0) {
    lblMessage->setText(ResText("Файл конфигурации еще не создан"));
    return;
  }
  lblMessage->clear();
  // Must precede the filling: the first addItem makes that entry current, and the change handler
  // then looks up its port in FParams.
  FParams->ReadFromFile(file);
  for (const TPPPDevice& device : FParams->Devices())
    cbbComNumber->addItem(QStringLiteral("COM%1").arg(device.ComNumber), device.ComNumber);
  if (cbbComNumber->count() > 0) {
    int32_t comNumber = 0;
    OleCheck(driver.Get_ComNumber(&comNumber));
    // A COM number that the file doesn't have gives -1, and the first device is selected instead;
    // the driver keeps its old number until UpdateObject.
    const int index = cbbComNumber->findData(comNumber);
    cbbComNumber->setCurrentIndex(index < 0 ? 0 : index);
  }
  // Needed because setCurrentIndex sends no signal when the index stays the same, for example when
  // the wanted device is the first.
  cbbComNumberChange();
}

void TfmPPPParams::cbbComNumberChange() {
  if (cbbComNumber->currentIndex() < 0) {
    lblIPInfo->clear();
    return;
  }
  lblIPInfo->setText(QStringLiteral("127.0.0.1:%1")
                         .arg(FParams->GetTCPPortByComNumber(cbbComNumber->currentData().toInt())));
}

void TfmPPPParams::UpdateObject() {
  IVelkor49& driver = PageDriver(*this);
  const int index = cbbComNumber->currentIndex();
  // With no device selected, as when the file doesn't exist, COM number 1 is stored whatever the
  // driver held before.
  OleCheck(driver.Set_ComNumber(index < 0 ? 1 : cbbComNumber->itemData(index).toInt()));
  OleCheck(driver.Set_PlainTransferMode(chkPlainTransferMode->isChecked() ? 1 : 0));
  OleCheck(driver.Set_Timeout(EditInt(edtTimeout)));
}
