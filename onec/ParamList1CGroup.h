#pragma once
// A group of parameters on a page of a 1C settings table.

#include <pugixml.hpp>

#include <string>

#include "foundation/OwnerList.h"
#include "onec/ParamList1CItem.h"

class TParamList1CGroups;

class TParamList1CGroup : public TOwnedItem<TParamList1CGroup, TParamList1CGroups> {
 public:
  std::string Caption;
  TParamList1CItems Items;

  void SaveToXML(pugi::xml_node& Node) const;
};

class TParamList1CGroups : public TOwnerList<TParamList1CGroup, TParamList1CGroups> {
 public:
  void SaveToXML(pugi::xml_node& Node) const;
};
