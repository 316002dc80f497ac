/*
 * Runs TIniFile against files in temporary folders: a test either lays down raw bytes and loads
 * them, or fills an object through its setters. Results are checked through lookups, or as the
 * exact bytes on disk once UpdateFile has saved them. Strings go in and come out as UTF-8, while
 * the file holds CP1251 unless it begins with a byte order mark. The last test needs no file, as
 * it feeds its text in through SetText.
 */
#include "foundation/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/FoundationTestSupport.h"
#include "platform/testing/TestSupport.h"

using foundationtest::ReadBytes;
using foundationtest::WriteBytes;

namespace {

using namespace std::string_literals;
using Names = std::vector<std::string>;

// Only builds the path; no file is created there, so a test that skips WriteBytes starts with an
// empty TIniFile.
std::string FileIn(const std::string& name) {
  return velkor::testing::MakeTempDir("ini") + "/" + name;
}

TEST(TIniFile, ReadsWhatTheSystemWroteInCP1251) {
  const std::string name = FileIn("Timeouts.cfg");
  // "Печать" in CP1251, LF-only lines, blanks around names and values.
  WriteBytes(name,
             "[01]\nName = \xcf\xe5\xf7\xe0\xf2\xfc\nTimeout=  3000 \n\n[ FF01 ]\n"
             "Timeout=$7530\n[Params]\nUsage=0x10\n");
  const TIniFile ini(name);
  // The blanks inside "[ FF01 ]" are not part of the section name.
  EXPECT_EQ(ini.ReadSections(), (Names{"01", "FF01", "Params"}));
  EXPECT_EQ(ini.ReadString("01", "name", ""), "Печать");
  EXPECT_EQ(ini.ReadInteger("01", "TIMEOUT", -1), 3000);
  // $7530 is hexadecimal: 7*4096 + 5*256 + 3*16 = 30000. The default of -1 is not in the file, so
  // a failed lookup would show.
  EXPECT_EQ(ini.ReadInteger("ff01", "Timeout", -1), 30000);
  EXPECT_EQ(ini.ReadInteger("params", "usage", -1), 16);
  EXPECT_FALSE(ini.HasBOM());
}

TEST(TIniFile, LookupIgnoresCyrillicCase) {
  TIniFile ini(FileIn("a.ini"));
  ini.WriteString("Раздел", "Ключ", "1");
  EXPECT_EQ(ini.ReadString("РАЗДЕЛ", "ключ", ""), "1");
  ini.WriteString("раздел", "КЛЮЧ", "2");  // the same key, keeping its first spelling
  // A single name shows that the second write found the existing key instead of adding another.
  EXPECT_EQ(ini.ReadSection("Раздел"), (Names{"Ключ"}));
  EXPECT_EQ(ini.ReadString("Раздел", "Ключ", ""), "2");
}

TEST(TIniFile, IntegersAndBooleans) {
  TIniFile ini(FileIn("a.ini"));
  // Hexadecimal text may fill all 32 bits and wraps into the sign, so 0XFFFFFFFF reads as -1;
  // 0x100000000 needs a 33rd bit and gives the default. Decimal text must fit int32_t: 2147483647
  // is read, 2147483648 is not.
  const struct {
    const char* Text;
    int32_t Value;  // 99 when the text is no integer
  } Cases[] = {
      {"0", 0},
      {"-17", -17},
      {"+5", 5},
      {"$FF", 255},
      {"0x1f", 31},
      {"0XFFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", 99},
      {"12a", 99},
      {"", 99},
      {"$", 99},
      {"0x", 99},
      {"1.5", 99},
      {"0x100000000", 99},
      {"True", 99},
  };
  for (const auto& c : Cases) {
    ini.WriteString("S", "K", c.Text);
    EXPECT_EQ(ini.ReadInteger("S", "K", 99), c.Value) << c.Text;
  }
  ini.WriteBool("S", "B", true);
  EXPECT_EQ(ini.ReadString("S", "B", ""), "1");
  EXPECT_TRUE(ini.ReadBool("S", "B", false));
  ini.WriteString("S", "B", "junk");
  // "junk" is no boolean, so the caller's default comes back; a default of true tells this apart
  // from reading it as false.
  EXPECT_TRUE(ini.ReadBool("S", "B", true));
  EXPECT_FALSE(ini.ReadBool("S", "Missing", false));
}

TEST(TIniFile, MalformedLinesAreSkipped) {
  const std::string name = FileIn("bad.ini");
  // The s suffix on the literal keeps its full length; as a plain C string it would end at the
  // \x00 and lose the last lines.
  WriteBytes(name,
             "orphan=before any section\n"
             "; a comment\n"
             "[Locale\n"  // no closing bracket: the rest is the name
             "no equals sign here\n"
             "=no key\n"
             "Lang=EN\n"
             "Lang=RU\n"  // a repeated key: the first one counts
             "[]\n"
             "x=1\n"
             "[Locale]\n"  // a repeated section adds to the first
             "Extra=2\n"
             "\x00\xff\x01\n"
             "["s);
  const TIniFile ini(name);
  // "[]" opens a section with an empty name, and the lone "[" at the end adds no third entry.
  EXPECT_EQ(ini.ReadSections(), (Names{"Locale", ""}));
  EXPECT_EQ(ini.ReadSection("Locale"), (Names{"Lang", "Extra"}));
  EXPECT_EQ(ini.ReadString("Locale", "Lang", ""), "EN");
  EXPECT_FALSE(ini.ValueExists("Locale", "orphan"));
  EXPECT_EQ(ini.ReadString("", "x", ""), "1");
}

TEST(TIniFile, RoundTripKeepsOrderLineEndsAndCodePage) {
  const std::string name = FileIn("order.ini");
  TIniFile ini(name);
  ini.WriteString("Zeta", "b", "Печать чека");
  ini.WriteInteger("Zeta", "a", -5);
  ini.WriteString("Alpha", "Name", "x=y");
  ini.WriteString("Mid", "Key", "дата €");  // "€" is in CP1251, "✓" is not
  ini.WriteString("Mid", "Other", "✓");
  ini.UpdateFile();
  const std::string bytes = ReadBytes(name);
  // Lines end in CR LF and a blank line separates sections, with none after the last. "€" becomes
  // \x88, and "✓", which the code page lacks, becomes "?".
  EXPECT_EQ(bytes,
            "[Zeta]\r\nb=\xcf\xe5\xf7\xe0\xf2\xfc \xf7\xe5\xea\xe0\r\na=-5\r\n\r\n"
            "[Alpha]\r\nName=x=y\r\n\r\n"
            "[Mid]\r\nKey=\xe4\xe0\xf2\xe0 \x88\r\nOther=?\r\n");

  TIniFile again(name);
  EXPECT_EQ(again.ReadSections(), (Names{"Zeta", "Alpha", "Mid"}));
  EXPECT_EQ(again.ReadSection("Zeta"), (Names{"b", "a"}));
  // Only the first "=" splits the line, so the value may contain more of them.
  EXPECT_EQ(again.ReadString("Alpha", "Name", ""), "x=y");
  again.UpdateFile();
  EXPECT_EQ(ReadBytes(name), bytes);
}

TEST(TIniFile, ByteOrderMarkIsKept) {
  const std::string name = FileIn("bom.ini");
  WriteBytes(name, "\xEF\xBB\xBF[Locale]\nLang=EN\nText=✓ Печать\n");
  TIniFile ini(name);
  EXPECT_TRUE(ini.HasBOM());
  EXPECT_EQ(ini.ReadString("Locale", "Text", ""), "✓ Печать");
  ini.WriteString("Locale", "Lang", "RU");
  ini.UpdateFile();
  // The mark keeps the file in UTF-8, so "✓" survives here. LF becomes CR LF, and the changed Lang
  // stays in its place.
  EXPECT_EQ(ReadBytes(name), "\xEF\xBB\xBF[Locale]\r\nLang=RU\r\nText=✓ Печать\r\n");
}

TEST(TIniFile, EraseAndDelete) {
  TIniFile ini(FileIn("e.ini"));
  ini.WriteString("A", "1", "x");
  ini.WriteString("A", "2", "y");
  ini.WriteString("B", "1", "z");
  ini.DeleteKey("a", "1");
  EXPECT_EQ(ini.ReadSection("A"), (Names{"2"}));
  ini.EraseSection("b");
  EXPECT_FALSE(ini.SectionExists("B"));
  EXPECT_TRUE(ini.SectionExists("A"));
  ini.Clear();
  EXPECT_TRUE(ini.ReadSections().empty());
}

TEST(TIniFile, MissingFileIsEmptyAndFailedSaveRaises) {
  const std::string dir = velkor::testing::MakeTempDir("ini");
  // A regular file stands where a folder is needed, so the save fails even for root, whom
  // permissions alone would not stop.
  WriteBytes(dir + "/plain", "not a folder");
  TIniFile ini(dir + "/plain/locale.ini");
  EXPECT_TRUE(ini.ReadSections().empty());
  ini.WriteString("Locale", "Lang", "EN");
  EXPECT_THROW(ini.UpdateFile(), EIniFileException);
}

// A shared folder written as root: a link planted at the file's own name is
// replaced, never written through.
TEST(TIniFile, ASaveFollowsNoLink) {
  const std::string name = FileIn("shared.ini");
  const std::string victim = name + ".victim";
  WriteBytes(victim, "keep me");
  ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);
  TIniFile ini(name);
  ini.WriteString("Main", "Port", "4000");
  ini.UpdateFile();
  EXPECT_EQ(ReadBytes(victim), "keep me");
  // lstat examines the name itself; stat would follow a link and report the victim as a regular
  // file.
  struct stat st {};
  ASSERT_EQ(lstat(name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(TIniFile(name).ReadString("Main", "Port", ""), "4000");
}

TEST(TIniFile, ProfileReadRemovesOnePairOfQuotes) {
  // Trimmed is the result of the default reading, Profile that of TIniValueRead::Profile. The
  // latter removes one matching outer pair, so ""x"" gives "x" with one pair left; a mixed pair or
  // a lone quote stays, and 2100 characters are cut to 2047.
  struct TCase {
    std::string Line, Trimmed, Profile;
  } cases[] = {
      {"k=  \"a b\"  ", "\"a b\"", "a b"},
      {"k='x'", "'x'", "x"},
      {"k=\"\"x\"\"", "\"\"x\"\"", "\"x\""},
      {"k=\"x'", "\"x'", "\"x'"},
      {"k=\"", "\"", "\""},
      {"k=" + std::string(2100, 'y'), std::string(2100, 'y'), std::string(2047, 'y')},
  };
  for (const auto& c : cases) {
    // The longest line has 2102 characters, so the trace shows just its start.
    SCOPED_TRACE(c.Line.substr(0, 20));
    TIniFile trimmed(""), profile("", TIniValueRead::Profile);
    trimmed.SetText("[s]\n" + c.Line + "\n");
    profile.SetText("[s]\n" + c.Line + "\n");
    EXPECT_EQ(trimmed.ReadString("s", "k", "-"), c.Trimmed);
    EXPECT_EQ(profile.ReadString("s", "k", "-"), c.Profile);
  }
}

}  // namespace
