/*
 * Expands one field list, DriverStateFields.inc, into both the copying of a state and a table for
 * reaching its fields by name. Each row carries a COPY or KEEP mark that decides whether the field
 * is copied, so the copy and the table's flag cannot disagree. Name lookup searches a sorted index
 * of pointers into that table.
 */
#include "foundation/DriverState.h"

#include <algorithm>
#include <vector>

#include "foundation/LogFile.h"

void TDriverState::Assign(const TDriverState& Src) {
  Logger()->AddLine(TLogFile::kDebugTag, kAssignLine);
  CopyFields(Src);
}

void TDriverState::CopyFields(const TDriverState& Src) {
  if (&Src == this) return;
#define DS_COPY_COPY(name) name = Src.name;
#define DS_COPY_KEEP(name)
// The row's third argument is pasted into a macro name: COPY yields an assignment, KEEP yields
// nothing.
#define DS_FIELD(name, kind, copy) DS_COPY_##copy(name)
#include "foundation/DriverStateFields.inc"
#undef DS_FIELD
#undef DS_COPY_KEEP
#undef DS_COPY_COPY
}

std::string TDriverState::FPassw() const {
  const auto v = static_cast<uint32_t>(FPassword);
  std::string bytes(4, '\0');
  // Shifting fixes the byte order whatever the host's: 30 (1Eh) gives 1E 00 00 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return bytes;
}

void TDriverState::Set_SlipStringInterval(int32_t Value) {
  FSlipStringInterval = Value;
  // Only the low byte reaches the lines: 300 (12Ch) is kept whole in FSlipStringInterval, but each
  // interval becomes 44 (2Ch).
  Intervals.fill(static_cast<uint8_t>(Value & 0xFF));
}

namespace {

#define DS_COPIED_COPY true
#define DS_COPIED_KEEP false
#define DS_FIELD(name, kind, copy) \
  TStateField{#name, TStateFieldKind::kind, DS_COPIED_##copy, &TDriverState::name},
const TStateField kFields[] = {
#include "foundation/DriverStateFields.inc"
};
#undef DS_FIELD
#undef DS_COPIED_KEEP
#undef DS_COPIED_COPY

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool LessNoCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
}

// Field indices sorted by name, letter case ignored.
const std::vector<const TStateField*>& SortedFields() {
  // Built on the first lookup and kept; the pointers stay valid because kFields is a static array.
  static const std::vector<const TStateField*> sorted = [] {
    std::vector<const TStateField*> v;
    for (const auto& f : kFields) v.push_back(&f);
    std::sort(v.begin(), v.end(), [](const TStateField* a, const TStateField* b) {
      return LessNoCase(a->Name, b->Name);
    });
    return v;
  }();
  return sorted;
}

}  // namespace

std::span<const TStateField> DriverStateFields() {
  return kFields;
}

const TStateField* FindDriverStateField(std::string_view Name) {
  const auto& sorted = SortedFields();
  auto it = std::lower_bound(
      sorted.begin(), sorted.end(), Name,
      [](const TStateField* f, std::string_view n) { return LessNoCase(f->Name, n); });
  // lower_bound stops at the first name not less than the one sought. If the sought name is not
  // less than it either, the two are equal but for letter case, so "fecrmode" finds "FECRMode".
  if (it == sorted.end() || LessNoCase(Name, (*it)->Name)) return nullptr;
  return *it;
}
