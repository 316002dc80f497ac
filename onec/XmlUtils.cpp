#include "onec/XmlUtils.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/FormatSettings.h"

namespace {

[[noreturn]] void NoAttribute(const char* Name) {
  throw EXmlError(std::string("No XML attribute ") + Name);
}

[[noreturn]] void WrongInteger(const char* Name, const char* Text) {
  throw EXmlError(std::string("Wrong Integer XML Value ") + Name + ": " + Text);
}

thread_local TAttributeCursor* CurrentCursor = nullptr;

// The attribute, or an empty one; raises for an absent required one.
pugi::xml_attribute Attribute(const pugi::xml_node& Node, const char* Name, bool Required) {
  pugi::xml_attribute a = TAttributeCursor::Find(Node, Name);
  if (!a && Required) NoAttribute(Name);
  return a;
}

bool TryStrToInt32(std::string_view Text, int32_t& Value) {
  if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
  if (Text.empty() || Text.front() == '+') return false;
  const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return ec == std::errc() && end == Text.data() + Text.size();
}

int32_t ParseInteger(const char* Name, const char* Text) {
  int32_t value = 0;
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

void LoadXmlText(pugi::xml_document& Doc, std::string_view Text) {
  if (Text.substr(0, 3) == "\xEF\xBB\xBF") Text.remove_prefix(3);
  const pugi::xml_parse_result result =
      Doc.load_buffer(Text.data(), Text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!result) throw EXmlError(result.description());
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
  return Attribute(Node, Name, Required).value();
}

bool LoadBool(const pugi::xml_node& Node, const char* Name, bool Required) {
  return IsTrue(LoadString(Node, Name, Required));
}

int32_t LoadInteger(const pugi::xml_node& Node, const char* Name, bool Required) {
  const pugi::xml_attribute a = Attribute(Node, Name, Required);
  return a ? ParseInteger(Name, a.value()) : 0;
}

int32_t LoadIntegerDef(const pugi::xml_node& Node, const char* Name, bool Required,
                       int32_t Default) {
  const pugi::xml_attribute a = Attribute(Node, Name, Required);
  if (!a || *a.value() == 0) return Default;
  return ParseInteger(Name, a.value());
}

bool TryStrToDouble1C(std::string_view Text, double& Value) {
  Text = Trim(Text);
  if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] =
      std::from_chars(Text.data(), Text.data() + Text.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != Text.data() + Text.size() || !std::isfinite(value)) return false;
  Value = value;
  return true;
}

double LoadDouble(const pugi::xml_node& Node, const char* Name, bool Required) {
  const pugi::xml_attribute a = Attribute(Node, Name, Required);
  double value = 0;
  if (!a || !TryStrToDouble1C(a.value(), value)) return 0;
  return value;
}

Currency LoadDecimal(const pugi::xml_node& Node, const char* Name, bool Required) {
  const pugi::xml_attribute a = Attribute(Node, Name, Required);
  return a ? ParseDecimal(Name, a.value()) : 0;
}

TDateTime LoadDateTime(const pugi::xml_node& Node, const char* Name, bool Required) {
  const pugi::xml_attribute a = Attribute(Node, Name, Required);
  if (!a) return 0;
  try {
    return DT1CToDateTime(a.value());
  } catch (const EConvertError&) {
    throw EXmlError(std::string("Wrong format of DateTime ") + a.value());
  }
}

void ReadOptValueInt(const pugi::xml_node& Node, const char* Name, TOptional<int32_t>& Value,
                     bool Required) {
  Value.SetEmpty();
  if (const pugi::xml_attribute a = Attribute(Node, Name, Required))
    Value.SetValue(ParseInteger(Name, a.value()));
}

void ReadOptValueBool(const pugi::xml_node& Node, const char* Name, TOptional<bool>& Value,
                      bool Required) {
  Value.SetEmpty();
  if (const pugi::xml_attribute a = Attribute(Node, Name, Required))
    Value.SetValue(IsTrue(a.value()));
}

void ReadOptValueStr(const pugi::xml_node& Node, const char* Name, TOptional<std::string>& Value,
                     bool Required) {
  Value.SetEmpty();
  if (const pugi::xml_attribute a = Attribute(Node, Name, Required)) Value.SetValue(a.value());
}

void ReadOptValueCurr(const pugi::xml_node& Node, const char* Name, TOptional<Currency>& Value,
                      bool Required) {
  Value.SetEmpty();
  if (const pugi::xml_attribute a = Attribute(Node, Name, Required))
    Value.SetValue(ParseDecimal(Name, a.value()));
}
