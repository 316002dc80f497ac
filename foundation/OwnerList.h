#pragma once
// A list that owns its items, each of which knows its list by a plain
// pointer. TList is the list class itself (it derives from this one), so an
// item's owner is the object that callers know, with its own fields:
//
//   class TPages : public TOwnerList<TPage, TPages> { ... };
//   class TPage { friend class TOwnerList<TPage, TPages>; TPages* FOwner = nullptr; };

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

template <class TItem, class TList>
class TOwnerList {
 public:
  TOwnerList() = default;
  ~TOwnerList() { Clear(); }
  TOwnerList(const TOwnerList&) = delete;
  TOwnerList& operator=(const TOwnerList&) = delete;

  // A new item (of TItem or a class derived from it) at the end, owned here.
  template <class T = TItem>
  T& Add() {
    auto item = std::make_unique<T>();
    T& result = *item;
    InsertItem(std::move(item));
    return result;
  }
  // Takes over a free-standing item and appends it.
  TItem& InsertItem(std::unique_ptr<TItem> Item) {
    if (!Item) throw std::invalid_argument("InsertItem: no item");
    Item->FOwner = static_cast<TList*>(this);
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
  // Moves an item of this list to the end of To; nothing happens when To is
  // this list or the item is not in this list.
  void MoveItem(TItem& Item, TList& To) {
    if (&To == this) return;
    if (std::unique_ptr<TItem> held = RemoveItem(Item)) To.InsertItem(std::move(held));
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

  auto begin() const { return FList.begin(); }
  auto end() const { return FList.end(); }

 private:
  std::vector<std::unique_ptr<TItem>> FList;
};

// The base of an item that knows its list: TSelf is the item class that the
// list holds, TList the list.
template <class TSelf, class TList>
class TOwnedItem {
 public:
  TList* Owner() const { return FOwner; }
  // Moves the item to the end of another list; nothing happens when it is
  // in no list or already in Value.
  void SetOwner(TList& Value) {
    if (FOwner) FOwner->MoveItem(static_cast<TSelf&>(*this), Value);
  }

 private:
  template <class, class>
  friend class TOwnerList;
  TList* FOwner = nullptr;
};
