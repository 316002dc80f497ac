// The registration number as the calculator fills its fields: padded, and
// cut to the edits' widths. The check itself is tested in foundation.

#include <gtest/gtest.h>

#include <string>

#include "testapp/fmuRNM.h"

namespace {

TEST(CalcRNM, PadsCutsAndChecksums) {
  struct Case {
    const char* Number;
    const char* INN;
    const char* Serial;
    const char* RNM;
  };
  const Case cases[] = {
      {"1", "123456789012", "1234567890", "0000000001052787"},
      // 42 zero digits.
      {"", "", "", "0000000000027160"},
      // An 11-digit number pasted past the edit's limit: cut to its first 10
      // digits in the check-summed text and in the result.
      {"12345678901", "", "", "1234567890049574"},
      {"1234567890", "", "", "1234567890049574"},
      // Longer INN and serial are cut too.
      {"1", "1234567890129", "123456789012345678901", "0000000001035193"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Number) + "/" + c.INN + "/" + c.Serial);
    EXPECT_EQ(CalcRNM(c.Number, c.INN, c.Serial), c.RNM);
  }
}

}  // namespace
