#include "foundation/DispItem.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Two methods with the same Russian alias in different letter cases, and a
// property, as the engine's lists hold them.
struct DispItemsTest : ::testing::Test {
  void SetUp() override {
    Add(1, "Beep", "Гудок");
    Add(2, "CutCheck", "ОтрезатьЧек");
    Add(3, "PrintString", "ПечатьСтроки");
    Add(2, "Duplicate", "Дубль");  // a second entry with id 2
  }
  TDispItem& Add(int32_t id, const char* eng, const char* rus) {
    TDispItem& item = Items.Add();
    item.MemId = id;
    item.EngName = eng;
    item.RusName = rus;
    return item;
  }
  TDispItems Items;
};

TEST_F(DispItemsTest, LookupsByIdAndName) {
  struct Case {
    const char* name;
    bool engOnly;
    const char* found;  // EngName of the entry found, nullptr for none
  };
  const Case cases[] = {
      {"Beep", false, "Beep"},
      {"BEEP", false, "Beep"},
      {"гудок", false, "Beep"},            // Russian alias, other case
      {"ОТРЕЗАТЬЧЕК", false, "CutCheck"},  // Cyrillic upper case
      {"печатьСТРОКИ", false, "PrintString"},
      {"Гудо", false, nullptr},  // prefix is no match
      {"", false, nullptr},
      {"cutcheck", true, "CutCheck"},
      {"Гудок", true, nullptr},  // English name only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDispItem* item = c.engOnly ? Items.ItemByEngName(c.name) : Items.ItemByName(c.name);
    if (c.found == nullptr) {
      EXPECT_EQ(item, nullptr);
    } else {
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->EngName, c.found);
    }
  }
  ASSERT_NE(Items.ItemByID(2), nullptr);
  EXPECT_EQ(Items.ItemByID(2)->EngName, "CutCheck");  // the first with that id
  EXPECT_EQ(Items.ItemByID(99), nullptr);
}

TEST_F(DispItemsTest, RemovingEntriesKeepsTheListUsable) {
  TDispItem& first = Items.GetItem(0);
  auto removed = Items.RemoveItem(first);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->Owner(), nullptr);
  EXPECT_EQ(Items.Count(), 3);
  EXPECT_EQ(Items.ItemByName("Beep"), nullptr);
  EXPECT_EQ(Items.RemoveItem(*removed), nullptr);  // not in the list any more

  // Moving an entry to another list.
  TDispItems other;
  TDispItem& moved = other.InsertItem(std::move(removed));
  EXPECT_EQ(moved.Owner(), &other);
  EXPECT_EQ(other.ItemByName("гудок"), &moved);

  // An entry of another list is not freed through this one.
  Items.Delete(moved);
  EXPECT_EQ(other.Count(), 1);

  while (Items.Count() > 0) Items.Delete(Items.GetItem(Items.Count() - 1));
  EXPECT_EQ(Items.Count(), 0);
  EXPECT_EQ(Items.ItemByID(2), nullptr);
  Add(7, "OpenSession", "ОткрытьСмену");
  EXPECT_EQ(Items.Count(), 1);
  EXPECT_EQ(Items.ItemByName("открытьсмену")->MemId, 7);

  Items.Clear();
  EXPECT_EQ(Items.Count(), 0);
  EXPECT_THROW(Items.GetItem(0), std::out_of_range);
}

}  // namespace
