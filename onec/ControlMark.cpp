/*
 * Reads the ControlMarks text into a list of marks and writes a list of check results back as XML.
 * Loading fills one mark per child element and undoes the escaped separator in its code; results
 * are added one at a time and become Record elements in list order.
 */
#include "onec/ControlMark.h"

#include "onec/XmlUtils.h"

void TControlMark::Load(const pugi::xml_node& Node) {
  TAttributeCursor cursor(Node);
  GUID = LoadString(Node, "GUID", true);
  MarkingCode = Destuff(LoadString(Node, "MarkingCode", true));
  State = LoadInteger(Node, "State", true);
}

std::string TControlMark::Destuff(const std::string& Text) {
  static constexpr char kEscape[] = "\\x1d";
  std::string out;
  out.reserve(Text.size());
  size_t i = 0;
  while (i < Text.size()) {
    // The escape is four plain characters: the eight characters 01\x1d21 come out as five, with
    // code 29 in the middle. A shorter tail does not match and is copied.
    if (Text.compare(i, 4, kEscape) == 0) {
      out += '\x1d';
      i += 4;
    } else {
      out += Text[i++];
    }
  }
  return out;
}

void TControlMarks::Load(const std::string& XML) {
  // Cleared before the text is parsed, so after a failure on the root the former marks are gone
  // too.
  Clear();
  pugi::xml_document doc;
  LoadXmlText(doc, XML);
  const pugi::xml_node root = FindXmlRoot(doc, "ControlMarks");
  if (!root) throw EXmlError("Error XML ControlMarks node ");
  for (const pugi::xml_node& node : root.children()) {
    if (node.type() != pugi::node_element) continue;
    TControlMark& mark = Add();
    try {
      mark.Load(node);
    } catch (...) {
      Delete(mark);
      throw;
    }
  }
}

void TCheckResult::Write(pugi::xml_node& Node) const {
  Node.append_attribute("GUID") = Guid.c_str();
  Node.append_attribute("SaleEnable") = SaleEnable ? "True" : "False";
  Node.append_attribute("State") = std::to_string(State).c_str();
  Node.append_attribute("Error") = Error ? "True" : "False";
  Node.append_attribute("TextError") = TextError.c_str();
}

TCheckResult& TCheckResults::Add(const std::string& Guid, bool SaleEnable, int32_t State,
                                 bool Error, const std::string& TextError) {
  TCheckResult& result = Add();
  result.Guid = Guid;
  result.SaleEnable = SaleEnable;
  result.State = State;
  result.Error = Error;
  result.TextError = TextError;
  return result;
}

std::string TCheckResults::GetXML() const {
  pugi::xml_document doc;
  NewXmlDocument(doc);
  pugi::xml_node root = doc.append_child("CheckResults");
  for (const auto& result : *this) {
    pugi::xml_node record = root.append_child("Record");
    result->Write(record);
  }
  return XmlToText(doc);
}
