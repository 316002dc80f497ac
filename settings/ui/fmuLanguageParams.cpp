/*
 * Offers two lists that are stored differently. The code page follows the usual path of a page,
 * read by UpdatePage and written by UpdateObject, while the language is taken from the library
 * once at construction and stored as soon as the user picks another.
 */
#include "settings/ui/fmuLanguageParams.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

#include "foundation/LangUtils.h"
#include "platform/com/HResult.h"
#include "platform/ui/Forms.h"
#include "settings/ui/PageControls.h"

TfmLanguageParams::TfmLanguageParams(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmLanguageParams");
  setWindowTitle(ResText("Язык"));

  cbCodePage = new QComboBox(this);
  cbCodePage->setObjectName("cbCodePage");
  // The order is the value: the index is cast to TCodePage and back, so an item moved or inserted
  // would shift the codes after it.
  for (const char* item : {"Нет перекодировки", "Русская", "Армянская UNICODE", "Армянская ANSI",
                           "Казахская UNICODE", "Туркменская UNICODE"})
    cbCodePage->addItem(ResText(item));
  cbLanguage = new QComboBox(this);
  cbLanguage->setObjectName("cbLanguage");
  cbLanguage->addItems({"Russian", "English"});

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(8, 8, 8, 8);
  page->addWidget(PageLabel(this, "Кодовая страница:", cbCodePage));
  page->addWidget(cbCodePage, 0, Qt::AlignLeft);
  page->addSpacing(8);
  page->addWidget(PageLabel(this, "Language:", cbLanguage));
  page->addWidget(cbLanguage, 0, Qt::AlignLeft);
  page->addStretch();
  SetPageSize(this, 340, 140);

  FormCreate();
  // A user's choice only, never the page's own setting of the list.
  velkor::ui::OnEvent(cbLanguage, &QComboBox::activated, this, [this] { cbLanguageChange(); });
}

void TfmLanguageParams::FormCreate() {
  // Any language other than "EN" is shown as Russian, matching the choice made in
  // cbLanguageChange.
  cbLanguage->setCurrentIndex(GetLanguage() == "EN" ? 1 : 0);
}

void TfmLanguageParams::cbLanguageChange() {
  SetLanguage(cbLanguage->currentIndex() == 1 ? "EN" : "RU");
  velkor::ui::MessageBox({this, "Restart application to apply language changes", "Information",
                          QMessageBox::Warning, QMessageBox::Ok});
}

void TfmLanguageParams::UpdatePage() {
  TCodePage codePage = CODE_PAGE_DEFAULT;
  OleCheck(Driver()->Get_CodePage(&codePage));
  // A code page outside the list leaves it without a selection.
  cbCodePage->setCurrentIndex(codePage >= 0 && codePage < cbCodePage->count() ? codePage : -1);
}

void TfmLanguageParams::UpdateObject() {
  // No selection keeps the driver's code page.
  if (cbCodePage->currentIndex() >= 0)
    OleCheck(Driver()->Set_CodePage(static_cast<TCodePage>(cbCodePage->currentIndex())));
}

void TfmLanguageParams::SetDefaults() {
  OleCheck(Driver()->Set_CodePage(CODE_PAGE_DEFAULT));
  // Reads the value back from the driver, so the list shows what it now holds.
  UpdatePage();
}
