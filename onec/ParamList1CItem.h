#pragma once
// One parameter of a 1C settings table, and a group's list of them.

#include <pugixml.hpp>

#include <string>

#include "foundation/OwnerList.h"
#include "onec/Param1CChoiceList.h"

class TParamList1CItems;

class TParamList1CItem : public TOwnedItem<TParamList1CItem, TParamList1CItems> {
 public:
  std::string Name;
  std::string Caption;
  std::string TypeValue;  // "String", "Number" or "Boolean"
  std::string FieldFormat;
  std::string DefaultValue;  // empty: no default
  TParam1CChoiceList ChoiceList;
  std::string MasterParameterName;
  std::string MasterParameterOperation;
  std::string MasterparameterValue;
  bool ROnly = false;
  std::string Description;

  void AddChoiceListItem(const std::string& AName, const std::string& AValue);
  void SaveToXML(pugi::xml_node& Node) const;
};

class TParamList1CItems : public TOwnerList<TParamList1CItem, TParamList1CItems> {
 public:
  // The first parameter of exactly that name (letter case counts); nullptr
  // when there is none.
  TParamList1CItem* ItemByName(const std::string& Name) const;
  void SaveToXML(pugi::xml_node& Node) const;
};
