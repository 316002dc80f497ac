#pragma once
// HTTP(S) requests over libcurl with the rules every client of the driver
// keeps: peers verified, TLS 1.2 or newer, trusted CAs from the installation
// value HttpsCAPath (the system store when empty), http and https only, no
// redirects, bounded times and body sizes, and plain http only to the
// computer itself.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

// A request refused before it was sent, or a transport failure (no
// connection, TLS, time-out, a body too large).
class EHttpError : public std::runtime_error {
 public:
  explicit EHttpError(const std::string& Message) : std::runtime_error(Message) {}
};

struct THttpResponse {
  long StatusCode = 0;
  // The reason phrase of the status line ("OK", "Unauthorized"); empty
  // where the protocol has none.
  std::string StatusText;
  std::string Body;
  void Reset() { *this = THttpResponse{}; }
};

// Where the installation value lies: HKLM\SOFTWARE\Korvath\Ostvel, value
// HttpsCAPath (REG_SZ): a CA file, or a folder of hashed CA files.
inline constexpr const char* kHttpsCAPathKey = "SOFTWARE\\Korvath\\Ostvel";
inline constexpr const char* kHttpsCAPathValue = "HttpsCAPath";
// The value, empty when it is missing or unreadable.
std::string GetHttpsCAPath();

class THttpClient {
 public:
  static constexpr long kConnectTimeoutMs = 20000;
  static constexpr long kRequestTimeoutMs = 60000;
  static constexpr size_t kMaxBodySize = 64u << 20;

  THttpClient();
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  void SetUserAgent(const std::string& Value) { FUserAgent = Value; }
  const std::string& GetUserAgent() const { return FUserAgent; }
  // Asked while a transfer runs (several times a second); true ends it with
  // EHttpError "Aborted".
  void SetCancel(std::function<bool()> Value) { FCancel = std::move(Value); }
  // With a value above 0, a transfer ends when no byte came for this long,
  // in place of the limit on the whole request (a long download goes on as
  // long as bytes arrive).
  void SetStallTimeoutMs(long Value) { FStallTimeoutMs = Value; }
  // With a stall time-out: the transfer also ends when fewer than this many
  // bytes a second came over the stall time-out (1 unless set), and, with a
  // total above 0, when the whole transfer took longer than that.
  void SetLowSpeedLimit(long BytesPerSecond) { FLowSpeedLimit = std::max(1L, BytesPerSecond); }
  void SetTotalTimeoutMs(long Value) { FTotalTimeoutMs = Value; }
  // The largest response body taken (kMaxBodySize unless set lower); a
  // longer one ends the transfer with EHttpError "Response body too large".
  void SetMaxBodySize(size_t Value) { FMaxBodySize = std::min(Value, kMaxBodySize); }

  // One request; the response's status is whatever the server answered.
  // Raises EHttpError for a refused URL or a transport failure.
  void Get(const std::string& Url, THttpResponse& Response);
  void Post(const std::string& Url, const std::string& Body, const std::string& ContentType,
            THttpResponse& Response);
  // A GET whose body goes to Sink piece by piece (Response.Body stays empty);
  // at most the body size limit. An exception of Sink ends the transfer and
  // travels on.
  using TSink = std::function<void(const char* Data, size_t Size)>;
  void GetStream(const std::string& Url, const TSink& Sink, THttpResponse& Response);

  // Whether a URL may be requested: http or https, and http only to
  // localhost, 127.0.0.0/8 or [::1]. Reason says why not.
  static bool UrlAllowed(const std::string& Url, std::string& Reason);

 private:
  void Execute(const std::string& Url, const std::string* Body, const std::string& ContentType,
               THttpResponse& Response, const TSink* Sink = nullptr);
  std::string FUserAgent;
  std::function<bool()> FCancel;
  long FStallTimeoutMs = 0;
  long FLowSpeedLimit = 1;
  long FTotalTimeoutMs = 0;
  size_t FMaxBodySize = kMaxBodySize;
};

// A text made safe for one URL query value (RFC 3986 unreserved kept).
std::string UrlEncode(const std::string& Text);

// The URL as a log may show it: its whole user-info part, a user name, a
// password or a token, becomes "***" ("https://***@host/path").
std::string UrlForLog(const std::string& Url);
// A text (an answer's body) as a log may show it: the password of every
// "scheme://user:password@" in it becomes "***".
std::string UrlsForLog(const std::string& Text);
