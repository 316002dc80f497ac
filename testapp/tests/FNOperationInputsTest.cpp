// What the FN receipt pages make of typed text before the driver sees it:
// the telephone lists of the agent page split into numbers, and the payment
// sums of the dialog "Доп. типы оплаты" taken all at once or not at all.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "testapp/fmuExPayments.h"
#include "testapp/fmuFNAgent.h"

namespace fnoperationinputstest {
namespace {

using TList = std::vector<std::string>;

TEST(SplitPhoneList, CommasBlanksQuotesAndEmptyItems) {
  struct Case {
    const char* Text;
    TList Numbers;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"+79001112233", {"+79001112233"}},
      {"+79001112233,+79004445566", {"+79001112233", "+79004445566"}},
      {" +79001112233 , +79004445566 ", {"+79001112233", "+79004445566"}},
      // A blank separates as a comma does, unless quoted.
      {"+7 900 111", {"+7", "900", "111"}},
      {"\"+7 900 111\", 8800", {"+7 900 111", "8800"}},
      {"1\t2", {"1", "2"}},
      // Empty items would go as empty tags.
      {",,+7900,,, 8800,", {"+7900", "8800"}},
      {"\"\", \"  \" ,x", {"x"}},
      // Quoted items are trimmed too; "" in quotes is one quote.
      {"\"  +7900  \"", {"+7900"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"a\"b", {"a", "b"}},
      {"\"+7 900", {"+7 900"}},
      // Letters are no blanks, whatever their bytes.
      {"Тел.1 Тел.2", {"Тел.1", "Тел.2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitPhoneList(c.Text), c.Numbers) << c.Text;
}

TExSummTexts Zeros() {
  TExSummTexts texts;
  texts.fill("0");
  return texts;
}

std::string ParseError(const TExSummTexts& Texts, TExSumms& Sums) {
  try {
    ParseExPayments(Texts, Sums);
    return "";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

TEST(ExPayments, AllSumsTakenOrNone) {
  TExSumms sums{};
  TExSummTexts texts = Zeros();
  texts[0] = "1,5";    // Summ3
  texts[2] = "20";     // Summ5
  texts[10] = "2.25";  // Summ13
  ASSERT_EQ(ParseError(texts, sums), "");
  TExSumms expected{};
  expected[0] = 15000;
  expected[2] = 200000;
  expected[10] = 22500;
  EXPECT_EQ(sums, expected);

  // A wrong amount anywhere leaves every sum as it was: none half new.
  struct Case {
    int Index;
    const char* Text;
    const char* Name;
  };
  const Case wrong[] = {{2, "x", "Summ5"}, {10, "99999999999", "Summ13"}, {0, "", "Summ3"}};
  for (const Case& w : wrong) {
    TExSummTexts changed = Zeros();
    for (std::string& t : changed) t = "7";
    changed[w.Index] = w.Text;
    EXPECT_EQ(ParseError(changed, sums),
              std::string("Некорректное значение в поле\r\n\"") + w.Name + "\"")
        << w.Text;
    EXPECT_EQ(sums, expected) << w.Text;
  }
}

TEST(ExPayments, AStoredWrongAmountStartsAsZero) {
  TExSummTexts texts = Zeros();
  texts[1] = "12";
  texts[2] = "x";
  texts[3] = "";
  const TExSumms sums = ParseStoredExPayments(texts);
  TExSumms expected{};
  expected[1] = 120000;
  EXPECT_EQ(sums, expected);
}

}  // namespace
}  // namespace fnoperationinputstest
