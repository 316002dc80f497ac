/*
 * Turns JSON text into typed values and reports faults by the path of the value at fault.
 * ParseJson limits the nesting and parses; a TJsonObjectHelper then wraps one object, looks keys
 * up through Find and passes the value with its path to a conversion, which throws EJsonError when
 * kind or range does not fit. The helper keeps a pointer into the parsed document, so the document
 * must outlive it. Find also notes its lookups in the thread's innermost TJsonKeysRead, in the
 * same path form RepeatedKeyPaths returns, so the two can be compared.
 */
#include "services/base/JsonObjectHelper.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "foundation/BinUtils.h"

namespace {

// Deeper documents are refused before parsing: nothing the readers take
// nests this far, and the parser's and writer's recursion stays bounded.
constexpr int kMaxDepth = 64;

// Counts open brackets in one pass over the raw text, without recursion. 64 nested arrays pass;
// the 65th open bracket gives true. A false says nothing about well-formed text, which is left to
// the parser.
bool TooDeep(std::string_view Text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (inString) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and brackets after it stay uncounted.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// Being [[noreturn]], it lets the conversions below end with this call and no return value.
[[noreturn]] void Expected(const std::string& Path, const char* What, const nlohmann::json& V) {
  throw EJsonError(fmt::format("{}: {} expected, {} found", Path, What, JsonKindName(V)));
}

// A whole text holding a decimal number with a point, finite.
bool TextToDouble(const std::string& Text, double& Value) {
  const char* first = Text.data();
  const char* last = first + Text.size();
  // std::from_chars accepts no leading plus, so it is stepped over here; a lone "+" is then empty
  // and refused.
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  // Only digits, a point, a sign and an exponent: no "inf", "nan" or hex.
  for (const char* p = first; p != last; ++p) {
    const char c = *p;
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return false;
  }
  // The whole text must be used up: "1.5.2" stops at the second point and fails, and "1e999" fails
  // as out of range. The point is the decimal sign in any locale.
  auto r = std::from_chars(first, last, Value, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == last && std::isfinite(Value);
}

// Reads exactly Count digits and moves At past them. On a short text or another character it
// clears Ok and leaves At alone; it never sets Ok to true, so the caller starts with true and
// tests it after the call.
int Digits(std::string_view S, size_t& At, size_t Count, bool& Ok) {
  int v = 0;
  if (At + Count > S.size()) {
    Ok = false;
    return 0;
  }
  for (size_t i = 0; i < Count; ++i) {
    const char c = S[At + i];
    if (c < '0' || c > '9') {
      Ok = false;
      return 0;
    }
    v = v * 10 + (c - '0');
  }
  At += Count;
  return v;
}

// YYYY-MM-DD[(T| )HH:MM[:SS[.fraction]]][Z|(+|-)HH[:MM]], as UTC.
bool IsoToDateTime(std::string_view S, TDateTime& Value) {
  bool ok = true;
  size_t at = 0;
  const int year = Digits(S, at, 4, ok);
  // The size test must stand before S[at++], which both checks the separator and steps over it.
  if (!ok || at >= S.size() || S[at++] != '-') return false;
  const int month = Digits(S, at, 2, ok);
  if (!ok || at >= S.size() || S[at++] != '-') return false;
  const int day = Digits(S, at, 2, ok);
  if (!ok) return false;
  int hour = 0, minute = 0, second = 0, msec = 0, offset = 0;
  // A date alone means midnight UTC. A zone is read only after a time.
  if (at < S.size() && (S[at] == 'T' || S[at] == 't' || S[at] == ' ')) {
    ++at;
    hour = Digits(S, at, 2, ok);
    if (!ok || at >= S.size() || S[at++] != ':') return false;
    minute = Digits(S, at, 2, ok);
    if (!ok) return false;
    if (at < S.size() && S[at] == ':') {
      ++at;
      second = Digits(S, at, 2, ok);
      if (!ok) return false;
      if (at < S.size() && (S[at] == '.' || S[at] == ',')) {
        ++at;
        // The digits weigh 100, 10 and 1 ms; after that the scale is 0 and further digits are read
        // but dropped. ".5" gives 500, ".1239" gives 123.
        int scale = 100;
        size_t n = 0;
        while (at < S.size() && S[at] >= '0' && S[at] <= '9') {
          msec += (S[at] - '0') * scale;
          scale /= 10;
          ++at;
          ++n;
        }
        if (n == 0) return false;
      }
    }
    if (at < S.size() && (S[at] == 'Z' || S[at] == 'z')) {
      ++at;
    } else if (at < S.size() && (S[at] == '+' || S[at] == '-')) {
      const int sign = S[at++] == '-' ? -1 : 1;
      const int oh = Digits(S, at, 2, ok);
      if (!ok) return false;
      int om = 0;
      if (at < S.size() && S[at] == ':') ++at;
      // The colon before the minutes is optional: +03, +0300 and +03:00 all give 180.
      if (at < S.size()) {
        om = Digits(S, at, 2, ok);
        if (!ok) return false;
      }
      if (oh > 23 || om > 59) return false;
      offset = sign * (oh * 60 + om);
    }
  }
  if (at != S.size()) return false;
  TDateTime date = 0, time = 0;
  if (!DoEncodeDate(year, month, day, date) || !DoEncodeTime(hour, minute, second, msec, time))
    return false;
  // Value counts in days of 1440 minutes, and the offset is taken away to reach UTC: 12:00+03:00
  // loses 0.125 and becomes 09:00. Value is written only here, so a refused text leaves it
  // unchanged.
  Value = date + time - offset / 1440.0;
  return true;
}

// Follows the path of each value while the text is read and notes each key
// that its object already has.
class TRepeatedKeyFinder : public nlohmann::json_sax<nlohmann::json> {
 public:
  // One entry for each repeat: a key that stands three times in an object is listed twice.
  std::vector<std::string> Found;

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override { return Open(true); }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& Key) override {
    TLevel& level = FLevels.back();
    const std::string path = level.Path.empty() ? Key : level.Path + "." + Key;
    if (!level.Keys.insert(Key).second) Found.push_back(path);
    // Kept for NextPath, which needs it when the value of this key begins.
    level.Key = Key;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // One open object or array, the innermost last in FLevels. An object uses Keys and Key, an array
  // uses Index, the number of its next element.
  struct TLevel {
    bool Object = false;
    std::string Path;
    std::set<std::string> Keys;
    std::string Key;
    size_t Index = 0;
  };
  std::vector<TLevel> FLevels;

  // The path of the value that begins now.
  std::string NextPath() {
    if (FLevels.empty()) return {};
    TLevel& level = FLevels.back();
    if (level.Object) return level.Path.empty() ? level.Key : level.Path + "." + level.Key;
    // The index moves with the call, so NextPath must run exactly once for each value.
    return TJsonObjectHelper::ElementPath(level.Path, level.Index++);
  }
  bool Value() {
    // The path is not needed, but the call counts the element: in [1,{"a":1,"a":2}] the repeat is
    // then found at "[1].a".
    NextPath();
    return true;
  }
  bool Open(bool Object) {
    TLevel level;
    level.Object = Object;
    // Taken before the push, while the parent is still the last level.
    level.Path = NextPath();
    FLevels.push_back(std::move(level));
    return true;
  }
  bool Close() {
    FLevels.pop_back();
    return true;
  }
};

}  // namespace

std::vector<std::string> RepeatedKeyPaths(std::string_view Text) {
  TRepeatedKeyFinder finder;
  // The result is not looked at: if the parser stops at a fault, the paths found up to there are
  // returned.
  nlohmann::json::sax_parse(Text.begin(), Text.end(), &finder);
  return finder.Found;
}

namespace {
// Null while no recorder lives, and Find then notes nothing. Each thread has its own, so no lock
// is needed.
thread_local TJsonKeysRead* CurrentKeysRead = nullptr;
}  // namespace

// Recorders nest through FOuter: lookups go to the innermost alone and are not passed on when it
// ends. They must be destroyed in reverse order, on the thread that made them.
TJsonKeysRead::TJsonKeysRead() : FOuter(CurrentKeysRead) {
  CurrentKeysRead = this;
}

TJsonKeysRead::~TJsonKeysRead() {
  CurrentKeysRead = FOuter;
}

bool TJsonKeysRead::Has(const std::string& Path) const {
  return FPaths.count(Path) != 0;
}

bool ParseJson(std::string_view Text, nlohmann::json& Value) {
  if (TooDeep(Text)) return false;
  // The last argument turns exceptions off, so malformed text or bad UTF-8 gives a discarded
  // value. Value is assigned only after that test and keeps its old content on failure.
  nlohmann::json v = nlohmann::json::parse(Text.begin(), Text.end(), nullptr, false);
  if (v.is_discarded()) return false;
  Value = std::move(v);
  return true;
}

const char* JsonKindName(const nlohmann::json& Value) {
  switch (Value.type()) {
    case nlohmann::json::value_t::object:
      return "object";
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::boolean:
      return "boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return "number";
    case nlohmann::json::value_t::null:
      return "null";
    default:
      return "value";
  }
}

// A number becomes the text the library dumps: 5 gives "5", 1.0 gives "1.0". Booleans, arrays and
// objects throw.
std::string JsonToString(const nlohmann::json& Value, const std::string& Path) {
  if (Value.is_string()) return Value.get<std::string>();
  if (Value.is_null()) return {};
  if (Value.is_number()) return Value.dump();
  Expected(Path, "string", Value);
}

int32_t JsonToInteger(const nlohmann::json& Value, const std::string& Path) {
  double d = 0;
  if (Value.is_number_integer()) {
    // Signed or unsigned, within the 32 bits of an Integer.
    if (Value.is_number_unsigned()) {
      // Unsigned values are tested first: one above the int64_t range would turn negative if read
      // as signed.
      const auto u = Value.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        throw EJsonError(fmt::format("{}: integer out of range", Path));
      return static_cast<int32_t>(u);
    }
    const auto i = Value.get<int64_t>();
    if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max())
      throw EJsonError(fmt::format("{}: integer out of range", Path));
    return static_cast<int32_t>(i);
  }
  if (Value.is_number_float()) {
    d = Value.get<double>();
  } else if (Value.is_string()) {
    if (!TextToDouble(Value.get<std::string>(), d))
      throw EJsonError(fmt::format("{}: integer expected, string found", Path));
  } else {
    Expected(Path, "integer", Value);
  }
  // Floats and numeric strings meet here: 3.0 and "3.0" give 3, while 3.5 throws.
  if (d != std::trunc(d))
    throw EJsonError(fmt::format("{}: integer expected, fraction found", Path));
  // Must precede the cast, which is undefined for a double outside the range. A double holds both
  // limits exactly.
  if (d < std::numeric_limits<int32_t>::min() || d > std::numeric_limits<int32_t>::max())
    throw EJsonError(fmt::format("{}: integer out of range", Path));
  return static_cast<int32_t>(d);
}

double JsonToDouble(const nlohmann::json& Value, const std::string& Path) {
  if (Value.is_number()) return Value.get<double>();
  if (Value.is_string()) {
    double d = 0;
    if (TextToDouble(Value.get<std::string>(), d)) return d;
    throw EJsonError(fmt::format("{}: number expected, string found", Path));
  }
  Expected(Path, "number", Value);
}

// Strict: neither 0 and 1 nor the text "true" is taken.
bool JsonToBoolean(const nlohmann::json& Value, const std::string& Path) {
  if (Value.is_boolean()) return Value.get<bool>();
  Expected(Path, "boolean", Value);
}

TDateTime JsonToDateTime(const nlohmann::json& Value, const std::string& Path) {
  if (!Value.is_string()) Expected(Path, "date-time", Value);
  TDateTime t = 0;
  if (!IsoToDateTime(Value.get<std::string>(), t))
    throw EJsonError(fmt::format("{}: ISO 8601 date-time expected", Path));
  return t;
}

TJsonObjectHelper::TJsonObjectHelper(const nlohmann::json& Json, std::string Path)
    : FJson(&Json), FPath(std::move(Path)) {
  // "document" serves the message alone; FPath stays empty, so the root's keys get no prefix.
  ExpectObject(Json, FPath.empty() ? std::string("document") : FPath);
}

std::string TJsonObjectHelper::KeyPath(const std::string& Key) const {
  return FPath.empty() ? Key : FPath + "." + Key;
}

std::string TJsonObjectHelper::ElementPath(const std::string& ArrayPath, size_t Index) {
  return fmt::format("{}[{}]", ArrayPath, Index);
}

const nlohmann::json* TJsonObjectHelper::Find(const std::string& Key) const {
  // Noted before the lookup, so a missing key is recorded too.
  if (CurrentKeysRead != nullptr) CurrentKeysRead->FPaths.insert(KeyPath(Key));
  auto it = FJson->find(Key);
  return it == FJson->end() ? nullptr : &*it;
}

bool TJsonObjectHelper::HasValue(const std::string& Key) const {
  const nlohmann::json* v = Find(Key);
  return v != nullptr && !v->is_null();
}

void TJsonObjectHelper::ReadOptDateTime(const std::string& Key, TOptional<TDateTime>& Value) const {
  // Emptied first, so a conversion that throws leaves the target absent and not with an old value.
  Value.SetEmpty();
  const nlohmann::json* v = Find(Key);
  if (v == nullptr || v->is_null()) return;
  Value.SetValue(JsonToDateTime(*v, KeyPath(Key)));
}

void TJsonObjectHelper::ExpectArray(const nlohmann::json& Value, const std::string& Path) {
  if (!Value.is_array()) Expected(Path, "array", Value);
}

void TJsonObjectHelper::ExpectObject(const nlohmann::json& Value, const std::string& Path) {
  if (!Value.is_object()) Expected(Path, "object", Value);
}
