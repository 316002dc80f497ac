/*
 * Searches and rewraps the raw bytes of one fiscal document, and keeps a list that owns such
 * documents. Each document holds a copy of its record and a tag tree that starts empty and is
 * filled from outside through Tags().
 */
#include "fiscal/FNDocument.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Little-endian; the caller must ensure both bytes exist.
uint16_t ReadWord(const std::string& Data, size_t Position) {
  return static_cast<uint16_t>(static_cast<uint8_t>(Data[Position]) |
                               static_cast<uint8_t>(Data[Position + 1]) << 8);
}

}  // namespace

// Steps over tag, length and value: F4 03 02 00 41 42 is tag 1012, length 2, value "AB". Nested
// items are not entered.
std::string TFNDocumentRec::FindTag(int32_t Tag) const {
  for (size_t Position = 0; Position + 4 <= Data.size();) {
    const size_t Length = ReadWord(Data, Position + 2);
    if (ReadWord(Data, Position) == Tag) return Data.substr(Position + 4, Length);
    Position += 4 + Length;
  }
  return {};
}

TFNDocument::TFNDocument(const TFNDocumentRec& AData) : FData(AData) {}

TFNDocument::~TFNDocument() = default;

std::string TFNDocument::Wrap(TAutoMode, const std::string&) const {
  switch (FData.DocumentType) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 11:
    case 21:
    case 31:
    case 41:
      break;
    default:
      return {};
  }
  const int32_t Number = FData.DocumentType + 100;
  std::string Result = FData.Data;
  // Type 3 gives 103, bytes 67 00; min keeps a shorter body in range.
  Result.replace(0, std::min<size_t>(2, Result.size()),
                 {static_cast<char>(Number & 0xFF), static_cast<char>(Number >> 8 & 0xFF)});
  return Result;
}

TFNDocuments::TFNDocuments() = default;

TFNDocuments::~TFNDocuments() {
  Clear();
}

TFNDocument* TFNDocuments::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw std::out_of_range("List index out of bounds");
  return FList[static_cast<size_t>(Index)].get();
}

TFNDocument* TFNDocuments::Add(const TFNDocumentRec& AData) {
  FList.push_back(std::make_unique<TFNDocument>(AData));
  FList.back()->FOwner = this;
  return FList.back().get();
}

void TFNDocuments::Remove(TFNDocument* ADocument) {
  auto It = std::find_if(FList.begin(), FList.end(),
                         [ADocument](const auto& Document) { return Document.get() == ADocument; });
  // A pointer not in the list is ignored.
  if (It != FList.end()) FList.erase(It);
}

void TFNDocuments::Clear() {
  FList.clear();
}
