// The slip's lines for a given width (characters, not bytes, with Russian
// texts), the name texts, the INN check digits and the version comparison.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wizard/untSlip.h"

namespace {

using Lines = std::vector<std::string>;

// Piece may take several bytes, so Count is a number of characters only when Piece is one letter:
// Repeat("Ж", 40) is 40 characters but 80 bytes in UTF-8.
std::string Repeat(const std::string& Piece, int Count) {
  std::string s;
  for (int i = 0; i < Count; ++i) s += Piece;
  return s;
}

TEST(Slip, StartsEmptyWithItsWidths) {
  TSlip slip(40);
  EXPECT_TRUE(slip.Lines().empty());
  EXPECT_EQ(slip.Width(), 40);
  EXPECT_EQ(slip.Width2(), 24);
  EXPECT_FALSE(slip.RightAligned());
}

// Wrapping counted in bytes would cut the 180 bytes of this text after 20 letters; counted in
// characters, 90 splits into 40, 40 and 10.
TEST(Slip, AddStrWrapsAtTheWidthInCharactersOrCentresWhole) {
  const std::string text = Repeat("Ж", 90);
  TSlip slip(40);
  slip.AddStr(text);
  EXPECT_EQ(slip.Lines(), (Lines{Repeat("Ж", 40), Repeat("Ж", 40), Repeat("Ж", 10)}));

  slip.Clear();
  // Centring does not wrap: 90 characters on a slip of 40 stay one line, with no blanks before
  // them.
  slip.AddStr(text, true);
  EXPECT_EQ(slip.Lines(), Lines{text});

  slip.Clear();
  slip.AddStr("ОТЧЕТ О РЕГИСТРАЦИИ", true);  // 19 characters: 21 / 2 blanks
  // The odd blank is dropped: (40 - 3) / 2 gives 18. Clear left the width at 40.
  slip.AddStr("ЧЕК", true);
  slip.AddStr("", true);
  // An empty text adds no line unless it is centred, when it becomes 40 / 2 = 20 blanks; so five
  // calls leave four lines.
  slip.AddStr("");
  slip.AddStr(Repeat("ы", 40));
  EXPECT_EQ(slip.Lines(),
            (Lines{std::string(10, ' ') + "ОТЧЕТ О РЕГИСТРАЦИИ", std::string(18, ' ') + "ЧЕК",
                   std::string(20, ' '), Repeat("ы", 40)}));
}

TEST(Slip, AddStrOnANarrowOrZeroWidthSlip) {
  TSlip slip(1);
  slip.AddStr("АБВ");
  EXPECT_EQ(slip.Lines(), (Lines{"А", "Б", "В"}));

  // A device that reports a print width below one character must not make
  // the slip wrap for ever.
  TSlip zero(0);
  zero.AddStr("АБВ");
  zero.AddStr("АБВ", true);
  zero.SetWidth(-3);
  zero.AddStr("ГД");
  // The name column keeps its own width of 24 while the slip's width is -3, hence 24 blanks before
  // the colon.
  zero.AddPair2("", "");
  EXPECT_EQ(zero.Lines(), (Lines{"АБВ", "АБВ", "ГД", std::string(24, ' ') + ": "}));
}

TEST(Slip, PairsLeftInColumnsOrAtBothEdges) {
  TSlip slip(20);
  // The 8 characters of the name are padded to the default column of 24. The whole line has 42
  // characters and is still not wrapped at 20.
  slip.AddPair("РНМ ККТ:", "0000000001036455");
  // A name longer than its column is neither cut nor padded.
  slip.AddPair2(Repeat("Н", 30), "значение");
  slip.SetWidth2(0);
  slip.AddPair2("Имя", "");
  EXPECT_EQ(slip.Lines(), (Lines{"РНМ ККТ:" + std::string(16, ' ') + ": 0000000001036455",
                                 Repeat("Н", 30) + ": значение", "Имя: "}));

  slip.Clear();
  slip.SetRightAligned(true);
  // The blanks between fill the line: 20 - 14 = 6.
  slip.AddPair("ИНН:", "7701234560");        // 14 characters of 20
  slip.AddPair("Кассир:", "Иванова Анна");   // 19: one blank
  slip.AddPair("Адрес расчета:", "Москва");  // exactly 20: still one blank, wrapped
  // 15 + 1 + 12 = 28 characters, so the value is broken after its fourth letter, 20 and 8.
  slip.AddPair(Repeat("А", 15), "ОченьДлинное");
  EXPECT_EQ(slip.Lines(),
            (Lines{"ИНН:      7701234560", "Кассир: Иванова Анна", "Адрес расчета: Москв", "а",
                   Repeat("А", 15) + " Очен", "ьДлинное"}));
}

TEST(Slip, ReasonAndFFDNames) {
  const struct {
    int Code;
    const char* Reason;
    const char* FFD;
  } cases[] = {
      {-1, "", ""},
      {0, "", "ФФД 1.0 beta"},
      {1, "Замена ФН", "ФФД 1.0 new"},
      {2, "Замена ОФД", "ФФД 1.05"},
      {3, "Изменение реквизитов", "ФФД 1.1"},
      {4, "Изменение настроек ККТ", "ФФД 1.2"},
      {5, "", ""},
      {255, "", ""},
  };
  // One code is looked up in two unrelated lists: 0 names a format but no reason, and a code
  // outside both gives an empty text, not an error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Code);
    EXPECT_EQ(ReasonName(c.Code), c.Reason);
    EXPECT_EQ(FFDVersionName(c.Code), c.FFD);
  }
}

// Digits must be checked before the sum. Taken as its code less that of '0', ':' counts as 10: 128
// + 10 * 8 = 208, 208 mod 11 is 10, mod 10 is 0, which matches the last digit of "77012345:0".
TEST(CheckINN, TheCheckDigitsOfTenAndTwelveDigitNumbers) {
  const struct {
    const char* INN;
    bool Valid;
  } cases[] = {
      {"7701234560", true},
      {"7707083893", true},
      {"7701234567", false},
      {"7709876543", false},
      {"7707083890", false},
      {"500100732259", true},
      // Right 12th digit for a wrong 11th, and a right 11th with a wrong 12th.
      {"500100732241", false},
      {"500100732258", false},
      {"", false},
      {"770123456", false},
      {"77012345601", false},
      {"5001007322590", false},
      // Untrimmed: callers trim.
      {" 7701234560", false},
      {"7701234560 ", false},
      // Characters whose codes would add up to the right check.
      {"77012345:0", false},
      {"77012345A0", false},
      {"B701234560", false},
      {"770123456A", false},
      {"77012345 0", false},
      {"50010073225A", false},
      {"5001007322A9", false},
      // Six characters of two bytes: twelve bytes; ten full-width digits.
      {"ЖЖЖЖЖЖ", false},
      {"７７０１２３４５６０", false},
  };
  for (const auto& c : cases) {
    // The quotes make an empty number or a blank at either end visible in a failure.
    SCOPED_TRACE(std::string("'") + c.INN + "'");
    EXPECT_EQ(CheckINN(c.INN), c.Valid);
  }
}

TEST(CheckINN, ChecksumTakesTheWeightsThatEndBeforeTheCheckDigit) {
  EXPECT_EQ(INNChecksum(10, "7701234560"), 0);
  // The first argument is the check digit's position, counted from 1, and the digits before it are
  // enough: nine here, whose weighted sum 267 leaves 3 modulo 11.
  EXPECT_EQ(INNChecksum(10, "770708389"), 3);
  EXPECT_EQ(INNChecksum(11, "500100732259"), 5);
  EXPECT_EQ(INNChecksum(12, "500100732259"), 9);
  EXPECT_EQ(INNChecksum(10, "77012345"), -1);
  EXPECT_EQ(INNChecksum(10, "77012x456"), -1);
  // Eight digits would do for position 9, but no check digit stands there, so the answer is -1 as
  // for bad input.
  EXPECT_EQ(INNChecksum(9, "77012345"), -1);
}

TEST(CompareVersions, PartByPartFromTheLeftUnsigned) {
  const struct {
    uint32_t V1[4];
    uint32_t V2[4];
    int Result;
  } cases[] = {
      {{4, 13, 0, 594}, {4, 13, 0, 594}, 0},    {{4, 13, 0, 600}, {4, 13, 0, 594}, 1},
      {{4, 12, 9, 999}, {4, 13, 0, 594}, -1},   {{5, 20, 0, 0}, {4, 13, 0, 594}, 1},
      {{1, 0, 0, 0}, {4, 13, 0, 594}, -1},      {{4, 13, 1, 0}, {4, 13, 0, 594}, 1},
      {{0xFFFFFFFF, 0, 0, 0}, {1, 0, 0, 0}, 1}, {{4, 13, 0, 0x80000000}, {4, 13, 0, 594}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.V1) + " " + testing::PrintToString(c.V2));
    EXPECT_EQ(
        CompareVersions(c.V1[0], c.V1[1], c.V1[2], c.V1[3], c.V2[0], c.V2[1], c.V2[2], c.V2[3]),
        c.Result);
    // Swapping the versions must flip the sign, and equal ones stay 0. Compared as signed numbers,
    // 0x80000000 and 0xFFFFFFFF would be negative and come out as the older.
    EXPECT_EQ(
        CompareVersions(c.V2[0], c.V2[1], c.V2[2], c.V2[3], c.V1[0], c.V1[1], c.V1[2], c.V1[3]),
        -c.Result);
  }
}

}  // namespace
