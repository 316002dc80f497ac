/*
 * Gives a page without controls its object name and title.
 */
#include "testapp/fmuEmptyPage.h"

TfmEmptyPage::TfmEmptyPage(QWidget* Parent, const std::string& Name, const char* Caption)
    : TPage(Parent) {
  setObjectName(QString::fromStdString(Name));
  setWindowTitle(ResText(Caption));
}
