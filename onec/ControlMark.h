#pragma once
// The marking codes of a 2.2 registration session: the ControlMarks batch
// 1C hands in to be checked, and the CheckResults it gets back, one result
// per code.

#include <pugixml.hpp>

#include <cstdint>
#include <string>

#include "foundation/OwnerList.h"

class TControlMarks;
class TCheckResults;

class TControlMark : public TOwnedItem<TControlMark, TControlMarks> {
 public:
  int32_t State = 0;
  std::string GUID;
  std::string MarkingCode;

  // GUID, MarkingCode (destuffed) and State, all required.
  void Load(const pugi::xml_node& Node);
  // Every four-character escape \x1d becomes the group separator (code 29).
  static std::string Destuff(const std::string& Text);
};

class TControlMarks : public TOwnerList<TControlMark, TControlMarks> {
 public:
  // Empties the list and reads a ControlMarks document: every child element,
  // whatever its name, is one mark. A mark that fails is dropped and the
  // error passes on; the marks before it stay.
  void Load(const std::string& XML);
};

class TCheckResult : public TOwnedItem<TCheckResult, TCheckResults> {
 public:
  bool SaleEnable = false;
  bool Error = false;
  int32_t State = 0;
  std::string TextError;
  std::string Guid;

  // The attributes of one Record element.
  void Write(pugi::xml_node& Node) const;
};

class TCheckResults : public TOwnerList<TCheckResult, TCheckResults> {
 public:
  using TOwnerList::Add;
  TCheckResult& Add(const std::string& Guid, bool SaleEnable, int32_t State, bool Error,
                    const std::string& TextError);
  // The CheckResults document, one Record per result in list order.
  std::string GetXML() const;
};
