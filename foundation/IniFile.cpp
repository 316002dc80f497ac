/*
 * Parses INI text into an ordered in-memory list of sections and keys, answers lookups from it and
 * turns it back into text for the disk. Loading runs from the constructor through SetData, which
 * settles the encoding, to SetText, which builds the list; saving runs through GetText and Write.
 * Lookups compare lower-case copies of the names stored beside the original spelling, so the
 * spelling survives a rewrite. Typed reads and writes go through ReadString and WriteString, and
 * an edit reaches the disk only with UpdateFile.
 */
#include "foundation/IniFile.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>
#include <utility>

#include "foundation/FileUtils.h"
#include "foundation/TextCase.h"
#include "foundation/TextEncoding.h"
#include "platform/text/Utf8.h"

namespace {

// Strips a carriage return at the end only, which lets SetText split on line feeds alone and still
// accept CR LF files.
std::string TrimSpacesAndTabs(const std::string& s) {
  size_t first = 0;
  size_t last = s.size();
  while (first < last && (s[first] == ' ' || s[first] == '\t')) ++first;
  while (last > first && (s[last - 1] == ' ' || s[last - 1] == '\t' || s[last - 1] == '\r')) {
    --last;
  }
  return s.substr(first, last - first);
}

// Accepts an optional sign, then an optional hexadecimal prefix, then digits up to the end of the
// text. On false the output value is left untouched.
bool ParseInt(const std::string& text, int32_t& value) {
  std::string s = TrimSpacesAndTabs(text);
  bool negative = false;
  size_t pos = 0;
  if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) negative = s[pos++] == '-';
  int base = 10;
  if (pos < s.size() && s[pos] == '$') {
    base = 16;
    ++pos;
  } else if (pos + 1 < s.size() && s[pos] == '0' && (s[pos + 1] == 'x' || s[pos + 1] == 'X')) {
    base = 16;
    pos += 2;
  }
  // A lone sign, "$" or "0x" has no digits and is refused, as is empty text.
  if (pos >= s.size()) return false;
  uint64_t n = 0;
  for (; pos < s.size(); ++pos) {
    const char c = s[pos];
    int d = 0;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    n = n * base + d;
    // Checked after every digit, so n is below 2^32 before the next multiplication and the 64-bit
    // sum cannot overflow, however long the text.
    if (n > 0xFFFFFFFFull) return false;
  }
  if (base == 10) {
    // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not. The
    // negation below is done in 64 bits because that magnitude does not fit int32_t.
    if (negative ? n > 2147483648ull : n > 2147483647ull) return false;
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(n)) : static_cast<int32_t>(n);
  } else {
    // Hexadecimal covers the whole 32 bits, as the system's conversion does.
    const auto bits = static_cast<int32_t>(static_cast<uint32_t>(n));
    // "$FFFFFFFF" gives -1 and "-$10" gives -16. Negating as unsigned keeps "-$80000000" clear of
    // signed overflow.
    value = negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
  }
  return true;
}

// One pair of enclosing quotes removed, then at most 2047 UTF-16 units kept.
std::string ProfileValue(std::string Value) {
  // The size check keeps a lone quote character from counting as its own pair.
  if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') &&
      Value.back() == Value.front())
    Value = Value.substr(1, Value.size() - 2);
  constexpr size_t kMaxUnits = 2047;
  size_t units = 0;
  size_t pos = 0;
  while (pos < Value.size()) {
    size_t next = pos;
    const char32_t cp = velkor::NextCodePoint(Value, next);
    // A code point above 0xFFFF takes two UTF-16 units, a surrogate pair. The cut below falls at
    // the start of the character that would pass the limit, so no UTF-8 sequence is split.
    units += cp > 0xFFFF ? 2 : 1;
    if (units > kMaxUnits) return Value.substr(0, pos);
    pos = next;
  }
  return Value;
}

}  // namespace

TIniFile::TIniFile(const std::string& FileName, TIniValueRead Read)
    : FFileName(FileName), FRead(Read) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return;
  std::ostringstream data;
  data << in.rdbuf();
  SetData(data.str());
}

void TIniFile::SetData(const std::string& Bytes) {
  // Set anew on each call, and Write later picks the encoding by it. SetText alone leaves it as it
  // was.
  FBOM = Bytes.compare(0, 3, kUtf8Bom) == 0;
  SetText(FBOM ? Bytes.substr(3) : AnsiToUnicode(Bytes, CP_ACP));
}

void TIniFile::SetText(const std::string& Text) {
  FSections.clear();
  TSection* current = nullptr;
  size_t start = 0;
  // The "<=" gives a last line without a line feed its turn; after a final line feed it only
  // yields one empty line, which is skipped.
  while (start <= Text.size()) {
    size_t end = Text.find('\n', start);
    if (end == std::string::npos) end = Text.size();
    const std::string line = TrimSpacesAndTabs(Text.substr(start, end - start));
    start = end + 1;
    // Only ";" starts a comment, so "#a=1" is stored as a key named "#a".
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Text after the bracket is ignored: in "[Main] x" close is 5 and four characters are taken.
      // Without a closing bracket the rest of the line is the name.
      const size_t close = line.find(']');
      const std::string name = TrimSpacesAndTabs(
          line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      // A repeated section adds to the first one of its name.
      current = Find(name);
      if (current == nullptr) current = &Add(name);
      continue;
    }
    // Splits at the first "=", so "a=b=c" gives key "a" with value "b=c".
    const size_t eq = line.find('=');
    if (current == nullptr || eq == std::string::npos) continue;
    const std::string key = TrimSpacesAndTabs(line.substr(0, eq));
    if (key.empty()) continue;
    const std::string lkey = velkor::LowerCase(key);
    auto& keys = current->Keys;
    // The first of repeated keys is the one that is read.
    if (std::any_of(keys.begin(), keys.end(), [&](const TKey& k) { return k.LName == lkey; })) {
      continue;
    }
    std::string value = TrimSpacesAndTabs(line.substr(eq + 1));
    // Profile rules apply only while parsing; WriteString stores its value as given.
    if (FRead == TIniValueRead::Profile) value = ProfileValue(value);
    keys.push_back({key, lkey, std::move(value)});
  }
}

std::string TIniFile::GetText() const {
  std::string text;
  for (size_t i = 0; i < FSections.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += "[" + FSections[i].Name + "]\r\n";
    for (const auto& k : FSections[i].Keys) text += k.Name + "=" + k.Value + "\r\n";
  }
  return text;
}

const TIniFile::TSection* TIniFile::Find(const std::string& Section) const {
  const std::string lname = velkor::LowerCase(Section);
  for (const auto& s : FSections) {
    if (s.LName == lname) return &s;
  }
  return nullptr;
}

TIniFile::TSection* TIniFile::Find(const std::string& Section) {
  return const_cast<TSection*>(std::as_const(*this).Find(Section));
}

// Callers try Find first, which keeps lower-case section names unique. The returned reference is
// good only until the section list changes again, since the vector may move its elements.
TIniFile::TSection& TIniFile::Add(const std::string& Section) {
  FSections.push_back({Section, velkor::LowerCase(Section), {}});
  return FSections.back();
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const {
  const TSection* s = Find(Section);
  if (s == nullptr) return Default;
  const std::string lkey = velkor::LowerCase(Ident);
  for (const auto& k : s->Keys) {
    if (k.LName == lkey) return k.Value;
  }
  return Default;
}

// An existing key keeps its place and spelling and only its value changes; a new key goes to the
// end of its section, which is created if needed.
void TIniFile::WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) {
  TSection* s = Find(Section);
  if (s == nullptr) s = &Add(Section);
  const std::string lkey = velkor::LowerCase(Ident);
  for (auto& k : s->Keys) {
    if (k.LName == lkey) {
      k.Value = Value;
      return;
    }
  }
  s->Keys.push_back({Ident, lkey, Value});
}

int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Ident,
                              int32_t Default) const {
  int32_t value = 0;
  // The empty default fails in ParseInt, so a missing key and a malformed number both end in
  // Default.
  return ParseInt(ReadString(Section, Ident, ""), value) ? value : Default;
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

// Words are not numbers here: "true" or "yes" gives Default, while "2" gives true.
bool TIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) const {
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const auto& s : FSections) names.push_back(s.Name);
  return names;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& Section) const {
  std::vector<std::string> names;
  if (const TSection* s = Find(Section)) {
    for (const auto& k : s->Keys) names.push_back(k.Name);
  }
  return names;
}

bool TIniFile::SectionExists(const std::string& Section) const {
  return Find(Section) != nullptr;
}

bool TIniFile::ValueExists(const std::string& Section, const std::string& Ident) const {
  const TSection* s = Find(Section);
  if (s == nullptr) return false;
  const std::string lkey = velkor::LowerCase(Ident);
  return std::any_of(s->Keys.begin(), s->Keys.end(),
                     [&](const TKey& k) { return k.LName == lkey; });
}

void TIniFile::EraseSection(const std::string& Section) {
  const std::string lname = velkor::LowerCase(Section);
  std::erase_if(FSections, [&](const TSection& s) { return s.LName == lname; });
}

void TIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  if (TSection* s = Find(Section)) {
    const std::string lkey = velkor::LowerCase(Ident);
    std::erase_if(s->Keys, [&](const TKey& k) { return k.LName == lkey; });
  }
}

void TIniFile::Clear() {
  FSections.clear();
}

void TIniFile::UpdateFile() {
  Write(std::nullopt);
}

void TIniFile::UpdateFile(unsigned Mode) {
  Write(Mode);
}

void TIniFile::Write(std::optional<unsigned> Mode) {
  const std::string text = GetText();
  // The mark is put back in front because GetText does not include it.
  const std::string bytes = FBOM ? kUtf8Bom + text : UnicodeToAnsi(text, CP_ACP);
  try {
    if (Mode)
      WriteFileData(FFileName, bytes, *Mode);
    else
      WriteFileData(FFileName, bytes);
  } catch (const EFCreateError& e) {
    throw EIniFileException(e.what());
  }
}
