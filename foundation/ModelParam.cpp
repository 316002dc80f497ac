/*
 * Converts parameter values between typed and text form, and manages an owning list of parameters.
 * Values given to the list pass through AsDefText and are stored as text, which the two text
 * readers can turn back into numbers or Booleans. Every way into the list ends in Adopt, which
 * sets the owner link, and Extract clears that link again.
 */
#include "foundation/ModelParam.h"

#include <strings.h>
#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "foundation/DriverError.h"

int64_t ModelTextToInt(const std::string& Text) {
  const char* First = Text.data();
  const char* Last = First + Text.size();
  // from_chars takes no plus sign.
  if (First != Last && *First == '+' && Last - First > 1 && First[1] != '-') ++First;
  int64_t Result = 0;
  auto [Ptr, Ec] = std::from_chars(First, Last, Result);
  // Ptr must reach the end, so "12x" and "12 " are refused. "+7" gives 7, while "+" and "+-7" keep
  // their plus sign and fail here.
  if (Text.empty() || Ec != std::errc() || Ptr != Last) {
    throw EConvertError("'" + Text + "' is not a valid integer value");
  }
  return Result;
}

bool ModelTextToBool(const std::string& Text) {
  if (strcasecmp(Text.c_str(), "true") == 0) return true;
  if (strcasecmp(Text.c_str(), "false") == 0) return false;
  // Any nonzero integer counts as true: "2" gives true, "0" false. The integer reader's error is
  // replaced so that the message speaks of a Boolean.
  try {
    return ModelTextToInt(Text) != 0;
  } catch (const EConvertError&) {
    throw EConvertError("'" + Text + "' is not a valid boolean value");
  }
}

std::string TModelValue::AsText() const {
  switch (FKind) {
    case TKind::Integer:
      return std::to_string(FInt);
    case TKind::Boolean:
      return FInt ? "True" : "False";
    case TKind::Text:
      break;
  }
  return FText;
}

std::string TModelValue::AsDefText() const {
  // "1" and "0" can be read by both text readers; "True" would make ModelTextToInt throw.
  if (FKind == TKind::Boolean) return FInt ? "1" : "0";
  return AsText();
}

int64_t TModelValue::AsInteger() const {
  if (FKind == TKind::Text) return ModelTextToInt(FText);
  return FInt;
}

bool TModelValue::AsBoolean() const {
  if (FKind == TKind::Text) return ModelTextToBool(FText);
  return FInt != 0;
}

TModelParams::~TModelParams() {
  Clear();
}

TModelParam* TModelParams::Add() {
  return Adopt(std::make_unique<TModelParam>());
}

TModelParam* TModelParams::Add(int32_t ID, const std::string& Name, const std::string& Text,
                               const TModelValue& DefValue) {
  return Add(ID, Name, Text, DefValue, DefValue);
}

TModelParam* TModelParams::Add(int32_t ID, const std::string& Name, const std::string& Text,
                               const TModelValue& Value, const TModelValue& DefValue) {
  TModelParam* Param = Add();
  Param->FData.ID = ID;
  Param->FData.Name = Name;
  Param->FData.Text = Text;
  Param->FData.Value = Value.AsDefText();
  Param->FData.DefValue = DefValue.AsDefText();
  return Param;
}

TModelParam* TModelParams::Adopt(std::unique_ptr<TModelParam> Item) {
  if (!Item) return nullptr;
  // Item is held by value, so a parameter refused here is freed as the exception leaves.
  if (Item->FOwner != nullptr && Item->FOwner != this) {
    throw std::logic_error("TModelParams::Adopt: the parameter is owned by another list");
  }
  Item->FOwner = this;
  FItems.push_back(std::move(Item));
  // The pointer outlives growth and sorting of the vector, which move only the unique_ptrs, until
  // the parameter is deleted or the list cleared.
  return FItems.back().get();
}

std::unique_ptr<TModelParam> TModelParams::Extract(TModelParam* Item) {
  auto It = std::find_if(FItems.begin(), FItems.end(),
                         [Item](const std::unique_ptr<TModelParam>& P) { return P.get() == Item; });
  // Only addresses are compared, so a null or foreign Item is not dereferenced and Delete does
  // nothing for it.
  if (It == FItems.end()) return nullptr;
  std::unique_ptr<TModelParam> Result = std::move(*It);
  FItems.erase(It);
  Result->FOwner = nullptr;
  return Result;
}

void TModelParams::Delete(TModelParam* Item) {
  Extract(Item).reset();
}

void TModelParams::Clear() {
  FItems.clear();
}

TModelParam* TModelParams::Items(int Index) const {
  if (Index < 0 || Index >= Count()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
  }
  return FItems[static_cast<size_t>(Index)].get();
}

TModelParam* TModelParams::ItemByID(int32_t ID) const {
  for (const auto& Item : FItems) {
    if (Item->FData.ID == ID) return Item.get();
  }
  return nullptr;
}

void TModelParams::Sort() {
  // Stability keeps parameters with equal IDs in their order, so ItemByID finds the same one
  // before and after.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const std::unique_ptr<TModelParam>& A,
                      const std::unique_ptr<TModelParam>& B) { return A->FData.ID < B->FData.ID; });
}

void TModelParams::Assign(const TModelParams& Source) {
  // Without this, Clear would empty the source before it is copied.
  if (&Source == this) return;
  Clear();
  for (const auto& Item : Source.FItems) Add()->FData = Item->FData;
}
