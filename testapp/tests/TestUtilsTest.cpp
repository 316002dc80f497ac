// The input checks and display texts the pages share: amounts typed by a
// user, field lengths, hex dumps, bits, the FN's texts and the padding of
// the memo reports.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/FileUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/TextEncoding.h"
#include "testapp/MemoReport.h"
#include "testapp/untFNTexts.h"
#include "testapp/untTestTypes.h"
#include "testapp/untTestUtils.h"

namespace testutilstest {
namespace {

using namespace untTestUtils;

constexpr Currency kRejected = INT64_MIN;
const std::string kFieldMessage = "Некорректное значение в поле\r\n\"Сумма\"";

// The message StrToAmount raised, "" when it returned.
std::string AmountError(const std::string& Text, Currency& Result) {
  try {
    Result = StrToAmount(Text, "Сумма");
    return "";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

// The decimal separator of the C library and the name of its numeric locale.
std::string NumericLocale() {
  return std::string(std::setlocale(LC_NUMERIC, nullptr)) + "|" + std::localeconv()->decimal_point;
}

// Every case under the locale the test starts with and, where the machine
// has one, a locale whose separator is ",".
TEST(TestUtils, AmountsReadBothSeparatorsRoundLooselyAndLeaveTheLocale) {
  struct TCase {
    const char* Text;
    Currency Expected;  // ten-thousandths
  } const kCases[] = {
      {"1 234,567", 12345700},
      {"1,005", 10100},
      {"-0,5", -5000},
      {"12.99", 129900},
      {" 7 ", 70000},
      {"10995116277", 109951162770000},
      {"-10995116277", -109951162770000},
      {"+3.5", 35000},
      {"10995116277.01", kRejected},
      {"", kRejected},
      {"abc", kRejected},
      {"1,2,3", kRejected},
      {"12a", kRejected},
      {"-", kRejected},
      {"nan", kRejected},
      {"1e400", kRejected},
      {"-1e300", kRejected},
  };
  const std::string start = std::setlocale(LC_NUMERIC, nullptr);
  std::vector<std::string> locales = {start};
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "ru_RU.UTF-8", "ru_RU.utf8"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      locales.push_back(name);
      break;
    }
  }
  for (const std::string& locale : locales) {
    std::setlocale(LC_NUMERIC, locale.c_str());
    const std::string before = NumericLocale();
    for (const TCase& c : kCases) {
      SCOPED_TRACE(std::string(c.Text) + " under " + locale);
      Currency result = 0;
      const std::string error = AmountError(c.Text, result);
      if (c.Expected == kRejected) {
        EXPECT_EQ(error, kFieldMessage);
      } else {
        EXPECT_EQ(error, "");
        EXPECT_EQ(result, c.Expected);
      }
      EXPECT_EQ(NumericLocale(), before);
    }
  }
  std::setlocale(LC_NUMERIC, start.c_str());

  // Typed amounts round more loosely than the driver's amounts.
  EXPECT_DOUBLE_EQ(ExRoundLoose(1.005, 0.01), 1.01);
  EXPECT_DOUBLE_EQ(ExRoundLoose(-2.5, 1), -3);
  EXPECT_DOUBLE_EQ(ExRoundLoose(2.4999, 1), 2);
  // Within the wider tolerance and threshold, not within the driver's.
  EXPECT_DOUBLE_EQ(ExRoundLoose(2.499995, 1), 3);
  EXPECT_DOUBLE_EQ(ExRound(2.499995, 1), 2);
  EXPECT_DOUBLE_EQ(ExRoundLoose(2.99999, 1), 3);
  EXPECT_DOUBLE_EQ(ExRound(1.005, 0.01), 1.01);
}

TEST(TestUtils, FieldLengthCountsCharacters) {
  auto error = [](const std::string& Value) -> std::string {
    try {
      CheckFieldLength(Value, "Password");
      return "";
    } catch (const std::runtime_error& e) {
      return e.what();
    }
  };
  std::string cyrillic;
  for (int i = 0; i < 1024; ++i) cyrillic += "ж";  // 2048 bytes
  EXPECT_EQ(error(cyrillic), "");
  EXPECT_EQ(error(std::string(1024, '1')), "");
  EXPECT_EQ(error(""), "");
  EXPECT_EQ(error(std::string(2000, '1')), "Некорректное значение в поле \"Password\"");
  EXPECT_EQ(error(cyrillic + "ж"), "Некорректное значение в поле \"Password\"");
}

// 32-bit masks typed in decimal: whole numbers outside 0 … 4294967295 name
// the field (never the low bits of a wider number), anything else is the
// conversion's own error.
TEST(TestUtils, UnsignedMasksRefuseWhatDoesNotFit) {
  struct TCase {
    const char* Text;
    int64_t Expected;  // -1: the field's error, -2: the conversion's
  } const kCases[] = {
      {"0", 0},
      {"4294967295", 4294967295},
      {"+2147483649", 2147483649},
      {"007", 7},
      {"4294967296", -1},
      {"-1", -1},
      {"18446744073709551617", -1},
      {"99999999999999999999999", -1},
      {"", -2},
      {".", -2},
      {"1.5", -2},
      {" 1", -2},
      {"+-1", -2},
      {"-", -2},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Text);
    try {
      EXPECT_EQ(StrToUInt32(c.Text, "Коды"), c.Expected);
    } catch (const EConvertError& e) {
      EXPECT_EQ(c.Expected, -2);
      EXPECT_EQ(std::string(e.what()),
                std::string("'") + c.Text + "' is not a valid integer value");
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(c.Expected, -1);
      EXPECT_EQ(std::string(e.what()), "Некорректное значение в поле \"Коды\"");
    }
  }
}

TEST(TestUtils, DisplayTexts) {
  EXPECT_EQ(BytesToHexStr("\x01\xAF", true), "01 AF ");
  EXPECT_EQ(BytesToHexStr("\x01\xAF", false), "01AF");
  EXPECT_EQ(BytesToHexStr("", true), "");
  EXPECT_EQ(BytesToHexStr(std::string("\x00\xFF", 2), false), "00FF");

  EXPECT_TRUE(IsBitSet(2, 33));
  EXPECT_FALSE(IsBitSet(1, 33));
  EXPECT_TRUE(IsBitSet(0x80000000u, 31));
  EXPECT_TRUE(IsBitSet(0x80000000u, -1));
  EXPECT_EQ(BitToYesNo(4, 2), "[да]");
  EXPECT_EQ(BitToYesNo(4, 1), "[нет]");
  EXPECT_EQ(untTestTypes::BoolToYesNo(true), "[да]");
  EXPECT_EQ(untTestTypes::BoolToYesNo(false), "[нет]");

  EXPECT_EQ(EmptyToNotSet(""), "не задан");
  EXPECT_EQ(EmptyToNotSet("x"), "x");
  EXPECT_EQ(EmptyToNotEntered(""), "не введен");
  EXPECT_EQ(EmptyToNotEntered(" "), " ");

  // Report labels are padded by characters.
  EXPECT_EQ(PadRight("Номер", 8), "Номер   ");
  EXPECT_EQ(PadRight("ID", 4), "ID  ");
  // Never cut: a longer label pushes the colon.
  EXPECT_EQ(PadRight("Заводской номер", 5), "Заводской номер");
  EXPECT_EQ(PadRight("", 3), "   ");
  EXPECT_EQ(PadRight("abc", 0), "abc");
}

// Every byte survives the trip to LineData text and back as the driver reads
// it; the code-page samples carry all 256 codes.
TEST(TestUtils, RawBytesAndCodePageLines) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(UnicodeToAnsi(BytesToLineData(all), CP_ACP), all);

  EXPECT_EQ(CodePageLine(0), std::string("0x00 ") + std::string(1, '\0') +
                                 "\x01\x02\x03\x04\x05\x06\x07" +
                                 "\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F");
  EXPECT_EQ(CodePageLine(4), "0x40 @ABCDEFGHIJKLMNO");
  EXPECT_EQ(CodePageLine(10).substr(0, 5), "0xA0 ");
  EXPECT_EQ(CodePageLine(15), "0xF0 рстуфхцчшщъыьэюя");
}

TEST(TestUtils, FNTextsAndTheLanguage) {
  using namespace untFNTexts;
  const std::string unknownType = "Неизвестный тип документа";
  EXPECT_EQ(FNDocTypeToStr(41), FNDocTypeToStr(4));
  EXPECT_EQ(FNDocTypeToStr(4), "Бланк строгой отчетности");
  EXPECT_EQ(FNDocTypeToStr(31), "Кассовый чек коррекции");
  for (int type : {8, -1, 12, 42, 256}) EXPECT_EQ(FNDocTypeToStr(type), unknownType) << type;

  EXPECT_EQ(FNDocTypeToStr2(18), "Отчет об изменении параметров регистрации в связи с заменой ФН");
  EXPECT_EQ(FNDocTypeToStr2(23), "Отчет о текущем состоянии расчетов");
  EXPECT_EQ(FNDocTypeToStr2(4), "Кассовый чек");
  for (int type : {3, 5, 22, 24}) EXPECT_EQ(FNDocTypeToStr2(type), unknownType) << type;

  EXPECT_EQ(FNErrorToStr(1),
            "Неизвестная команда, неверный формат посылки или неизвестные параметры");
  EXPECT_EQ(FNErrorToStr(33), "Нет связи с ФН. Фатальная ошибка !!!");
  EXPECT_EQ(FNErrorToStr(172), "В реквизите 2007 содержится КМ, который ранее не проверялся в ФН");
  for (int code : {0, 15, 19, 26, 31, 34, 171, 256, -1})
    EXPECT_EQ(FNErrorToStr(code), "Неизвестный код ошибки") << code;

  // The document types and the yes/no texts follow the interface language;
  // the FN's own errors stay Russian.
  SetProcessLanguage("EN", GetModulePath() + "locale");
  AddTextDomain("Velprobe");
  EXPECT_EQ(FNDocTypeToStr(41), "Strict reporting form");
  EXPECT_EQ(FNDocTypeToStr2(3), "Unknown document type");
  EXPECT_EQ(FNErrorToStr(3), "Отказ ФН");
  EXPECT_EQ(BitToYesNo(1, 0), "[yes]");
  EXPECT_EQ(EmptyToNotSet(""), "not set");
  SetProcessLanguage("RU", GetModulePath() + "locale");
}

}  // namespace
}  // namespace testutilstest
