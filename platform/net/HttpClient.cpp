/*
 * Runs a blocking HTTP(S) request on a fresh libcurl handle and turns the outcome into a filled
 * response or an exception. Get, Post and GetStream all go through Execute, which checks the URL
 * first, then sets the options, performs the transfer and sorts the result. The libcurl callbacks
 * share one TTransfer on Execute's stack: they record there why they stopped, and Execute reads
 * those marks before libcurl's own result code. The functions at the end escape text for queries
 * and mask user info for logs, independent of a transfer.
 */
#include "platform/net/HttpClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/registry/Registry.h"

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Lower(std::string S) {
  std::transform(S.begin(), S.end(), S.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return S;
}

bool IsLoopbackHost(const std::string& Host) {
  const std::string h = Lower(Host);
  if (h == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  // An IPv6 host keeps its brackets in a URL, while inet_pton wants the bare address.
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') {
    in6_addr v6{};
    const std::string inner = h.substr(1, h.size() - 2);
    return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 &&
           std::equal(std::begin(v6.s6_addr), std::end(v6.s6_addr),
                      std::begin(in6addr_loopback.s6_addr));
  }
  return false;
}

struct TTransfer {
  THttpResponse* Response = nullptr;
  const THttpClient::TSink* Sink = nullptr;
  const std::function<bool()>* Cancel = nullptr;
  size_t MaxBody = THttpClient::kMaxBodySize;
  size_t Received = 0;
  bool TooLarge = false;
  bool Cancelled = false;
  std::exception_ptr SinkError;
};

size_t OnBody(char* Data, size_t Size, size_t Count, void* User) {
  auto* t = static_cast<TTransfer*>(User);
  const size_t n = Size * Count;
  // Received never exceeds MaxBody, so the subtraction cannot wrap. With a limit of 100 and 90
  // received, a piece of 11 is refused whole (11 > 10) before any of it is stored.
  if (n > t->MaxBody - t->Received) {
    t->TooLarge = true;
    return 0;
  }
  t->Received += n;
  if (t->Sink == nullptr) {
    t->Response->Body.append(Data, n);
    return n;
  }
  try {
    (*t->Sink)(Data, n);
  } catch (...) {
    // An exception must not unwind through libcurl's C frames. It is parked here, the short count
    // makes libcurl stop, and Execute rethrows it.
    t->SinkError = std::current_exception();
    return 0;
  }
  return n;
}

int OnProgress(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<TTransfer*>(User);
  if (*t->Cancel && (*t->Cancel)()) {
    t->Cancelled = true;
    return 1;
  }
  return 0;
}

// The reason phrase of the last status line ("HTTP/1.1 401 Unauthorized").
size_t OnHeader(char* Data, size_t Size, size_t Count, void* User) {
  auto* t = static_cast<TTransfer*>(User);
  const size_t n = Size * Count;
  std::string line(Data, n);
  // A later status line overwrites an earlier one, so the final answer wins over an interim 100.
  // For "HTTP/1.1 401 Unauthorized" the spaces are at 8 and 12, and the text from 13 on is kept;
  // without a second space the phrase is empty.
  if (line.rfind("HTTP/", 0) == 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    const size_t code = line.find(' ');
    const size_t text = code == std::string::npos ? code : line.find(' ', code + 1);
    t->Response->StatusText = text == std::string::npos ? std::string() : line.substr(text + 1);
  }
  return n;
}

// The transfer with the cancel asked every 50 ms, also while nothing
// arrives (the progress callback alone may wait a second).
CURLcode PerformCancellable(CURL* H, TTransfer& Transfer) {
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
  curl_multi_add_handle(multi, H);
  CURLcode rc = CURLE_OK;
  int running = 1;
  while (running > 0) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      rc = CURLE_RECV_ERROR;
      break;
    }
    // Leaving here keeps a finished transfer from being cancelled after the fact, or from waiting
    // in the poll once more.
    if (running == 0) break;
    if ((*Transfer.Cancel)()) {
      Transfer.Cancelled = true;
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    // Returns early when a socket has activity; 50 ms is only the longest wait before Cancel is
    // asked again.
    curl_multi_poll(multi, nullptr, 0, 50, nullptr);
  }
  int queued = 0;
  // No running transfer does not mean success: the real result comes only in the DONE message. A
  // cancelled transfer keeps its abort code.
  while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
    if (msg->msg == CURLMSG_DONE && !Transfer.Cancelled) rc = msg->data.result;
  curl_multi_remove_handle(multi, H);
  curl_multi_cleanup(multi);
  return rc;
}

struct TCurlDeleter {
  void operator()(CURL* C) const { curl_easy_cleanup(C); }
};
struct TSListDeleter {
  void operator()(curl_slist* L) const { curl_slist_free_all(L); }
};
struct TUrlDeleter {
  void operator()(CURLU* U) const { curl_url_cleanup(U); }
};

// Copies the part out and frees libcurl's string. A missing part and a failed lookup both give an
// empty string.
std::string UrlPart(CURLU* U, CURLUPart Part) {
  char* p = nullptr;
  if (curl_url_get(U, Part, &p, 0) != CURLUE_OK || p == nullptr) return {};
  std::string s(p);
  curl_free(p);
  return s;
}

}  // namespace

std::string GetHttpsCAPath() {
  try {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(kHttpsCAPathKey)) return {};
    if (!reg.ValueExists(kHttpsCAPathValue)) return {};
    return reg.ReadString(kHttpsCAPathValue);
  } catch (const std::exception&) {
    return {};
  }
}

THttpClient::THttpClient() {
  GlobalInit();
}

THttpClient::~THttpClient() = default;

bool THttpClient::UrlAllowed(const std::string& Url, std::string& Reason) {
  // This method is static and may run before any client was constructed, so it cannot rely on the
  // constructor's initialization.
  GlobalInit();
  std::unique_ptr<CURLU, TUrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, Url.c_str(), 0) != CURLUE_OK) {
    Reason = "malformed URL";
    return false;
  }
  const std::string scheme = Lower(UrlPart(u.get(), CURLUPART_SCHEME));
  if (scheme == "https") return true;
  if (scheme != "http") {
    Reason = "only http and https are allowed";
    return false;
  }
  if (!IsLoopbackHost(UrlPart(u.get(), CURLUPART_HOST))) {
    Reason = "plain http is allowed only to this computer";
    return false;
  }
  return true;
}

void THttpClient::Get(const std::string& Url, THttpResponse& Response) {
  Execute(Url, nullptr, {}, Response);
}

void THttpClient::Post(const std::string& Url, const std::string& Body,
                       const std::string& ContentType, THttpResponse& Response) {
  Execute(Url, &Body, ContentType, Response);
}

void THttpClient::GetStream(const std::string& Url, const TSink& Sink, THttpResponse& Response) {
  Execute(Url, nullptr, {}, Response, &Sink);
}

void THttpClient::Execute(const std::string& Url, const std::string* Body,
                          const std::string& ContentType, THttpResponse& Response,
                          const TSink* Sink) {
  // Cleared before the checks, so a refused request leaves nothing of an earlier answer in the
  // caller's object.
  Response.Reset();
  std::string reason;
  if (!UrlAllowed(Url, reason)) throw EHttpError("Request refused: " + reason);
  if (Body != nullptr && Body->size() > kMaxBodySize) throw EHttpError("Request body too large");

  std::unique_ptr<CURL, TCurlDeleter> c(curl_easy_init());
  if (!c) throw EHttpError("HTTP client not available");
  CURL* h = c.get();
  TTransfer transfer;
  transfer.Response = &Response;
  transfer.Sink = Sink;
  transfer.Cancel = &FCancel;
  transfer.MaxBody = FMaxBodySize;
  char error[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, TSListDeleter> headers;

  curl_easy_setopt(h, CURLOPT_URL, Url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // UrlAllowed has judged this URL only; a redirect target would go unchecked. A 3xx answer is
  // therefore handed back like any other status.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  if (FStallTimeoutMs > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, FLowSpeedLimit);
    // libcurl counts this time in whole seconds, so it is rounded up: 1500 ms gives (1500 + 999) /
    // 1000 = 2.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, (FStallTimeoutMs + 999) / 1000));
    if (FTotalTimeoutMs > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, FTotalTimeoutMs);
  } else {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kRequestTimeoutMs);
  }
  if (FCancel) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  }
  // This stops a body whose announced length is too large; OnBody's own count covers answers that
  // announce none.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(FMaxBodySize));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  if (!FUserAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, FUserAgent.c_str());
  // Plain http goes to this computer only, never through a proxy.
  if (Lower(Url).rfind("http:", 0) == 0) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");

  const std::string ca = GetHttpsCAPath();
  if (!ca.empty()) {
    struct stat st {};
    if (stat(ca.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      curl_easy_setopt(h, CURLOPT_CAPATH, ca.c_str());
      // Clears the default CA bundle, so that it is not trusted beside the folder's certificates.
      curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    } else {
      curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
    }
  }

  if (Body != nullptr) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl does not copy the body; the caller's string must stay unchanged until the transfer
    // ends, which holds because Execute blocks. The explicit size lets the body contain zero
    // bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, Body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Body->size()));
    // No "Expect: 100-continue" round trip.
    curl_slist* list = curl_slist_append(nullptr, "Expect:");
    if (!ContentType.empty())
      list = curl_slist_append(list, ("Content-Type: " + ContentType).c_str());
    headers.reset(list);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode rc = FCancel ? PerformCancellable(h, transfer) : curl_easy_perform(h);
  // A callback that stops the transfer also makes rc an error, so the recorded causes are tested
  // before rc; otherwise the sink's exception or the abort would surface as a generic transport
  // message.
  if (transfer.SinkError) std::rethrow_exception(transfer.SinkError);
  if (transfer.Cancelled) throw EHttpError("Aborted");
  if (transfer.TooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    // Drops the part of the body already collected, so no truncated answer is left behind.
    Response.Reset();
    throw EHttpError("Response body too large");
  }
  if (rc != CURLE_OK) {
    // The buffer started zeroed, so an empty one means libcurl gave no detail and the general text
    // for the code is used.
    const std::string text = error[0] != 0 ? std::string(error) : curl_easy_strerror(rc);
    throw EHttpError(text);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &Response.StatusCode);
}

// Works on bytes, not characters: a space becomes %20, and a UTF-8 "é" (C3 A9) becomes %C3%A9,
// high half first.
std::string UrlEncode(const std::string& Text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : Text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {

// Appends an authority (user info, host, port) with its user info masked:
// a token often stands there alone, without a colon.
void AppendAuthority(std::string& Out, std::string_view Authority) {
  // The last '@' ends the user info, so one inside a password is masked too: "a:b@c@host" becomes
  // "***@host".
  const size_t at = Authority.rfind('@');
  if (at == std::string_view::npos) {
    Out += Authority;
    return;
  }
  Out += "***";
  Out += Authority.substr(at);
}

}  // namespace

std::string UrlForLog(const std::string& Url) {
  const size_t scheme = Url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  // find_first_of gives npos when nothing follows the authority; min turns that into the end of
  // the text.
  const size_t end = std::min(Url.find_first_of("/?#", start), Url.size());
  std::string out = Url.substr(0, start);
  AppendAuthority(out, std::string_view(Url).substr(start, end - start));
  out.append(Url, end);
  return out;
}

std::string UrlsForLog(const std::string& Text) {
  std::string out;
  size_t pos = 0;
  for (size_t found; (found = Text.find("://", pos)) != std::string::npos;) {
    const size_t start = found + 3;
    // The URL sits inside other text here, so quotes, angle brackets, blanks and backslashes end
    // the authority as well. Without them an '@' later in the text could be taken for the end of
    // the user info, and everything before it masked.
    const size_t end = std::min(Text.find_first_of("/?#\"'<> \t\r\n\\", start), Text.size());
    out.append(Text, pos, start - pos);
    AppendAuthority(out, std::string_view(Text).substr(start, end - start));
    // Resuming at the authority's end guarantees progress and lets further URLs in the same text
    // be found.
    pos = end;
  }
  out.append(Text, pos);
  return out;
}
