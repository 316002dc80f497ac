/*
 * Ties one check box to the driver's TranslationEnabled property: UpdatePage loads it through
 * ReadBox and UpdateObject stores it through WriteBox, each given the accessor as a member
 * pointer, so a click changes nothing in the driver until UpdateObject runs.
 */
#include "settings/ui/fmuTranslation.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "settings/ui/PageControls.h"

TfmTranslation::TfmTranslation(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmTranslation");
  setWindowTitle(ResText("Перевод сообщений"));

  chbTranslationEnabled =
      PageCheckBox(this, "chbTranslationEnabled", "Разрешить перевод названий таблиц и полей ФР");
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(8, 8, 8, 8);
  page->addWidget(chbTranslationEnabled);
  page->addWidget(PageLabel(this, "Строки для замены хранятся в файлах DevMessages.*"));
  page->addStretch();
  SetPageSize(this, 340, 80);
}

void TfmTranslation::UpdatePage() {
  ReadBox(*Driver(), &IVelkor49::Get_TranslationEnabled, chbTranslationEnabled);
}

void TfmTranslation::UpdateObject() {
  WriteBox(*Driver(), &IVelkor49::Set_TranslationEnabled, chbTranslationEnabled);
}
