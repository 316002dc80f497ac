/*
 * Chooses which of two registry keys holds the driver's settings, and can load the settings from
 * the selected key at once. The choice normally reaches the driver through UpdateObject; the load
 * button sets it only for the length of the read.
 */
#include "settings/ui/fmuSaveSettingsParams.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/com/HResult.h"
#include "platform/ui/Forms.h"
#include "settings/ui/PageControls.h"

TfmSaveSettingsParams::TfmSaveSettingsParams(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmSaveSettingsParams");
  setWindowTitle(ResText("Сохранение настроек"));

  rbLocalMachine = PageRadioButton(this, "rbLocalMachine", "HKEY_LOCAL_MACHINE");
  rbCurrentUser = PageRadioButton(this, "rbCurrentUser", "HKEY_CURRENT_USER");
  btnLoadParams =
      FormButton(this, "btnLoadParams", "Загрузить настройки из выбранного ключа реестра");
  btnLoadParams->setToolTip(btnLoadParams->text());

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(8, 8, 8, 8);
  page->addWidget(PageLabel(this, "Ключ реестра для хранения настроек:"));
  page->addWidget(rbLocalMachine);
  page->addWidget(rbCurrentUser);
  page->addSpacing(8);
  page->addWidget(btnLoadParams);
  page->addStretch();
  SetPageSize(this, 340, 160);

  velkor::ui::OnEvent(btnLoadParams, &QPushButton::clicked, this, [this] { btnLoadParamsClick(); });
}

void TfmSaveSettingsParams::UpdatePage() {
  ReadRadioPair(*Driver(), &IVelkor49::Get_SaveSettingsType, rbLocalMachine, rbCurrentUser);
}

void TfmSaveSettingsParams::UpdateObject() {
  // One button is enough to write the pair, since the two exclude each other.
  WriteRadioPair(*Driver(), &IVelkor49::Set_SaveSettingsType, rbLocalMachine);
}

// Writes the default to the driver first, then lets UpdatePage bring the buttons in line with it.
void TfmSaveSettingsParams::SetDefaults() {
  OleCheck(Driver()->Set_SaveSettingsType(0));
  UpdatePage();
}

void TfmSaveSettingsParams::btnLoadParamsClick() {
  IVelkor49& driver = *Driver();
  // Read before UpdateObject overwrites it with the selected type.
  const int32_t kept = ReadInt(driver, &IVelkor49::Get_SaveSettingsType);
  // Also after a failure: the type comes back.
  struct TRestore {
    IVelkor49& Driver;
    int32_t Type;
    // The result is dropped, because a destructor must not throw while another error may be on its
    // way out.
    ~TRestore() { Driver.Set_SaveSettingsType(Type); }
  } restore{driver, kept};
  // ReadParams takes no key, so the selected type has to be in the driver before the call.
  UpdateObject();
  int32_t res = 0;
  OleCheck(driver.ReadParams(&res));
  // This page too, while the driver still has the selected type.
  UpdateAllPages();
}
