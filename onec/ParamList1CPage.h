/*
 * Pairs a caption with the groups shown under it, in a list that saves its pages in order.
 */
#pragma once
// A page of a 1C settings table.

#include <pugixml.hpp>

#include <string>

#include "foundation/OwnerList.h"
#include "onec/ParamList1CGroup.h"

// Declared ahead because the page's base class takes its list type as a template argument.
class TParamList1CPages;

class TParamList1CPage : public TOwnedItem<TParamList1CPage, TParamList1CPages> {
 public:
  std::string Caption;
  TParamList1CGroups Groups;

  void SaveToXML(pugi::xml_node& Node) const;
};

class TParamList1CPages : public TOwnerList<TParamList1CPage, TParamList1CPages> {
 public:
  void SaveToXML(pugi::xml_node& Node) const;
};
