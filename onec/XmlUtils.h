#pragma once
// The XML documents exchanged with the 1C host: parsing, the one writer,
// typed attribute readers with their defaults and error texts, and the 1C
// forms of booleans and date-times. Numbers always use "." whatever the
// format settings say; nothing here reads or sets the process locale.

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/DriverTypes.h"
#include "foundation/Optional.h"

// A 1C document that cannot be read: an English text and no result code of
// its own (the 1C driver object reports it with its generic code).
class EXmlError : public std::runtime_error {
 public:
  explicit EXmlError(const std::string& Message) : std::runtime_error(Message) {}
};

// Bytes of zeros after the text a document is parsed from, so that a name
// read from it can be compared a word at a time without reading beyond it.
inline constexpr size_t kXmlTextPadding = 32;

// The text a document was parsed from in place, which the names of its
// parsed elements and attributes lie in; kXmlTextPadding zeros follow it.
struct TXmlText {
  const char* Begin = nullptr;
  size_t Size = 0;

  // Whether At lies in the text.
  bool Holds(const char* At) const {
    const auto at = reinterpret_cast<uintptr_t>(At);
    const auto begin = reinterpret_cast<uintptr_t>(Begin);
    return at >= begin && at - begin < Size;
  }
};

// Parses a 1C document. Well-formed UTF-8 (a host's string) is read as it
// is, whatever its declaration says; a leading byte-order mark is skipped,
// and one of UTF-16 (either order) reads the text as UTF-16. Other bytes (a
// file's text handed on unchanged) are read as windows-1251 when their
// declaration names it, and refused with EXmlError otherwise, as is UTF-16
// with a lone surrogate: no character reaches the device as a question
// mark. A reference to a character XML cannot carry, U+0000, U+FFFE or
// U+FFFF as they are, a second element and text beside the root are
// refused too; other text that is not well-formed with the parser's
// description. No DTD is processed and nothing is fetched.
// The answer is the text the document was parsed from (TXmlTextScope);
// none when its names do not lie in it.
TXmlText LoadXmlText(pugi::xml_document& Doc, std::string_view Text);
// The top-level element of exactly that name; an empty node when none.
pugi::xml_node FindXmlRoot(const pugi::xml_document& Doc, const char* Name);

// A new document with its declaration (version 1.0, UTF-8).
void NewXmlDocument(pugi::xml_document& Doc);
// The document's text: its declaration, elements indented by two blanks,
// CR LF line ends; CR and LF inside values (and tab inside attribute values)
// are written as character references, so that a reader gets them back.
std::string XmlToText(const pugi::xml_document& Doc);

// The 1C boolean rule for attribute texts: false for "", "0" and any case
// of "false"; true for every other text.
bool IsTrue(std::string_view Text);
// "true" or "false".
std::string Bool1C(bool Value);
// yyyy-mm-ddThh:nn:ss (0 is 1899-12-30T00:00:00).
std::string DateTimeToXML(TDateTime Value);
// yyyy-mm-dd with an optional time hh:nn[:ss] after a blank or a capital T;
// EConvertError for any other text.
TDateTime DT1CToDateTime(const std::string& Text);
// [sign] digits [. digits] in ten-thousandths, exactly (more decimals are
// rounded half to even); false for any other text or a value out of range.
bool TryStrToCurrency1C(std::string_view Text, Currency& Value);

// While one lives, the readers look the attributes of its element up from
// where the last one was found, so that reading them in document order
// costs one comparison each. Lives on the stack of a loader, inside the
// lifetime of the document.
class TAttributeCursor {
 public:
  explicit TAttributeCursor(const pugi::xml_node& Node);
  ~TAttributeCursor();
  TAttributeCursor(const TAttributeCursor&) = delete;
  TAttributeCursor& operator=(const TAttributeCursor&) = delete;

  // The attribute of Node, by the cursor when it is Node's.
  static pugi::xml_attribute Find(const pugi::xml_node& Node, const char* Name);

 private:
  pugi::xml_node FNode;
  pugi::xml_attribute FHint;
  TAttributeCursor* FOuter;
};

// A number with "." (blanks around it and an exponent allowed); false for
// any other text, infinities and NaN included.
bool TryStrToDouble1C(std::string_view Text, double& Value);

// The names a loader looks for, in the order the host writes them, each
// also kept as words with its terminating zero and zeros after it.
template <size_t N>
struct TXmlNames {
  static constexpr size_t kWords = kXmlTextPadding / 8;

  template <typename... T>
  constexpr explicit TXmlNames(const T*... Names) : Text{Names...} {
    Fill();
  }
  constexpr explicit TXmlNames(const std::array<const char*, N>& Names) : Text{} {
    for (size_t i = 0; i < N; ++i) Text[i] = Names[i];
    Fill();
  }
  static constexpr size_t size() { return N; }

  const char* Text[N];
  uint8_t Size[N] = {};
  unsigned char First[N] = {};
  uint64_t Words[N][kWords] = {};

 private:
  constexpr void Fill() {
    for (size_t i = 0; i < N; ++i) {
      size_t size = 0;
      while (Text[i][size] != 0) ++size;
      // A longer name would need more padding than the text has.
      if (size >= kXmlTextPadding) throw "XML name too long";
      Size[i] = static_cast<uint8_t>(size);
      First[i] = static_cast<unsigned char>(Text[i][0]);
      for (size_t b = 0; b < size; ++b) {
        const auto byte = static_cast<uint64_t>(static_cast<unsigned char>(Text[i][b]));
        const size_t shift = std::endian::native == std::endian::little ? b % 8 : 7 - b % 8;
        Words[i][b / 8] |= byte << (shift * 8);
      }
    }
  }
};
template <typename... T>
TXmlNames(const T*... Names) -> TXmlNames<sizeof...(T)>;

// While one lives, names that lie in its text are compared a word at a
// time. Lives on the stack of a reader, inside the lifetime of the document.
class TXmlTextScope {
 public:
  explicit TXmlTextScope(const TXmlText& Text) : FText(Text), FOuter(FCurrent) { FCurrent = this; }
  ~TXmlTextScope() { FCurrent = FOuter; }
  TXmlTextScope(const TXmlTextScope&) = delete;
  TXmlTextScope& operator=(const TXmlTextScope&) = delete;

  // Whether Name lies in the text of the innermost scope (with its padding
  // after it).
  static bool Holds(const char* Name) { return FCurrent && FCurrent->FText.Holds(Name); }

 private:
  static inline thread_local TXmlTextScope* FCurrent = nullptr;
  TXmlText FText;
  TXmlTextScope* FOuter;
};

namespace XmlNameDetail {
// Name (with kXmlTextPadding bytes readable from it) is the listed name of
// Size bytes kept in Words.
inline bool SameWords(const char* Name, const uint64_t* Words, size_t Size) {
  size_t k = 0;
  for (; k + 8 <= Size; k += 8) {
    uint64_t w;
    std::memcpy(&w, Name + k, sizeof w);
    if (w != Words[k / 8]) return false;
  }
  // The rest of the name and its terminating zero.
  uint64_t w;
  std::memcpy(&w, Name + k, sizeof w);
  const size_t tail = Size - k + 1;
  uint64_t mask = ~uint64_t{0};
  if (tail < 8) {
    mask = std::endian::native == std::endian::little ? (uint64_t{1} << (tail * 8)) - 1
                                                      : ~uint64_t{0} << ((8 - tail) * 8);
  }
  return ((w ^ Words[k / 8]) & mask) == 0;
}

// Names are short and most differ in their first character. A loop in
// place stops at the first difference and reads nothing beyond the name.
inline bool SameBytes(const char* Name, const char* Listed) {
  while (*Listed == *Name) {
    if (*Name == 0) return true;
    ++Listed;
    ++Name;
  }
  return false;
}
}  // namespace XmlNameDetail

// The index of Name in Names, tried from From on and then from the start,
// so that names met in the order of the list cost one comparison each;
// Names.size() when the name is not listed.
template <size_t N>
[[gnu::always_inline]] inline size_t FindXmlName(const char* Name, const TXmlNames<N>& Names,
                                                 size_t From) {
  const auto find = [From](const auto& Same) {
    for (size_t i = From; i < N; ++i)
      if (Same(i)) return i;
    for (size_t i = 0; i < From && i < N; ++i)
      if (Same(i)) return i;
    return N;
  };
  if (!TXmlTextScope::Holds(Name))
    return find([&](size_t I) { return XmlNameDetail::SameBytes(Name, Names.Text[I]); });
  // The first letters apart without a look at the rest.
  const auto first = static_cast<unsigned char>(*Name);
  return find([&](size_t I) {
    return Names.First[I] == first && XmlNameDetail::SameWords(Name, Names.Words[I], Names.Size[I]);
  });
}

// Values[i]: the text of the element's first attribute named Names[i], or
// nullptr when it has none; one walk over the element's attributes. False
// when the element has no attributes at all.
template <size_t N>
bool FindXmlAttributes(const pugi::xml_node& Node, const TXmlNames<N>& Names,
                       const char* (&Values)[N]) {
  std::fill_n(Values, N, nullptr);
  bool any = false;
  size_t next = 0;
  // A parsed attribute always has a name; the empty attribute past the last
  // one has the empty name.
  for (pugi::xml_attribute a = Node.first_attribute();; a = a.next_attribute()) {
    const char* name = a.name();
    if (*name == 0) break;
    any = true;
    const size_t i = FindXmlName(name, Names, next);
    if (i == N) continue;
    // The first of two equal names counts, as a lookup by name finds it.
    if (!Values[i]) Values[i] = a.value();
    next = i + 1;
  }
  return any;
}

// Attribute readers. Absent and Required: "No XML attribute " + name.
bool HasAttribute(const pugi::xml_node& Node, const char* Name);
std::string LoadString(const pugi::xml_node& Node, const char* Name, bool Required);
bool LoadBool(const pugi::xml_node& Node, const char* Name, bool Required);
// "Wrong Integer XML Value " + name + ": " + text for a text that is not an
// integer, the empty text included.
int32_t LoadInteger(const pugi::xml_node& Node, const char* Name, bool Required);
// As LoadInteger, but absent (optional) or empty gives Default.
int32_t LoadIntegerDef(const pugi::xml_node& Node, const char* Name, bool Required,
                       int32_t Default);
// A text that is not a number gives 0 without an error.
double LoadDouble(const pugi::xml_node& Node, const char* Name, bool Required);
// A line's amount: required, and "Wrong Double XML Value " + name + ": " for
// an empty text too, which would otherwise sell the line at 0.
double LoadAmount(const pugi::xml_node& Node, const char* Name);
// "Wrong Decimal XML Value " + name + ": " + text.
Currency LoadDecimal(const pugi::xml_node& Node, const char* Name, bool Required);
// "Wrong format of DateTime " + text.
TDateTime LoadDateTime(const pugi::xml_node& Node, const char* Name, bool Required);

// Fill an optional: emptied first, left empty for an absent optional attribute.
void ReadOptValueInt(const pugi::xml_node& Node, const char* Name, TOptional<int32_t>& Value,
                     bool Required);
void ReadOptValueBool(const pugi::xml_node& Node, const char* Name, TOptional<bool>& Value,
                      bool Required);
void ReadOptValueStr(const pugi::xml_node& Node, const char* Name, TOptional<std::string>& Value,
                     bool Required);
void ReadOptValueCurr(const pugi::xml_node& Node, const char* Name, TOptional<Currency>& Value,
                      bool Required);

// The same readers on an attribute's text already found (nullptr: absent).
// "No XML attribute " + name.
[[noreturn]] void RaiseNoXmlAttribute(const char* Name);
std::string LoadString(const char* Value, const char* Name, bool Required);
// Into Result, sparing a temporary.
inline void LoadString(const char* Value, const char* Name, bool Required, std::string& Result) {
  if (Value) {
    // A document's text never lies in Result: appending spares the overlap
    // handling that assigning does. Most values are short: measured in
    // place rather than by a call.
    size_t size = 0;
    while (size < 16 && Value[size] != 0) ++size;
    Result.clear();
    if (size < 16) {
      Result.append(Value, size);
    } else {
      Result.append(Value);
    }
  } else {
    if (Required) RaiseNoXmlAttribute(Name);
    Result.clear();
  }
}
bool LoadBool(const char* Value, const char* Name, bool Required);
int32_t LoadInteger(const char* Value, const char* Name, bool Required);
int32_t LoadIntegerDef(const char* Value, const char* Name, bool Required, int32_t Default);
double LoadDouble(const char* Value, const char* Name, bool Required);
double LoadAmount(const char* Value, const char* Name);
Currency LoadDecimal(const char* Value, const char* Name, bool Required);
TDateTime LoadDateTime(const char* Value, const char* Name, bool Required);
void ReadOptValueInt(const char* Value, const char* Name, TOptional<int32_t>& Result,
                     bool Required);
void ReadOptValueBool(const char* Value, const char* Name, TOptional<bool>& Result, bool Required);
void ReadOptValueStr(const char* Value, const char* Name, TOptional<std::string>& Result,
                     bool Required);
void ReadOptValueCurr(const char* Value, const char* Name, TOptional<Currency>& Result,
                      bool Required);

// The attributes that a loader reads from one element, found in one walk and
// then read by their index in Names. Names lists them in the order the host
// writes them (the reading order). Lives inside the lifetime of the document.
template <size_t N>
class TXmlAttributes {
 public:
  TXmlAttributes(const pugi::xml_node& Node, const TXmlNames<N>& Names)
      : FNames(Names.Text), FEmpty(!FindXmlAttributes(Node, Names, FValues)) {}
  TXmlAttributes(const TXmlAttributes&) = delete;
  TXmlAttributes& operator=(const TXmlAttributes&) = delete;

  // The text, nullptr when the attribute is absent.
  const char* Text(size_t I) const { return FValues[I]; }
  bool Has(size_t I) const { return FValues[I] != nullptr; }
  // The element has no attributes, listed or not.
  bool Empty() const { return FEmpty; }
  // Some of the listed attributes is present.
  bool Any() const {
    for (const char* v : FValues)
      if (v) return true;
    return false;
  }

  std::string String(size_t I, bool Required) const {
    return LoadString(FValues[I], FNames[I], Required);
  }
  void String(size_t I, bool Required, std::string& Value) const {
    LoadString(FValues[I], FNames[I], Required, Value);
  }
  int32_t Integer(size_t I, bool Required) const {
    return LoadInteger(FValues[I], FNames[I], Required);
  }
  int32_t IntegerDef(size_t I, bool Required, int32_t Default) const {
    return LoadIntegerDef(FValues[I], FNames[I], Required, Default);
  }
  double Double(size_t I, bool Required) const {
    return LoadDouble(FValues[I], FNames[I], Required);
  }
  double Amount(size_t I) const { return LoadAmount(FValues[I], FNames[I]); }
  Currency Decimal(size_t I, bool Required) const {
    return LoadDecimal(FValues[I], FNames[I], Required);
  }
  TDateTime DateTime(size_t I, bool Required) const {
    return LoadDateTime(FValues[I], FNames[I], Required);
  }
  template <typename T>
  void Optional(size_t I, TOptional<T>& Value, bool Required) const;

 private:
  const char* const* FNames;
  const char* FValues[N];
  bool FEmpty;
};

template <size_t N>
template <typename T>
void TXmlAttributes<N>::Optional(size_t I, TOptional<T>& Value, bool Required) const {
  if constexpr (std::is_same_v<T, int32_t>) {
    ReadOptValueInt(FValues[I], FNames[I], Value, Required);
  } else if constexpr (std::is_same_v<T, bool>) {
    ReadOptValueBool(FValues[I], FNames[I], Value, Required);
  } else if constexpr (std::is_same_v<T, std::string>) {
    ReadOptValueStr(FValues[I], FNames[I], Value, Required);
  } else {
    static_assert(std::is_same_v<T, Currency>);
    ReadOptValueCurr(FValues[I], FNames[I], Value, Required);
  }
}
