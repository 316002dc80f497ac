/*
 * Checks the conversion of dotted text to an IPv4 number, by exact value for accepted texts and by
 * error message for those with too few parts.
 */
#include "link/IPUtils.h"

#include <gtest/gtest.h>

#include <string>

#include "link/NLDIPTypes.h"

namespace {

TEST(IPUtils, StrToIPv4PutsTheFirstPartHighestAndZeroesWhatIsNoByte) {
  struct Case {
    const char* Text;
    uint32_t Value;
  };
  for (const Case& c : {Case{"192.168.1.4", 0xC0A80104u}, Case{"10.0.300.1", 0x0A000001u},
                        Case{"1.2.3.4.5", 0x01020304u}, Case{"255.255.255.255", 0xFFFFFFFFu},
                        Case{"1..x.-1", 0x01000000u}, Case{"...", 0u}}) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(IPUtils::StrToIPv4(c.Text), c.Value);
  }
  for (const char* text : {"1.2.3", "", "192168014"}) {
    SCOPED_TRACE(text);
    try {
      IPUtils::StrToIPv4(text);
      ADD_FAILURE() << "no error";
    } catch (const EIPv4Error& E) {
      EXPECT_EQ(std::string(E.what()), std::string("Invalid IP address value ") + text);
    }
  }
}

}  // namespace
