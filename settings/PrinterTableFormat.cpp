/*
 * Saves the selected tables to a CSV or an INI-style file and loads such files back into a table
 * list that the caller has already filled. Loading first clears the cells and selection of every
 * table, then adds a cell for each entry that parses and names a known table, selecting that table
 * again. Entries that fail this are skipped without stopping the load. Both savers delete the old
 * file before they write, and both loaders leave the tables alone when the file is missing.
 */
#include "settings/PrinterTableFormat.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "foundation/DriverError.h"
#include "foundation/FileUtils.h"
#include "foundation/IniFile.h"
#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/text/Utf8.h"

namespace {

// Every cell of 255 tables fits many times over; a FIFO or a device is
// refused unread.
constexpr uint64_t kMaxTableFileSize = 64 << 20;

constexpr char kCRLF[] = "\r\n";

// The cast matters where char is signed: bytes of UTF-8 letters, 0x80 and up, would be negative
// there and count as control characters.
bool IsBlankOrControl(char C) {
  return static_cast<unsigned char>(C) <= 0x20;
}

std::string_view TrimLine(std::string_view S) {
  while (!S.empty() && IsBlankOrControl(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsBlankOrControl(S.back())) S.remove_suffix(1);
  return S;
}

// Strips spaces only, unlike TrimLine, which also takes tabs and line ends.
std::string TrimBlanks(const std::string& S) {
  size_t first = 0, last = S.size();
  while (first < last && S[first] == ' ') ++first;
  while (last > first && S[last - 1] == ' ') --last;
  return S.substr(first, last - first);
}

// A plain decimal integer with an optional sign (blanks around allowed);
// nothing for anything else or a number outside 64 bits.
std::optional<int64_t> ParseInt64(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
  bool negative = false;
  if (!S.empty() && (S.front() == '-' || S.front() == '+')) {
    negative = S.front() == '-';
    S.remove_prefix(1);
  }
  if (S.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : S) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying: v * 10 + d fits in 64 bits exactly when v is at most (UINT64_MAX -
    // d) / 10.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
  // The negative side reaches one further: -9223372036854775808 is accepted, 9223372036854775808
  // is not.
  if (negative ? v > kMax + 1 : v > kMax) return std::nullopt;
  // Negating as unsigned wraps by definition, where negating the smallest signed value would
  // overflow.
  return negative ? static_cast<int64_t>(0u - v) : static_cast<int64_t>(v);
}

// Parses in 64 bits and then checks the range, so 2147483648 gives nothing instead of a wrapped
// number.
std::optional<int32_t> ParseInt32(std::string_view S) {
  const auto v = ParseInt64(S);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*v);
}

bool IsQuote(char C) {
  return C == '\'' || C == '"';
}

// The nine fields of a cell line by the general rule: a comma outside quotes
// ends a field, either quote character switches the state; a field missing
// from the line is the whole line; enclosing quotes are removed. False when
// the value field is there and its quotes do not close: a line end cut it.
bool SplitCells(std::string_view Line, std::vector<std::string>& Fields) {
  std::vector<std::string> fields;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < Line.size(); ++i) {
    if (IsQuote(Line[i])) {
      // The two quote characters are not told apart: in 'a"b,c the double quote ends the quoted
      // state, and the comma splits.
      quoted = !quoted;
    } else if (Line[i] == ',' && !quoted) {
      fields.emplace_back(Line.substr(start, i - start));
      start = i + 1;
    }
  }
  fields.emplace_back(Line.substr(start));
  // Taken before the padding below, which brings every line to nine fields and would hide whether
  // the value field was really there.
  const bool cut = quoted && fields.size() >= 9;
  while (fields.size() < 9) fields.emplace_back(Line);
  for (auto& f : fields)
    if (f.size() >= 2 && IsQuote(f.front()) && IsQuote(f.back())) f = f.substr(1, f.size() - 2);
  // The result holds at least nine fields; commas beyond the eighth make more, which the loader
  // does not read.
  Fields = std::move(fields);
  return !cut;
}

// A line of the writer's own shape, seven integers and then '<name>','<value>',
// splits at its first "','": an apostrophe or a comma inside the value stays
// in the value. False for any other line.
bool SplitWriterLine(std::string_view Line, std::vector<std::string>& Fields) {
  std::vector<std::string> out;
  size_t pos = 0;
  // Each number must be digits with an optional leading minus, without blanks. A lone minus passes
  // here and is refused later by ParseInt64.
  for (int i = 0; i < 7; ++i) {
    const size_t comma = Line.find(',', pos);
    if (comma == std::string_view::npos) return false;
    const std::string_view number = Line.substr(pos, comma - pos);
    if (number.empty()) return false;
    for (size_t k = 0; k < number.size(); ++k)
      if (!(number[k] >= '0' && number[k] <= '9') && !(k == 0 && number[k] == '-')) return false;
    out.emplace_back(number);
    pos = comma + 1;
  }
  const std::string_view rest = Line.substr(pos);
  if (rest.size() < 4 || rest.front() != '\'' || rest.back() != '\'') return false;
  const std::string_view inner = rest.substr(1, rest.size() - 2);
  // For 'Name','It's, ok' the inner text is Name','It's, ok, which splits into Name and It's, ok.
  // The + 3 below skips the separator.
  const size_t split = inner.find("','");
  if (split == std::string_view::npos) return false;
  out.emplace_back(inner.substr(0, split));
  out.emplace_back(inner.substr(split + 3));
  // Fields is assigned on success only, so after a refusal the caller's list is as it was.
  Fields = std::move(out);
  return true;
}

// The text after the first Count characters.
std::string_view AfterChars(std::string_view S, int Count) {
  // Counts code points, not bytes, and stops at the end of a shorter text, which then gives an
  // empty result.
  size_t pos = 0;
  for (int i = 0; i < Count && pos < S.size(); ++i) velkor::NextCodePoint(S, pos);
  return S.substr(pos);
}

// A file that does not exist counts as deleted; any other failure raises.
void DeleteFileIfExists(const std::string& FileName) {
  if (unlink(FileName.c_str()) != 0 && errno != ENOENT) {
    throw EFCreateError(
        fmt::format("Cannot delete file \"{}\". {}", FileName, std::strerror(errno)));
  }
}

// Run at the start of a load, so that afterwards just the tables for which a cell was loaded are
// selected.
void UnselectAll(TPrinterTables& Tables) {
  for (int i = 0; i < Tables.Count(); ++i) {
    Tables.Items(i).Fields().Clear();
    Tables.Items(i).Selected = false;
  }
}

// "%.4d" as the system formats it: at least four digits after the sign.
std::string Digits4(int64_t V) {
  // The magnitude is taken as unsigned so that the smallest value can be negated too. 12 gives
  // 0012, -5 gives -0005, and 12345 keeps its five digits.
  const uint64_t a = V < 0 ? 0u - static_cast<uint64_t>(V) : static_cast<uint64_t>(V);
  return fmt::format("{}{:04d}", V < 0 ? "-" : "", a);
}

// Row 3, field 12 gives 0003.0012. LoadFromIni reads the two parts by their positions, so the
// width and the one-character separator must stay.
std::string CellKey(int64_t A, int64_t B) {
  return Digits4(A) + "." + Digits4(B);
}

}  // namespace

void WritePrivateFile(const std::string& FileName, const std::string& Data) {
  WriteFileData(FileName, Data, 0600);
}

// ---- CSV table file ----

std::string TCsvPrinterTableFormat::Extension() const {
  return ".csv";
}

std::string TCsvPrinterTableFormat::FilterString() const {
  return GetRes("Файлы таблиц (*.csv)|*.csv|");
}

std::string TCsvPrinterTableFormat::SaveToData(const TPrinterTables& Tables) {
  std::string text;
  // The prefix is four characters long, the number that LoadFromData drops from a header line.
  for (const auto& h : Tables.Header) text += "/// " + h + kCRLF;
  for (int i = 0; i < Tables.Count(); ++i) {
    const TPrinterTable& table = Tables.Items(i);
    if (!table.Selected) continue;
    text += fmt::format("// {} {}, {}{}", GetRes("Таблица"), table.Number(), table.Name(), kCRLF);
    text += "// " +
            GetRes(
                "Номер таблицы,Ряд,Поле,Размер поля,Тип поля,Мин. значение, Макс.значение, "
                "Название,Значение") +
            kCRLF;
    const TFields& fields = table.Fields();
    for (int k = 0; k < fields.Count(); ++k) {
      const TField& f = fields.Items(k);
      // The name loses its outer spaces, while the value is written as it stands, with quotes and
      // commas unescaped; SplitWriterLine is the reader for this shape, so the two must change
      // together.
      text += fmt::format("{},{},{},{},{},{},{},'{}','{}'{}", f.Table(), f.Row(), f.Number(),
                          f.Size(), f.FieldType(), f.MinValue(), f.MaxValue(), TrimBlanks(f.Name()),
                          f.Value, kCRLF);
    }
  }
  // The text is put together in UTF-8 and converted once, at the end.
  return UnicodeToAnsi(text, CP_ACP);
}

void TCsvPrinterTableFormat::SaveToFile(const std::string& FileName,
                                        const TPrinterTables& Tables) const {
  // The old file is gone from here on, even when a later step raises.
  DeleteFileIfExists(FileName);
  const std::filesystem::path folder = std::filesystem::path(FileName).parent_path();
  // A bare file name has no parent folder, and there is nothing to create.
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      throw EFCreateError(
          fmt::format("Cannot create folder \"{}\". {}", folder.string(), ec.message()));
    }
  }
  WritePrivateFile(FileName, SaveToData(Tables));
}

void TCsvPrinterTableFormat::LoadFromData(const std::string& Data, TPrinterTables& Tables) {
  UnselectAll(Tables);
  Tables.Header.clear();
  const std::string text = DecodeFile(Data);
  for (std::string_view raw : SplitLineViews(text)) {
    const std::string_view line = TrimLine(raw);
    // Must come before the test for two slashes, which header lines would match as well and be
    // dropped.
    if (line.starts_with("///")) {
      // An empty header line was trimmed to its three slashes; asking for four characters then
      // yields an empty line.
      Tables.Header.emplace_back(AfterChars(line, 4));
      continue;
    }
    if (line.starts_with("//")) continue;
    std::vector<std::string> f;
    // The general split runs just when the line is not in the writer's shape. Either way f has at
    // least nine entries, so the indexes 0 to 8 below exist.
    const bool closed = SplitWriterLine(line, f) || SplitCells(line, f);
    TFieldRec rec;
    const auto table = ParseInt32(f[0]), row = ParseInt32(f[1]), number = ParseInt32(f[2]),
               size = ParseInt32(f[3]), type = ParseInt32(f[4]);
    const auto min = ParseInt64(f[5]), max = ParseInt64(f[6]);
    // A blank line ends up here too: its fields are empty and do not parse, so it is logged and
    // skipped.
    if (!closed || !table || !row || !number || !size || !type || !min || !max) {
      Logger()->Debug("error reading field from csv: " + std::string(line));
      continue;
    }
    rec = {*table, *row, *number, f[7], *size, *type, *min, *max};
    // Tables are never created from the file; cells of a number that is not in the list are
    // dropped.
    TPrinterTable* t = Tables.ItemByNumber(rec.Table);
    if (t == nullptr) continue;
    t->Selected = true;
    t->Fields().Add(rec).Value = f[8];
  }
}

bool ReadTableFile(const std::string& FileName, std::string& Data) {
  if (!FileExists(FileName)) return false;
  Data = ReadFileData(FileName, kMaxTableFileSize);
  return true;
}

void TCsvPrinterTableFormat::LoadFromFile(const std::string& FileName,
                                          TPrinterTables& Tables) const {
  std::string data;
  // The clearing happens inside LoadFromData, so a missing file leaves cells and selection as they
  // were.
  if (ReadTableFile(FileName, data)) LoadFromData(data, Tables);
}

// ---- Sectioned text file ----

std::string TIniPrinterTableFormat::Extension() const {
  return ".txt";
}

std::string TIniPrinterTableFormat::FilterString() const {
  return GetRes("Файлы таблиц (*.txt)|*.txt|");
}

void TIniPrinterTableFormat::SaveToFile(const std::string& FileName,
                                        const TPrinterTables& Tables) const {
  DeleteFileIfExists(FileName);
  TIniFile ini(FileName);
  ini.Clear();
  // The values of all selected tables are written first, one section per table number; a second
  // pass adds the structure section.
  for (int i = 0; i < Tables.Count(); ++i) {
    const TPrinterTable& table = Tables.Items(i);
    if (!table.Selected) continue;
    const std::string section = std::to_string(table.Number());
    for (int k = 0; k < table.Fields().Count(); ++k) {
      const TField& f = table.Fields().Items(k);
      ini.WriteString(section, CellKey(f.Row(), f.Number()),
                      f.IsString() ? "\"" + f.Value + "\"" : f.Value);
    }
  }
  const std::string structure = GetRes("Структура");
  for (int i = 0; i < Tables.Count(); ++i) {
    const TPrinterTable& table = Tables.Items(i);
    if (!table.Selected) continue;
    ini.WriteString(structure, Digits4(table.Number()), table.Name());
    // The key has table and field but no row, so the rows of a field share one entry. In table 1,
    // a string field 4 called Name of 40 bytes gives key 0001.0004 with "Name".1.40; an integer
    // field has 0 as its type and its bounds at the end.
    for (int k = 0; k < table.Fields().Count(); ++k) {
      const TField& f = table.Fields().Items(k);
      ini.WriteString(structure, CellKey(table.Number(), f.Number()),
                      f.IsString() ? fmt::format("\"{}\".1.{}", f.Name(), f.Size())
                                   : fmt::format("\"{}\".0.{}.{}.{}", f.Name(), f.Size(),
                                                 f.MinValue(), f.MaxValue()));
    }
  }
  // With nothing to write the save ends here, after the old file was deleted.
  if (ini.ReadSections().empty()) return;
  // The new file is the owner's only; the writer keeps the mode it finds.
  WritePrivateFile(FileName, std::string());
  // The empty file created above must not remain when the update fails, so it is removed before
  // the error goes on.
  try {
    ini.UpdateFile();
  } catch (const EIniFileException&) {
    unlink(FileName.c_str());
    throw;
  }
}

namespace {

void LoadFromIni(const TIniFile& ini, TPrinterTables& Tables) {
  UnselectAll(Tables);
  for (const std::string& section : ini.ReadSections()) {
    // The structure section's name is no number, so its entries are skipped by the test below.
    const auto number = ParseInt32(section);
    for (const std::string& key : ini.ReadSection(section)) {
      // The key is cut by position: 0003.0012 gives row 3 from characters 0 to 3 and field 12 from
      // 5 to 8. The length test is needed because substr raises when the start lies beyond the
      // end.
      const auto row = ParseInt32(std::string_view(key).substr(0, 4));
      const auto field = ParseInt32(key.size() > 5 ? std::string_view(key).substr(5, 4) : "");
      if (!number || !row || !field) continue;
      TPrinterTable* t = Tables.ItemByNumber(*number);
      if (t == nullptr) continue;
      t->Selected = true;
      // Only the position is known here: name, size and bounds keep their defaults, and type 0
      // makes even a text value's cell count as an integer.
      TFieldRec rec;
      rec.Table = t->Number();
      rec.Row = *row;
      rec.Number = *field;
      t->Fields().Add(rec).Value = ini.ReadString(section, key, "");
    }
  }
}

}  // namespace

void TIniPrinterTableFormat::LoadFromText(const std::string& Text, TPrinterTables& Tables) {
  TIniFile ini("", TIniValueRead::Profile);
  ini.SetText(Text);
  LoadFromIni(ini, Tables);
}

void TIniPrinterTableFormat::LoadFromFile(const std::string& FileName,
                                          TPrinterTables& Tables) const {
  std::string data;
  if (!ReadTableFile(FileName, data)) return;
  TIniFile ini("", TIniValueRead::Profile);
  // Takes the file's raw bytes, where LoadFromText hands over text already in UTF-8.
  ini.SetData(data);
  LoadFromIni(ini, Tables);
}

const TPrinterTableFormat& TPrinterTableFormats::Items(int Index) const {
  // The index is checked while still signed; a negative one would become a huge number in the
  // cast.
  if (Index < 0 || Index >= Count()) RaiseError(-8, GetRes("Неверный индекс формата файла"));
  return *FItems[static_cast<size_t>(Index)];
}
