#pragma once
// The allowed values of one parameter of a 1C settings table.

#include <pugixml.hpp>

#include <string>

#include "foundation/OwnerList.h"

class TParam1CChoiceList;

class TParam1CChoiceListItem : public TOwnedItem<TParam1CChoiceListItem, TParam1CChoiceList> {
 public:
  std::string Name;   // shown by the host
  std::string Value;  // sent back by the host
};

class TParam1CChoiceList : public TOwnerList<TParam1CChoiceListItem, TParam1CChoiceList> {
 public:
  // A ChoiceList element under Node with an Item per choice; nothing when
  // the list is empty.
  void SaveToXML(pugi::xml_node& Node) const;
};
