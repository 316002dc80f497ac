/*
 * Writes each page as an element with its caption, and has the page's groups write themselves
 * inside it.
 */
#include "onec/ParamList1CPage.h"

void TParamList1CPage::SaveToXML(pugi::xml_node& Node) const {
  pugi::xml_node page = Node.append_child("Page");
  page.append_attribute("Caption") = Caption.c_str();
  Groups.SaveToXML(page);
}

void TParamList1CPages::SaveToXML(pugi::xml_node& Node) const {
  for (const auto& page : *this) page->SaveToXML(Node);
}
