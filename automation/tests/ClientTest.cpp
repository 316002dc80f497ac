// The client wrapper the generator writes, over the object of the class this
// program registers: each entry of the chain is one member with the
// interface's value type, values reach the object and come back, and a failed
// call raises with the object's own description.

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "automation/VelkorClient.h"
#include "automation/oleMain.h"
#include "platform/com/ErrorInfo.h"

namespace clienttest {

using TClient = velkor::client::TVelkor;

// Methods: in-parameters as arguments, the value returned; properties as
// Get_/Set_ pairs of the interface's own types.
static_assert(std::is_same_v<decltype(&TClient::Beep), int32_t (TClient::*)()>);
static_assert(std::is_same_v<decltype(&TClient::SetFieldSize), void (TClient::*)(int32_t)>);
static_assert(std::is_same_v<decltype(&TClient::MethodSupported), VARIANT_BOOL (TClient::*)()>);
static_assert(std::is_same_v<decltype(&TClient::GetPortNames), std::string (TClient::*)()>);
static_assert(
    std::is_same_v<decltype(&TClient::Get_StringForPrinting), std::string (TClient::*)()>);
static_assert(std::is_same_v<decltype(&TClient::Set_StringForPrinting),
                             void (TClient::*)(const std::string&)>);
static_assert(std::is_same_v<decltype(&TClient::Get_Summ1), Currency (TClient::*)()>);
static_assert(std::is_same_v<decltype(&TClient::Set_Date), void (TClient::*)(TDateTime)>);
static_assert(
    std::is_same_v<decltype(&TClient::Get_BinaryConversion), TBinaryConversion (TClient::*)()>);
static_assert(std::is_same_v<decltype(&TClient::Get_ModelParamValue), OleVariant (TClient::*)()>);
static_assert(std::is_same_v<decltype(&TClient::Get_PointPosition), VARIANT_BOOL (TClient::*)()>);

TEST(VelkorClient, ValuesOfEveryKindReachTheObjectAndComeBack) {
  ASSERT_TRUE(VelkorClassRegistered());
  TClient client;
  ASSERT_NE(client.DefaultInterface(), nullptr);

  client.Set_Password(29);
  EXPECT_EQ(client.Get_Password(), 29);
  client.Set_StringForPrinting("Строка чека");
  EXPECT_EQ(client.Get_StringForPrinting(), "Строка чека");
  client.Set_PointPosition(VARIANT_FALSE);
  EXPECT_EQ(client.Get_PointPosition(), VARIANT_FALSE);
  client.Set_PointPosition(VARIANT_TRUE);
  EXPECT_NE(client.Get_PointPosition(), VARIANT_FALSE);
  client.Set_Summ1(123450);  // 12.345
  EXPECT_EQ(client.Get_Summ1(), 123450);
  client.Set_Date(46000.0);
  EXPECT_EQ(client.Get_Date(), 46000.0);
  client.Set_BinaryConversion(BINARY_CONVERSION_HEX);
  EXPECT_EQ(client.Get_BinaryConversion(), BINARY_CONVERSION_HEX);
  client.SetFieldSize(7);
  EXPECT_EQ(client.Get_FieldSize(), 7);
  // A method's value is its result code, also kept in ResultCode: no STLV
  // tag was begun.
  const int32_t result = client.FNAddTag();
  EXPECT_NE(result, 0);
  EXPECT_EQ(client.Get_ResultCode(), result);
}

TEST(VelkorClient, AFailedCallRaisesWithTheObjectsDescription) {
  TClient client;
  // The engine's accessor refuses a speed code outside 0..9.
  client.Set_BaudRate(20);
  try {
    (void)client.Get_BaudRate();
    FAIL() << "no error";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode, E_UNEXPECTED);
    const std::string text = e.what();
    EXPECT_NE(text.find("BaudRate"), std::string::npos) << text;
    EXPECT_NE(text, SysErrorMessage(E_UNEXPECTED));
  }
  // The error information was taken: the next failure is not told by it.
  ComPtr<IErrorInfo> left;
  EXPECT_EQ(GetErrorInfo(0, left.ReleaseAndGetAddressOf()), S_FALSE);
  client.Set_BaudRate(1);
  EXPECT_EQ(client.Get_BaudRate(), 1);
}

}  // namespace clienttest
