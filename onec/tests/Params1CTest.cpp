// The values arrays of interface 1.0 read through the host's automation
// object: required and optional elements, the -9 failure, and log texts
// without passwords.

#include "onec/Params1C.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/DriverError.h"
#include "onec/tests/TestValuesArray.h"

namespace {

using onectest::TTestValuesArray;

// The fake array notes the indexes asked for and the references held, so the test sees how the
// array is read as well as what comes out of it.
TEST(Params1C, MainArrayIntoTheSettingsRecord) {
  TTestValuesArray a;
  onectest::FillMainArray(a);
  T1CDriverParams p;
  ReadValuesArray(&a, p);
  EXPECT_EQ(p.Port, 3);
  EXPECT_EQ(p.Speed, 115200);
  EXPECT_EQ(p.UserPassword, "30");
  EXPECT_EQ(p.AdminPassword, "ADMIN-SECRET");
  EXPECT_EQ(p.Timeout, 150);
  EXPECT_FLOAT_EQ(p.Tax[0], 20);
  EXPECT_FLOAT_EQ(p.Tax[1], 10);
  EXPECT_FLOAT_EQ(p.Tax[2], 0);  // a string converts
  EXPECT_FLOAT_EQ(p.Tax[3], 18);
  EXPECT_TRUE(p.CloseSession);
  EXPECT_FALSE(p.EnableLog);
  EXPECT_EQ(p.PayNames[0], "Карта");
  EXPECT_EQ(p.PayNames[1], "Кредит");
  EXPECT_TRUE(p.PrintLogo);
  EXPECT_EQ(p.LogoSize, 2);
  EXPECT_EQ(p.ConnectionType, 1);
  EXPECT_EQ(p.ComputerName, "host");
  EXPECT_EQ(p.IPAddress, "192.0.2.5");
  EXPECT_EQ(p.TCPPort, 7778);
  EXPECT_EQ(p.ProtocolType, 1);
  EXPECT_TRUE(p.BufferStrings);
  EXPECT_EQ(p.SerialNumber, "");  // element 5 is not read
  EXPECT_EQ(std::count(a.Asked.begin(), a.Asked.end(), 5), 0);
  // The reader must give back each reference it takes on the array.
  EXPECT_EQ(a.Refs, 0u);
}

TEST(Params1C, ARequiredElementThatFailsStopsTheRead) {
  TTestValuesArray a;
  onectest::FillMainArray(a);
  // Element 3 is the administrator password. The error names the parameter by its field name, so
  // the text can be shown without the value.
  a.Unreadable(3);
  T1CDriverParams p;
  try {
    ReadValuesArray(&a, p);
    FAIL() << "no error";
  } catch (const EDriverError& e) {
    EXPECT_EQ(e.ErrorCode, -9);
    EXPECT_STREQ(e.what(), "Не удается прочитать параметр из массива значений, \"AdminPassword\"");
  }
  // Elements are asked for in index order and nothing is asked for after the failure. Fields read
  // earlier keep their values, and Timeout, which comes next, stays at 0.
  EXPECT_EQ(a.Asked, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(p.UserPassword, "30");
  EXPECT_EQ(p.Timeout, 0);
  // A value that does not convert fails as an unreadable one does.
  TTestValuesArray b;
  onectest::FillMainArray(b);
  b.Values[4] = OleVariant("soon");
  EXPECT_THROW(ReadValuesArray(&b, p), EDriverError);
  // Element 4 gets a number again so that the next failure can come only from element 6, the first
  // tax rate.
  b.Values[4] = OleVariant(int32_t(1));
  b.Values[6] = OleVariant(1e300);  // beyond single precision
  EXPECT_THROW(ReadValuesArray(&b, p), EDriverError);
}

TEST(Params1C, OptionalElementsTakeTheirDefaults) {
  TTestValuesArray a;
  onectest::FillMainArray(a);
  // Elements 14 to 21 are the optional tail, from PrintLogo on; failing to read them is no error.
  for (int32_t i = 14; i <= 21; ++i) a.Unreadable(i);
  T1CDriverParams p;
  // Stale values show that a default is really assigned: 5 must become 211 and "old" must become
  // empty.
  p.TCPPort = 5;
  p.ComputerName = "old";
  ReadValuesArray(&a, p);
  EXPECT_EQ(p.TCPPort, 211);
  EXPECT_EQ(p.ComputerName, "");
  EXPECT_FALSE(p.PrintLogo);
  EXPECT_EQ(p.ProtocolType, 0);

  TTestValuesArray logo;
  // The logo array has its own shorter layout: with no administrator password, Timeout sits at 3,
  // and the computer name at 5. Elements 4, 6 and 7 are absent, so the port falls back to 211.
  logo.Values = {{0, OleVariant(int32_t(4))},
                 {1, OleVariant(int32_t(9600))},
                 {2, OleVariant("LOGO-SECRET")},
                 {3, OleVariant(int32_t(100))},
                 {5, OleVariant("srv")}};
  T1CDriverParams q;
  ReadLogoValuesArray(&logo, q);
  EXPECT_EQ(q.Port, 4);
  EXPECT_EQ(q.UserPassword, "LOGO-SECRET");
  EXPECT_EQ(q.Timeout, 100);
  EXPECT_EQ(q.ComputerName, "srv");
  EXPECT_EQ(q.TCPPort, 211);
  logo.Unreadable(3);
  try {
    ReadLogoValuesArray(&logo, q);
    FAIL();
  } catch (const EDriverError& e) {
    EXPECT_STREQ(e.what(), "Не удается прочитать параметр из массива значений, \"Timeout\"");
  }
}

TEST(Params1C, LogTextsLeaveThePasswordsOut) {
  TTestValuesArray a;
  onectest::FillMainArray(a);
  a.Values[5] = OleVariant("0012345678");
  a.Unreadable(18);
  const std::string before = ValuesArrayToStr(&a, false);
  // An unreadable element, here 18, is logged as a placeholder and does not stop the text. The
  // backslash in the placeholder keeps the compiler from seeing a trigraph, since two question
  // marks and ">" would stand for a closing brace.
  EXPECT_EQ(
      before,
      "Port: 3; Speed: 115200; Timeout: 150; Tax1: 20,00; Tax2: 10,00; Tax3: 0,00; Tax4: 18,00; "
      "CloseSession: True; EnableLog: False; PayName1: Карта; PayName2: Кредит; PrintLogo: True; "
      "LogoSize: 2; ConnectionType: 1; ComputerName: host; IPAddress: <?\?>; TCPPort: 7778");
  // The flag adds the serial number at the end and changes nothing before it.
  const std::string after = ValuesArrayToStr(&a, true);
  EXPECT_EQ(after, before + "; SerialNumber: 0012345678");
  for (const std::string& text : {before, after}) {
    EXPECT_EQ(text.find("ADMIN-SECRET"), std::string::npos);
    EXPECT_EQ(text.find("Password"), std::string::npos);
  }
  TTestValuesArray logo;
  logo.Values = {{0, OleVariant(int32_t(4))},    {1, OleVariant(int32_t(9600))},
                 {2, OleVariant("LOGO-SECRET")}, {3, OleVariant(int32_t(100))},
                 {4, OleVariant(int32_t(0))},    {7, OleVariant(int32_t(211))}};
  EXPECT_EQ(LogoValuesArrayToStr(&logo),
            "Port: 4; Speed: 9600; Timeout: 100; ConnectionType: 0; ComputerName: <?\?>; "
            "IPAddress: <?\?>; TCPPort: 211");
  // The password is not merely left out of the text: its element is not even requested from the
  // host.
  EXPECT_EQ(std::count(logo.Asked.begin(), logo.Asked.end(), 2), 0);
  EXPECT_EQ(GetStrParamValueAsString(nullptr, 0), "<?\?>");
}

TEST(Params1C, ElementsByTypeAndEitherSpelling) {
  TTestValuesArray a;
  a.Values = {{0, OleVariant("17")}, {1, OleVariant(int32_t(1))}, {2, OleVariant("x")}};
  int32_t i = -1;
  // A numeric string converts, so "17" reads as the integer 17 here and as the float 17 below.
  EXPECT_TRUE(GetIntParamValue(&a, 0, i));
  EXPECT_EQ(i, 17);
  EXPECT_FALSE(GetIntParamValue(&a, 2, i));
  EXPECT_EQ(i, 17);  // untouched on failure
  bool b = false;
  EXPECT_TRUE(GetBoolParamValue(&a, 1, b));
  EXPECT_TRUE(b);
  float f = 0;
  EXPECT_TRUE(GetSingleParamValue(&a, 0, f));
  EXPECT_FLOAT_EQ(f, 17);
  std::string s;
  // Element 9 is not in the array; the getter answers false and does not throw.
  EXPECT_FALSE(GetStrParamValue(&a, 9, s));
  // The object answers "get" and "Set" as it answers "Get".
  const std::string names[] = {"get", "SET", "Other"};
  DISPID ids[3] = {};
  // Automation names are matched without regard to case, and an unknown name gets DISPID_UNKNOWN.
  for (int n = 0; n < 3; ++n) a.GetIDsOfNames(IID_NULL, &names[n], 1, LOCALE_USER_DEFAULT, &ids[n]);
  EXPECT_EQ(ids[0], TTestValuesArray::kGet);
  EXPECT_EQ(ids[1], TTestValuesArray::kSet);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);
}

}  // namespace
