#pragma once
// The fast-payment gateway client: logs in and keeps the token, creates
// payments and cash-register codes, asks a payment's status, cancels and
// refunds payments and lists the gateway's processings. One client serves
// one thread at a time.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "services/base/SbpDataSender.h"
#include "services/base/SbpTypes.h"

class TLogger;

// A refused request: an HTTP status other than 200 or a gateway error.
class ETessalError : public std::runtime_error {
 public:
  explicit ETessalError(const std::string& Message) : std::runtime_error(Message) {}
};

class TTessalClient {
 public:
  TTessalClient();
  ~TTessalClient();
  TTessalClient(const TTessalClient&) = delete;
  TTessalClient& operator=(const TTessalClient&) = delete;

  const TSbpAuthorizeResp& AuthorizeResult() const { return FAuthorizeResult; }
  const std::string& BaseUrl() const { return FBaseUrl; }
  void SetBaseUrl(const std::string& Value) { FBaseUrl = Value; }
  const std::string& ProcessingName() const { return FProcessingName; }
  void SetProcessingName(const std::string& Value) { FProcessingName = Value; }
  // The token of the last login, empty when there is none.
  std::string Token() const { return FAuthorizeResult.token.DefValue({}); }
  TDataSender& Sender() { return *FSender; }

  void AuthorizeSbp(const TSbpAuthorize& Auth);
  void Authorize(const std::string& A, const std::string& B, const std::string& Login,
                 const std::string& Password, const std::string& INN);
  TSbpCreatePayDataResp CreatePayData(const std::string& requestId,
                                      const std::string& clientPaymentId, uint64_t amount,
                                      const std::string& CashLink);
  TSbpGetPayStatusResp GetPayStatus(const std::string& requestId,
                                    const std::string& clientPaymentId);
  TSbpCancelResp Cancel(const std::string& requestId, const std::string& clientPaymentId,
                        const std::string& cancelClientPaymentId);
  TSbpRefundResp Refund(const std::string& requestId, const std::string& serverPaymentId,
                        const std::string& refundPaymentClientId, uint64_t amountToRefund);
  TSbpCreateCashRegisterCodeResp CreateCashRegisterCode(const std::string& requestId);
  TSbpGetProcessingInfos GetProcessingInfos();
  void TestRun(const std::string& processingPaymentId);

  // The base URL with a final "/".
  std::string GetBaseUrl() const;
  // Raises the HTTP error message of Operation unless the status is 200.
  void CheckStatusCode(const std::string& Operation);
  // 32 upper-case hexadecimal digits of a new random GUID.
  static std::string CreateGUID();
  // 16 digits: three random, then the milliseconds since 2000-01-01 local time.
  static std::string CreateUniqueID();

 private:
  // POSTs a request and checks the status; the answer text.
  template <typename Request>
  std::string PostRequest(const std::string& Path, const std::string& Operation,
                          const Request& Req);
  std::unique_ptr<TLogger> FLogger;
  std::unique_ptr<TDataSender> FSender;
  TSbpAuthorizeResp FAuthorizeResult;
  std::string FBaseUrl;
  std::string FProcessingName = "NSPK_SBP_Login";
};
