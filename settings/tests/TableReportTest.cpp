// The write report's text file.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/TextEncoding.h"
#include "platform/testing/TestSupport.h"
#include "settings/TableReport.h"

namespace {

std::string Text(const TTableReport& R) {
  return AnsiToUnicode(R.SaveToData(), CP_ACP);
}

TEST(TableReport, AnEmptyReportIsItsFrame) {
  TTableReport report;
  // 63 is the length of the title line: 56 characters of titles with their blanks, plus seven
  // bars.
  const std::string rule(63, '-');
  EXPECT_EQ(Text(report),
            rule + "\r\n|Таблица |Ряд |Поле |Текущее значение |Новое значение |Ошибка |\r\n" +
                rule + "\r\n" + rule + "\r\n");
}

TEST(TableReport, WideValuesWidenTheirColumnForEveryLine) {
  TTableReport report;
  TTableReportItem& a = report.Add();
  a.TableNumber = 1234567890;
  a.RowNumber = 12345;
  a.FieldNumber = 1;
  a.CurrentValue = "1";
  a.NewValue = "2";
  a.ErrorText = "Некорректные параметры в команде (51)";
  TTableReportItem& b = report.Add();
  // Assign copies the whole item, so row, field, current value and error text stay equal and only
  // the two members set below differ.
  b.Assign(a);
  b.TableNumber = 4;
  b.NewValue = "中";  // no such character in the ANSI code page
  const std::string text = Text(report);
  std::istringstream in(text);
  std::vector<std::string> lines;
  // Splitting at the line feed leaves the carriage return on each line, which is why the expected
  // texts end in one.
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Six lines are a rule, the titles, a rule, the two items and a closing rule.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1],
            "|Таблица |Ряд |Поле |Текущее значение |Новое значение |Ошибка                         "
            "      |\r");
  // Numbers are never cut: only their own line grows.
  EXPECT_EQ(lines[3],
            "|1234567890|12345|1    |1                |2              |Некорректные параметры в "
            "команде (51)|\r");
  // The character missing from the code page is written as a question mark, and the column keeps
  // its width. Table number 4 is padded to its title, not to the ten digits of the line above.
  EXPECT_EQ(lines[4],
            "|4       |12345|1    |1                |?              |Некорректные параметры в "
            "команде (51)|\r");
  // One byte a character in the file: the rules are as long as the titles.
  const std::string ansi = report.SaveToData();
  // The first find is the length of the rule. The difference of the two finds, less the two bytes
  // of the line end, is the length of the titles. This has to be measured on the ANSI bytes, since
  // a Cyrillic letter takes two in UTF-8.
  EXPECT_EQ(ansi.find("\r\n"), ansi.find("\r\n", ansi.find("\r\n") + 2) - ansi.find("\r\n") - 2);
  EXPECT_EQ(lines[0], lines[5]);
}

TEST(TableReport, TheFileIsTheOwnersOnly) {
  TTableReport report;
  const std::string name = velkor::testing::MakeTempDir("report") + "/r.txt";
  report.SaveToFile(name);
  struct stat st {};
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // r.txt is a regular file by now, so no file can be created beneath it and the save must throw,
  // not fail silently.
  EXPECT_THROW(report.SaveToFile(name + "/x"), std::exception);
}

}  // namespace
