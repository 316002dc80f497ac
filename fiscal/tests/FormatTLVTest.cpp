/*
 * Checks the TFormatTLV encoders and decoders against fixed byte strings, then against each other.
 * Table tests pin the exact bytes and texts, round-trip tests feed encoder output back to the
 * decoder at the limits of each width, and refusal tests collect the error text through ErrorOf.
 * Values are little-endian; an FVLN starts with one byte giving the number of decimals, followed
 * by the mantissa. Currency is an integer count of ten-thousandths, so 123400 stands for 12.34.
 * The tests share no mutable state and can run in any order.
 */
#include "fiscal/FormatTLV.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "fiscal/tests/FiscalTestSupport.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"

using fiscaltest::Bytes;

namespace {

using ::testing::HasSubstr;

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// A TDateTime counts days, with the time of day as a fraction, so date and time are simply added.
// Milliseconds are fixed at 0 because the encoded form holds whole seconds.
TDateTime DateTimeOf(int Year, int Month, int Day, int Hour, int Min, int Sec) {
  return EncodeDate(Year, Month, Day) + EncodeTime(Hour, Min, Sec, 0);
}

// Runs F and gives the text of the driver error it raised ("" when none).
std::string ErrorOf(const std::function<void()>& F) {
  // Only EDriverError is caught; any other exception leaves the helper and fails the test. The
  // code check is a non-fatal EXPECT, so the text is still returned for the caller to compare.
  try {
    F();
  } catch (const EDriverError& E) {
    EXPECT_EQ(E.ErrorCode, kTLVErrorCode);
    return E.what();
  }
  // A call that raises nothing gives "", which differs from the expected error text, so a missing
  // refusal shows up as a failed comparison.
  return "";
}

// The encoder call is stored as a function, so it runs inside the loop, where a failure can be
// reported with the case's Name.
struct EncodeCase {
  const char* Name;
  std::function<std::string()> Encode;
  const char* Hex;
};

// Two cases traced: currency 123400 drops its two trailing zeros to mantissa 1234 (04D2 hex) with
// 2 decimals, giving 02 D2 04. The date 2024-01-02 03:04:05 is 1704164645 seconds after 1970, or
// 65937D25 hex, stored low byte first as 25 7D 93 65.
TEST(FormatTLVTest, EncodersGiveTheDocumentedBytes) {
  const EncodeCase Cases[] = {
      {"VLN 0", [] { return TFormatTLV::VLN2ValueTLV(0); }, "00"},
      {"VLN 255", [] { return TFormatTLV::VLN2ValueTLV(255); }, "FF"},
      {"VLN 256", [] { return TFormatTLV::VLN2ValueTLV(256); }, "00 01"},
      {"VLN 1234", [] { return TFormatTLV::VLN2ValueTLV(1234); }, "D2 04"},
      {"VLN -1", [] { return TFormatTLV::VLN2ValueTLV(-1); }, "FF FF FF FF FF FF FF FF"},
      {"VLN max", [] { return TFormatTLV::VLN2ValueTLV(kInt64Max); }, "FF FF FF FF FF FF FF 7F"},
      {"VLNLen 100000/3", [] { return TFormatTLV::VLN2ValueTLVLen(100000, 3); }, "A0 86 01"},
      {"VLNLen 1/10", [] { return TFormatTLV::VLN2ValueTLVLen(1, 10); },
       "01 00 00 00 00 00 00 00 00 00"},
      {"VLNLen 0/0", [] { return TFormatTLV::VLN2ValueTLVLen(0, 0); }, ""},
      {"VLNLen -2/8", [] { return TFormatTLV::VLN2ValueTLVLen(-2, 8); }, "FE FF FF FF FF FF FF FF"},
      {"Int 1036/2", [] { return TFormatTLV::Int2ValueTLV(1036, 2); }, "0C 04"},
      {"Int -1/1", [] { return TFormatTLV::Int2ValueTLV(-1, 1); }, "FF"},
      {"Int 255/1", [] { return TFormatTLV::Int2ValueTLV(255, 1); }, "FF"},
      {"Int -128/1", [] { return TFormatTLV::Int2ValueTLV(-128, 1); }, "80"},
      {"Int max32/4", [] { return TFormatTLV::Int2ValueTLV(4294967295, 4); }, "FF FF FF FF"},
      {"Int min/8", [] { return TFormatTLV::Int2ValueTLV(kInt64Min, 8); },
       "00 00 00 00 00 00 00 80"},
      {"FVLN 0", [] { return TFormatTLV::FVLN2ValueTLV(0); }, "00 00"},
      {"FVLN 12.34", [] { return TFormatTLV::FVLN2ValueTLV(123400); }, "02 D2 04"},
      {"FVLN 5", [] { return TFormatTLV::FVLN2ValueTLV(50000); }, "00 05"},
      {"FVLN 0.0001", [] { return TFormatTLV::FVLN2ValueTLV(1); }, "04 01"},
      {"FVLNLen 1.5/6", [] { return TFormatTLV::FVLN2ValueTLVLen(15000, 6); }, "01 0F 00 00 00 00"},
      {"FVLND 1.5/8", [] { return TFormatTLV::FVLND2ValueTLVLen(1.5, 8); },
       "01 0F 00 00 00 00 00 00"},
      {"FVLND 2.9999996/8", [] { return TFormatTLV::FVLND2ValueTLVLen(2.9999996, 8); },
       "00 03 00 00 00 00 00 00"},
      {"FVLND 0.1234567/8", [] { return TFormatTLV::FVLND2ValueTLVLen(0.1234567, 8); },
       "06 41 E2 01 00 00 00 00"},
      {"FVLND -1.5/9", [] { return TFormatTLV::FVLND2ValueTLVLen(-1.5, 9); },
       "01 F1 FF FF FF FF FF FF FF"},
      {"Unix 2024-01-02 03:04:05",
       [] { return TFormatTLV::UnixTime2ValueTLV(DateTimeOf(2024, 1, 2, 3, 4, 5)); },
       "25 7D 93 65"},
      {"Unix epoch", [] { return TFormatTLV::UnixTime2ValueTLV(DateTimeOf(1970, 1, 1, 0, 0, 0)); },
       "00 00 00 00"},
      {"Unix last second",
       [] { return TFormatTLV::UnixTime2ValueTLV(DateTimeOf(2106, 2, 7, 6, 28, 15)); },
       "FF FF FF FF"},
      {"ASCII Тест", [] { return TFormatTLV::ASCII2ValueTLV("Тест"); }, "92 A5 E1 E2"},
      {"ASCII Ёё№", [] { return TFormatTLV::ASCII2ValueTLV("Ёё№"); }, "F0 F1 FC"},
      {"ASCII unmappable", [] { return TFormatTLV::ASCII2ValueTLV("a€b"); }, "61 3F 62"},
      {"ASCII empty", [] { return TFormatTLV::ASCII2ValueTLV(""); }, ""},
  };
  // Both sides pass through StrToHex, so the spacing in the table does not matter and a mismatch
  // prints readable bytes even for unprintable values.
  for (const EncodeCase& Case : Cases) {
    EXPECT_EQ(StrToHex(Case.Encode()), StrToHex(Bytes(Case.Hex))) << Case.Name;
  }
}

TEST(FormatTLVTest, DecodersReadTheDocumentedValues) {
  EXPECT_EQ(TFormatTLV::ValueTLV2Int(""), 0);
  EXPECT_EQ(TFormatTLV::ValueTLV2Int(Bytes("D2 04")), 1234);
  // Only the first eight bytes count.
  EXPECT_EQ(TFormatTLV::ValueTLV2Int(Bytes("01 00 00 00 00 00 00 00 05")), 1);
  // Eight FF bytes fill the whole int64_t, so they read as a signed -1, not as a large positive
  // number.
  EXPECT_EQ(TFormatTLV::ValueTLV2VLN(Bytes("FF FF FF FF FF FF FF FF")), -1);

  // The text form keeps the decimals exactly as stated: 03 E8 03 is 1000 with 3 decimals and gives
  // "1.000", trailing zeros included. It also takes 8 decimals, more than Currency can hold, and
  // reads an empty value as "".
  const struct {
    const char* Hex;
    const char* Text;
  } Texts[] = {
      {"", ""},
      {"00 05", "5"},
      {"02 D2 04", "12.34"},
      {"03 39 30", "12.345"},
      {"03 E8 03", "1.000"},
      {"04 01", "0.0001"},
      {"08 01", "0.00000001"},
      {"00 FF FF FF FF FF FF FF 7F", "9223372036854775807"},
      {"02 FF FF FF FF FF FF FF FF", "-0.01"},
      {"06 41 E2 01", "0.123457"},
  };
  for (const auto& Case : Texts) {
    EXPECT_EQ(TFormatTLV::ValueTLV2FVLNstr(Bytes(Case.Hex)), Case.Text) << Case.Hex;
  }

  EXPECT_EQ(TFormatTLV::ValueTLV2ASCII(Bytes("41 00 42")), "A");
  EXPECT_EQ(TFormatTLV::ValueTLV2ASCII(Bytes("92 A5 E1 E2")), "Тест");
  EXPECT_EQ(TFormatTLV::ValueTLV2ASCII(""), "");

  EXPECT_DOUBLE_EQ(TFormatTLV::ValueTLV2UnixTime(Bytes("25 7D 93 65")),
                   DateTimeOf(2024, 1, 2, 3, 4, 5));
  // A time value must be exactly four bytes; three or five give 0 instead of an error, so a caller
  // cannot tell bad data from a zero date by exception.
  EXPECT_EQ(TFormatTLV::ValueTLV2UnixTime(Bytes("25 7D 93")), 0);
  EXPECT_EQ(TFormatTLV::ValueTLV2UnixTime(Bytes("25 7D 93 65 00")), 0);
}

// Currency has four decimals, so longer fractions must be rounded. For 05 19 the mantissa is 25
// with 5 decimals, which is 2.5 ten-thousandths and goes to the even 2; 05 23 is 3.5 and goes to
// 4.
TEST(FormatTLVTest, FVLNDecodingRoundsHalfToEvenPerDecimal) {
  const struct {
    const char* Hex;
    Currency Value;
  } Cases[] = {
      {"02 D2 04", 123400},       // 12.34
      {"00 05", 50000},           // 5
      {"04 01", 1},               // 0.0001
      {"05 19", 2},               // 0.00025 -> 0.0002 (tie to even)
      {"05 23", 4},               // 0.00035 -> 0.0004 (tie to even)
      {"05 1A", 3},               // 0.00026 -> 0.0003
      {"06 0F", 0},               // 0.000015 -> 0.0000
      {"08 FF E0 F5 05", 10000},  // 0.99999999 -> 1
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(TFormatTLV::ValueTLV2FVLN(Bytes(Case.Hex)), Case.Value) << Case.Hex;
  }
}

TEST(FormatTLVTest, IntegersRoundTripAtTheLimitsOfEveryWidth) {
  for (int Size = 1; Size <= 8; ++Size) {
    // Shifting a 64-bit value by 64 is undefined, so width 8 takes all ones directly. For the
    // other widths the formula gives the largest unsigned value, such as 255 for 1 byte and 65535
    // for 2.
    const uint64_t Max = Size == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * Size)) - 1;
    for (uint64_t Value : {uint64_t{0}, uint64_t{1}, Max / 2, Max - 1, Max}) {
      // At width 8 the maximum becomes -1 in this cast. The comparison below casts back to
      // unsigned, so the same 64 bits are compared.
      const std::string Data = TFormatTLV::Int2ValueTLV(static_cast<int64_t>(Value), Size);
      ASSERT_EQ(Data.size(), static_cast<size_t>(Size));
      EXPECT_EQ(static_cast<uint64_t>(TFormatTLV::ValueTLV2Int(Data)), Value) << Size;
    }
  }
}

TEST(FormatTLVTest, VLNRoundTripsInEveryLength) {
  for (int64_t Value : {int64_t{0}, int64_t{1}, int64_t{255}, int64_t{256}, int64_t{65535},
                        int64_t{1} << 40, kInt64Max, int64_t{-1}, kInt64Min}) {
    const std::string Short = TFormatTLV::VLN2ValueTLV(Value);
    EXPECT_EQ(TFormatTLV::ValueTLV2VLN(Short), Value);
    // Starts at the shortest length that holds the value and goes on to 10, past the eight bytes
    // of an int64_t. Negative values already need eight bytes, so they are tried at 8, 9 and 10.
    for (int Len = static_cast<int>(Short.size()); Len <= 10; ++Len) {
      const std::string Data = TFormatTLV::VLN2ValueTLVLen(Value, Len);
      ASSERT_EQ(Data.size(), static_cast<size_t>(Len));
      EXPECT_EQ(TFormatTLV::ValueTLV2VLN(Data), Value) << Value << " in " << Len;
    }
  }
}

TEST(FormatTLVTest, FVLNRoundTripsWithEveryDecimalPosition) {
  // Currency values with 0 to 4 significant decimals, up to the type's limits.
  const Currency Values[] = {0,
                             1,
                             10,
                             100,
                             1000,
                             10000,
                             123456789,
                             -1,
                             -10000,
                             -15000,
                             std::numeric_limits<Currency>::max(),
                             std::numeric_limits<Currency>::min()};
  for (Currency Value : Values) {
    const std::string Data = TFormatTLV::FVLN2ValueTLV(Value);
    EXPECT_EQ(TFormatTLV::ValueTLV2FVLN(Data), Value) << Value;
    // Nine bytes are one for the decimals and eight for the mantissa, which is room for any
    // Currency, including both limits.
    const std::string Long = TFormatTLV::FVLN2ValueTLVLen(Value, 9);
    ASSERT_EQ(Long.size(), 9u);
    EXPECT_EQ(TFormatTLV::ValueTLV2FVLN(Long), Value) << Value;
  }
  // The byte of decimals is the fewest that keep the value whole.
  EXPECT_EQ(TFormatTLV::FVLN2ValueTLV(10)[0], 3);
  // 100 is 0.01, stored as mantissa 1 with 2 decimals; each further factor of ten removes one
  // decimal.
  EXPECT_EQ(TFormatTLV::FVLN2ValueTLV(100)[0], 2);
  EXPECT_EQ(TFormatTLV::FVLN2ValueTLV(1000)[0], 1);
  EXPECT_EQ(TFormatTLV::FVLN2ValueTLV(10000)[0], 0);
}

TEST(FormatTLVTest, FVLNDKeepsUpToSixDecimals) {
  const struct {
    double Value;
    int64_t Mantissa;
    int Decimals;
  } Cases[] = {
      {1.5, 15, 1},
      {2.0, 2, 0},
      {0.000123, 123, 6},
      {2.9999996, 3, 0},
      {0.1234567, 123457, 6},
      {0.000001, 1, 6},
      {123.456789, 123456789, 6},
      {-1.25, -125, 2},
      {0, 0, 0},
  };
  for (const auto& Case : Cases) {
    // Both outputs start at a value no case expects, so a result that ParseDoubleValue leaves
    // unset, even for input 0, is noticed.
    int64_t Mantissa = -99;
    int Decimals = -99;
    ParseDoubleValue(Case.Value, Mantissa, Decimals);
    EXPECT_EQ(Mantissa, Case.Mantissa) << Case.Value;
    EXPECT_EQ(Decimals, Case.Decimals) << Case.Value;
  }
  // Each decimal position reads back as the same text.
  const char* Texts[] = {"7", "0.7", "0.07", "0.007", "0.0007", "0.00007", "0.000007"};
  // The index is also the number of decimals: at 3 the text "0.007" becomes mantissa 7 with 3
  // decimals and must come back unchanged.
  for (int Decimals = 0; Decimals <= 6; ++Decimals) {
    const double Value = std::stod(Texts[Decimals]);
    EXPECT_EQ(TFormatTLV::ValueTLV2FVLNstr(TFormatTLV::FVLND2ValueTLVLen(Value, 8)),
              Texts[Decimals]);
  }
}

// 2038-01-19 03:14:08 is second 2^31, the first that a signed 32-bit count cannot hold, and the
// last value is second 2^32 - 1. Together they show that the field is unsigned.
TEST(FormatTLVTest, UnixTimeRoundTripsFromEpochToTheLastSecond) {
  const TDateTime Values[] = {DateTimeOf(1970, 1, 1, 0, 0, 0), DateTimeOf(2000, 2, 29, 23, 59, 59),
                              DateTimeOf(2038, 1, 19, 3, 14, 8), DateTimeOf(2106, 2, 7, 6, 28, 15)};
  for (TDateTime Value : Values) {
    const std::string Data = TFormatTLV::UnixTime2ValueTLV(Value);
    ASSERT_EQ(Data.size(), 4u);
    // The tolerance is half a second expressed in days. It absorbs floating-point noise in the day
    // fraction but still catches a result that is one second off.
    EXPECT_NEAR(TFormatTLV::ValueTLV2UnixTime(Data), Value, 0.5 / 86400) << Value;
  }
}

TEST(FormatTLVTest, TextRoundTripsThroughCodePage866) {
  const std::string Texts[] = {"Тест",
                               "ЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ абвгдеёжзийклмнопрстуфхцчшщъыьэюя",
                               "0123456789 !\"#$%&'()*+,-./:;<=>?@AZaz[\\]^_`{|}~", "№°·√¤"};
  for (const std::string& Text : Texts) {
    const std::string Data = TFormatTLV::ASCII2ValueTLV(Text);
    EXPECT_EQ(TFormatTLV::ValueTLV2ASCII(Data), Text);
  }
  // Every byte of the code page but zero reads back to the same byte.
  std::string All;
  // Zero is left out because the decoder ends the text there, which would cut off everything after
  // it.
  for (int B = 1; B < 256; ++B) All += static_cast<char>(B);
  EXPECT_EQ(StrToHex(TFormatTLV::ASCII2ValueTLV(TFormatTLV::ValueTLV2ASCII(All))), StrToHex(All));
}

// One error text covers every kind of misfit: bad sizes, values out of range, NaN and decoding
// overflow. For example, 2.56 needs mantissa 256, two bytes, plus the decimals byte, so a field of
// 2 is too short.
TEST(FormatTLVTest, ValuesTheirFieldCannotHoldAreRefused) {
  const struct {
    const char* Name;
    std::function<void()> Encode;
  } Cases[] = {
      {"Int size 0", [] { TFormatTLV::Int2ValueTLV(1, 0); }},
      {"Int size 9", [] { TFormatTLV::Int2ValueTLV(1, 9); }},
      {"Int 256 in 1", [] { TFormatTLV::Int2ValueTLV(256, 1); }},
      {"Int -129 in 1", [] { TFormatTLV::Int2ValueTLV(-129, 1); }},
      {"Int 65536 in 2", [] { TFormatTLV::Int2ValueTLV(65536, 2); }},
      {"Int 2^32 in 4", [] { TFormatTLV::Int2ValueTLV(int64_t{1} << 32, 4); }},
      {"VLNLen 256 in 1", [] { TFormatTLV::VLN2ValueTLVLen(256, 1); }},
      {"VLNLen 1 in 0", [] { TFormatTLV::VLN2ValueTLVLen(1, 0); }},
      {"VLNLen -1 in 7", [] { TFormatTLV::VLN2ValueTLVLen(-1, 7); }},
      {"FVLNLen 2.56 in 2", [] { TFormatTLV::FVLN2ValueTLVLen(25600, 2); }},
      {"FVLNLen 0 in 0", [] { TFormatTLV::FVLN2ValueTLVLen(0, 0); }},
      {"FVLND 256 in 2", [] { TFormatTLV::FVLND2ValueTLVLen(256, 2); }},
      {"FVLND 1e19", [] { TFormatTLV::FVLND2ValueTLVLen(1e19, 9); }},
      {"FVLND NaN", [] { TFormatTLV::FVLND2ValueTLVLen(std::nan(""), 9); }},
      {"Unix before 1970",
       [] { TFormatTLV::UnixTime2ValueTLV(DateTimeOf(1969, 12, 31, 23, 59, 59)); }},
      {"Unix date 0", [] { TFormatTLV::UnixTime2ValueTLV(0); }},
      {"Unix after 2106", [] { TFormatTLV::UnixTime2ValueTLV(DateTimeOf(2106, 2, 7, 6, 28, 16)); }},
      {"Header tag 65536", [] { TLVHeader(65536, 0); }},
      {"Header tag -1", [] { TLVHeader(-1, 0); }},
      {"Header length 65536", [] { TLVHeader(1000, 65536); }},
      {"FVLN decoded past currency",
       [] { TFormatTLV::ValueTLV2FVLN(Bytes("00 FF FF FF FF FF FF FF 0F")); }},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(ErrorOf(Case.Encode), kTooLargeData) << Case.Name;
  }
  // The largest tag and length that fit their two-byte fields are accepted, which fixes the limit
  // just below the refused 65536.
  EXPECT_EQ(StrToHex(TLVHeader(65535, 65535)), "FF FF FF FF");
}

// Refused are a decimals byte above 8, as in 09 01, and a decimals byte with no mantissa after it,
// as in 02.
TEST(FormatTLVTest, MalformedFVLNIsRefused) {
  for (const char* Hex : {"09 01", "02", "", "FF 00 00"}) {
    EXPECT_EQ(ErrorOf([&] { TFormatTLV::ValueTLV2FVLN(Bytes(Hex)); }), kInvalidFVLNLength) << Hex;
    // Only the currency decoder refuses an empty value; the text decoder returns "" for it, so
    // that case is skipped here.
    if (*Hex) {
      EXPECT_EQ(ErrorOf([&] { TFormatTLV::ValueTLV2FVLNstr(Bytes(Hex)); }), kInvalidFVLNLength)
          << Hex;
    }
  }
}

TEST(FormatTLVTest, FormatEncodesByTheKindOfValue) {
  EXPECT_EQ(StrToHex(TFormatTLV::Format(tlvByte, OleVariant(int32_t{7}))), "07");
  // A numeric type accepts a variant holding text: "1036" is converted to the number 1036 and
  // stored in two bytes.
  EXPECT_EQ(StrToHex(TFormatTLV::Format(tlvInt16, OleVariant("1036"))), "0C 04");
  EXPECT_EQ(StrToHex(TFormatTLV::Format(tlvInt32, OleVariant(int32_t{-1}))), "FF FF FF FF");
  EXPECT_EQ(StrToHex(TFormatTLV::Format(tlvVLN, OleVariant(int64_t{256}))), "00 01");
  EXPECT_EQ(StrToHex(TFormatTLV::Format(tlvFVLN, OleVariant::FromCurrency(123400))), "02 D2 04");
  EXPECT_EQ(StrToHex(TFormatTLV::Format(tlvUnixTime,
                                        OleVariant::FromDate(DateTimeOf(2024, 1, 2, 3, 4, 5)))),
            "25 7D 93 65");
  EXPECT_EQ(StrToHex(TFormatTLV::Format(tlvASCII, OleVariant("Тест"))), "92 A5 E1 E2");
  // Types without an encoder of their own give an empty string and raise no error, so callers must
  // not take "" as proof of an empty value.
  EXPECT_EQ(TFormatTLV::Format(tlvSTLV, OleVariant("x")), "");
  EXPECT_EQ(TFormatTLV::Format(tlvUnknown, OleVariant(int32_t{1})), "");
  EXPECT_EQ(ErrorOf([] { TFormatTLV::Format(tlvByte, OleVariant(int32_t{300})); }), kTooLargeData);
}

TEST(FormatTLVTest, TypeOfMessageTags) {
  const struct {
    int Tag;
    TypeTLV Type;
  } Cases[] = {{7, tlvSTLV},     {1068, tlvSTLV},  {1014, tlvASCII}, {1039, tlvASCII},
               {1015, tlvInt32}, {1078, tlvInt32}, {1022, tlvByte},  {1000, tlvUnknown}};
  // Tag 1000 maps to tlvUnknown here, the type for which Format returns an empty string.
  for (const auto& Case : Cases) EXPECT_EQ(TFormatTLV::GetTypeTLV(Case.Tag), Case.Type) << Case.Tag;
}

}  // namespace
