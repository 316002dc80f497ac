// The gateway's records: requests written key by key, answers that are not
// well-formed objects, the code tables, cash links and the masking of
// secrets.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "services/base/SbpTypes.h"

namespace {

// Requests are checked as text: ToJson adds its keys to an ordered object, and the dump shows both
// the keys and their order. Answers go the other way, through Parse, where two kinds of bad input
// part. A body that is not a well-formed object raises nothing and leaves the members absent,
// while a member of the wrong kind raises an error naming its path. The last two tests cover the
// free functions for cash links and for masking.
template <typename R>
std::string Text(const R& Request) {
  TSbpJson json = TSbpJson::object();
  Request.ToJson(json);
  return json.dump();
}

TEST(SbpRecords, RequestsWriteTheirKeysInOrder) {
  TSbpCreatePayData pay{"P", "r1", "t", "c1", 12345, "", ""};
  EXPECT_EQ(
      Text(pay),
      R"({"processingName":"P","requestId":"r1","token":"t","clientPaymentId":"c1","amount":12345})");
  // Setting qrcId adds two keys, the code itself and useStaticCode; without it neither is written,
  // as the first text shows.
  pay.qrcId = "Q1";
  pay.paymentPurpose = "за товар";
  EXPECT_EQ(
      Text(pay),
      R"({"processingName":"P","requestId":"r1","token":"t","clientPaymentId":"c1","amount":12345,"qrcId":"Q1","useStaticCode":true,"paymentPurpose":"за товар"})");
  TSbpRefund refund{"P", "r2", "t", "s1", "rc1", 500};
  EXPECT_EQ(
      Text(refund),
      R"({"processingName":"P","requestId":"r2","token":"t","serverPaymentId":"s1","refundPaymentClientId":"rc1","amountToRefund":500})");
}

TEST(SbpRecords, AnswersThatAreNoObjectLeaveEveryMemberAbsent) {
  // The last body is cut off after a complete status member. That status must stay absent too: a
  // broken answer is not taken in part.
  for (const char* body : {"", "not json", "[1]", "\"text\"", R"({"status":4,"errorCode":)"}) {
    SCOPED_TRACE(body);
    TSbpGetPayStatusResp a;
    a.Parse(body);
    EXPECT_FALSE(a.status.HasValue);
    EXPECT_FALSE(a.errorCode.HasValue);
    EXPECT_FALSE(a.additionalProcessingInfo.HasValue);
    EXPECT_EQ(a.rawData, body);
    TSbpAuthorizeResp auth;
    auth.Parse(body);
    EXPECT_FALSE(auth.token.HasValue);
  }
  TSbpGetPayStatusResp a;
  // A null counts as absent, not as a member of the wrong kind.
  a.Parse(R"({"status":null})");
  EXPECT_FALSE(a.status.HasValue);
  EXPECT_EQ(a.StatusDesc(), "");
  a.Parse(R"({"status":10})");
  EXPECT_EQ(a.StatusDesc(), "Неизвестный");
  a.Parse(R"({"status":6,"amount":150.5})");
  EXPECT_EQ(a.StatusDesc(), "отменен");
  // The amount arrives as a JSON number and is kept as text.
  EXPECT_EQ(a.amount.DefValue({}), "150.5");
}

TEST(SbpRecords, MembersOfTheWrongKindNameTheirPath) {
  const struct {
    const char* Body;
    const char* Message;
  } cases[] = {
      {R"({"status":"four"})", "status: integer expected, string found"},
      {R"({"isStatusFinal":1})", "isStatusFinal: boolean expected, number found"},
      {R"({"additionalProcessingInfo":{"name":"n"}})",
       "additionalProcessingInfo: array expected, object found"},
      {R"({"additionalProcessingInfo":["x"]})",
       "additionalProcessingInfo[0]: object expected, string found"},
      {R"({"additionalProcessingInfo":[{"name":[1]}]})",
       "additionalProcessingInfo[0].name: string expected, array found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    TSbpGetPayStatusResp a;
    try {
      a.Parse(c.Body);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
  }
  TSbpProcessingSetting s;
  // An absent type raises here, whereas StatusDesc above takes an absent status without an error.
  EXPECT_THROW(s.SettingTypeAsString(), EOptionalEmpty);
}

TEST(SbpRecords, CashLinkCodes) {
  // The query is cut off first, then the code is what follows the last slash. So "a/b?x=/c"
  // becomes "a/b" and gives "b", while "code?x=/y" becomes "code", has no slash left and is an
  // error.
  const struct {
    const char* Link;
    const char* Code;
  } cases[] = {
      {"https://qr.example.test/AS1000670LSS7DN18SJQDNP4B05KLJL2?type=01",
       "AS1000670LSS7DN18SJQDNP4B05KLJL2"},
      {"https://qr.example.test/code", "code"},
      {"https://qr.example.test/", ""},
      {"a/b?x=/c", "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractCashLinkCode(c.Link), c.Code) << c.Link;
  for (const char* bad : {"no-slash", "code?x=/y"}) {
    try {
      ExtractCashLinkCode(bad);
      ADD_FAILURE() << bad;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), "Некорректный формат кассовой ссылки");
    }
  }
}

TEST(SbpRecords, SecretsAreMaskedAtAnyDepthAndInBrokenText) {
  // In well-formed JSON a masked number becomes a quoted "***", so the result stays valid JSON. In
  // broken text the mask takes the place of the value alone: 12345 turns into a bare ***, and an
  // unterminated string is masked to its end. An escaped quote does not end a value. Names must
  // match exactly, case included, so "tokens" and "password" are kept.
  const struct {
    const char* Text;
    const char* Masked;
  } cases[] = {
      {R"({"Login":"u","Password":"p1","INN":"1"})", R"({"Login":"u","Password":"***","INN":"1"})"},
      {R"({"a":[{"b":{"token":"t1"}}],"token":5})",
       R"({"a":[{"b":{"token":"***"}}],"token":"***"})"},
      {R"({"token":"t1","rest)", R"({"token":"***","rest)"},
      {R"(x "Password" : "p\"2" y)", R"(x "Password" : "***" y)"},
      {R"({"token": 12345, "Password":"unterminated)", R"({"token": ***, "Password":"***)"},
      {R"({"tokens":"keep","password":"keep"})", R"({"tokens":"keep","password":"keep"})"},
      {"plain text", "plain text"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSbpSecrets(c.Text), c.Masked) << c.Text;
}

}  // namespace
