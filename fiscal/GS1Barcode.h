#pragma once
// GS1 texts written with bracketed application identifiers, such as
// "(01)04601234567893(21)ABC": split into groups, and the GTIN and serial
// number of a marking code taken out of them. Byte strings in and out.

#include <string>
#include <vector>

struct TGS1Token {
  std::string id;
  std::string Data;
};

class TGS1Tokens {
 public:
  // Clears the list and splits Text into its groups. A group whose data is
  // empty at the end of the text gives no token; data never holds "(".
  void Decode(const std::string& Text);
  int Count() const { return static_cast<int>(FItems.size()); }
  // Zero-based; an index out of range raises std::out_of_range.
  const TGS1Token& Items(int Index) const;
  // The first token with that identifier, or nullptr.
  const TGS1Token* ItemByID(const std::string& ID) const;
  void Clear() { FItems.clear(); }

 private:
  std::vector<TGS1Token> FItems;
};

struct TGS1Barcode {
  std::string GTIN;
  std::string Serial;
};

// GTIN from group 01, Serial from group 21. A missing group raises -8
// "Тег GTIN(01) не найден" or "Тег SerialNumber(21) не найден".
TGS1Barcode DecodeGS1(const std::string& Text);
