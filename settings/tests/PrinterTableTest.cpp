// The table model: lookups, ownership and the editors' status texts.

#include <gtest/gtest.h>

#include "settings/PrinterTable.h"

namespace {

TEST(PrinterTable, ItemByNumberFindsTheFirstOfANumber) {
  TPrinterTables tables;
  EXPECT_EQ(tables.ItemByNumber(1), nullptr);
  TPrinterTable& first = tables.Add({"Первая", 4, 1, 2});
  TPrinterTable& second = tables.Add({"Вторая", 4, 3, 1});
  EXPECT_TRUE(first.Selected);
  EXPECT_EQ(first.Fields().Count(), 0);
  // Both tables carry number 4, and the one added earlier wins.
  EXPECT_EQ(tables.ItemByNumber(4), &first);
  EXPECT_EQ(tables.ItemByNumber(5), nullptr);
  tables.Remove(&first);
  EXPECT_EQ(tables.Count(), 1);
  // The address of the second table is the same after the first is removed, so references handed
  // out by Add have to outlive changes to the rest of the list.
  EXPECT_EQ(tables.ItemByNumber(4), &second);
}

TEST(PrinterTable, FindLooksUpFieldAndRow) {
  TPrinterTables tables;
  TPrinterTable& t = tables.Add({"Т", 4, 2, 2});
  TField& a = t.Fields().Add({4, 1, 2, "А", 1, 0, 0, 9});
  TField& b = t.Fields().Add({4, 2, 1, "Б", 1, 0, 0, 9});
  // Find takes field before row, the reverse of the record above: Find(2, 1) is the cell added
  // with row 1, field 2.
  EXPECT_EQ(t.Fields().Find(2, 1), &a);
  EXPECT_EQ(t.Fields().Find(1, 2), &b);
  // A table loaded from a file may lack a cell.
  EXPECT_EQ(t.Fields().Find(1, 1), nullptr);
  t.Fields().Remove(&a);
  EXPECT_EQ(t.Fields().Find(2, 1), nullptr);
  EXPECT_EQ(t.Fields().Count(), 1);

  tables.Header = {"x"};
  // Clear empties the tables but leaves the header lines.
  tables.Clear();
  EXPECT_EQ(tables.Count(), 0);
  EXPECT_EQ(tables.Header, std::vector<std::string>{"x"});
}

TEST(PrinterTable, StatusTextsOfAField) {
  struct TCase {
    TFieldRec Rec;
    const char* Type;
    const char* Range;
    const char* MaxLen;
  } cases[] = {
      {{1, 1, 1, "", 1, 0, 0, 255}, "Тип: число", "Диапазон:0..255", "Размер, байт: 1"},
      {{1, 1, 1, "", 4, 0, 0, 4294967295},
       "Тип: число",
       "Диапазон:0..4294967295",
       "Размер, байт: 4"},
      {{1, 1, 1, "", 48, 1, 0, 0}, "Тип: строка", "", "Максимальная длина: 48"},
      {{1, 1, 1, "", 2, 7, 0, 9}, "Тип: ", "", "Размер, байт: 2"},
  };
  // Type 0 is a number with a range and a size in bytes, type 1 a string with a maximum length and
  // no range. The unknown type 7 gets an empty type name and no range, even with a maximum of 9.
  for (const auto& c : cases) {
    TFields fields;
    const TField& f = fields.Add(c.Rec);
    EXPECT_EQ(f.FieldTypeText(), c.Type);
    EXPECT_EQ(f.Range(), c.Range);
    EXPECT_EQ(f.MaxLen(), c.MaxLen);
    EXPECT_EQ(f.IsString(), c.Rec.FieldType == 1);
  }
}

}  // namespace
