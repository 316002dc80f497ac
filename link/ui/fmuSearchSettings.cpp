/*
 * Edits the search time-out and the automatic start, and saves them through the driver.
 * ShowSearchSettingsDlg sets the driver, loads the controls with UpdatePage and runs the dialog.
 * Only OK calls UpdateObject, which sets both properties and then has the driver save them; an
 * exception on the way keeps the dialog open.
 */
#include "link/ui/fmuSearchSettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/DriverError.h"
#include "foundation/StringUtils.h"
#include "link/untVelkor.h"
#include "platform/ui/Forms.h"

namespace {

// Text and not a number, since it goes straight into the edit, both at construction and from the
// defaults button.
constexpr const char* kDefaultSearchTimeout = "200";

}  // namespace

TfmSearchSettings::TfmSearchSettings(QWidget* Parent) : TBaseForm(Parent) {
  setObjectName("fmSearchSettings");
  setWindowTitle(ResText("Настройки поиска"));
  setMinimumSize(309, 137);
  resize(309, 137);

  TntLabel1 = new QLabel(ResText("Таймаут поиска, мс:"), this);
  TntLabel1->setObjectName("TntLabel1");
  edtSearchTimeout = new QLineEdit(kDefaultSearchTimeout, this);
  edtSearchTimeout->setObjectName("edtSearchTimeout");
  TntLabel1->setBuddy(edtSearchTimeout);
  chbStartOnShow = new QCheckBox(ResText("Запускать поиск сразу"), this);
  chbStartOnShow->setObjectName("chbStartOnShow");
  btnSetDefaults = FormButton(this, "btnSetDefaults", "По умолчанию");
  btnOK = FormButton(this, "btnOK", "ОК");
  btnClose = FormButton(this, "btnClose", "Отмена");
  for (QPushButton* button : {btnOK, btnClose}) button->setFixedSize(75, 25);
  // Only the height is fixed, so the longer caption can have the width it needs.
  btnSetDefaults->setFixedHeight(25);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->addWidget(TntLabel1, 0, 0);
  grid->addWidget(edtSearchTimeout, 0, 1);
  grid->addWidget(chbStartOnShow, 1, 0, 1, 2);
  // The empty row 2 takes the spare height and keeps the buttons at the bottom.
  grid->setRowStretch(2, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(btnSetDefaults);
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnClose);
  grid->addLayout(buttons, 3, 0, 1, 2);
  grid->setColumnStretch(1, 1);

  using velkor::ui::OnEvent;
  OnEvent(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  OnEvent(btnSetDefaults, &QPushButton::clicked, this, [this] { btnSetDefaultsClick(); });
  // Closes without UpdateObject, so the edits are dropped.
  velkor::ui::SetModalResult(btnClose, velkor::ui::mrCancel);
  velkor::ui::SetDefaultButtons(*this, btnOK, btnClose);
}

void TfmSearchSettings::UpdatePage() {
  TVelkorDriver driver{FDriver};
  edtSearchTimeout->setText(QString::number(driver.Get("SearchTimeout").AsInteger()));
  chbStartOnShow->setChecked(driver.Get("AutoStartSearch").AsBool());
}

void TfmSearchSettings::UpdateObject() {
  const int32_t timeout = StrToInt(edtSearchTimeout->text().toStdString());
  TVelkorDriver driver{FDriver};
  // Both properties are set before SaveParams, which is called without arguments and answers 0 for
  // success.
  driver.Set("SearchTimeout", OleVariant(timeout));
  driver.Set("AutoStartSearch", OleVariant(chbStartOnShow->isChecked()));
  // A save that failed keeps the dialog open with the driver's reason.
  if (const int32_t res = driver.Call("SaveParams"); res != 0)
    RaiseError(res, driver.Get("ResultCodeDescription").AsString());
}

void TfmSearchSettings::btnOKClick() {
  // When this throws, done is not reached and the user can correct the input.
  UpdateObject();
  done(velkor::ui::mrOk);
}

void TfmSearchSettings::btnSetDefaultsClick() {
  // Changes the controls only; the driver keeps its values until OK.
  edtSearchTimeout->setText(kDefaultSearchTimeout);
  chbStartOnShow->setChecked(false);
}

void ShowSearchSettingsDlg(uintptr_t ParentWnd, IDispatch* Driver) {
  if (Driver == nullptr) return;
  TfmSearchSettings form;
  velkor::ui::SetOwnerWindow(form, ParentWnd);
  form.SetDriver(Driver);
  // Needs the driver set above, and replaces the default text from the constructor with the
  // driver's value.
  form.UpdatePage();
  velkor::ui::ShowModal(form);
}
