// The registration number from fields already filled to their widths: the
// first part, then the CRC-16 of the three in six digits with leading zeros.
// The callers' filling and cutting are tested beside them.

#include <gtest/gtest.h>

#include <string>

#include "foundation/RegistrationNumber.h"

namespace {

TEST(RegistrationNumberOf, FirstPartAndSixDigitCheck) {
  struct Case {
    const char* Number;
    const char* INN;
    const char* Serial;
    const char* RNM;
  };
  const Case cases[] = {
      {"0000000001", "007701234560", "00000000000012345678", "0000000001036455"},
      {"0000000001", "500100732259", "00000000000012345678", "0000000001033376"},
      {"0000000001", "007701234560", "00000000123456789012", "0000000001046558"},
      {"0000000001", "123456789012", "00000000001234567890", "0000000001052787"},
      // Checks below 100000 and below 10000 keep their leading zeros.
      {"0000000002", "007701234560", "00000000000012345678", "0000000002002082"},
      {"0000000071", "000000000000", "00000000000000000000", "0000000071000860"},
      {"0000000000", "000000000000", "00000000000000000000", "0000000000027160"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Number) + "/" + c.INN + "/" + c.Serial);
    EXPECT_EQ(RegistrationNumberOf(c.Number, c.INN, c.Serial), c.RNM);
  }
}

}  // namespace
