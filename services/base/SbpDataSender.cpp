/*
 * Sends one JSON request at a time through its own HTTP client, keeps the answer in FResponse for
 * the caller, and logs both sides with URL and bodies passed through the masking functions first.
 */
#include "services/base/SbpDataSender.h"

#include <nlohmann/json.hpp>

#include "foundation/untLogger.h"

TDataSender::TDataSender()
    : FLogger(std::make_unique<TLogger>("TDataSender")), FClient(std::make_unique<THttpClient>()) {
  FClient->SetUserAgent("client/1.0");
}

TDataSender::~TDataSender() = default;

void TDataSender::Get(const std::string& Url) {
  FLogger->Debug("GET: " + UrlForLog(Url));
  FResponse.Reset();
  FClient->Get(Url, FResponse);
  LogResponse();
}

void TDataSender::Post(const std::string& Url, const TSbpJson& Json) {
  // Invalid UTF-8 is replaced by U+FFFD; with the default handler dump would throw.
  const std::string body = Json.dump(-1, ' ', false, TSbpJson::error_handler_t::replace);
  FLogger->Debug("POST: " + UrlForLog(Url));
  FLogger->Debug("POST: " + MaskSbpSecrets(body));
  FResponse.Reset();
  FClient->Post(Url, body, "application/json", FResponse);
  LogResponse();
}

void TDataSender::LogResponse() {
  FLogger->Debug("Resp status code: " + std::to_string(FResponse.StatusCode));
  FLogger->Debug("Resp status text: " + FResponse.StatusText);
  FLogger->Debug("Resp JSON: " + MaskSbpSecrets(FResponse.Body));
}
