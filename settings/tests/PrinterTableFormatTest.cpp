// The CSV table file and the sectioned text file: what they write, what they
// read back and what bad input they drop.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/FileUtils.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "platform/testing/TestSupport.h"
#include "settings/PrinterTableFormat.h"

namespace {

// Tables 1 (one row, a text and an integer field), 4 (three rows), 9
// (without cells).
void Fill(TPrinterTables& T) {
  // A table takes its name, number, row count and field count, while a field takes table, row,
  // field, name, size, type, minimum and maximum.
  TPrinterTable& t1 = T.Add({"Параметры", 1, 1, 2});
  // The blanks around the name separate the formats: CSV writes 'Название' trimmed, the text file
  // keeps them inside double quotes. The value holds an apostrophe and a comma, the two characters
  // that also structure a CSV line.
  t1.Fields().Add({1, 1, 1, " Название ", 40, 1, 0, 0}).Value = "ООО 'Ромашка', Москва";
  t1.Fields().Add({1, 1, 2, "Номер", 4, 0, 0, 4294967295}).Value = "4294967295";
  TPrinterTable& t4 = T.Add({"Текст в чеке", 4, 3, 1});
  // The leading blanks would be lost if a reader trimmed the value, so they show whether quoting
  // protects it.
  for (int r = 1; r <= 3; ++r)
    t4.Fields().Add({4, r, 1, "Строка", 48, 1, 0, 0}).Value = "  строка " + std::to_string(r);
  // With no cells, this table gives only its comment and column heading in CSV, and only a name
  // line under the structure in the text file.
  T.Add({"Пустая", 9, 1, 1});
}

// The same table list without cells, as the device would give it again.
void Skeleton(TPrinterTables& T) {
  // The loaders attach cells to tables already in the list and drop cells of unknown numbers, so a
  // list like this has to exist before a load.
  T.Add({"Параметры", 1, 1, 2});
  T.Add({"Текст в чеке", 4, 3, 1});
  T.Add({"Пустая", 9, 1, 1});
}

// SaveToData returns bytes in the ANSI code page. They are converted so that they compare with the
// literals here.
std::string Csv(const TPrinterTables& T) {
  return AnsiToUnicode(TCsvPrinterTableFormat::SaveToData(T), CP_ACP);
}

// The values keep the order of the cells, so comparing two such lists checks the order as well as
// the text.
std::vector<std::string> Values(const TPrinterTable& T) {
  std::vector<std::string> v;
  for (int i = 0; i < T.Fields().Count(); ++i) v.push_back(T.Fields().Items(i).Value);
  return v;
}

std::string FileText(const std::string& Name) {
  return AnsiToUnicode(ReadFileData(Name), CP_ACP);
}

// The uneven blanks after the commas belong to the expected bytes. The line starts with two
// slashes, so a load passes over it as a comment.
const char kHead[] =
    "// Номер таблицы,Ряд,Поле,Размер поля,Тип поля,Мин. значение, Макс.значение, "
    "Название,Значение\r\n";

TEST(CsvTableFile, WritesTheSelectedTablesFieldMajor) {
  TPrinterTables tables;
  Fill(tables);
  tables.Header = {"Ostvel: x", ""};
  // Items takes a position, not a table number: position 1 is table 4, which is why the expected
  // text goes from table 1 to table 9.
  tables.Items(1).Selected = false;
  EXPECT_EQ(Csv(tables), std::string("/// Ostvel: x\r\n/// \r\n// Таблица 1, Параметры\r\n") +
                             kHead +
                             "1,1,1,40,1,0,0,'Название','ООО 'Ромашка', Москва'\r\n"
                             "1,1,2,4,0,0,4294967295,'Номер','4294967295'\r\n"
                             "// Таблица 9, Пустая\r\n" +
                             kHead);
  // The header lines do not depend on the selection and remain when no table is written.
  for (int i = 0; i < tables.Count(); ++i) tables.Items(i).Selected = false;
  EXPECT_EQ(Csv(tables), "/// Ostvel: x\r\n/// \r\n");
}

TEST(CsvTableFile, ReadsBackWhatItWrote) {
  TPrinterTables written;
  Fill(written);
  written.Header = {"x", ""};
  written.Items(2).Selected = false;
  const std::string dir = velkor::testing::MakeTempDir("csv");
  // Neither new nor deeper exists yet, so the save has to create both folders before the file.
  const std::string name = dir + "/new/deeper/t.csv";
  TCsvPrinterTableFormat().SaveToFile(name, written);
  struct stat st {};
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TPrinterTables read;
  Skeleton(read);
  // A header that differs from the file's shows that loading replaces the old lines and does not
  // append to them.
  read.Header = {"old"};
  TCsvPrinterTableFormat().LoadFromFile(name, read);
  EXPECT_EQ(read.Header, written.Header);
  EXPECT_TRUE(read.Items(0).Selected);
  EXPECT_TRUE(read.Items(1).Selected);
  // Tables start out selected, so loading must have cleared this one: the file holds nothing of
  // table 9. Selection after a load therefore tells which tables the file brought cells for.
  EXPECT_FALSE(read.Items(2).Selected);
  // The value with an apostrophe and a comma comes back whole.
  EXPECT_EQ(Values(read.Items(0)), Values(written.Items(0)));
  EXPECT_EQ(Values(read.Items(1)), Values(written.Items(1)));
  // The skeleton has no fields, so name, size and limits can only come from the CSV line itself.
  const TField& f = read.Items(0).Fields().Items(1);
  EXPECT_EQ(f.Name(), "Номер");
  EXPECT_EQ(f.Size(), 4);
  EXPECT_EQ(f.MaxValue(), 4294967295);

  // A missing file changes nothing.
  TCsvPrinterTableFormat().LoadFromFile(dir + "/none.csv", read);
  // The two cells of the previous load are still there, so a missing file neither throws nor
  // clears the list first.
  EXPECT_EQ(read.Items(0).Fields().Count(), 2);
}

// Three apostrophes in 'O'Brien' leave the quote open, so the commas after it no longer separate.
// Field eight then runs to the end of the line with its quotes kept, and as there is no ninth
// field, the value becomes the whole line.
TEST(CsvTableFile, LinesOfOtherShapesFollowTheGeneralRule) {
  struct TCase {
    const char* Line;
    const char* Name;
    const char* Value;
  } cases[] = {
      {"1,1,1,40,1,0,0,'Имя','a,b'", "Имя", "a,b"},
      {"1,1,1,40,1,0,0,\"Имя\",\"с \"кавычками\"\"", "Имя", "с \"кавычками\""},
      // Eight fields: the ninth is the whole line.
      {"1,1,1,40,1,0,0,'Имя'", "Имя", "1,1,1,40,1,0,0,'Имя'"},
      // An apostrophe in the name switches the quote state.
      {"1,1,1,40,1,0,0,'O'Brien',a,b", "'O'Brien',a,b", "1,1,1,40,1,0,0,'O'Brien',a,b"},
      {"  1, 1, 1, 40, 1, 0, 0,'Имя','x'  \t", "Имя", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    TPrinterTables t;
    t.Add({"T", 1, 1, 1});
    // Data without a byte order mark is read as ANSI, so the literal is converted first. Name and
    // value come back decoded.
    TCsvPrinterTableFormat::LoadFromData(UnicodeToAnsi(c.Line, CP_ACP), t);
    ASSERT_EQ(t.Items(0).Fields().Count(), 1);
    EXPECT_EQ(t.Items(0).Fields().Items(0).Name(), c.Name);
    EXPECT_EQ(t.Items(0).Fields().Items(0).Value, c.Value);
  }
}

TEST(CsvTableFile, DropsLinesThatDoNotConvert) {
  const std::string log = velkor::testing::MakeTempDir("log") + "/t.log";
  Logger()->SetFileName(log);
  // A dropped line leaves no trace in the tables, so the log is the only place to see that it was
  // rejected and not overlooked.
  Logger()->SetEnabled(true);
  const char* bad[] = {
      "",                                           // kept apart: an empty line is dropped too
      "x,1,1,40,1,0,0,'a','b'",                     // not a number
      "4294967297,1,1,40,1,0,0,'a','b'",            // outside the 32 bits of the table number
      "1,1,1,40,1,0,99999999999999999999,'a','b'",  // outside 64 bits
      "1,1,1,40,1,0,0x10,'a','b'",
      "1,1,1,40,1,0,0,'a','first",  // a value a line end cut
      "second'",                    // and the rest of it
  };
  // Joining with line ends turns the last two entries into the halves of one broken value. Each
  // half is judged as a line of its own and neither converts.
  std::string data;
  for (const char* line : bad) data += std::string(line) + "\r\n";
  // This line is well formed and ends in a bare line feed. It is dropped only because no table 7
  // is in the list.
  data += "7,1,1,1,0,0,9,'a','5'\n";  // a table the list lacks
  // A lone carriage return has to end the comment, or the cell after it would be swallowed and the
  // count below would be 0. The last line also counts without a line end.
  data += "// a comment\r1,1,1,1,0,0,9,'a','5'";
  TPrinterTables t;
  t.Add({"T", 1, 1, 1});
  TCsvPrinterTableFormat::LoadFromData(data, t);
  ASSERT_EQ(t.Items(0).Fields().Count(), 1);
  EXPECT_EQ(t.Items(0).Fields().Items(0).Value, "5");
  // The logger keeps its settings between calls, so it is switched off here to keep later tests
  // from writing to this file.
  Logger()->SetEnabled(false);
  const std::string text = AnsiToUnicode(ReadFileData(log), LogFileCodePage());
  for (const char* line : bad) {
    // For an empty line the search text would shrink to the bare prefix, which the other entries
    // already put in the log, so the check would prove nothing.
    if (*line == 0) continue;
    EXPECT_NE(text.find(std::string("error reading field from csv: ") + line), std::string::npos)
        << line;
  }
}

TEST(CsvTableFile, HonoursByteOrderMarks) {
  const std::string line = "/// Привет\r\n1,1,1,1,1,0,0,'Имя','Знач'\r\n";
  std::u16string wide = u"/// Привет\r\n1,1,1,1,1,0,0,'Имя','Знач'\r\n";
  std::string le = "\xFF\xFE", be = "\xFE\xFF";
  // Each 16-bit unit is split into two bytes: П, U+041F, becomes 1F 04 in the little-endian text
  // and 04 1F in the big-endian one.
  for (char16_t c : wide) {
    le += static_cast<char>(c & 0xFF);
    le += static_cast<char>(c >> 8);
    be += static_cast<char>(c >> 8);
    be += static_cast<char>(c & 0xFF);
  }
  // The last of the four has no mark and must fall back to the ANSI code page.
  for (const std::string& data : {"\xEF\xBB\xBF" + line, le, be, UnicodeToAnsi(line, CP_ACP)}) {
    TPrinterTables t;
    t.Add({"T", 1, 1, 1});
    TCsvPrinterTableFormat::LoadFromData(data, t);
    // The header is the first line, so a mark left in front of its slashes would keep it from
    // being recognised.
    EXPECT_EQ(t.Header, std::vector<std::string>{"Привет"});
    ASSERT_EQ(t.Items(0).Fields().Count(), 1);
    EXPECT_EQ(t.Items(0).Fields().Items(0).Value, "Знач");
  }
}

TEST(TextTableFile, WritesDataSectionsThenTheStructure) {
  TPrinterTables tables;
  Fill(tables);
  const std::string name = velkor::testing::MakeTempDir("ini") + "/t.txt";
  TIniPrinterTableFormat().SaveToFile(name, tables);
  // Keys are row and field in four digits each, under the table number. In the structure a text
  // field lists type and size, as in 1.40, and a number adds its limits: 0.4.0.4294967295 is type
  // 0, size 4, minimum 0, maximum 4294967295.
  EXPECT_EQ(FileText(name),
            "[1]\r\n0001.0001=\"ООО 'Ромашка', Москва\"\r\n0001.0002=4294967295\r\n\r\n"
            "[4]\r\n0001.0001=\"  строка 1\"\r\n0002.0001=\"  строка 2\"\r\n"
            "0003.0001=\"  строка 3\"\r\n\r\n"
            "[Структура]\r\n0001=Параметры\r\n0001.0001=\" Название \".1.40\r\n"
            "0001.0002=\"Номер\".0.4.0.4294967295\r\n0004=Текст в чеке\r\n"
            "0004.0001=\"Строка\".1.48\r\n0009=Пустая\r\n");
  struct stat st {};
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TPrinterTables read;
  Skeleton(read);
  TIniPrinterTableFormat().LoadFromFile(name, read);
  EXPECT_TRUE(read.Items(0).Selected);
  // Table 9 is named in the structure but has no data section, and only data sections select a
  // table.
  EXPECT_FALSE(read.Items(2).Selected);
  // Blanks inside the quotes survive; cells come back without definitions.
  EXPECT_EQ(Values(read.Items(1)), Values(tables.Items(1)));
  EXPECT_EQ(Values(read.Items(0)), Values(tables.Items(0)));
  // The key 0001.0002 supplies row 1 and field 2. Name and size stay at their defaults because the
  // structure section is not read back.
  const TField& f = read.Items(0).Fields().Items(1);
  EXPECT_EQ(f.Name(), "");
  EXPECT_EQ(f.Size(), 0);
  EXPECT_EQ(f.Row(), 1);
  EXPECT_EQ(f.Number(), 2);

  // Nothing selected: the old file goes and none is made.
  for (int i = 0; i < tables.Count(); ++i) tables.Items(i).Selected = false;
  // The file from the first save is still there, so this shows a removal and not merely that
  // nothing was written.
  TIniPrinterTableFormat().SaveToFile(name, tables);
  struct stat gone {};
  EXPECT_NE(stat(name.c_str(), &gone), 0);
}

TEST(TextTableFile, ReadsOnlyKeysOfFixedPositions) {
  TPrinterTables t;
  t.Add({"T", 1, 1, 1});
  t.Add({"U", 2, 1, 1});
  TIniPrinterTableFormat::LoadFromText(
      "[1]\n0001.0002= 'a b' \n00010.0001=x\n0001.x=y\n0002.0001=  \"q\"\n"
      "[Структура]\n0001.0001=\"n\".1.4\n[7]\n0001.0001=z\n",
      t);
  // Two of six keys survive. 00010.0001 and 0001.x do not have the four-digit form, the structure
  // line is no cell, and table 7 is not in the list. Field 2 and row 2 are kept although the table
  // declares one row and one field.
  ASSERT_EQ(t.Items(0).Fields().Count(), 2);
  EXPECT_EQ(t.Items(0).Fields().Items(0).Value, "a b");
  EXPECT_EQ(t.Items(0).Fields().Items(1).Value, "q");
  EXPECT_FALSE(t.Items(1).Selected);
  // At most 2047 characters of a value.
  TIniPrinterTableFormat::LoadFromText("[1]\n0001.0001=" + std::string(3000, 'x') + "\n", t);
  // The list was filled by the load above, so finding the new value at position 0 also shows that
  // a load replaces a table's earlier cells.
  EXPECT_EQ(t.Items(0).Fields().Items(0).Value.size(), 2047u);
}

TEST(TableFormats, IndexOutsideTheList) {
  TPrinterTableFormats formats;
  formats.Add<TCsvPrinterTableFormat>();
  formats.Add<TIniPrinterTableFormat>();
  EXPECT_EQ(formats.Items(1).Extension(), ".txt");
  // Each filter ends with a bar, so the strings of several formats can be joined without a
  // separator.
  EXPECT_EQ(formats.Items(0).FilterString() + formats.Items(1).FilterString(),
            "Файлы таблиц (*.csv)|*.csv|Файлы таблиц (*.txt)|*.txt|");
  // The two values lie just outside both ends: valid positions are 0 and 1.
  for (int bad : {-1, 2}) {
    try {
      formats.Items(bad);
      ADD_FAILURE() << bad;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Неверный индекс формата файла");
    }
  }
}

}  // namespace

// A picked table file that is no regular file is refused unread, in both
// formats: a FIFO would block the dialog for good.
TEST(TableFiles, WhatIsNoRegularFileIsRefusedUnread) {
  const std::string dir = velkor::testing::MakeTempDir("fifo");
  const TCsvPrinterTableFormat csv;
  const TIniPrinterTableFormat ini;
  // The casts give both pointers one type, without which the braced list could not be deduced.
  for (const TPrinterTableFormat* format : {static_cast<const TPrinterTableFormat*>(&csv),
                                            static_cast<const TPrinterTableFormat*>(&ini)}) {
    // The extension gives each format its own pipe name; mkfifo fails on a name that exists, so a
    // shared one would break the second pass.
    const std::string fifo = dir + "/pipe" + format->Extension();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // /dev/zero has no end, so a loader that read until end of file would never return from it.
    for (const auto& [file, what] : {std::pair<std::string, const char*>{fifo, "Is a named pipe (FIFO)"},
                                     {"/dev/zero", "Is a character device"},
                                     {dir, "Is a directory"}}) {
      SCOPED_TRACE(file);
      TPrinterTables tables;
      Skeleton(tables);
      try {
        format->LoadFromFile(file, tables);
        ADD_FAILURE() << "read";
      } catch (const EFOpenError& e) {
        // The message carries the path and the kind of file, so a refusal for another reason does
        // not pass.
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + file + "\". " + what);
      }
    }
  }
}
