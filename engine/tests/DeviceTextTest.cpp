// Caller text to the device bytes of each device code page and back.

#include <gtest/gtest.h>

#include <string>

#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/TextEncoding.h"

namespace {

TEST(DeviceTextTest, CodePagesBothWays) {
  struct Case {
    uint32_t CodePage;
    std::string Text;
    std::string DeviceHex;
  };
  const Case cases[] = {
      {0, "Я1", "DF 31"}, {1, "Я1", "DF 31"}, {2, "Ա", "B2"}, {3, "A", "41"},
      {4, "А", "C0"},     {5, "Ç", "80"},     {9, "Я", "DF"},  // unknown code pages behave as 0
  };
  TFiscalPrinter p;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.CodePage);
    p.CodePage = c.CodePage;
    // The command's final conversion to the system code page gives the device bytes.
    const std::string bytes = UnicodeToAnsi(p.StrToDevice(c.Text), CP_ACP);
    EXPECT_EQ(StrToHex(bytes), c.DeviceHex);
    EXPECT_EQ(p.DeviceToStr(bytes), c.Text);
  }
  p.CodePage = 1;
  p.StringForPrinting = "Чек";
  EXPECT_EQ(StrToHex(UnicodeToAnsi(p.GetPrintString(), CP_ACP)), "D7 E5 EA");
}

}  // namespace
