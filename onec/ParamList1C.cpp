#include "onec/ParamList1C.h"

#include "onec/XmlUtils.h"

std::string TParamList1C::ToString() const {
  pugi::xml_document doc;
  NewXmlDocument(doc);
  pugi::xml_node root = doc.append_child("Settings");
  SaveToXML(root);
  return XmlToText(doc);
}
