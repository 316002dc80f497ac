// What the device engine makes of 1C's texts without a device: discount and
// charge lines, the cutting of text lines, the no-break spaces, and the Tx
// texts of the raw exchange's log lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/DriverError.h"
#include "onec/Devices1C.h"
#include "onec/Driver1Cst.h"

namespace {

TEST(DeviceText, AmountLinesInTheFormatSettingsNumberForm) {
  const struct {
    const char* fields;
    Currency amount;
    int32_t tax[4];
    const char* text;
  } cases[] = {
      {"10,5;1;0;0;0;Скидка", 105000, {1, 0, 0, 0}, "Скидка"},
      {"3;1;2;3;4", 30000, {1, 2, 3, 4}, ""},
      {"0,01", 100, {0, 0, 0, 0}, ""},
      {"1;0;0;0;0;a;b", 10000, {0, 0, 0, 0}, "a"},
  };
  for (const auto& c : cases) {
    const TDevice1C::TAmountLine line = TDevice1C::ParseAmountLine(c.fields);
    EXPECT_EQ(line.Amount, c.amount) << c.fields;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(line.Tax[i], c.tax[i]) << c.fields << " " << i;
    EXPECT_EQ(line.Text, c.text) << c.fields;
  }
  for (const char* bad : {"", "10.5;1", "ten;1", "1;x", "1;1.5", "7;;2", "1;99999999999"})
    EXPECT_THROW(TDevice1C::ParseAmountLine(bad), EConvertError) << bad;
}

TEST(DeviceText, LinesAreCutAtTheLineLengthInCharacters) {
  using Pieces = std::vector<std::string>;
  EXPECT_EQ(TDevice1C::LinePieces("", 40), Pieces{" "});
  EXPECT_EQ(TDevice1C::LinePieces("абвгд", 2), (Pieces{"аб", "вг", "д"}));
  EXPECT_EQ(TDevice1C::LinePieces("abc", 0), Pieces{"abc"}) << "no length: the line whole";
  // A character of two UTF-16 units goes alone on a line of one.
  EXPECT_EQ(TDevice1C::LinePieces("a\xF0\x9F\x98\x80", 1), (Pieces{"a", "\xF0\x9F\x98\x80"}));
  EXPECT_EQ(TDevice1C::ReplaceDelimeter("a\xC2\xA0"
                                        "b\xD2\xA0"
                                        "c"),
            "a b c")
      << "every character whose low byte is A0h";
  EXPECT_EQ(TDevice1C::ReplaceDelimeter("Ж\xC2\xA1"), "Ж\xC2\xA1");
}

TEST(DeviceText, TheRawExchangeLogsNoPassword) {
  // 10h with the password 30, then a command without one.
  EXPECT_EQ(TDriver1Cst::HexTxLogText("10 1E 00 00 00"), "10 ** ** ** **");
  EXPECT_EQ(TDriver1Cst::HexTxLogText("FC"), "FC");
  EXPECT_EQ(TDriver1Cst::TxLogText(std::string("\x13\x1E", 2) + std::string(3, '\0')),
            "13 ** ** ** **");
}

}  // namespace
