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

#include "foundation/TextCase.h"
#include "platform/com/OleVariant.h"

template <class TItem>
class TAddinList {
 public:
  TAddinList() = default;
  ~TAddinList() { Clear(); }
  TAddinList(const TAddinList&) = delete;
  TAddinList& operator=(const TAddinList&) = delete;

  // A new item at the end, owned by this list.
  TItem& Add() { return InsertItem(std::make_unique<TItem>()); }
  // Takes over a free-standing item and appends it.
  TItem& InsertItem(std::unique_ptr<TItem> Item) {
    if (!Item) throw std::invalid_argument("TAddinList.InsertItem: no item");
    Item->FOwner = this;
    FList.push_back(std::move(Item));
    return *FList.back();
  }
  // Hands the item back to the caller without an owner; the later items move
  // down one index. nullptr when the item is not in this list. An item moves
  // between lists with Dst.InsertItem(Src.RemoveItem(Item)).
  std::unique_ptr<TItem> RemoveItem(TItem& Item) {
    auto it = std::find_if(FList.begin(), FList.end(),
                           [&](const std::unique_ptr<TItem>& p) { return p.get() == &Item; });
    if (it == FList.end()) return nullptr;
    std::unique_ptr<TItem> out = std::move(*it);
    FList.erase(it);
    out->FOwner = nullptr;
    return out;
  }
  // Frees one item of this list; an item of another list is left alone.
  void Delete(TItem& Item) { RemoveItem(Item).reset(); }
  void Clear() {
    for (auto& p : FList) p->FOwner = nullptr;
    FList.clear();
  }

  int32_t GetCount() const { return static_cast<int32_t>(FList.size()); }
  int32_t Count() const { return GetCount(); }
  bool ValidIndex(int32_t Index) const { return Index >= 0 && Index < GetCount(); }
  // Raises std::out_of_range for an index outside 0..Count-1.
  TItem& GetItem(int32_t Index) const {
    if (!ValidIndex(Index))
      throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
    return *FList[static_cast<size_t>(Index)];
  }
  TItem& Items(int32_t Index) const { return GetItem(Index); }

  // The first item whose English name equals Value, letter case ignored
  // (Latin and Cyrillic); nullptr when there is none.
  TItem* ItemByEngName(std::string_view Value) const {
    for (const auto& p : FList)
      if (velkor::SameText(p->EngName, Value)) return p.get();
    return nullptr;
  }

 private:
  std::vector<std::unique_ptr<TItem>> FList;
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
  friend class TAddinList<TAddinParam>;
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
  friend class TAddinList<TAddinProp>;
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
  friend class TAddinList<TAddinFunc>;
  TAddinFuncs* FOwner = nullptr;
  TAddinParams FParams;
};
