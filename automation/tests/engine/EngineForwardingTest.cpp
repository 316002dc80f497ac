// The generated member bodies forwarding to the command engine's accessors:
// they compile against the engine as it is, and an accessor that refuses a
// value reaches the caller through the failure path.

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "automation/tests/engine/EngineHost.h"
#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/OleVariant.h"

namespace {

// Host is a plain pointer used to reach what the interface lacks, such as Log and GetDriver. It is
// declared before Object because members are initialised in declaration order and Object is built
// from it.
class EngineForwarding : public ::testing::Test {
 protected:
  EngineForwarding() : Host(new TEngineHost), Object(Host) {}
  TEngineHost* Host;
  ComPtr<IVelkor49> Object;
};

TEST_F(EngineForwarding, AccessorPairsStoreAndLogLikeFields) {
  ASSERT_EQ(Host->Set_Timeout(5000), S_OK);
  int32_t back = 0;
  ASSERT_EQ(Host->Get_Timeout(&back), S_OK);
  EXPECT_EQ(back, 5000);
  // The whole log is compared, so order counts: a successful call leaves its bare name first and
  // then the name with the value, for the setter as well as the getter.
  EXPECT_EQ(Host->Log, (std::vector<std::string>{"Set_Timeout", "Set_Timeout: 5000", "Get_Timeout",
                                                 "Get_Timeout: 5000"}));
}

TEST_F(EngineForwarding, OFDEnabledReadsBackTheTruthValueAsWritten) {
  // VARIANT_TRUE is -1, so the value 1 shows that the getter returns what was written and not a
  // normalised truth value. VARIANT_FALSE comes last, which also checks switching off after on.
  for (VARIANT_BOOL written : {VARIANT_BOOL{1}, VARIANT_TRUE, VARIANT_FALSE}) {
    SCOPED_TRACE(written);
    ASSERT_EQ(Host->Set_OFDEnabled(written), S_OK);
    // 7 is none of the values written, so an output left untouched cannot pass.
    VARIANT_BOOL back = 7;
    ASSERT_EQ(Host->Get_OFDEnabled(&back), S_OK);
    EXPECT_EQ(back, written);
    // Any true value turns the exchange on.
    EXPECT_EQ(Host->GetDriver().Get_OFDEnabled() != 0, written != VARIANT_FALSE);
  }
}

TEST_F(EngineForwarding, SlipIntervalsCrossAsOneCharacterPerByte) {
  std::string text;
  ASSERT_EQ(Host->Get_SlipStringIntervals(&text), S_OK);
  // The text before the write is kept because a shorter text replaces only its own leading
  // positions: after "ABC" the length and everything from the fourth character on must be as
  // before.
  const std::string fresh = text;
  ASSERT_EQ(Host->Set_SlipStringIntervals("ABC"), S_OK);
  ASSERT_EQ(Host->Get_SlipStringIntervals(&text), S_OK);
  ASSERT_EQ(text.size(), fresh.size());
  EXPECT_EQ(text.substr(0, 3), "ABC");
  EXPECT_EQ(text.substr(3), fresh.substr(3));
}

TEST_F(EngineForwarding, ARefusingAccessorFailsTheCallWithItsMessage) {
  ASSERT_EQ(Host->Set_BaudRate(10), S_OK);  // any value is stored
  Host->Log.clear();
  // 77 is a marker: a failing getter must leave the caller's variable as it was.
  int32_t rate = 77;
  HRESULT hr = Host->Get_BaudRate(&rate);
  EXPECT_EQ(hr, E_UNEXPECTED);
  EXPECT_EQ(rate, 77);
  // Only the name line appears, since there was no value to log after the refusal.
  EXPECT_EQ(Host->Log, std::vector<std::string>{"Get_BaudRate"});
  // GetErrorInfo hands the pending error object over to the caller, so the raw pointer has to be
  // released once the description is copied out.
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  ASSERT_NE(info, nullptr);
  std::string description;
  info->GetDescription(&description);
  info->Release();
  EXPECT_NE(description.find("BaudRate"), std::string::npos) << description;

  // The refusal must not stick: with an accepted value stored, the same getter works again.
  ASSERT_EQ(Host->Set_BaudRate(6), S_OK);
  ASSERT_EQ(Host->Get_BaudRate(&rate), S_OK);
  EXPECT_EQ(rate, 6);
}

}  // namespace

namespace {

TEST_F(EngineForwarding, BarcodePropertiesReachTheRenderer) {
  int32_t width = 0;
  ASSERT_EQ(Host->Get_BarWidth(&width), S_OK);
  EXPECT_EQ(width, 2);
  ASSERT_EQ(Host->Set_BarcodeType(7), S_OK);
  ASSERT_EQ(Host->Set_BarcodeAlignment(baRight), S_OK);
  int32_t type = 0;
  // The start value differs from the baRight stored above, so the getter has to write its output.
  TBarcodeAlignment alignment = baCenter;
  ASSERT_EQ(Host->Get_BarcodeType(&type), S_OK);
  ASSERT_EQ(Host->Get_BarcodeAlignment(&alignment), S_OK);
  EXPECT_EQ(type, 7);
  EXPECT_EQ(alignment, baRight);
  std::string text;
  ASSERT_EQ(Host->Get_BarcodeAlignments(&text), S_OK);
  EXPECT_EQ(text, "По центру\r\nВлево\r\nВправо");
  ASSERT_EQ(Host->Get_BarcodeTypes(&text), S_OK);
  EXPECT_EQ(text,
            "Code128A\r\nCode128B\r\nCode128C\r\nQR code\r\nCode128 auto\r\nCode39\r\nCode93\r\n"
            "ITF14\r\nUPCA\r\nUPCE");
  // A method refusing its property answers through its result, not the call.
  Host->Driver->FirstLineNumber = 1;
  // Driver is created by the first GetDriver call, so using the pointer directly relies on an
  // earlier call having made it.
  Host->Driver->LastLineNumber = 70000;
  int32_t result = 0;
  ASSERT_EQ(Host->Draw(&result), S_OK);
  EXPECT_EQ(result, -9);
}

TEST_F(EngineForwarding, TextsOfStateValues) {
  // Times are fractions of a day: 0.75 × 24 gives 18 hours.
  Host->GetDriver().FECRTime = 0.75;
  std::string text;
  ASSERT_EQ(Host->Get_TimeStr(&text), S_OK);
  EXPECT_EQ(text, "18:00:00");
  // A text that is no time fails the call and keeps the time.
  EXPECT_NE(Host->Set_TimeStr("25:00"), S_OK);
  EXPECT_EQ(Host->GetDriver().FECRTime, 0.75);
  // An hour of one digit and missing seconds are accepted; reading back pads them to the full
  // form.
  ASSERT_EQ(Host->Set_TimeStr("7:30"), S_OK);
  ASSERT_EQ(Host->Get_TimeStr(&text), S_OK);
  EXPECT_EQ(text, "07:30:00");
  Host->GetDriver().DeviceCode = 9;
  ASSERT_EQ(Host->Get_DeviceCodeDescription(&text), S_OK);
  EXPECT_EQ(text, "Неизвестный код устройства (9)");
  // No device reachable: the register's name is "?".
  Host->GetDriver().Set_ComNumber(99);
  // The short timeout is set before the read that has to give up on the port.
  Host->GetDriver().Set_Timeout(50);
  ASSERT_EQ(Host->Get_NameCashReg(&text), S_OK);
  EXPECT_EQ(text, "?");
}

}  // namespace

namespace {

TEST_F(EngineForwarding, KeysAndLogSwitchesKeptForCompatibilityGiveNothingBack) {
  ASSERT_EQ(Host->Set_AuthKey("s3cr3t"), S_OK);
  EXPECT_EQ(std::string(Host->GetDriver().AuthKey), "s3cr3t");
  std::string key = "x";
  ASSERT_EQ(Host->Get_AuthKey(&key), S_OK);
  EXPECT_EQ(key, "");
  ASSERT_EQ(Host->Set_LogMethods(VARIANT_TRUE), S_OK);
  ASSERT_EQ(Host->Set_LogFileMaxSize(5), S_OK);
  // Both outputs start at the values just written, so the checks below prove that the getters
  // overwrite them with off and zero.
  VARIANT_BOOL on = VARIANT_TRUE;
  int32_t size = 5;
  ASSERT_EQ(Host->Get_LogMethods(&on), S_OK);
  ASSERT_EQ(Host->Get_LogFileMaxSize(&size), S_OK);
  EXPECT_EQ(on, VARIANT_FALSE);
  EXPECT_EQ(size, 0);
  for (auto member :
       {&TEngineHost::WriteAuthKey, &TEngineHost::RewriteAuthKey, &TEngineHost::ResetAuthKey,
        &TEngineHost::SaveAuthKey, &TEngineHost::DeleteAuthKey}) {
    int32_t res = 0;
    ASSERT_EQ((Host->*member)(&res), S_OK);
    EXPECT_EQ(res, -12);
  }
  // The log still holds every call of this test, the Set_AuthKey one included, so the key must not
  // show in its value line either.
  for (const std::string& line : Host->Log) EXPECT_EQ(line.find("s3cr3t"), std::string::npos);
}

TEST_F(EngineForwarding, LastKPKDateOfNoValidDateIsZero) {
  auto& d = Host->GetDriver();
  d.FLastKPKDay = 5;
  d.FLastKPKMonth = 0;
  d.FLastKPKYear = 24;
  // Starting from 1 makes the expected zero something the getter has to write for month 0.
  DATE date = 1;
  ASSERT_EQ(Host->Get_LastKPKDate(&date), S_OK);
  EXPECT_EQ(date, 0);
  d.FLastKPKMonth = 3;
  ASSERT_EQ(Host->Get_LastKPKDate(&date), S_OK);
  // The two-digit year 24 is read as 2024.
  EXPECT_EQ(date, EncodeDate(2024, 3, 5));
}

}  // namespace
