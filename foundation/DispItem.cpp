/*
 * Keeps an ordered list that owns its entries, each pointing back to the list that holds it.
 * Insertion sets that back pointer and removal clears it, so the two must change together. Lookups
 * scan from the front, and the references they give survive growth of the list, since the vector
 * stores pointers and not the entries themselves.
 */
#include "foundation/DispItem.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/TextCase.h"

TDispItems::~TDispItems() {
  Clear();
}

TDispItem& TDispItems::Add() {
  return InsertItem(std::make_unique<TDispItem>());
}

TDispItem& TDispItems::InsertItem(std::unique_ptr<TDispItem> Item) {
  if (!Item) throw std::invalid_argument("TDispItems.InsertItem: no item");
  Item->FOwner = this;
  FList.push_back(std::move(Item));
  return *FList.back();
}

std::unique_ptr<TDispItem> TDispItems::RemoveItem(TDispItem& Item) {
  // Entries are matched by address, not by id or name, so an equal-looking entry of another list
  // is not found.
  auto it = std::find_if(FList.begin(), FList.end(),
                         [&](const std::unique_ptr<TDispItem>& p) { return p.get() == &Item; });
  if (it == FList.end()) return nullptr;
  // Ownership leaves the vector first; the erase then destroys only an empty pointer.
  std::unique_ptr<TDispItem> out = std::move(*it);
  FList.erase(it);
  out->FOwner = nullptr;
  if (FList.empty()) FList.shrink_to_fit();
  return out;
}

void TDispItems::Delete(TDispItem& Item) {
  RemoveItem(Item).reset();
}

void TDispItems::Clear() {
  for (auto& p : FList) p->FOwner = nullptr;
  FList.clear();
  FList.shrink_to_fit();
}

TDispItem& TDispItems::GetItem(int32_t Index) const {
  // The test runs on the signed index, as -1 cast to size_t would become a huge position.
  if (Index < 0 || Index >= GetCount())
    throw std::out_of_range("TDispItems: index " + std::to_string(Index) + " out of range");
  return *FList[static_cast<size_t>(Index)];
}

TDispItem* TDispItems::ItemByID(int32_t Id) const {
  for (const auto& p : FList)
    if (p->MemId == Id) return p.get();
  return nullptr;
}

TDispItem* TDispItems::ItemByName(std::string_view Name) const {
  for (const auto& p : FList)
    if (velkor::SameText(p->EngName, Name) || velkor::SameText(p->RusName, Name)) return p.get();
  return nullptr;
}

TDispItem* TDispItems::ItemByEngName(std::string_view Name) const {
  for (const auto& p : FList)
    if (velkor::SameText(p->EngName, Name)) return p.get();
  return nullptr;
}
