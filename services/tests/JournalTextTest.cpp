// The journal's line building and its text file, apart from any device.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/TextEncoding.h"
#include "platform/sync/Mutex.h"
#include "platform/testing/TestPeers.h"
#include "platform/testing/TestSupport.h"
#include "services/DBReceiptFilePlugin.h"
#include "services/TextFile.h"

namespace {

namespace jt = journaltext;

using velkor::testing::ReadWholeFile;

// The texts are built while the table is being filled; the loop at the end only compares them.
TEST(JournalText, LinesPairsAndFittedPairs) {
  const std::string forty(40, 'x');
  struct Case {
    const char* name;
    std::string got, want;
  };
  // At width 36 "ИТОГ" and "=12.00" take 4 and 6 characters, which leaves 26 blanks. Thirty
  // letters and the same 6 fill the line with no room for a blank, so the right text is dropped.
  // Pair never drops it: 8 and 5 characters at width 20 get 7 blanks between them, while 17 and 14
  // do not fit, so the right one moves to a second line behind 6 blanks.
  const std::vector<Case> cases = {
      {"a long line is cut into pieces of the width", jt::Line(forty, 36),
       std::string(36, 'x') + "\r\nxxxx\r\n"},
      {"characters, not bytes, are counted", jt::Line("ЖжЖжЖ", 2), "Жж\r\nЖж\r\nЖ\r\n"},
      {"an empty line adds nothing", jt::Line("", 36), ""},
      {"a width below 1 adds nothing", jt::Line("ИТОГ", 0), ""},
      {"the total at width 36", jt::FittedPair("ИТОГ", "=12.00", 36),
       "ИТОГ" + std::string(26, ' ') + "=12.00\r\n"},
      {"a fitted pair exactly the width long keeps the left alone",
       jt::FittedPair(std::string(30, 'a'), "=12.00", 36), std::string(30, 'a') + "\r\n"},
      {"a fitted pair too long cuts the left", jt::FittedPair(forty, "=1.00", 36),
       std::string(36, 'x') + "\r\n"},
      {"a pair that fits", jt::Pair("ИНН:7701", "ФН:12", 20), "ИНН:7701       ФН:12\r\n"},
      {"a pair too long goes on two lines, the right one aligned",
       jt::Pair("РН ККТ:0000000001", "15.12.26 12:00", 20),
       "РН ККТ:0000000001\r\n      15.12.26 12:00\r\n"},
      {"a right text as wide as the line has no blanks before it",
       jt::Pair("Сайт ФНС:", std::string(22, 'w'), 20),
       "Сайт ФНС:\r\n" + std::string(20, 'w') + "\r\nww\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(JournalText, NumberTaxAndUnitTexts) {
  struct Case {
    std::string got, want;
  };
  // A small negative amount rounds to "0.00" without a minus sign. The tax systems 5 and 0x21 have
  // two bits set and still give a single name; 0 and 64 have no name and come back as digits. A
  // unit without a name gives an empty text.
  const std::vector<Case> cases = {
      {jt::AmountToStr(111.1), "111.10"},    {jt::AmountToStr(-0.001), "0.00"},
      {jt::QuantityToStr(1.5), "1.500"},     {jt::Summ2Str(12), "=12.00"},
      {jt::TaxSystemToStr(5), "УСНДМР"},     {jt::TaxSystemToStr(0), "0"},
      {jt::TaxSystemToStr(0x21), "ПСН"},     {jt::TaxSystemToStr(64), "64"},
      {jt::TaxLetters(1, 3, 0, 2), "_АВ"},   {jt::TaxLetters(0, 1, 1, 1), ""},
      {jt::TaxLetters(7, 2, 0, 0), "_Б"},    {jt::MeasureUnitToStr(0), "шт."},
      {jt::MeasureUnitToStr(50), "кВт * ч"}, {jt::MeasureUnitToStr(255), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // The number after 9999 is 1, so the count wraps without passing through 0.
  EXPECT_EQ(jt::GetNextNumber(9999), 1);
  EXPECT_EQ(jt::GetNextNumber(41), 42);
  for (auto [model, width] : std::vector<std::pair<int, int>>{
           {0, 36}, {8, 36}, {6, 32}, {7, 50}, {14, 50}, {9, 48}, {16, 40}})
    EXPECT_EQ(jt::DefaultPrintWidth(model), width) << model;
}

TEST(JournalTextFile, AppendsInTheAnsiCodePageWithPrivateModes) {
  // The TXT folder is not made here: the first write has to make it, and its mode is checked at
  // the end.
  const std::string dir = velkor::testing::MakeTempDir("txt") + "/TXT";
  const std::string name = dir + "/FS0000000000001234_20261215_0001.txt";
  {
    // The block ends this object's life before the next one opens the same name, so the second
    // text can only get there by appending.
    TTextFile file;
    file.SetFileName(name);
    file.Write("ЧЕК\r\nИТОГ\r\n");
    EXPECT_TRUE(file.Opened());
    file.Write("");
  }
  TTextFile again;
  again.SetFileName(name);
  again.Write("второй");
  // Write adds a line end of its own to whatever it is given. The first text already ends in one
  // and so gets a second, the empty text adds a third, and "второй" follows with its own.
  EXPECT_EQ(ReadWholeFile(name), UnicodeToAnsi("ЧЕК\r\nИТОГ\r\n\r\n\r\nвторой\r\n", CP_ACP));
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST(JournalTextFile, RefusesALinkAndAnUnreachableFolder) {
  const std::string dir = velkor::testing::MakeTempDir("txt");
  const std::string target = dir + "/elsewhere";
  // The temporary stream is closed at the end of the statement, so "kept" is on disk before the
  // link is tried.
  std::ofstream(target) << "kept";
  const std::string link = dir + "/journal.txt";
  // The target exists and is an ordinary file, so it is the link itself that gets refused.
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  TTextFile file;
  file.SetFileName(link);
  EXPECT_THROW(file.Write("ЧЕК"), EOSError);
  EXPECT_FALSE(file.Opened());
  EXPECT_EQ(ReadWholeFile(target), "kept");

  // A folder below a regular file.
  file.SetFileName(target + "/TXT/journal.txt");
  // The same object is used again after a failure: a new name is enough to try another file.
  EXPECT_THROW(file.Write("ЧЕК"), EOSError);
}

}  // namespace
