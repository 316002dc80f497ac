#pragma once
// The settings files of the system: INI files as the system's profile-file
// functions write them. Sections and keys keep the file's order and compare
// without regard to letter case; text is CP1251 on disk (UTF-8 when the file
// starts with a UTF-8 byte order mark, which is kept) and UTF-8 in memory;
// lines end in CR LF when written. Lines that are neither a section header
// nor "key=value" are skipped on reading, as are lines before the first
// section; comments are not kept.
//
// Changes stay in memory until UpdateFile writes the whole file (to a
// temporary file first, so a failed write never leaves half a file). One
// object is not safe for use by several threads at once.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How values are taken from the file's lines.
enum class TIniValueRead {
  // Surrounding blanks removed.
  Trimmed,
  // As the system's profile functions return them: blanks removed, then one
  // pair of enclosing double quotes or apostrophes, at most 2047 characters.
  Profile,
};

class TIniFile {
 public:
  // Reads the file when it exists; a missing or unreadable file gives an
  // empty object.
  explicit TIniFile(const std::string& FileName, TIniValueRead Read = TIniValueRead::Trimmed);

  const std::string& FileName() const { return FFileName; }

  // Values are trimmed of surrounding blanks when read from the file.
  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) const;
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
  // Decimal, or hexadecimal with "$" or "0x"; Default for anything else.
  int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const;
  void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value);
  // An integer other than 0 is true; written as "1" or "0".
  bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;
  void WriteBool(const std::string& Section, const std::string& Ident, bool Value);

  // Section names, in file order.
  std::vector<std::string> ReadSections() const;
  // Key names of a section, in file order; empty when there is no section.
  std::vector<std::string> ReadSection(const std::string& Section) const;
  bool SectionExists(const std::string& Section) const;
  bool ValueExists(const std::string& Section, const std::string& Ident) const;

  void EraseSection(const std::string& Section);
  void DeleteKey(const std::string& Section, const std::string& Ident);
  // Forgets every section (the file is changed by UpdateFile only).
  void Clear();

  // Writes the whole file; raises EIniFileException when it cannot.
  void UpdateFile();
  // The same, the new file made with Mode (less the umask).
  void UpdateFile(unsigned Mode);

  // The file started with a UTF-8 byte order mark (and is written with one).
  bool HasBOM() const { return FBOM; }

  // The text of the file as UpdateFile writes it, before the code-page
  // conversion.
  std::string GetText() const;
  // Replaces the contents with those of an INI text (UTF-8).
  void SetText(const std::string& Text);
  // The file's bytes as the constructor reads them: UTF-8 after a BOM (kept
  // on update), else the ANSI code page.
  void SetData(const std::string& Bytes);

 private:
  // The mode of UpdateFile (none: the replaced file's).
  void Write(std::optional<unsigned> Mode);

  struct TKey {
    std::string Name;
    std::string LName;  // lower case, for lookups
    std::string Value;
  };
  struct TSection {
    std::string Name;
    std::string LName;
    std::vector<TKey> Keys;
  };

  const TSection* Find(const std::string& Section) const;
  TSection* Find(const std::string& Section);
  TSection& Add(const std::string& Section);

  std::string FFileName;
  std::vector<TSection> FSections;
  bool FBOM = false;
  TIniValueRead FRead = TIniValueRead::Trimmed;
};
