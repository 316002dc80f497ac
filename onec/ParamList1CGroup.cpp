/*
 * Writes each group as an element with its caption, and has the group's parameters write
 * themselves inside it.
 */
#include "onec/ParamList1CGroup.h"

void TParamList1CGroup::SaveToXML(pugi::xml_node& Node) const {
  pugi::xml_node group = Node.append_child("Group");
  group.append_attribute("Caption") = Caption.c_str();
  Items.SaveToXML(group);
}

void TParamList1CGroups::SaveToXML(pugi::xml_node& Node) const {
  for (const auto& group : *this) group->SaveToXML(Node);
}
