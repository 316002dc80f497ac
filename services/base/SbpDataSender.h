#pragma once
// The gateway client's HTTP layer: one GET or POST of JSON at a time, each
// logged with its answer; the values of "Password" and "token" never reach
// the log.

#include <memory>
#include <string>

#include "platform/net/HttpClient.h"
#include "services/base/SbpTypes.h"

class TLogger;

class TDataSender {
 public:
  TDataSender();
  ~TDataSender();
  TDataSender(const TDataSender&) = delete;
  TDataSender& operator=(const TDataSender&) = delete;

  THttpClient& Client() { return *FClient; }
  // The last response, readable until the next request.
  const THttpResponse& Respone() const { return FResponse; }

  // Raise EHttpError on a refused URL or a transport failure.
  void Get(const std::string& Url);
  void Post(const std::string& Url, const TSbpJson& Json);

 private:
  void LogResponse();
  std::unique_ptr<TLogger> FLogger;
  std::unique_ptr<THttpClient> FClient;
  THttpResponse FResponse;
};
