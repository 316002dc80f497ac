/*
 * Writes a parameter's choices as XML, with the value in an attribute and the name as element
 * text.
 */
#include "onec/Param1CChoiceList.h"

void TParam1CChoiceList::SaveToXML(pugi::xml_node& Node) const {
  if (GetCount() == 0) return;
  pugi::xml_node list = Node.append_child("ChoiceList");
  for (const auto& choice : *this) {
    pugi::xml_node item = list.append_child("Item");
    item.append_attribute("Value") = choice->Value.c_str();
    item.text() = choice->Name.c_str();
  }
}
