// The settings table as the Settings document, read back by the layout
// checker and python's parser.

#include "onec/ParamList1C.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "onec/tests/OnecTestSupport.h"

namespace {

// The empty document is compared whole, so the line breaks (CR LF) and the space before "/>" are
// part of the contract. A page without groups likewise closes itself.
TEST(ParamList1C, EmptyTableAndPageWithoutGroups) {
  TParamList1C table;
  const std::string empty = table.ToString();
  EXPECT_EQ(empty, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Settings />\r\n");
  EXPECT_EQ(onectest::CheckLayout(empty), "");
  table.Pages.Add().Caption = "Параметры";
  const std::string page = table.ToString();
  EXPECT_EQ(onectest::CheckLayout(page), "");
  EXPECT_NE(page.find("<Page Caption=\"Параметры\" />"), std::string::npos) << page;
}

TEST(ParamList1C, ParametersInTheirAttributeOrder) {
  TParamList1C table;
  TParamList1CPage& page = table.Pages.Add();
  page.Caption = "Связь";
  TParamList1CGroup& group = page.Groups.Add();
  group.Caption = "Подключение";
  TParamList1CItem& type = group.Items.Add();
  type.Name = "ConnectionType";
  type.Caption = "Тип подключения";
  type.Description = "Тип подключения";
  type.TypeValue = "Number";
  type.DefaultValue = "0";
  // Two of the choices share the value "1". The list must keep both, in the order added, which the
  // count of 3 and the checks of items[1] and items[2] confirm.
  type.AddChoiceListItem("Локально", "0");
  type.AddChoiceListItem("Через сервер", "1");
  type.AddChoiceListItem("Ещё раз", "1");
  TParamList1CItem& host = group.Items.Add();
  host.Name = "ComputerName";
  host.Caption = "Компьютер";
  // Description and DefaultValue are left unset here. The expected text shows the difference: an
  // unset Description is still written as an empty attribute, while an unset DefaultValue is left
  // out, as are the master attributes of the first parameter.
  host.TypeValue = "String";
  host.MasterParameterName = "ConnectionType";
  host.MasterParameterOperation = "Equal";
  host.MasterparameterValue = "1";
  page.Groups.Add().Caption = "Пустая";
  table.Pages.Add().Caption = "Вторая & <последняя>";

  const std::string text = table.ToString();
  EXPECT_EQ(onectest::CheckLayout(text), "") << text;
  EXPECT_NE(
      text.find(
          R"(<Parameter Name="ConnectionType" Caption="Тип подключения" Description="Тип подключения" TypeValue="Number" ReadOnly="False" DefaultValue="0">)"),
      std::string::npos)
      << text;
  EXPECT_NE(
      text.find(
          R"(<Parameter Name="ComputerName" Caption="Компьютер" Description="" TypeValue="String" ReadOnly="False" MasterParameterName="ConnectionType" MasterParameterOperation="Equal" MasterparameterValue="1" />)"),
      std::string::npos)
      << text;

  const auto tree = nlohmann::json::parse(onectest::PythonTree(text));
  // The path goes down from the root through the first page, its first group and that group's
  // first parameter to the choice list, whose children are the choices.
  const auto& items = tree["children"][0]["children"][0]["children"][0]["children"][0]["children"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1]["text"], "Через сервер");
  EXPECT_EQ(items[2]["attrib"][0][1], "1");
  // The ampersand and angle brackets must be escaped on writing to come back unchanged from an
  // independent parser.
  EXPECT_EQ(tree["children"][1]["attrib"][0][1], "Вторая & <последняя>");
  // A group without parameters still gets its element.
  EXPECT_EQ(tree["children"][0]["children"][1]["children"].size(), 0u);
}

TEST(ParamList1C, ListsOwnTheirItems) {
  TParamList1C table;
  TParamList1CItems& items = table.Pages.Add().Groups.Add().Items;
  TParamList1CItem& a = items.Add();
  a.Name = "Tax1";
  TParamList1CItem& b = items.Add();
  b.Name = "tax1";
  // Names differing only in case are separate items, and the lookup returns the very object Add
  // gave out, so a second Add must not move the first item.
  EXPECT_EQ(items.ItemByName("Tax1"), &a);
  EXPECT_EQ(items.ItemByName("tax1"), &b);
  EXPECT_EQ(items.ItemByName("TAX1"), nullptr);
  EXPECT_EQ(a.Owner(), &items);
  a.ROnly = true;
  EXPECT_NE(table.ToString().find("ReadOnly=\"True\""), std::string::npos);
  // The reference a must not be used after this line.
  items.Delete(a);
  EXPECT_EQ(items.Count(), 1);
  EXPECT_EQ(items.ItemByName("Tax1"), nullptr);
  TParamList1CItems other;
  // The item changes lists without being copied: b still refers to it, and its Owner is now the
  // other list.
  items.MoveItem(b, other);
  EXPECT_EQ(items.Count(), 0);
  EXPECT_EQ(b.Owner(), &other);
  EXPECT_THROW(items.GetItem(0), std::out_of_range);
}

}  // namespace
