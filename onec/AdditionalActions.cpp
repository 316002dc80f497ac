/*
 * Offers two extra printer reports to the host and runs them on a device. The base action does
 * nothing and has empty texts; the report actions override its virtual methods, and saving calls
 * those, so a new action shows up in the Actions document without further code.
 */
#include "onec/AdditionalActions.h"

#include "foundation/LangUtils.h"
#include "onec/Devices1C.h"
#include "onec/XmlUtils.h"

void TAdditionalAction::Execute(TDevice1C& Device) {
  (void)Device;
}
std::string TAdditionalAction::GetName() const {
  return {};
}
std::string TAdditionalAction::GetCaption() const {
  return {};
}

void TAdditionalAction::SaveToXML(pugi::xml_node& Node) const {
  pugi::xml_node action = Node.append_child("Action");
  action.append_attribute("Name").set_value(GetName().c_str());
  action.append_attribute("Caption").set_value(GetCaption().c_str());
}

void TPrintTaxReportAdditionalAction::Execute(TDevice1C& Device) {
  Device.PrintTaxReport();
}
// The name is the key that ItemByName compares, so it stays untranslated; only the caption passes
// through GetRes.
std::string TPrintTaxReportAdditionalAction::GetName() const {
  return "TaxReport";
}
std::string TPrintTaxReportAdditionalAction::GetCaption() const {
  return GetRes("Отчет по налогам");
}

void TPrintDepartmentReportAdditionalAction::Execute(TDevice1C& Device) {
  Device.PrintDepartmentReport();
}
std::string TPrintDepartmentReportAdditionalAction::GetName() const {
  return "DepartmentReport";
}
std::string TPrintDepartmentReportAdditionalAction::GetCaption() const {
  return GetRes("Отчет по отделам");
}

// The list keeps ownership of the action it returns, so the caller must not delete it.
TAdditionalAction* TAdditionalActions::ItemByName(const std::string& Name) const {
  for (const auto& a : *this)
    if (a->GetName() == Name) return a.get();
  return nullptr;
}

void TAdditionalActions::SaveToXML(pugi::xml_node& Node) const {
  for (const auto& a : *this) a->SaveToXML(Node);
}

std::string TAdditionalActions::ToString() const {
  pugi::xml_document doc;
  NewXmlDocument(doc);
  pugi::xml_node root = doc.append_child("Actions");
  SaveToXML(root);
  return XmlToText(doc);
}
