#pragma once
// The fast-payment gateway's JSON protocol: request records with their
// writers, answer records with their readers, the answers' code tables and
// the code of a cash link.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "foundation/Optional.h"

using TSbpJson = nlohmann::ordered_json;

// --- Requests ---

struct TSbpAuthorize {
  std::string Login;
  std::string Password;
  std::string INN;
  void ToJson(TSbpJson& Json) const;
};

struct TSbpCreatePayData {
  std::string processingName, requestId, token, clientPaymentId;
  uint64_t amount = 0;  // kopecks
  std::string paymentPurpose, qrcId;
  void ToJson(TSbpJson& Json) const;
};

struct TSbpGetPayStatus {
  std::string processingName, requestId, token, clientPaymentId;
  void ToJson(TSbpJson& Json) const;
};

struct TSbpCancel {
  std::string processingName, requestId, token, clientPaymentId, cancelClientPaymentId;
  void ToJson(TSbpJson& Json) const;
};

struct TSbpRefund {
  std::string processingName, requestId, token, serverPaymentId, refundPaymentClientId;
  uint64_t amountToRefund = 0;  // kopecks
  void ToJson(TSbpJson& Json) const;
};

struct TSbpCreateCashRegisterCode {
  std::string processingName, requestId, token;
  void ToJson(TSbpJson& Json) const;
};

// --- Answers: every member absent unless the answer has it (not null).
// A body that is not one well-formed JSON object leaves them all absent; a
// member of the wrong kind raises EJsonError naming it.

struct TSbpAuthorizeResp {
  TOptional<std::string> token;
  TOptional<std::string> tokenExpirationDate;  // as received
  TOptional<int32_t> errorCode;
  TOptional<std::string> errorMessage, processingResponse;
  void Parse(const std::string& Text);
};

struct TSbpCreatePayDataResp {
  TOptional<std::string> responseId, requestId, payData, processingPaymentId, serverPaymentId;
  TOptional<int32_t> errorCode;
  TOptional<std::string> errorMessage, processingResponse;
  void Parse(const std::string& Text);
};

// One pair of the pay-status answer's additionalProcessingInfo; a missing
// "name" or "value" reads as empty.
struct TValueRec {
  std::string name;
  std::string value;
};

struct TSbpGetPayStatusResp {
  TOptional<int32_t> errorCode;
  TOptional<std::string> errorMessage, processingPaymentId, serverPaymentId;
  TOptional<int32_t> status;
  TOptional<bool> isStatusFinal;
  TOptional<std::string> processingResponse, payerId;
  TOptional<int32_t> paymentType;
  TOptional<std::string> amount;
  TOptional<std::vector<TValueRec>> additionalProcessingInfo;
  // The whole answer text, always.
  std::string rawData;
  void Parse(const std::string& Text);
  // The status as text; empty when it is absent.
  std::string StatusDesc() const;
};

struct TSbpCancelResp {
  TOptional<int32_t> errorCode;
  TOptional<std::string> errorMessage, processingResponse, processingCancelPaymentId;
  TOptional<int32_t> status;
  void Parse(const std::string& Text);
};

struct TSbpRefundResp {
  TOptional<int32_t> errorCode;
  TOptional<std::string> errorMessage, processingResponse, processingRefundPaymentId;
  TOptional<int32_t> status;
  TOptional<bool> isStatusFinal;
  TOptional<std::string> additionalProcessingInfo, processingRefundStatusResponse;
  void Parse(const std::string& Text);
};

struct TSbpCreateCashRegisterCodeResp {
  TOptional<std::string> responseId, requestId, payData, processingPaymentId,
      additionalProcessingPaymentId;
  TOptional<int32_t> errorCode;
  TOptional<std::string> errorMessage, processingResponse;
  void Parse(const std::string& Text);
};

struct TSbpProcessingSetting {
  TOptional<std::string> name, description;
  TOptional<int32_t> settingTypeEnum;
  TOptional<bool> isRequired;
  TOptional<std::vector<std::string>> options;
  // One element of "settings".
  void Parse(const nlohmann::json& Value, const std::string& Path);
  // Raises "Optional value is Empty" when the type is absent.
  std::string SettingTypeAsString() const;
};

struct TSbpProcessingInfo {
  TOptional<std::string> processingId, name, description;
  TOptional<bool> useCreatePayData, usePay, useGetPayStatus, useCancel, useRefund,
      useCreateCashRegisterCode;
  TOptional<int32_t> refundTimeoutSec;
  TOptional<std::string> registrationInfo;
  TOptional<bool> isSBP;
  TOptional<std::vector<TSbpProcessingSetting>> settings;
  // One element of "processingInfos".
  void Parse(const nlohmann::json& Value, const std::string& Path);
};

struct TSbpGetProcessingInfos {
  TOptional<int32_t> errorCode;
  TOptional<std::string> errorMessage, processingResponse;
  TOptional<std::vector<TSbpProcessingInfo>> processingInfos;
  void Parse(const std::string& Text);
};

// The last path segment of a cash link, before any query; raises
// "Некорректный формат кассовой ссылки" for a link without "/".
std::string ExtractCashLinkCode(const std::string& Link);

// The JSON text with the values of every "Password" and "token" key, at any
// depth, replaced by "***"; a text that is not JSON is masked where such a
// key stands before a string value.
std::string MaskSbpSecrets(const std::string& Text);
