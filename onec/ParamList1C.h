#pragma once
// The settings table of a 1C driver object: pages of groups of parameters
// with their choices, handed to the host as the Settings document.

#include <pugixml.hpp>

#include <string>

#include "onec/ParamList1CPage.h"

class TParamList1C {
 public:
  TParamList1CPages Pages;

  // The Settings document.
  std::string ToString() const;
  void SaveToXML(pugi::xml_node& Node) const { Pages.SaveToXML(Node); }
};
