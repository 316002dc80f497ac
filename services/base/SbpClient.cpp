/*
 * Calls a fast-payment gateway over HTTP with JSON bodies. A payment operation fills a request
 * record, PostRequest sends it and checks the HTTP status, the answer record parses the body, and
 * CheckAnswer turns a gateway error code into ETessalError. Login comes first: it stores its
 * answer in FAuthorizeResult, from which Token() feeds the later requests; without it the token
 * goes out empty. All operations share one sender, whose single response the next request
 * overwrites.
 */
#include "services/base/SbpClient.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <chrono>
#include <ctime>

#include "foundation/untLogger.h"
#include "platform/com/Guid.h"

namespace {

// A gateway error of an answer: the operation's name, the code and the
// message (its absence raises "Optional value is Empty").
template <typename Answer>
void CheckAnswer(const std::string& Operation, const Answer& A, bool LineBreak) {
  // An absent code counts as success, just as 0 does.
  if (!A.errorCode.HasValue || A.errorCode.Value == 0) return;
  std::string text =
      fmt::format("{} error: {}, {}", Operation, A.errorCode.Value, A.errorMessage.GetValue());
  // Cancel and Refund ask for this line end; the other operations do not.
  if (LineBreak) text += "\r\n";
  throw ETessalError(text);
}

// A uniform number 0..998 from the cryptographic generator.
int RandomBelow999() {
  for (;;) {
    uint32_t v = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1)
      throw std::runtime_error("Random generator failed");
    // The values from the last whole multiple of 999 on would favour a part
    // of the range.
    constexpr uint32_t kLimit = 0xFFFFFFFFu - 0xFFFFFFFFu % 999;
    // 4294967295 % 999 is 561, so kLimit is 4294966734, a whole multiple of 999. The 562 values
    // from there up are drawn again, and the remainders stay equally likely.
    if (v < kLimit) return static_cast<int>(v % 999);
  }
}

}  // namespace

TTessalClient::TTessalClient()
    : FLogger(std::make_unique<TLogger>("TTessalClient")),
      FSender(std::make_unique<TDataSender>()) {}

// Defined here because the header only declares TLogger, and std::unique_ptr needs the complete
// type to delete it.
TTessalClient::~TTessalClient() = default;

std::string TTessalClient::GetBaseUrl() const {
  if (!FBaseUrl.empty() && FBaseUrl.back() == '/') return FBaseUrl;
  return FBaseUrl + "/";
}

// Reads the sender's last response, so it must follow its own request before another is sent. Any
// status but 200 throws, 201 and 204 included. The body is masked because it becomes part of the
// message.
void TTessalClient::CheckStatusCode(const std::string& Operation) {
  const THttpResponse& r = FSender->Respone();
  if (r.StatusCode == 200) return;
  throw ETessalError(fmt::format("{} error:{}, {}; {}", Operation, r.StatusCode, r.StatusText,
                                 MaskSbpSecrets(r.Body)));
}

// The template can stay in this source file because the members that call it are defined here. The
// body is returned as a copy, which later requests do not change.
template <typename Request>
std::string TTessalClient::PostRequest(const std::string& Path, const std::string& Operation,
                                       const Request& Req) {
  TSbpJson json = TSbpJson::object();
  Req.ToJson(json);
  FSender->Post(GetBaseUrl() + Path, json);
  CheckStatusCode(Operation);
  return FSender->Respone().Body;
}

void TTessalClient::AuthorizeSbp(const TSbpAuthorize& Auth) {
  FLogger->Debug("AuthorizeSbp");
  // Cleared before the request, so a failed login leaves no earlier token in use. After a gateway
  // error the parsed answer stays readable through AuthorizeResult().
  FAuthorizeResult = TSbpAuthorizeResp{};
  const std::string body = PostRequest("api/v1/AuthorizeByLogin", "Authorize", Auth);
  FAuthorizeResult.Parse(body);
  CheckAnswer("Authorize", FAuthorizeResult, false);
}

// The first two arguments are ignored; the rest is sent as in AuthorizeSbp.
void TTessalClient::Authorize(const std::string&, const std::string&, const std::string& Login,
                              const std::string& Password, const std::string& INN) {
  FAuthorizeResult = TSbpAuthorizeResp{};
  TSbpAuthorize auth{Login, Password, INN};
  const std::string body = PostRequest("api/v1/AuthorizeByLogin", "Authorize", auth);
  FAuthorizeResult.Parse(body);
  CheckAnswer("Authorize", FAuthorizeResult, false);
}

TSbpCreatePayDataResp TTessalClient::CreatePayData(const std::string& requestId,
                                                   const std::string& clientPaymentId,
                                                   uint64_t amount, const std::string& CashLink) {
  TSbpCreatePayData req;
  req.processingName = FProcessingName;
  req.requestId = requestId;
  req.token = Token();
  req.clientPaymentId = clientPaymentId;
  req.amount = amount;
  // A link without a slash throws here, before anything is sent. With no link, qrcId stays empty
  // and ToJson leaves it out.
  if (!CashLink.empty()) req.qrcId = ExtractCashLinkCode(CashLink);
  TSbpCreatePayDataResp a;
  a.Parse(PostRequest("api/v1/CreatePayData", "CreatePayData", req));
  CheckAnswer("CreatePayData", a, false);
  return a;
}

TSbpGetPayStatusResp TTessalClient::GetPayStatus(const std::string& requestId,
                                                 const std::string& clientPaymentId) {
  // The values go in by position and are mostly strings, so a swapped pair would still compile;
  // keep the order of the record's members. The same holds for the requests below.
  TSbpGetPayStatus req{FProcessingName, requestId, Token(), clientPaymentId};
  TSbpGetPayStatusResp a;
  a.Parse(PostRequest("api/v1/GetPayStatus", "GetPayStatus", req));
  CheckAnswer("GetPayStatus", a, false);
  return a;
}

TSbpCancelResp TTessalClient::Cancel(const std::string& requestId,
                                     const std::string& clientPaymentId,
                                     const std::string& cancelClientPaymentId) {
  FLogger->Debug("Cancel(requestId: " + requestId + "; clientPaymentId: " + clientPaymentId +
                 "; cancelClientPaymentId: " + cancelClientPaymentId + ")");
  TSbpCancel req{FProcessingName, requestId, Token(), clientPaymentId, cancelClientPaymentId};
  TSbpCancelResp a;
  a.Parse(PostRequest("api/v1/Cancel", "Cancel", req));
  CheckAnswer("Cancel", a, true);
  return a;
}

TSbpRefundResp TTessalClient::Refund(const std::string& requestId,
                                     const std::string& serverPaymentId,
                                     const std::string& refundPaymentClientId,
                                     uint64_t amountToRefund) {
  FLogger->Debug("Refund(requestId: " + requestId + "; serverPaymentId: " + serverPaymentId +
                 "; refundPaymentClientId: " + refundPaymentClientId +
                 "; AmountToRefund: " + std::to_string(amountToRefund) + ")");
  TSbpRefund req{FProcessingName,       requestId,     Token(), serverPaymentId,
                 refundPaymentClientId, amountToRefund};
  TSbpRefundResp a;
  a.Parse(PostRequest("api/v1/Refund", "Refund", req));
  CheckAnswer("Refund", a, true);
  return a;
}

TSbpCreateCashRegisterCodeResp TTessalClient::CreateCashRegisterCode(const std::string& requestId) {
  FLogger->Debug("CreateCashRegisterCode(requestId: " + requestId + ")");
  TSbpCreateCashRegisterCode req{FProcessingName, requestId, Token()};
  TSbpCreateCashRegisterCodeResp a;
  a.Parse(PostRequest("api/v1/CreateCashRegisterCode", "CreateCashRegisterCode", req));
  CheckAnswer("CreateCashRegisterCode", a, false);
  return a;
}

TSbpGetProcessingInfos TTessalClient::GetProcessingInfos() {
  // Needs no token. Neither the HTTP status nor errorCode is checked here: the caller finds
  // errorCode in the returned record and the status through Sender().
  FSender->Get(GetBaseUrl() + "api/v1/GetProcessingInfos");
  TSbpGetProcessingInfos a;
  a.Parse(FSender->Respone().Body);
  return a;
}

// The id is URL-encoded so that characters such as "&" stay inside the userQR parameter. The
// answer is left in Sender().
void TTessalClient::TestRun(const std::string& processingPaymentId) {
  FSender->Get(GetBaseUrl() +
               "nspk/test/run/?testNum=10001&userQR=" + UrlEncode(processingPaymentId));
}

std::string TTessalClient::CreateGUID() {
  GUID g;
  if (CoCreateGuid(&g) != S_OK) throw std::runtime_error("Random generator failed");
  std::string text;
  // Keeps the digits and drops braces and hyphens. It counts on GUIDToString writing upper case,
  // as lower-case letters would be dropped too.
  for (char c : GUIDToString(g))
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) text += c;
  return text;
}

std::string TTessalClient::CreateUniqueID() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // The local wall clock read as UTC, less 2000-01-01 00:00.
  std::tm base{};
  // tm_year counts from 1900, so 100 is the year 2000; tm_mon stays 0 for January.
  base.tm_year = 100;
  base.tm_mday = 1;
  // Both times go through timegm, so the zone's offset stays in the difference: local noon on
  // 2000-01-02 gives 129600 seconds.
  const int64_t seconds = static_cast<int64_t>(timegm(&local) - timegm(&base));
  const int64_t ms =
      seconds * 1000 + duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  // Both parts are padded with zeros, 7 becoming 007, so the text keeps its 16 digits.
  return fmt::format("{:03d}{:013d}", RandomBelow999(), ms);
}
