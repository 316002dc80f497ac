/*
 * Runs a message catalogue against real files: DevMessages.rus holds source lines and
 * DevMessages.eng the translations, paired by line number, in CP1251 with CRLF ends. Load reads a
 * shipped and a learned pair; Translate then trims the text, looks it up regardless of case, and
 * adds an unknown text to both learned files as its own translation. The first test uses the
 * default folders, while the others pass their own so that they share no lines.
 */
#include "foundation/Translation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/DriverTypes.h"
#include "foundation/tests/FoundationTestSupport.h"
#include "platform/testing/TestSupport.h"

using foundationtest::ReadBytes;
using foundationtest::WriteBytes;

namespace {

using Lines = std::vector<std::string>;

std::string Learned(const std::string& ext) {
  return GetCommonBrenvikPath() + "Languages/DevMessages." + ext;
}

TEST(TTranslation, LearnsANewTextOnceInTheCommonDataFolder) {
  TTranslation t;
  t.Load();
  EXPECT_EQ(t.Translate("  Бумага закончилась \t"), "Бумага закончилась");
  // CP1251 on disk, one line each.
  const std::string line =
      "\xc1\xf3\xec\xe0\xe3\xe0 \xe7\xe0\xea\xee\xed\xf7\xe8\xeb\xe0\xf1\xfc\r\n";
  EXPECT_EQ(ReadBytes(Learned("rus")), line);
  EXPECT_EQ(ReadBytes(Learned("eng")), line);
  // A text that differs only in case is a known one: the first spelling comes back and the files
  // do not grow.
  EXPECT_EQ(t.Translate("БУМАГА ЗАКОНЧИЛАСЬ"), "Бумага закончилась");
  EXPECT_EQ(ReadBytes(Learned("rus")), line);
  EXPECT_EQ(t.SrcLines(), (Lines{"Бумага закончилась"}));

  // A translator's English line is used by the next catalogue.
  WriteBytes(Learned("eng"), "Out of paper\r\n");
  TTranslation next;
  next.Load();
  EXPECT_EQ(next.Translate("бумага закончилась"), "Out of paper");
}

TEST(TTranslation, ShippedPairIsReadAndLearnedPairWins) {
  const std::string shipped = velkor::testing::MakeTempDir("shipped") + "/";
  const std::string learned = velkor::testing::MakeTempDir("learned") + "/";
  WriteBytes(shipped + "DevMessages.rus",
             "\xcd\xe5\xf2 \xe1\xf3\xec\xe0\xe3\xe8\r\n\xc4\xe2\xe0\r\n\xd2\xf0\xe8\r\n");
  WriteBytes(shipped + "DevMessages.eng", "No paper\r\nTwo (shipped)\r\n");  // one line short
  // The same word as the second shipped line, in capitals, so both pairs hold a translation for
  // one key and the learned one has to win.
  WriteBytes(learned + "DevMessages.rus", "\xc4\xc2\xc0\r\n");
  WriteBytes(learned + "DevMessages.eng", "Two (learned)\r\n");
  const std::string shippedRus = ReadBytes(shipped + "DevMessages.rus");

  TTranslation t(shipped, learned);
  t.Load();
  EXPECT_EQ(t.Translate("Нет бумаги"), "No paper");
  EXPECT_EQ(t.Translate("два"), "Two (learned)");
  // A source line without its target line is learned, and only once.
  EXPECT_EQ(t.Translate("Три"), "Три");
  EXPECT_EQ(t.Translate("Три"), "Три");
  // Two calls appended one line after the existing one. The English file gets the Russian text as
  // a placeholder, which keeps the line numbers of the pair in step.
  EXPECT_EQ(ReadBytes(learned + "DevMessages.rus"), "\xc4\xc2\xc0\r\n\xd2\xf0\xe8\r\n");
  EXPECT_EQ(ReadBytes(learned + "DevMessages.eng"), "Two (learned)\r\n\xd2\xf0\xe8\r\n");
  // The shipped pair is never written.
  EXPECT_EQ(ReadBytes(shipped + "DevMessages.rus"), shippedRus);
}

// A learned pair another user could have written is not read, and nothing
// is learned into a folder of another user's.
TEST(TTranslation, ALearnedPairAnotherUserCouldHaveWrittenIsNotRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the files are given to uid 65534";
  // Each pass gives away either the folder or the files, never both, so each ownership check has
  // to hold by itself.
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "another user's folder" : "another user's files");
    const std::string shipped = velkor::testing::MakeTempDir("shipped") + "/";
    const std::string learned = velkor::testing::MakeTempDir("learned") + "/";
    WriteBytes(shipped + "DevMessages.rus", "\xc4\xe2\xe0\r\n");
    WriteBytes(shipped + "DevMessages.eng", "Two (shipped)\r\n");
    WriteBytes(learned + "DevMessages.rus", "\xc4\xc2\xc0\r\n");
    WriteBytes(learned + "DevMessages.eng", "Two (planted)\r\n");
    for (const std::string& path :
         folder ? Lines{learned} : Lines{learned + "DevMessages.rus", learned + "DevMessages.eng"})
      ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    TTranslation t(shipped, learned);
    t.Load();
    // A learned pair normally wins over the shipped one, so getting the shipped text shows that
    // the planted files were skipped.
    EXPECT_EQ(t.Translate("два"), "Two (shipped)");
    EXPECT_EQ(t.Translate("Новый"), "Новый");
    // File contents are compared only for the foreign folder; for foreign files in an own folder
    // the test leaves open what becomes of them.
    if (folder) {
      EXPECT_EQ(ReadBytes(learned + "DevMessages.eng"), "Two (planted)\r\n");
    }
  }
}

TEST(TTranslation, TwoCataloguesKeepEachOthersLines) {
  const std::string learned = velkor::testing::MakeTempDir("learned") + "/";
  TTranslation a("/nonexistent/", learned);
  TTranslation b("/nonexistent/", learned);
  // Both load before either learns, so b does not know the line of a when it writes. If b wrote
  // out just its own list, the first line would be lost.
  a.Load();
  b.Load();
  a.Translate("Первый");
  b.Translate("Второй");
  TTranslation c("/nonexistent/", learned);
  c.Load();
  EXPECT_EQ(c.SrcLines(), (Lines{"Первый", "Второй"}));
  EXPECT_EQ(c.DstLines(), (Lines{"Первый", "Второй"}));
}

TEST(TTranslation, StopsGrowingAtTheCap) {
  const std::string learned = velkor::testing::MakeTempDir("learned") + "/";
  std::string lines;
  // Fills the files to two lines below the cap, so "New 1" and "New 2" take the last places and
  // "New 3" is the first text past it.
  for (size_t i = 0; i + 2 < TTranslation::MaxFileLines; ++i)
    lines += "Line " + std::to_string(i) + "\r\n";
  WriteBytes(learned + "DevMessages.rus", lines);
  WriteBytes(learned + "DevMessages.eng", lines);
  TTranslation t("/nonexistent/", learned);
  t.Load();
  t.Translate("New 1");
  t.Translate("New 2");
  const std::string full = ReadBytes(learned + "DevMessages.rus");
  EXPECT_EQ(full, lines + "New 1\r\nNew 2\r\n");
  // Past the cap a text is learned in memory only.
  EXPECT_EQ(t.Translate("New 3"), "New 3");
  EXPECT_EQ(ReadBytes(learned + "DevMessages.rus"), full);
  EXPECT_EQ(ReadBytes(learned + "DevMessages.eng"), full);
  // MaxFileLines lines that are also on disk, plus "New 3". The lookup after this finds it in
  // memory, so the count stays.
  EXPECT_EQ(t.SrcLines().size(), TTranslation::MaxFileLines + 1);
  EXPECT_EQ(t.Translate("new 3"), "New 3");
  EXPECT_EQ(t.SrcLines().size(), TTranslation::MaxFileLines + 1);
}

TEST(TTranslation, UnwritableAndMalformedFilesAreNoError) {
  const std::string dir = velkor::testing::MakeTempDir("ro");
  // A path below a regular file can be neither opened nor created, even by root, whom permission
  // bits would not stop.
  WriteBytes(dir + "/plain", "a regular file");
  TTranslation t(dir + "/plain/", dir + "/plain/Languages/");
  t.Load();
  EXPECT_EQ(t.Translate(" Ошибка "), "Ошибка");
  EXPECT_EQ(t.Translate("Ошибка"), "Ошибка");
  EXPECT_EQ(t.SrcLines(), (Lines{"Ошибка"}));
  // Saving where nothing can be written must simply return.
  t.Save();

  // A hand-edited learned pair with more English lines than Russian ones.
  const std::string learned = velkor::testing::MakeTempDir("learned") + "/";
  // The missing line end is deliberate: an unfinished last line still counts as a line.
  WriteBytes(learned + "DevMessages.rus", "One");
  WriteBytes(learned + "DevMessages.eng", "Uno\r\nDos\r\nTres\r\n");
  TTranslation u("/nonexistent/", learned);
  u.Load();
  EXPECT_EQ(u.Translate("one"), "Uno");
  EXPECT_EQ(u.Translate("Two"), "Two");
  // The surplus "Dos" and "Tres" are dropped on loading. If they stayed, the newly learned "Two"
  // would sit beside "Dos" and be translated by it.
  EXPECT_EQ(u.DstLines(), (Lines{"Uno", "Two"}));
}

}  // namespace
