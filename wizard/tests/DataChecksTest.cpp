// The checks of entered data: e-mail, ports and the extended reason codes,
// whose unknown bits would reach the device without a box or a slip line.

#include <gtest/gtest.h>

#include <string>

#include "foundation/DriverError.h"
#include "wizard/untDataChecks.h"

namespace datachecktest {

// Feeds the text checks with values on both sides of their limits, comparing results and, for
// reason codes, the error's wording. An e-mail needs text before its first @ and after its last,
// so a@@b passes and a@b@ does not. ParsePort must leave its output alone on refusal, which the
// starting value -5 shows, while PortOrZero turns the same refusal into 0. 4294967297 is 2^32 + 1
// and would become port 1 if cut to 32 bits.
TEST(DataChecks, EmailPortAndTrim) {
  for (const char* good : {"a@b", "box@example.ru", "a@@b"}) EXPECT_TRUE(ValidEmail(good)) << good;
  for (const char* bad : {"", "@", "@b", "a@", "ab", "a@b@"}) EXPECT_FALSE(ValidEmail(bad)) << bad;

  struct TPort {
    const char* Text;
    int Port;  // 0: refused
  };
  for (const TPort& c :
       {TPort{"1", 1}, TPort{"7777", 7777}, TPort{" 65535 ", 65535}, TPort{"00080", 80},
        TPort{"0", 0}, TPort{"65536", 0}, TPort{"99999", 0}, TPort{"4294967297", 0}, TPort{"-1", 0},
        TPort{"", 0}, TPort{"12a", 0}, TPort{"1 2", 0}, TPort{"+80", 0}}) {
    int port = -5;
    EXPECT_EQ(ParsePort(c.Text, port), c.Port != 0) << c.Text;
    EXPECT_EQ(port, c.Port != 0 ? c.Port : -5) << c.Text;
    EXPECT_EQ(PortOrZero(c.Text), c.Port) << c.Text;
  }
  EXPECT_EQ(TrimText(" \t 0000000001036455\r\n"), "0000000001036455");
  EXPECT_EQ(TrimText("  "), "");
}

TEST(DataChecks, ReasonCodesAreUnsigned32BitWithoutTheBitsNoReasonHas) {
  EXPECT_EQ(ReasonCodesFromText("0"), 0u);
  EXPECT_EQ(ReasonCodesFromText("2147483648"), 0x80000000u);
  EXPECT_EQ(ReasonCodesFromText("4194303"), 0x3FFFFFu);  // bits 0 to 21
  // 2151677951 is 2147483648 + 4194303: bit 31 together with bits 0 to 21, the whole set allowed.
  EXPECT_EQ(ReasonCodesFromText("2151677951"), kReasonCodeBits);
  EXPECT_EQ(ReasonCodesFromText("00000000000000000001"), 1u);
  // 18446744073709551617 is 2^64 + 1, which would wrap round to the valid code 1 in 64 bits.
  // Unlike a port, a code with a blank before it is refused.
  for (const char* bad : {"", "abc", "-1", " 1", "4294967296", "18446744073709551617",
                          "99999999999999999999", "4194304",  // bit 22
                          "1073741824",                       // bit 30
                          "4294967295"}) {
    try {
      ReasonCodesFromText(bad);
      // Reached only when nothing was thrown; without it an accepted bad text would pass
      // unnoticed.
      ADD_FAILURE() << bad << " taken";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' is not a valid integer value");
    }
  }
}

}  // namespace datachecktest
