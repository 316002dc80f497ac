#pragma once
// Member lists of the automation interface: each entry records a member by
// its dispatch id and by its English name and Russian alias, so that a
// caller may ask whether a method or property exists by either name.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TDispItems;

class TDispItem {
 public:
  TDispItem() = default;
  TDispItem(const TDispItem&) = delete;
  TDispItem& operator=(const TDispItem&) = delete;

  // The list that holds the entry, nullptr for a free-standing one.
  TDispItems* Owner() const { return FOwner; }

 private:
  friend class TDispItems;
  TDispItems* FOwner = nullptr;

 public:
  int32_t MemId = 0;  // dispatch id of the member
  std::string EngName;
  std::string RusName;
  bool IsReadable = false;
  bool IsWritable = false;
  uint32_t vt = 0;  // variant type of the member's value
};

class TDispItems {
 public:
  TDispItems() = default;
  ~TDispItems();
  TDispItems(const TDispItems&) = delete;
  TDispItems& operator=(const TDispItems&) = delete;

  // A new entry, owned by this list.
  TDispItem& Add();
  // Takes over a free-standing entry and becomes its owner.
  TDispItem& InsertItem(std::unique_ptr<TDispItem> Item);
  // Hands the entry back to the caller with no owner; nullptr when it is not
  // in this list. Moving an entry between lists: Dst.InsertItem(Src.RemoveItem(i)).
  std::unique_ptr<TDispItem> RemoveItem(TDispItem& Item);
  // Frees one entry of this list; an entry of another list is left alone.
  void Delete(TDispItem& Item);
  // Frees every entry.
  void Clear();

  int32_t GetCount() const { return static_cast<int32_t>(FList.size()); }
  int32_t Count() const { return GetCount(); }
  // Raises std::out_of_range for an index outside 0..Count-1.
  TDispItem& GetItem(int32_t Index) const;
  TDispItem& Items(int32_t Index) const { return GetItem(Index); }

  // First entry with that member id, nullptr when none.
  TDispItem* ItemByID(int32_t Id) const;
  // First entry whose English name or Russian alias equals Name, letter case
  // ignored (Latin and Cyrillic); nullptr when none.
  TDispItem* ItemByName(std::string_view Name) const;
  // The same on the English name alone.
  TDispItem* ItemByEngName(std::string_view Name) const;

 private:
  std::vector<std::unique_ptr<TDispItem>> FList;
};
