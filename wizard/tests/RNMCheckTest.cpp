// The registration number's check: the padded fields, the check of six
// digits, and the exact comparison that makes a number of another device, an
// untrimmed or a short one fail.

#include <gtest/gtest.h>

#include <string>

#include "wizard/RNMUtil.h"

namespace {

TEST(BuildRNM, FillsFieldsAndNeverCuts) {
  struct Case {
    const char* Number;
    const char* INN;
    const char* Serial;
    const char* RNM;
  };
  const Case cases[] = {
      {"1", "7701234560", "0012345678", "0000000001036455"},
      // The same number from fields filled by hand: a 10-digit INN gets two
      // zeros, a 10-digit serial ten.
      {"0000000001", "007701234560", "00000000000012345678", "0000000001036455"},
      {"1", "500100732259", "0012345678", "0000000001033376"},
      // A 12-digit serial gets eight zeros.
      {"1", "7701234560", "123456789012", "0000000001046558"},
      {"1", "7701234560", "00000000123456789012", "0000000001046558"},
      {"12", "7701234560", "0012345678", "0000000012037895"},
      // Empty fields are all zeros.
      {"71", "", "", "0000000071000860"},
      // Longer fields stay whole in the check and in the result.
      {"12345678901", "", "", "12345678901054498"},
      {"1", "1234567890129", "123456789012345678901", "0000000001041880"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Number) + "/" + c.INN + "/" + c.Serial);
    EXPECT_EQ(BuildRNM(c.Number, c.INN, c.Serial), c.RNM);
  }
}

TEST(CheckRNM, OnlyTheExactNumberOfThisDevicePasses) {
  struct Case {
    const char* RNM;
    const char* INN;
    const char* Serial;
    bool Valid;
  };
  const Case cases[] = {
      {"0000000001036455", "7701234560", "0012345678", true},
      {"0000000001036456", "7701234560", "0012345678", false},
      // Another device, another owner.
      {"0000000001036455", "7701234560", "0012345679", false},
      {"0000000001036455", "500100732259", "0012345678", false},
      // Blanks are not trimmed here.
      {" 0000000001036455", "7701234560", "0012345678", false},
      {"0000000001036455 ", "7701234560", "0012345678", false},
      // Short or long numbers never pass, even built from a short first part.
      {"0000000001", "7701234560", "0012345678", false},
      {"1036455", "7701234560", "0012345678", false},
      {"", "7701234560", "0012345678", false},
      {"00000000010364550", "7701234560", "0012345678", false},
      {"0000000012037895", "7701234560", "0012345678", true},
      // A letter in the first part is check-summed like any character, and
      // the check has to match it.
      {"000000000A036455", "7701234560", "0012345678", false},
      {"Ж000000001036455", "7701234560", "0012345678", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.RNM + "' " + c.INN + " " + c.Serial);
    EXPECT_EQ(CheckRNM(c.RNM, c.INN, c.Serial), c.Valid);
  }
}

}  // namespace
