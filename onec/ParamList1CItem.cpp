/*
 * Holds a parameter with its choices, finds one by name and writes it as XML. The list writes its
 * parameters in list order, and each adds its choices as a child element.
 */
#include "onec/ParamList1CItem.h"

namespace {

// Leaves the attribute out altogether for an empty value, so a parameter without a default has no
// DefaultValue attribute.
void AddIfNotEmpty(pugi::xml_node& Node, const char* Name, const std::string& Value) {
  if (!Value.empty()) Node.append_attribute(Name) = Value.c_str();
}

}  // namespace

void TParamList1CItem::AddChoiceListItem(const std::string& AName, const std::string& AValue) {
  TParam1CChoiceListItem& item = ChoiceList.Add();
  item.Name = AName;
  item.Value = AValue;
}

void TParamList1CItem::SaveToXML(pugi::xml_node& Node) const {
  pugi::xml_node p = Node.append_child("Parameter");
  p.append_attribute("Name") = Name.c_str();
  p.append_attribute("Caption") = Caption.c_str();
  p.append_attribute("Description") = Description.c_str();
  p.append_attribute("TypeValue") = TypeValue.c_str();
  // Written as capitalised words; assigning the bool itself would make pugixml write "true" or
  // "false".
  p.append_attribute("ReadOnly") = ROnly ? "True" : "False";
  AddIfNotEmpty(p, "FieldFormat", FieldFormat);
  AddIfNotEmpty(p, "MasterParameterName", MasterParameterName);
  AddIfNotEmpty(p, "MasterParameterOperation", MasterParameterOperation);
  AddIfNotEmpty(p, "MasterparameterValue", MasterparameterValue);
  AddIfNotEmpty(p, "DefaultValue", DefaultValue);
  ChoiceList.SaveToXML(p);
}

TParamList1CItem* TParamList1CItems::ItemByName(const std::string& Name) const {
  for (const auto& item : *this)
    if (item->Name == Name) return item.get();
  return nullptr;
}

void TParamList1CItems::SaveToXML(pugi::xml_node& Node) const {
  for (const auto& item : *this) item->SaveToXML(Node);
}
