#pragma once
// The members of an add-in object as 1C sees them: its properties, its
// methods and each method's parameters, in owner lists (a list owns its
// items; an item knows its list).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/OwnerList.h"
#include "foundation/TextCase.h"
#include "platform/com/OleVariant.h"

template <class TItem>
class TAddinList : public TOwnerList<TItem, TAddinList<TItem>> {
 public:
  // The first item whose English name equals Value, letter case ignored
  // (Latin and Cyrillic); nullptr when there is none.
  TItem* ItemByEngName(std::string_view Value) const {
    for (const auto& p : *this)
      if (velkor::SameText(p->EngName, Value)) return p.get();
    return nullptr;
  }
};

class TAddinParam;
class TAddinProp;
class TAddinFunc;
using TAddinParams = TAddinList<TAddinParam>;
using TAddinProps = TAddinList<TAddinProp>;
using TAddinFuncs = TAddinList<TAddinFunc>;

// Parameter flags of the type information.
inline constexpr uint32_t kParamIn = 1;
inline constexpr uint32_t kParamOut = 2;
inline constexpr uint32_t kParamHasDefault = 32;

class TAddinParam {
 public:
  TAddinParams* Owner() const { return FOwner; }

  uint32_t vt = 0;  // for a parameter by reference, the type it refers to
  bool isPtr = false;
  OleVariant DefVal;
  uint32_t wParamFlags = 0;

 private:
  friend class TOwnerList<TAddinParam, TAddinList<TAddinParam>>;
  TAddinParams* FOwner = nullptr;
};

class TAddinProp {
 public:
  TAddinProps* Owner() const { return FOwner; }

  int32_t MemId = 0;
  std::string EngName;
  std::string RusName;
  bool IsReadable = false;
  bool IsWritable = false;
  uint32_t vt = 0;

 private:
  friend class TOwnerList<TAddinProp, TAddinList<TAddinProp>>;
  TAddinProps* FOwner = nullptr;
};

class TAddinFunc {
 public:
  TAddinFuncs* Owner() const { return FOwner; }
  TAddinParams& Params() { return FParams; }
  const TAddinParams& Params() const { return FParams; }

  int32_t MemId = 0;
  std::string EngName;
  std::string RusName;
  bool IsReadable = false;
  bool IsWritable = false;
  uint32_t vt = 0;
  uint32_t retType = VT_VOID;

 private:
  friend class TOwnerList<TAddinFunc, TAddinList<TAddinFunc>>;
  TAddinFuncs* FOwner = nullptr;
  TAddinParams FParams;
};
