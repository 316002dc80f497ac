#pragma once
// The extra commands a 1C driver object offers beside the equipment
// operations: listed to the host as the Actions document, run by name on a
// device the driver object chooses.

#include <pugixml.hpp>

#include <string>

#include "foundation/OwnerList.h"

class TDevice1C;
class TAdditionalActions;

class TAdditionalAction : public TOwnedItem<TAdditionalAction, TAdditionalActions> {
 public:
  virtual ~TAdditionalAction() = default;

  // Runs on an opened device; device errors leave as EDriverError.
  virtual void Execute(TDevice1C& Device);
  virtual std::string GetName() const;
  virtual std::string GetCaption() const;

  // An Action element with Name and Caption under Node.
  void SaveToXML(pugi::xml_node& Node) const;
};

class TPrintTaxReportAdditionalAction : public TAdditionalAction {
 public:
  void Execute(TDevice1C& Device) override;
  std::string GetName() const override;
  std::string GetCaption() const override;
};

class TPrintDepartmentReportAdditionalAction : public TAdditionalAction {
 public:
  void Execute(TDevice1C& Device) override;
  std::string GetName() const override;
  std::string GetCaption() const override;
};

class TAdditionalActions : public TOwnerList<TAdditionalAction, TAdditionalActions> {
 public:
  // The first action of exactly that name (letter case counts); nullptr
  // when there is none.
  TAdditionalAction* ItemByName(const std::string& Name) const;
  void SaveToXML(pugi::xml_node& Node) const;
  // The Actions document.
  std::string ToString() const;
};
