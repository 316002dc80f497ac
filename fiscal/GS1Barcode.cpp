/*
 * Splits bracketed GS1 text into identifier and data pairs in one pass, then picks the GTIN and
 * serial number by identifier. DecodeGS1 fills a local token list and copies both strings out of
 * it, since the pointers from ItemByID last only as long as the list is unchanged.
 */
#include "fiscal/GS1Barcode.h"

#include <stdexcept>

#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/ResultCodes.h"

void TGS1Tokens::Decode(const std::string& Text) {
  FItems.clear();
  std::string id;
  std::string data;
  bool inData = false;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (!inData) {
      if (c == '(') {
        id.clear();
        data.clear();
      } else if (c == ')') {
        inData = true;
      } else {
        id += c;
      }
      continue;
    }
    const bool last = i + 1 == Text.size();
    if (c != '(' && !last) {
      data += c;
      continue;
    }
    // "(" opens the next group; the text's last character still belongs to
    // this one, whatever it is.
    if (last) data += c;
    // This "(" is already consumed, so id starts empty for the next group. "(01)(21)A" gives 01
    // with empty data, then 21 with "A".
    FItems.push_back({id, data});
    id.clear();
    data.clear();
    inData = false;
  }
}

const TGS1Token& TGS1Tokens::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw std::out_of_range("List index out of bounds");
  return FItems[static_cast<size_t>(Index)];
}

const TGS1Token* TGS1Tokens::ItemByID(const std::string& ID) const {
  for (const TGS1Token& token : FItems)
    if (token.id == ID) return &token;
  return nullptr;
}

namespace {

[[noreturn]] void TagNotFound(const std::string& Name) {
  std::string text = GetRes("Тег %s не найден");
  const size_t at = text.find("%s");
  // A text without the placeholder is raised as it stands.
  if (at != std::string::npos) text.replace(at, 2, Name);
  RaiseError(E_UNKNOWN, text);
}

}  // namespace

TGS1Barcode DecodeGS1(const std::string& Text) {
  TGS1Tokens tokens;
  tokens.Decode(Text);
  const TGS1Token* gtin = tokens.ItemByID("01");
  if (gtin == nullptr) TagNotFound("GTIN(01)");
  const TGS1Token* serial = tokens.ItemByID("21");
  if (serial == nullptr) TagNotFound("SerialNumber(21)");
  return {gtin->Data, serial->Data};
}
