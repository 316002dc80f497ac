/*
 * Builds the settings table and turns it into text. Pages and parameters are added first; ToString
 * then makes a new document on each call and lets the pages write themselves under its root.
 */
#include "onec/ParamList1C.h"

#include "foundation/LangUtils.h"
#include "onec/XmlUtils.h"

std::string TParamList1C::ToString() const {
  pugi::xml_document doc;
  NewXmlDocument(doc);
  pugi::xml_node root = doc.append_child("Settings");
  SaveToXML(root);
  return XmlToText(doc);
}

TParamList1CItems& TParamList1C::AddPage(const std::string& Caption) {
  TParamList1CPage& p = Pages.Add();
  p.Caption = GetRes(Caption);
  TParamList1CGroup& g = p.Groups.Add();
  // The page caption is already translated, so it is copied, not looked up again.
  g.Caption = p.Caption;
  return g.Items;
}

TParamList1CItem& TParamList1C::AddItem(TParamList1CItems& Items, const std::string& Name,
                                        const std::string& Caption, const std::string& Type,
                                        const std::string& Default) {
  TParamList1CItem& i = Items.Add();
  i.Name = Name;
  i.Caption = GetRes(Caption);
  i.Description = i.Caption;
  i.TypeValue = Type;
  i.DefaultValue = Default;
  return i;
}
