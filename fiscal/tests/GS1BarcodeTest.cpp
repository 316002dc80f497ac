// GS1 texts split into their groups, and the GTIN and serial taken out.

#include "fiscal/GS1Barcode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/DriverError.h"

namespace {

std::string Joined(const TGS1Tokens& Tokens) {
  std::string s;
  for (int i = 0; i < Tokens.Count(); ++i)
    s += Tokens.Items(i).id + "=" + Tokens.Items(i).Data + ";";
  return s;
}

TEST(GS1Barcode, TextsSplitIntoGroups) {
  struct Case {
    const char* Text;
    const char* Tokens;
  };
  const std::vector<Case> cases = {
      {"(01)04601234567893(21)ABC", "01=04601234567893;21=ABC;"},
      {"(01)04601234567893(21)ABC(91)EE07(92)x+y/z=",
       "01=04601234567893;21=ABC;91=EE07;92=x+y/z=;"},
      // The last character ends its group whatever it is.
      {"(21)AB)", "21=AB);"},
      {"(21)AB(", "21=AB(;"},
      {"(21)A", "21=A;"},
      // An empty group at the end is lost; one in the middle is kept.
      {"(01)123(21)", "01=123;"},
      {"(01)(21)X", "01=;21=X;"},
      // A bracket drops what came before it.
      {"]d2(01)5", "01=5;"},
      {"", ""},
      {"0104601234567893", ""},
      {"(01", ""},
  };
  TGS1Tokens tokens;
  for (const auto& c : cases) {
    tokens.Decode(c.Text);
    EXPECT_EQ(Joined(tokens), c.Tokens) << c.Text;
  }
  tokens.Decode("(01)1(21)2(01)3");
  ASSERT_NE(tokens.ItemByID("01"), nullptr);
  EXPECT_EQ(tokens.ItemByID("01")->Data, "1");
  EXPECT_EQ(tokens.ItemByID("17"), nullptr);
  EXPECT_THROW(tokens.Items(3), std::out_of_range);
  tokens.Decode("");
  EXPECT_EQ(tokens.Count(), 0);
}

TEST(GS1Barcode, GTINAndSerialOrTheMissingGroup) {
  const TGS1Barcode code = DecodeGS1("(01)04601234567893(21)5Ab!c\"(91)EE07");
  EXPECT_EQ(code.GTIN, "04601234567893");
  EXPECT_EQ(code.Serial, "5Ab!c\"");
  EXPECT_EQ(DecodeGS1("(21)S(01)G").GTIN, "G");

  struct Case {
    const char* Text;
    const char* Error;
  };
  const std::vector<Case> cases = {
      {"(01)04601234567893(91)EE07", "Тег SerialNumber(21) не найден"},
      {"(01)04601234567893(21)", "Тег SerialNumber(21) не найден"},
      {"(21)ABC", "Тег GTIN(01) не найден"},
      {"", "Тег GTIN(01) не найден"},
  };
  for (const auto& c : cases) {
    try {
      DecodeGS1(c.Text);
      ADD_FAILURE() << c.Text;
    } catch (const EDriverError& e) {
      EXPECT_EQ(e.ErrorCode, -8) << c.Text;
      EXPECT_EQ(e.WideMessage, c.Error) << c.Text;
    }
  }
}

}  // namespace
