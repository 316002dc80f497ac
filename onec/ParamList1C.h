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

  // A page with one group of the page's caption; the group's parameters.
  // Captions here are resource texts, translated as they are added.
  TParamList1CItems& AddPage(const std::string& Caption);
  // A parameter whose description is its caption.
  static TParamList1CItem& AddItem(TParamList1CItems& Items, const std::string& Name,
                                   const std::string& Caption, const std::string& Type,
                                   const std::string& Default);
};
