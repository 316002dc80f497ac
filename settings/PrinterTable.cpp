/*
 * Keeps tables and their cells in lists that own them, and builds the descriptive texts of a cell.
 * Lookups walk a list from the front, so among duplicates the first added is found. The texts are
 * translated patterns whose placeholder is replaced here.
 */
#include "settings/PrinterTable.h"

#include <fmt/format.h>

#include <algorithm>

#include "foundation/LangUtils.h"

namespace {

// Replaces the first %s only; a pattern without one comes back unchanged, so the value does not
// show.
std::string Format1(const std::string& Pattern, const std::string& Value) {
  std::string text = Pattern;
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, Value);
  return text;
}

std::string FormatInt(const std::string& Pattern, int32_t Value) {
  std::string text = Pattern;
  const size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(Value));
  return text;
}

// Compares addresses, not contents. Erasing frees the object, so Item dangles afterwards; a
// pointer that is not in the list removes nothing.
template <class T>
void RemoveItem(std::vector<std::unique_ptr<T>>& Items, const T* Item) {
  std::erase_if(Items, [&](const std::unique_ptr<T>& p) { return p.get() == Item; });
}

}  // namespace

std::string GetFieldType(int32_t FieldType) {
  if (FieldType == 0) return GetRes("число");
  if (FieldType == 1) return GetRes("строка");
  return {};
}

std::string TField::FieldTypeText() const {
  return Format1(GetRes("Тип: %s"), GetFieldType(FData.FieldType));
}

std::string TField::Range() const {
  if (FData.FieldType != 0) return {};
  return fmt::format("{}{}..{}", GetRes("Диапазон:"), FData.MinValue, FData.MaxValue);
}

std::string TField::MaxLen() const {
  if (FData.FieldType == 1) return FormatInt(GetRes("Максимальная длина: %d"), FData.Size);
  return FormatInt(GetRes("Размер, байт: %d"), FData.Size);
}

TField& TFields::Add(const TFieldRec& Data) {
  // Each cell is allocated by itself, so references to it survive growth of the vector. It stores
  // this list's address as its owner, so the list must not move while it has cells.
  FItems.push_back(std::make_unique<TField>(this, Data));
  return *FItems.back();
}

void TFields::Remove(const TField* Field) {
  RemoveItem(FItems, Field);
}

TField* TFields::Find(int32_t Col, int32_t Row) const {
  for (const auto& f : FItems)
    if (f->Number() == Col && f->Row() == Row) return f.get();
  return nullptr;
}

TPrinterTable& TPrinterTables::Add(const TPrinterTableRec& Data) {
  FItems.push_back(std::make_unique<TPrinterTable>(this, Data));
  return *FItems.back();
}

void TPrinterTables::Remove(const TPrinterTable* Table) {
  RemoveItem(FItems, Table);
}

TPrinterTable* TPrinterTables::ItemByNumber(int32_t Number) const {
  for (const auto& t : FItems)
    if (t->Number() == Number) return t.get();
  return nullptr;
}
