#include "onec/XmlUtils.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/FormatSettings.h"
#include "foundation/TextCase.h"
#include "foundation/TextEncoding.h"
#include "platform/text/Utf8.h"

namespace {

// The encoding the declaration names, as written; "" when there is none or
// the name is none an XML declaration may carry.
std::string DeclaredXmlEncoding(std::string_view Text) {
  if (Text.substr(0, 5) != "<?xml") return {};
  // A declaration is a line; a document that runs on is no declaration.
  const size_t close = Text.substr(0, 256).find("?>");
  if (close == std::string_view::npos) return {};
  const std::string_view decl = Text.substr(0, close);
  const size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  size_t i = at + 8;
  const auto blank = [&] {
    while (i < decl.size() &&
           (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n'))
      ++i;
  };
  blank();
  if (i >= decl.size() || decl[i] != '=') return {};
  ++i;
  blank();
  if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
  const size_t end = decl.find(decl[i], i + 1);
  if (end == std::string_view::npos || end == i + 1) return {};
  const std::string_view name = decl.substr(i + 1, end - i - 1);
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(name[0])) return {};
  for (const char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return {};
  return std::string(name);
}

// Whether XML 1.0 may carry the character at all, as text or as a reference.
constexpr bool IsXmlChar(char32_t Cp) {
  return Cp == 0x9 || Cp == 0xA || Cp == 0xD || (Cp >= 0x20 && Cp <= 0xD7FF) ||
         (Cp >= 0xE000 && Cp <= 0xFFFD) || (Cp >= 0x10000 && Cp <= 0x10FFFF);
}

// The length of the character reference ("&#...;") at At; 0 when the text
// there is none or names no character XML may carry.
size_t CharReferenceLength(std::string_view Text, size_t At) {
  size_t i = At + 2;
  const bool hex = i < Text.size() && Text[i] == 'x';
  if (hex) ++i;
  const size_t first = i;
  char32_t cp = 0;
  for (; i < Text.size() && Text[i] != ';'; ++i) {
    const char c = Text[i];
    const char lower = static_cast<char>(c | 0x20);
    if (c >= '0' && c <= '9') {
      cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(c - '0');
    } else if (hex && lower >= 'a' && lower <= 'f') {
      cp = cp * 16 + static_cast<char32_t>(lower - 'a' + 10);
    } else {
      return 0;
    }
    if (cp > 0x10FFFF) return 0;
  }
  if (i == first || i == Text.size() || !IsXmlChar(cp)) return 0;
  return i + 1 - At;
}

// The end of the comment, CDATA section or processing instruction that holds
// At, where "&#" is plain text; 0 when At lies in none. From is a position
// outside all of them before At, and moves on to At, so that the sections
// of a document are walked once however many such texts they hold.
size_t LiteralSectionEnd(std::string_view Text, size_t& From, size_t At) {
  static constexpr std::string_view kSections[][2] = {
      {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
  size_t i = Text.find('<', From);
  while (i < At) {
    size_t next = i + 1;
    for (const auto& [open, close] : kSections) {
      if (Text.compare(i, open.size(), open) != 0) continue;
      const size_t end = Text.find(close, i + open.size());
      if (end == std::string_view::npos) return Text.size();
      next = end + close.size();
      if (next > At) return next;
      break;
    }
    From = next;
    i = Text.find('<', next);
  }
  From = At;
  return 0;
}

enum class TTextFault { None, NotUtf8, NotXmlChar, BadReference };

// Copies a document's bytes to Out, looking at them on the way: well-formed
// UTF-8, no U+0000, U+FFFE or U+FFFF, and every character reference naming
// a character XML may carry. The parser would read a reference to U+0000
// as the end of its value and one to a surrogate as bytes no code page has.
// Other controls written as they are pass, as hosts send a marking code's
// group separator so. Out holds the whole text only when the answer is
// None.
TTextFault CopyXmlText(std::string_view Text, char* Out) {
  using TBlock = signed char __attribute__((vector_size(16)));
  const char* const data = Text.data();
  const size_t size = Text.size();
  // Bytes that need a closer look: zero, bytes of longer characters
  // (negative, signed) and ampersands. Line ends and other controls pass.
  const auto marked = [data](size_t At) {
    TBlock block;
    std::memcpy(&block, data + At, sizeof block);
    return (block <= 0) | (block == '&');
  };
  const auto none = [](const TBlock& Marked, uint64_t(&Words)[2]) {
    std::memcpy(Words, &Marked, sizeof Words);
    return (Words[0] | Words[1]) == 0;
  };
  // Out holds the text's first written bytes.
  size_t i = 0, literalFrom = 0, written = 0;
  while (i < size) {
    uint64_t words[2];
    // Markup and text are ASCII as a rule: 64 bytes at a time while none
    // needs a look, then the block that holds the first one. The text is
    // read once, on its way to Out.
    if (size - i >= 64) {
      std::memcpy(Out + i, data + i, 64);
      written = std::max(written, i + 64);
      if (none(marked(i) | marked(i + 16) | marked(i + 32) | marked(i + 48), words)) {
        i += 64;
        continue;
      }
    }
    if (size - i >= sizeof(TBlock)) {
      std::memcpy(Out + i, data + i, sizeof(TBlock));
      written = std::max(written, i + sizeof(TBlock));
      if (none(marked(i), words)) {
        i += sizeof(TBlock);
        continue;
      }
      if constexpr (std::endian::native == std::endian::little)
        i += words[0] ? std::countr_zero(words[0]) / 8 : 8 + std::countr_zero(words[1]) / 8;
    }
    const size_t start = i;
    const auto c = static_cast<unsigned char>(data[i]);
    if (c >= 0xC2 && c <= 0xDF && i + 1 < size && (data[i + 1] & 0xC0) == 0x80) {
      // Two bytes (Cyrillic among them) are always a character XML carries;
      // a word of them is passed at once.
      i += 2;
      while (i + 1 < size && static_cast<unsigned char>(data[i]) >= 0xC2 &&
             static_cast<unsigned char>(data[i]) <= 0xDF && (data[i + 1] & 0xC0) == 0x80)
        i += 2;
    } else if (c >= 0x80) {
      const char32_t cp = velkor::NextCodePoint(Text, i);
      if (cp == velkor::kReplacementChar && Text.compare(start, 3, "\xEF\xBF\xBD") != 0)
        return TTextFault::NotUtf8;
      if (!IsXmlChar(cp)) return TTextFault::NotXmlChar;
    } else if (c == '&' && i + 1 < size && data[i + 1] == '#') {
      if (const size_t length = CharReferenceLength(Text, i)) {
        i += length;
      } else if (const size_t end = LiteralSectionEnd(Text, literalFrom, i)) {
        i = end;
        literalFrom = end;
      } else {
        return TTextFault::BadReference;
      }
    } else {
      if (c == 0) return TTextFault::NotXmlChar;
      ++i;
    }
    // A character within a block copied above costs no copy of its own.
    if (i > written) {
      std::memcpy(Out + written, data + written, i - written);
      written = i;
    }
  }
  return TTextFault::None;
}

// Raises for any fault.
void RefuseTextFault(TTextFault Fault) {
  if (Fault == TTextFault::NotUtf8) throw EXmlError("Invalid UTF-8 in XML text");
  if (Fault == TTextFault::NotXmlChar) throw EXmlError("Invalid character in XML text");
  if (Fault == TTextFault::BadReference) throw EXmlError("Invalid character reference in XML text");
}

// A buffer of the parser's own, which a document may take over.
struct TParserBuffer {
  char* Data = nullptr;
  size_t Size = 0;
  ~TParserBuffer() { Free(); }
  void Free() {
    if (Data) pugi::get_memory_deallocation_function()(Data);
    Data = nullptr;
  }
  // Text copied with a terminating zero, as the parser reads it, and zeros
  // after it (kXmlTextPadding).
  TTextFault Fill(std::string_view Text) {
    Free();
    Data = static_cast<char*>(
        pugi::get_memory_allocation_function()(Text.size() + 1 + kXmlTextPadding));
    if (!Data) throw std::bad_alloc();
    Size = Text.size() + 1;
    std::memset(Data + Text.size(), 0, 1 + kXmlTextPadding);
    return CopyXmlText(Text, Data);
  }
};

// The document's text as UTF-8 of characters XML may carry, in Buffer. A
// host's string is UTF-8 already and is read as it is, whatever its
// declaration says. Bytes that are not (a file's text handed on as it was
// read) are read in the encoding they declare when that is windows-1251; in
// any other case they are refused: read as UTF-8 their letters would reach
// the device as question marks.
void XmlTextAsUtf8(std::string_view Text, TParserBuffer& Buffer) {
  std::string decoded;
  if (Text.substr(0, 2) == "\xFF\xFE" || Text.substr(0, 2) == "\xFE\xFF") {
    // An odd byte or a lone surrogate makes the text unreadable.
    if (!Utf16ToUtf8(Text.substr(2), Text[0] == '\xFE', decoded))
      throw EXmlError("Invalid UTF-16 in XML text");
    RefuseTextFault(Buffer.Fill(decoded));
    return;
  }
  const bool marked = Text.substr(0, 3) == kUtf8Bom;
  if (marked) Text.remove_prefix(3);
  const TTextFault fault = Buffer.Fill(Text);
  if (fault == TTextFault::None) return;
  if (fault != TTextFault::NotUtf8) RefuseTextFault(fault);
  const std::string encoding = marked ? std::string() : DeclaredXmlEncoding(Text);
  if (velkor::SameText(encoding, "windows-1251") || velkor::SameText(encoding, "cp1251")) {
    decoded = AnsiToUnicode(std::string(Text), 1251);
    RefuseTextFault(Buffer.Fill(decoded));
    return;
  }
  if (encoding.empty() || velkor::SameText(encoding, "UTF-8"))
    throw EXmlError("Invalid UTF-8 in XML text");
  throw EXmlError("Unsupported XML encoding " + encoding);
}

[[noreturn]] void WrongInteger(const char* Name, const char* Text) {
  throw EXmlError(std::string("Wrong Integer XML Value ") + Name + ": " + Text);
}

thread_local TAttributeCursor* CurrentCursor = nullptr;

// The attribute's text; nullptr when the element has none of that name.
const char* AttributeText(const pugi::xml_node& Node, const char* Name) {
  const pugi::xml_attribute a = TAttributeCursor::Find(Node, Name);
  return a ? a.value() : nullptr;
}

// Whether the text is there; raises for an absent required one.
bool Present(const char* Value, const char* Name, bool Required) {
  if (!Value && Required) RaiseNoXmlAttribute(Name);
  return Value != nullptr;
}

bool TryStrToInt32(std::string_view Text, int32_t& Value) {
  if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
  if (Text.empty() || Text.front() == '+') return false;
  const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return ec == std::errc() && end == Text.data() + Text.size();
}

int32_t ParseInteger(const char* Name, const char* Text) {
  // Up to nine digits, the usual form, cannot overflow.
  int32_t value = 0;
  size_t i = 0;
  for (; i < 9 && Text[i] >= '0' && Text[i] <= '9'; ++i) value = value * 10 + (Text[i] - '0');
  if (i > 0 && Text[i] == 0) return value;
  value = 0;
  if (!TryStrToInt32(Text, value)) WrongInteger(Name, Text);
  return value;
}

Currency ParseDecimal(const char* Name, const char* Text) {
  Currency value = 0;
  if (!TryStrToCurrency1C(Text, value))
    throw EXmlError(std::string("Wrong Decimal XML Value ") + Name + ": " + Text);
  return value;
}

std::string_view Trim(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
  return S;
}

// [-]digits[.digits] with at most 15 digits is m / 10^k with both exact as
// doubles, so one division (rounded correctly) gives the double that the
// full conversion gives; false for any other text.
bool PlainDecimal(std::string_view Text, double& Value) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const bool negative = !Text.empty() && Text.front() == '-';
  if (negative) Text.remove_prefix(1);
  if (Text.empty() || Text.size() > 16) return false;
  uint64_t m = 0;
  size_t digits = 0, fraction = 0;
  bool point = false;
  for (const char c : Text) {
    if (c >= '0' && c <= '9') {
      m = m * 10 + static_cast<uint64_t>(c - '0');
      ++digits;
      if (point) ++fraction;
    } else if (c == '.' && !point && digits > 0) {
      point = true;
    } else {
      return false;
    }
  }
  if (digits > 15 || (point && fraction == 0)) return false;
  const double v = static_cast<double>(m) / kPowers[fraction];
  Value = negative ? -v : v;
  return true;
}

// Fixed-width decimal field; false when a character is not a digit.
bool Digits(std::string_view S, size_t Pos, size_t Count, int& Value) {
  if (Pos + Count > S.size()) return false;
  Value = 0;
  for (size_t i = Pos; i < Pos + Count; ++i) {
    if (S[i] < '0' || S[i] > '9') return false;
    Value = Value * 10 + (S[i] - '0');
  }
  return true;
}

// Characters XML 1.0 cannot carry at all (not even as a reference) become "?".
void AppendChar(std::string& Out, char C) {
  const auto b = static_cast<unsigned char>(C);
  Out += (b < 0x20 && C != '\t' && C != '\n' && C != '\r') ? '?' : C;
}

void AppendEscaped(std::string& Out, std::string_view Text, bool InAttribute) {
  for (char c : Text) {
    switch (c) {
      case '&':
        Out += "&amp;";
        break;
      case '<':
        Out += "&lt;";
        break;
      case '>':
        Out += "&gt;";
        break;
      case '"':
        Out += InAttribute ? "&quot;" : "\"";
        break;
      case '\r':
        Out += "&#13;";
        break;
      case '\n':
        Out += "&#10;";
        break;
      case '\t':
        Out += InAttribute ? "&#9;" : "\t";
        break;
      default:
        AppendChar(Out, c);
    }
  }
}

void WriteElement(std::string& Out, const pugi::xml_node& Node, int Depth) {
  const std::string indent(static_cast<size_t>(Depth) * 2, ' ');
  Out += indent;
  Out += '<';
  Out += Node.name();
  for (const pugi::xml_attribute& a : Node.attributes()) {
    Out += ' ';
    Out += a.name();
    Out += "=\"";
    AppendEscaped(Out, a.value(), true);
    Out += '"';
  }
  pugi::xml_node first = Node.first_child();
  if (!first) {
    Out += " />\r\n";
    return;
  }
  Out += '>';
  if (first.type() == pugi::node_pcdata && !first.next_sibling()) {
    AppendEscaped(Out, first.value(), false);
  } else {
    Out += "\r\n";
    for (const pugi::xml_node& child : Node.children()) {
      if (child.type() == pugi::node_element) {
        WriteElement(Out, child, Depth + 1);
      } else if (child.type() == pugi::node_pcdata) {
        Out += indent + "  ";
        AppendEscaped(Out, child.value(), false);
        Out += "\r\n";
      }
    }
    Out += indent;
  }
  Out += "</";
  Out += Node.name();
  Out += ">\r\n";
}

}  // namespace

void RaiseNoXmlAttribute(const char* Name) {
  throw EXmlError(std::string("No XML attribute ") + Name);
}

TAttributeCursor::TAttributeCursor(const pugi::xml_node& Node)
    : FNode(Node), FOuter(CurrentCursor) {
  CurrentCursor = this;
}

TAttributeCursor::~TAttributeCursor() {
  CurrentCursor = FOuter;
}

pugi::xml_attribute TAttributeCursor::Find(const pugi::xml_node& Node, const char* Name) {
  for (TAttributeCursor* c = CurrentCursor; c; c = c->FOuter)
    if (c->FNode == Node) return Node.attribute(Name, c->FHint);
  return Node.attribute(Name);
}

TXmlText LoadXmlText(pugi::xml_document& Doc, std::string_view Text) {
  TParserBuffer buffer;
  XmlTextAsUtf8(Text, buffer);
  const TXmlText parsed{buffer.Data, buffer.Size};
  // The document takes the copy over, which the parser would make again.
  // As a fragment, so that the parser keeps what lies beside the root
  // rather than passing over it.
  char* const data = std::exchange(buffer.Data, nullptr);
  const pugi::xml_parse_result result = Doc.load_buffer_inplace_own(
      data, buffer.Size, pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8);
  if (!result) throw EXmlError(result.description());
  size_t elements = 0;
  pugi::xml_node root;
  for (const pugi::xml_node& node : Doc.children()) {
    if (node.type() == pugi::node_element) {
      ++elements;
      root = node;
    } else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      throw EXmlError("Text outside the document element");
    }
  }
  if (elements > 1) throw EXmlError("More than one document element");
  if (elements == 0) {
    pugi::xml_parse_result none;
    none.status = pugi::status_no_document_element;
    throw EXmlError(none.description());
  }
  // The names lie in the text only while the parser reads it in place.
  return parsed.Holds(root.name()) ? parsed : TXmlText{};
}

pugi::xml_node FindXmlRoot(const pugi::xml_document& Doc, const char* Name) {
  return Doc.child(Name);
}

void NewXmlDocument(pugi::xml_document& Doc) {
  Doc.reset();
  pugi::xml_node decl = Doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
}

std::string XmlToText(const pugi::xml_document& Doc) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  for (const pugi::xml_node& node : Doc.children())
    if (node.type() == pugi::node_element) WriteElement(out, node, 0);
  return out;
}

bool IsTrue(std::string_view Text) {
  if (Text.empty() || Text == "0") return false;
  if (Text.size() != 5) return true;
  static constexpr std::string_view kFalse = "FALSE";
  for (size_t i = 0; i < 5; ++i) {
    char c = Text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kFalse[i]) return true;
  }
  return false;
}

std::string Bool1C(bool Value) {
  return Value ? "true" : "false";
}

std::string DateTimeToXML(TDateTime Value) {
  return FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", Value);
}

TDateTime DT1CToDateTime(const std::string& Text) {
  std::string s = Text;
  for (char& c : s)
    if (c == 'T') c = ' ';
  const std::string_view v = Trim(s);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  const auto fail = [&]() -> TDateTime {
    throw EConvertError("'" + Text + "' is not a valid date and time");
  };
  if (!Digits(v, 0, 4, year) || v.size() < 10 || v[4] != '-' || !Digits(v, 5, 2, month) ||
      v[7] != '-' || !Digits(v, 8, 2, day))
    return fail();
  if (v.size() > 10) {
    const std::string_view t = Trim(v.substr(10));
    if (t.size() == v.size() - 10) return fail();  // no blank after the date
    if (!Digits(t, 0, 2, hour) || t.size() < 5 || t[2] != ':' || !Digits(t, 3, 2, minute))
      return fail();
    if (t.size() == 8) {
      if (t[5] != ':' || !Digits(t, 6, 2, second)) return fail();
    } else if (t.size() != 5) {
      return fail();
    }
  }
  TDateTime date = 0, time = 0;
  if (!DoEncodeDate(year, month, day, date) || !DoEncodeTime(hour, minute, second, 0, time))
    return fail();
  return date < 0 ? date - time : date + time;
}

bool TryStrToCurrency1C(std::string_view Text, Currency& Value) {
  bool negative = false;
  if (!Text.empty() && (Text.front() == '-' || Text.front() == '+')) {
    negative = Text.front() == '-';
    Text.remove_prefix(1);
  }
  // Every step is checked, so that no digit run can overflow before the
  // range check.
  uint64_t units = 0;
  uint32_t fraction = 0;
  int fractionDigits = 0;
  bool anyDigit = false, point = false, roundUp = false, tie = false, beyondTie = false;
  for (char c : Text) {
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    anyDigit = true;
    const int d = c - '0';
    if (!point) {
      if (__builtin_mul_overflow(units, 10u, &units) ||
          __builtin_add_overflow(units, static_cast<unsigned>(d), &units))
        return false;
    } else if (fractionDigits < 4) {
      fraction = fraction * 10 + static_cast<uint32_t>(d);
      ++fractionDigits;
    } else if (fractionDigits == 4) {
      roundUp = d > 5;
      tie = d == 5;
      ++fractionDigits;
    } else if (d != 0) {
      beyondTie = true;
    }
  }
  if (!anyDigit) return false;
  for (int i = fractionDigits; i < 4; ++i) fraction *= 10;
  uint64_t total = 0;
  if (__builtin_mul_overflow(units, 10000u, &total) ||
      __builtin_add_overflow(total, fraction, &total))
    return false;
  if ((roundUp || (tie && (beyondTie || (total & 1) != 0))) &&
      __builtin_add_overflow(total, 1u, &total))
    return false;
  const uint64_t limit =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  if (total > limit) return false;
  if (!negative) {
    Value = static_cast<Currency>(total);
  } else {
    Value = total == limit ? std::numeric_limits<int64_t>::min() : -static_cast<Currency>(total);
  }
  return true;
}

bool HasAttribute(const pugi::xml_node& Node, const char* Name) {
  return static_cast<bool>(TAttributeCursor::Find(Node, Name));
}

std::string LoadString(const pugi::xml_node& Node, const char* Name, bool Required) {
  return LoadString(AttributeText(Node, Name), Name, Required);
}

bool LoadBool(const pugi::xml_node& Node, const char* Name, bool Required) {
  return LoadBool(AttributeText(Node, Name), Name, Required);
}

int32_t LoadInteger(const pugi::xml_node& Node, const char* Name, bool Required) {
  return LoadInteger(AttributeText(Node, Name), Name, Required);
}

int32_t LoadIntegerDef(const pugi::xml_node& Node, const char* Name, bool Required,
                       int32_t Default) {
  return LoadIntegerDef(AttributeText(Node, Name), Name, Required, Default);
}

bool TryStrToDouble1C(std::string_view Text, double& Value) {
  Text = Trim(Text);
  if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
  if (PlainDecimal(Text, Value)) return true;
  double value = 0;
  const auto [end, ec] =
      std::from_chars(Text.data(), Text.data() + Text.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != Text.data() + Text.size() || !std::isfinite(value)) return false;
  Value = value;
  return true;
}

double LoadDouble(const pugi::xml_node& Node, const char* Name, bool Required) {
  return LoadDouble(AttributeText(Node, Name), Name, Required);
}

double LoadAmount(const pugi::xml_node& Node, const char* Name) {
  return LoadAmount(AttributeText(Node, Name), Name);
}

Currency LoadDecimal(const pugi::xml_node& Node, const char* Name, bool Required) {
  return LoadDecimal(AttributeText(Node, Name), Name, Required);
}

TDateTime LoadDateTime(const pugi::xml_node& Node, const char* Name, bool Required) {
  return LoadDateTime(AttributeText(Node, Name), Name, Required);
}

void ReadOptValueInt(const pugi::xml_node& Node, const char* Name, TOptional<int32_t>& Value,
                     bool Required) {
  ReadOptValueInt(AttributeText(Node, Name), Name, Value, Required);
}

void ReadOptValueBool(const pugi::xml_node& Node, const char* Name, TOptional<bool>& Value,
                      bool Required) {
  ReadOptValueBool(AttributeText(Node, Name), Name, Value, Required);
}

void ReadOptValueStr(const pugi::xml_node& Node, const char* Name, TOptional<std::string>& Value,
                     bool Required) {
  ReadOptValueStr(AttributeText(Node, Name), Name, Value, Required);
}

void ReadOptValueCurr(const pugi::xml_node& Node, const char* Name, TOptional<Currency>& Value,
                      bool Required) {
  ReadOptValueCurr(AttributeText(Node, Name), Name, Value, Required);
}

std::string LoadString(const char* Value, const char* Name, bool Required) {
  return Present(Value, Name, Required) ? std::string(Value) : std::string();
}

bool LoadBool(const char* Value, const char* Name, bool Required) {
  return Present(Value, Name, Required) && IsTrue(Value);
}

int32_t LoadInteger(const char* Value, const char* Name, bool Required) {
  return Present(Value, Name, Required) ? ParseInteger(Name, Value) : 0;
}

int32_t LoadIntegerDef(const char* Value, const char* Name, bool Required, int32_t Default) {
  if (!Present(Value, Name, Required) || *Value == 0) return Default;
  return ParseInteger(Name, Value);
}

double LoadDouble(const char* Value, const char* Name, bool Required) {
  double value = 0;
  if (!Present(Value, Name, Required)) return 0;
  // The plain form without measuring the whole text first.
  size_t size = 0;
  while (size <= 16 && Value[size] != 0) ++size;
  if (size <= 16 && PlainDecimal(std::string_view(Value, size), value)) return value;
  // Present and empty is 0, as 1C leaves an amount it has none of; any other
  // text that is no finite number would be sold as 0.
  if (size == 0) return 0;
  if (!TryStrToDouble1C(Value, value))
    throw EXmlError(std::string("Wrong Double XML Value ") + Name + ": " + Value);
  return value;
}

double LoadAmount(const char* Value, const char* Name) {
  if (Value != nullptr && *Value == 0)
    throw EXmlError(std::string("Wrong Double XML Value ") + Name + ": ");
  return LoadDouble(Value, Name, true);
}

Currency LoadDecimal(const char* Value, const char* Name, bool Required) {
  return Present(Value, Name, Required) ? ParseDecimal(Name, Value) : 0;
}

TDateTime LoadDateTime(const char* Value, const char* Name, bool Required) {
  if (!Present(Value, Name, Required)) return 0;
  try {
    return DT1CToDateTime(Value);
  } catch (const EConvertError&) {
    throw EXmlError(std::string("Wrong format of DateTime ") + Value);
  }
}

void ReadOptValueInt(const char* Value, const char* Name, TOptional<int32_t>& Result,
                     bool Required) {
  Result.SetEmpty();
  if (Present(Value, Name, Required)) Result.SetValue(ParseInteger(Name, Value));
}

void ReadOptValueBool(const char* Value, const char* Name, TOptional<bool>& Result, bool Required) {
  Result.SetEmpty();
  if (Present(Value, Name, Required)) Result.SetValue(IsTrue(Value));
}

void ReadOptValueStr(const char* Value, const char* Name, TOptional<std::string>& Result,
                     bool Required) {
  Result.SetEmpty();
  if (Present(Value, Name, Required)) Result.SetValue(Value);
}

void ReadOptValueCurr(const char* Value, const char* Name, TOptional<Currency>& Result,
                      bool Required) {
  Result.SetEmpty();
  if (Present(Value, Name, Required)) Result.SetValue(ParseDecimal(Name, Value));
}
