/*
 * Checks the conversion and ownership rules of the variant type, together with the text form of
 * GUIDs. Most tests walk a table: a value is converted, stored through a reference or encoded,
 * then read back and compared, often as text, which lets one table hold many types. Beside the
 * results they check what a failure leaves behind, such as an unchanged target. The range limits
 * of integers, array indexes and the date calendar are tested on both sides of the edge.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#include "platform/com/Guid.h"
#include "platform/com/OleVariant.h"

namespace {

TEST(GuidTest, ParsesAndPrintsTheRegistryForm) {
  const char* text = "{3DDE3967-CFEB-451E-A6EA-E42327678307}";
  GUID g = StringToGUID(text);
  // The first three groups are read as whole numbers. The last two fill Data4 byte by byte from
  // the left: A6EA starts it with A6, and the final 07 is its eighth byte.
  EXPECT_EQ(g.Data1, 0x3DDE3967u);
  EXPECT_EQ(g.Data2, 0xCFEB);
  EXPECT_EQ(g.Data3, 0x451E);
  EXPECT_EQ(g.Data4[0], 0xA6);
  EXPECT_EQ(g.Data4[7], 0x07);
  EXPECT_EQ(GUIDToString(g), text);
  // Lower case reads the same and prints upper case.
  EXPECT_EQ(GUIDToString(StringToGUID("{3dde3967-cfeb-451e-a6ea-e42327678307}")), text);
  // Being a static_assert, this also proves that MakeGUID can run at compile time.
  static_assert(velkor::com::MakeGUID("{00000000-0000-0000-C000-000000000046}").Data4[0] == 0xC0);
}

// Each text breaks one thing: nothing at all, no braces, a digit short, a hyphen one place late, a
// letter that is no hex digit, a character after the brace, the wrong brackets. ParseGUID and
// StringToGUID must agree on each, one by its return value and the other by an exception.
TEST(GuidTest, RefusesMalformedTexts) {
  for (const char* bad :
       {"", "3DDE3967-CFEB-451E-A6EA-E42327678307", "{3DDE3967-CFEB-451E-A6EA-E4232767830}",
        "{3DDE3967-CFEB-451E-A6EAE-42327678307}", "{3DDE3967-CFEB-451E-A6EA-E4232767830G}",
        "{3DDE3967-CFEB-451E-A6EA-E42327678307}x", "(3DDE3967-CFEB-451E-A6EA-E42327678307)"}) {
    GUID g;
    EXPECT_FALSE(velkor::com::ParseGUID(bad, g)) << bad;
    EXPECT_THROW(StringToGUID(bad), std::invalid_argument) << bad;
  }
}

// One row of the conversion table. For a row that fails, expected is left empty and not compared.
struct Coercion {
  OleVariant from;
  VARTYPE to;
  HRESULT hr;
  std::string expected;  // the result as text (VT_BSTR conversion), when hr is S_OK
};

TEST(VariantChangeTypeTest, FollowsTheAutomationRules) {
  DATE date;
  // The date rows below are built from this value, so the test cannot go on without it.
  ASSERT_TRUE(TryEncodeDateTime(2026, 12, 15, 10, 5, 7, 0, date));
  // Some rows sit right at an edge. 2147483647.5 is rounded first, to 2147483648, and only then
  // found too large for VT_I4. Currency counts ten-thousandths, so 25000 is 2.5 and becomes 2,
  // while 35000 is 3.5 and becomes 4. "0.00005" is exactly half a unit and goes to the even 0;
  // "0.000051" is just above half and goes up to 0.0001. The date -1.25 is the day before
  // 30.12.1899, and its quarter is still counted forward from midnight, which gives 6:00.
  const Coercion cases[] = {
      // strings to numbers, with a decimal point, rounding half to even
      {OleVariant("42"), VT_I4, S_OK, "42"},
      {OleVariant("  -7 "), VT_I2, S_OK, "-7"},
      {OleVariant("12.5"), VT_I4, S_OK, "12"},
      {OleVariant("13.5"), VT_I4, S_OK, "14"},
      {OleVariant("-2.5"), VT_I4, S_OK, "-2"},
      {OleVariant("1.5e3"), VT_I4, S_OK, "1500"},
      {OleVariant("12,5"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {OleVariant("abc"), VT_R8, DISP_E_TYPEMISMATCH, ""},
      {OleVariant(""), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {OleVariant("3.25"), VT_R8, S_OK, "3.25"},
      {OleVariant("9223372036854775807"), VT_I8, S_OK, "9223372036854775807"},
      {OleVariant("18446744073709551615"), VT_UI8, S_OK, "18446744073709551615"},
      // ranges
      {OleVariant("300"), VT_UI1, DISP_E_OVERFLOW, ""},
      {OleVariant(-1), VT_UI4, DISP_E_OVERFLOW, ""},
      {OleVariant(int64_t{2147483648}), VT_I4, DISP_E_OVERFLOW, ""},
      {OleVariant(2147483647.5), VT_I4, DISP_E_OVERFLOW, ""},
      {OleVariant(1e300), VT_R4, DISP_E_OVERFLOW, ""},
      {OleVariant(1e300), VT_CY, DISP_E_OVERFLOW, ""},
      {OleVariant(uint32_t{4294967295u}), VT_I8, S_OK, "4294967295"},
      // booleans: true is -1, all ones for unsigned types
      {OleVariant(true), VT_I4, S_OK, "-1"},
      {OleVariant(true), VT_UI1, S_OK, "255"},
      {OleVariant(false), VT_R8, S_OK, "0"},
      {OleVariant(true), VT_BSTR, S_OK, "-1"},
      {OleVariant(2), VT_BOOL, S_OK, "-1"},
      {OleVariant(0.0), VT_BOOL, S_OK, "0"},
      {OleVariant("TRUE"), VT_BOOL, S_OK, "-1"},
      {OleVariant("false"), VT_BOOL, S_OK, "0"},
      {OleVariant("0"), VT_BOOL, S_OK, "0"},
      {OleVariant("yes"), VT_BOOL, DISP_E_TYPEMISMATCH, ""},
      // currency: exact decimal, four places, half to even
      {OleVariant("12.3456"), VT_CY, S_OK, "12.3456"},
      {OleVariant("0.00005"), VT_CY, S_OK, "0"},
      {OleVariant("0.00015"), VT_CY, S_OK, "0.0002"},
      {OleVariant("0.000051"), VT_CY, S_OK, "0.0001"},
      {OleVariant("-1.5"), VT_CY, S_OK, "-1.5"},
      {OleVariant("922337203685477.5807"), VT_CY, S_OK, "922337203685477.5807"},
      {OleVariant("922337203685477.5808"), VT_CY, DISP_E_OVERFLOW, ""},
      {OleVariant::FromCurrency(25000), VT_I4, S_OK, "2"},
      {OleVariant::FromCurrency(35000), VT_I4, S_OK, "4"},
      {OleVariant::FromCurrency(-15000), VT_R8, S_OK, "-1.5"},
      {OleVariant(7), VT_CY, S_OK, "7"},
      {OleVariant(0.1 + 0.2), VT_CY, S_OK, "0.3"},
      // dates
      {OleVariant::FromDate(date), VT_BSTR, S_OK, "15.12.2026 10:05:07"},
      {OleVariant("15.12.2026 10:05:07"), VT_DATE, S_OK, "15.12.2026 10:05:07"},
      {OleVariant("2026-12-15T10:05:07"), VT_DATE, S_OK, "15.12.2026 10:05:07"},
      {OleVariant("15.12.2026"), VT_DATE, S_OK, "15.12.2026"},
      {OleVariant("31.02.2026"), VT_DATE, DISP_E_TYPEMISMATCH, ""},
      {OleVariant(2.5), VT_DATE, S_OK, "01.01.1900 12:00:00"},
      {OleVariant(0.75), VT_DATE, S_OK, "18:00:00"},
      {OleVariant(-1.25), VT_DATE, S_OK, "29.12.1899 6:00:00"},
      {OleVariant(1e7), VT_DATE, DISP_E_OVERFLOW, ""},
      {OleVariant::FromDate(2.5), VT_R8, S_OK, "2.5"},
      // numbers to strings
      {OleVariant(0.1 + 0.2), VT_BSTR, S_OK, "0.3"},
      {OleVariant(1e20), VT_BSTR, S_OK, "1E+20"},
      {OleVariant(-0.5f), VT_BSTR, S_OK, "-0.5"},
      {OleVariant(uint8_t{200}), VT_BSTR, S_OK, "200"},
      // empty and null
      {OleVariant(), VT_I4, S_OK, "0"},
      {OleVariant(), VT_BSTR, S_OK, ""},
      {OleVariant::Null(), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {OleVariant::Null(), VT_BSTR, DISP_E_TYPEMISMATCH, ""},
      {OleVariant::Null(), VT_VARIANT, S_OK, ""},
      // arrays convert to nothing but themselves
      {OleVariant::FromBytes("ab"), VT_BSTR, DISP_E_TYPEMISMATCH, ""},
      {OleVariant("ab"), VT_ARRAY | VT_UI1, DISP_E_TYPEMISMATCH, ""},
  };
  for (const Coercion& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "from vt " << c.from.vt() << " '" << VarToStr(c.from) << "' to vt " << c.to);
    // The marker text shows whether a failed conversion wrote to its target.
    OleVariant out = OleVariant("untouched");
    HRESULT hr = VariantChangeType(out, c.from, 0, c.to);
    EXPECT_EQ(hr, c.hr);
    if (FAILED(hr)) {
      EXPECT_EQ(out.bstrVal(), "untouched");
      continue;
    }
    // VT_VARIANT means that a value may keep its own type, so there is no type to compare.
    if (c.to != VT_VARIANT) {
      EXPECT_EQ(out.vt(), c.to);
    }
    OleVariant text;
    // Null has no text form; converting it to VT_BSTR is a mismatch, as the table says, so the
    // check by text must be skipped.
    if (c.to == VT_VARIANT && out.IsNull()) continue;
    // A second conversion turns the result into text. Both steps have to work, and the rows from
    // numbers and dates to VT_BSTR cover this step itself.
    ASSERT_EQ(VariantChangeType(text, out, 0, VT_BSTR), S_OK);
    EXPECT_EQ(text.bstrVal(), c.expected);
  }
}

TEST(VariantTest, ByReferenceReadsAndWritesTheCallersStorage) {
  int32_t number = 5;
  std::string text = "old";
  OleVariant inner(3.5);
  // The variants made here hold the addresses of the locals, which must therefore outlive them.
  OleVariant refNumber = OleVariant::ByRef(VT_I4, &number);
  OleVariant refText = OleVariant::ByRef(VT_BSTR, &text);
  OleVariant refVariant = OleVariant::ByRef(&inner);

  EXPECT_EQ(refNumber.Deref().lVal(), 5);
  EXPECT_EQ(refNumber.AsString(), "5");
  EXPECT_EQ(refVariant.AsInteger(), 4);  // 3.5 rounds to even

  // A write converts to the type of the reference, not of the value: the text "17" is stored as
  // the integer 17, and further down 12 is stored as the text "12".
  EXPECT_EQ(refNumber.WriteByRef(OleVariant("17")), S_OK);
  EXPECT_EQ(number, 17);
  EXPECT_EQ(refNumber.WriteByRef(OleVariant("x")), DISP_E_TYPEMISMATCH);
  // A value that cannot be converted leaves the caller's storage as it was.
  EXPECT_EQ(number, 17);
  EXPECT_EQ(refText.WriteByRef(OleVariant(12)), S_OK);
  EXPECT_EQ(text, "12");
  EXPECT_EQ(refVariant.WriteByRef(OleVariant("new")), S_OK);
  // A reference to a whole variant sets no type of its own, so inner changes from a double to a
  // string.
  EXPECT_EQ(inner.vt(), VT_BSTR);
  EXPECT_EQ(inner.bstrVal(), "new");
  // A copy of a reference refers to the same storage.
  OleVariant copy = refNumber;
  copy.WriteByRef(OleVariant(1));
  EXPECT_EQ(number, 1);
}

// A reference to a number's storage reads and writes just its width: the
// bytes after it are the caller's.
TEST(VariantTest, ByReferenceNumbersKeepToTheirWidth) {
  // Width is the number of bytes that the type takes in the caller's memory. A boolean takes 2,
  // and a missing argument 4, as it carries an error code.
  const struct {
    OleVariant value;
    size_t width;
  } cases[] = {
      {OleVariant(int8_t{-5}), 1},
      {OleVariant(uint8_t{250}), 1},
      {OleVariant(int16_t{-300}), 2},
      {OleVariant(uint16_t{60000}), 2},
      {OleVariant(true), 2},
      {OleVariant(int32_t{-70000}), 4},
      {OleVariant(uint32_t{4000000000u}), 4},
      {OleVariant::FromInt(-70000), 4},
      {OleVariant::FromUInt(4000000000u), 4},
      {OleVariant::Missing(), 4},
      {OleVariant(1.5f), 4},
      {OleVariant(int64_t{INT64_MIN}), 8},
      {OleVariant(uint64_t{UINT64_MAX}), 8},
      {OleVariant(-0.25), 8},
      {OleVariant::FromCurrency(-12345), 8},
      {OleVariant::FromDate(46008.5), 8},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.value.vt());
    // Sixteen bytes leave at least eight behind the widest value, so a write that is too long
    // lands in the buffer and is seen.
    unsigned char storage[16];
    // The fill pattern makes a stray write visible: bytes past the width must still hold 0xA5
    // afterwards.
    std::memset(storage, 0xA5, sizeof storage);
    const OleVariant ref = OleVariant::ByRef(row.value.vt(), storage);
    ASSERT_EQ(ref.WriteByRef(row.value), S_OK);
    for (size_t i = row.width; i < sizeof storage; ++i) EXPECT_EQ(storage[i], 0xA5) << i;
    const OleVariant read = ref.Deref();
    EXPECT_EQ(read.vt(), row.value.vt());
    // Comparing the texts also catches a lost sign or a narrowed value, such as -300 read back
    // through the wrong width.
    EXPECT_EQ(VarToStr(read), VarToStr(row.value));
    EXPECT_EQ(read.IsMissing(), row.value.IsMissing());
  }
}

TEST(VariantTest, CopiesOwnTheirArraysAndStrings) {
  // The arguments are the element type, the count and the lowest index, so three elements from 1
  // have the valid indexes 1 to 3, and both 0 and 4 are refused.
  auto array = std::make_unique<SafeArray>(VT_VARIANT, 3, 1);
  EXPECT_EQ(array->LBound(), 1);
  EXPECT_EQ(array->UBound(), 3);
  EXPECT_EQ(array->PutElement(1, OleVariant("a")), S_OK);
  EXPECT_EQ(array->PutElement(3, OleVariant(2.5)), S_OK);
  EXPECT_EQ(array->PutElement(0, OleVariant(1)), DISP_E_BADINDEX);
  EXPECT_EQ(array->PutElement(4, OleVariant(1)), DISP_E_BADINDEX);
  OleVariant a(std::move(array));
  EXPECT_EQ(a.vt(), VT_ARRAY | VT_VARIANT);
  // The copy must have an array of its own. If the two shared one, the write through b below would
  // show up in a.
  OleVariant b = a;
  b.parray()->PutElement(1, OleVariant("changed"));
  OleVariant e;
  ASSERT_EQ(a.parray()->GetElement(1, e), S_OK);
  EXPECT_EQ(e.bstrVal(), "a");
  ASSERT_EQ(b.parray()->GetElement(1, e), S_OK);
  EXPECT_EQ(e.bstrVal(), "changed");
  EXPECT_EQ(a.parray()->GetElement(2, e), S_OK);
  // Element 2 was never set and reads as an empty variant, which is no error.
  EXPECT_TRUE(e.IsEmpty());

  // Without a third argument the indexes start at 0. An array of a plain type converts what is put
  // into it, so "12" is stored as a raw int32_t and "x" is refused.
  auto ints = std::make_unique<SafeArray>(VT_I4, 2);
  EXPECT_EQ(ints->PutElement(0, OleVariant("12")), S_OK);
  EXPECT_EQ(ints->PutElement(1, OleVariant("x")), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(*static_cast<int32_t*>(ints->ElementPtr(0)), 12);

  // The length is given because the first byte is zero; a plain C string would end there and lose
  // all three bytes.
  OleVariant bytes = OleVariant::FromBytes(std::string("\x00\xFF\x10", 3));
  EXPECT_EQ(bytes.vt(), VT_ARRAY | VT_UI1);
  EXPECT_EQ(bytes.AsBytes(), std::string("\x00\xFF\x10", 3));
  ASSERT_EQ(bytes.parray()->GetElement(1, e), S_OK);
  EXPECT_EQ(e.bVal(), 0xFF);
}

TEST(VariantTest, AnArrayMayEndAtTheLargestIndex) {
  // The remote peer's arrays may sit anywhere in the index range.
  constexpr int32_t kLast = std::numeric_limits<int32_t>::max();
  // The lowest index plus the count would be 2147483648, one more than int32_t holds, although the
  // last index, 2147483647, fits. A bound check built on that sum in 32 bits would overflow.
  auto array = std::make_unique<SafeArray>(VT_VARIANT, 2, kLast - 1);
  EXPECT_EQ(array->UBound(), kLast);
  EXPECT_EQ(array->PutElement(kLast - 1, OleVariant(uint8_t{'@'})), S_OK);
  EXPECT_EQ(array->PutElement(kLast, OleVariant(uint8_t{'A'})), S_OK);
  EXPECT_NE(array->ElementPtr(kLast), nullptr);
  OleVariant e;
  ASSERT_EQ(array->GetElement(kLast, e), S_OK);
  EXPECT_EQ(e.bVal(), 'A');
  EXPECT_EQ(OleVariant(std::move(array)).AsBytes(), "@A");
  // Nothing lies below the lowest index, not even in an empty array.
  const SafeArray empty(VT_VARIANT, 0, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(empty.GetElement(0, e), DISP_E_BADINDEX);
  EXPECT_EQ(empty.GetElement(kLast, e), DISP_E_BADINDEX);
}

TEST(VariantTest, DatesRoundTripAcrossTheCalendar) {
  struct Case {
    int y, m, d, h, mi, s;
    // The day number counted from 30.12.1899, with the time as a fraction: noon on 29.02.2000 is
    // 36585.5. A zero outside 1899 means that the number is not checked, as in the 2026 row, which
    // is there for the trip back.
    double serial;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0},       {1900, 1, 1, 0, 0, 0, 2},
      {1900, 3, 1, 0, 0, 0, 61},        {2000, 2, 29, 12, 0, 0, 36585.5},
      {1899, 12, 29, 6, 0, 0, -1.25},   {100, 1, 1, 0, 0, 0, -657434},
      {9999, 12, 31, 0, 0, 0, 2958465}, {2026, 12, 15, 23, 59, 59, 0},
  };
  for (const Case& c : cases) {
    DATE t;
    ASSERT_TRUE(TryEncodeDateTime(c.y, c.m, c.d, c.h, c.mi, c.s, 0, t));
    if (c.serial != 0 || c.y == 1899) {
      EXPECT_DOUBLE_EQ(t, c.serial) << c.y << "-" << c.m << "-" << c.d;
    }
    int y, m, d, h, mi, s, ms;
    DecodeDateTime(t, y, m, d, h, mi, s, ms);
    // 23:59:59 is the sensitive row: the fraction of a day is not exact in binary, and a careless
    // decode would give 58 seconds.
    EXPECT_EQ(std::tie(y, m, d, h, mi, s), std::tie(c.y, c.m, c.d, c.h, c.mi, c.s));
  }
  DATE t;
  // 2025 is no leap year and 10000 lies past the last year; both must be refused and not carried
  // over into another date.
  EXPECT_FALSE(TryEncodeDateTime(2025, 2, 29, 0, 0, 0, 0, t));
  EXPECT_FALSE(TryEncodeDateTime(10000, 1, 1, 0, 0, 0, 0, t));
  EXPECT_FALSE(TextToDateTime("15.12.2026 25:00", t));
  EXPECT_TRUE(TextToDateTime("1.2.2026 7:05", t));
  // Missing seconds read as zero. Day and month are printed with two digits, the hour without a
  // leading zero.
  EXPECT_EQ(DateTimeToText(t), "01.02.2026 7:05:00");
}

TEST(VariantTest, ADateOutsideTheCalendarBecomesNoText) {
  // A caller may hand over any double as a date.
  for (double bad : {std::nan(""), 1e300, -1e300, 2958466.5, -657435.0}) {
    SCOPED_TRACE(bad);
    const OleVariant v = OleVariant::FromDate(bad);
    OleVariant s;
    // The conversion reports the bad date as an overflow, whereas VarToStr has no way to report
    // and returns an empty text.
    EXPECT_EQ(VariantChangeType(s, v, 0, VT_BSTR), DISP_E_OVERFLOW);
    EXPECT_EQ(VarToStr(v), "");
    int y, m, d, h, mi, sec, ms;
    DecodeDateTime(bad, y, m, d, h, mi, sec, ms);
    // Decoding has no error result either; it falls back to day zero at midnight and so gives
    // defined fields even for NaN.
    EXPECT_EQ(std::tie(y, m, d, h, mi, sec, ms), std::make_tuple(1899, 12, 30, 0, 0, 0, 0));
  }
  // The last moment of the calendar still reads.
  EXPECT_EQ(VarToStr(OleVariant::FromDate(2958465.5)), "31.12.9999 12:00:00");
}

// The input is UTF-8, so the byte count would be wrong: the six Cyrillic letters take 12 bytes and
// the euro sign 3. A four-byte character lies outside the basic plane and needs two UTF-16 units,
// which with the "a" makes 3.
TEST(VariantTest, Utf16LengthCountsWideCharacters) {
  EXPECT_EQ(Utf16Length(""), 0u);
  EXPECT_EQ(Utf16Length("abc"), 3u);
  EXPECT_EQ(Utf16Length("Привет"), 6u);
  EXPECT_EQ(Utf16Length("€"), 1u);
  EXPECT_EQ(Utf16Length("a\xF0\x9F\x98\x80"), 3u);  // a surrogate pair counts two
}

}  // namespace
