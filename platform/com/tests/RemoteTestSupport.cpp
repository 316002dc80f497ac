/*
 * Runs a remote-dispatch server on loopback for tests and gives them the means to observe it from
 * outside. The server object wires a log callback and a counting class factory into the server
 * before starting it; tests then connect through client options built from the bound port, or
 * through raw sockets carrying hand-built hello bytes. Server activity shows up in a mutex-guarded
 * log, a connection count and an atomic object count, and the wait helpers poll the first two
 * until a deadline.
 */
#include "platform/com/tests/RemoteTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/com/ComObj.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/RemoteProtocol.h"
#include "platform/com/tests/ComTestSupport.h"
#include "platform/process/Process.h"

namespace velkor::com::testing {

std::atomic<int> gLiveObjects{0};

namespace {

// The test object behind a dispatch view that counts its life.
class TCounted final : public IDispatch {
 public:
  explicit TCounted(ComPtr<IDispatch> inner) : FInner(std::move(inner)) { ++gLiveObjects; }
  ~TCounted() { --gLiveObjects; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // Other interfaces are refused even if FInner has them; handing out FInner's pointer would let
    // a caller bypass this count.
    if (riid != IID_IUnknown && riid != IID_IDispatch) return *ppv = nullptr, E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++FRefs; }
  uint32_t Release() override {
    // The result is kept in a local because FRefs no longer exists after the delete.
    uint32_t r = --FRefs;
    if (r == 0) delete this;
    return r;
  }
  HRESULT GetTypeInfoCount(uint32_t* n) override { return FInner->GetTypeInfoCount(n); }
  HRESULT GetTypeInfo(uint32_t i, LCID l, ITypeInfo** t) override {
    return FInner->GetTypeInfo(i, l, t);
  }
  HRESULT GetIDsOfNames(REFIID riid, const std::string* names, uint32_t n, LCID l,
                        DISPID* ids) override {
    return FInner->GetIDsOfNames(riid, names, n, l, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID l, uint16_t flags, DISPPARAMS* p, OleVariant* r,
                 EXCEPINFO* e, uint32_t* a) override {
    return FInner->Invoke(id, riid, l, flags, p, r, e, a);
  }

 private:
  // Starts at zero, so the first AddRef makes it 1; a Release before that would wrap around and
  // not delete.
  std::atomic<uint32_t> FRefs{0};
  ComPtr<IDispatch> FInner;
};

}  // namespace

TRemoteClassFactory CountingTestFactory() {
  return [](const TRemotePeer&, ComPtr<IDispatch>* object) {
    ComPtr<IDispatch> inner;
    HRESULT hr = CoCreateInstance(CLSID_VelkorTest, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                  inner.PutVoid());
    // A failed creation leaves both *object and gLiveObjects untouched.
    if (FAILED(hr)) return hr;
    *object = ComPtr<IDispatch>(new TCounted(std::move(inner)));
    return S_OK;
  };
}

TRemoteServerOptions TTestServer::LoopbackOptions() {
  TRemoteServerOptions o;
  o.ListenAddresses = {"127.0.0.1"};
  // The real port is known only once the server is bound; Port() reads it.
  o.TCPPort = TRemoteServerOptions::TCPPortAny;
  return o;
}

TTestServer::TTestServer(TRemoteServerOptions Options) {
  RegisterTestServer({"/s"});
  // The callback holds its own shared pointers instead of this. FServer is declared first and so
  // destroyed last, after the FMutex and FLog members, and the callback must still work then.
  auto mutex = FMutex;
  auto log = FLog;
  Options.Log = [mutex, log](const std::string& line) {
    std::lock_guard lock(*mutex);
    log->push_back(line);
  };
  FServer = std::make_unique<TRemoteServer>(std::move(Options));
  // Registered before Start, so that even the first client finds the class.
  FServer->RegisterClass(CLSID_VelkorTest, CountingTestFactory());
  FServer->Start();
}

TTestServer::~TTestServer() {
  FServer->Stop();
}

std::vector<std::string> TTestServer::Log() const {
  std::lock_guard lock(*FMutex);
  return *FLog;
}

// Searches a fresh copy of the whole log each round, so a line written before the call also
// matches. The log is checked at least once, even with ms at 0.
bool TTestServer::WaitLog(const std::string& text, int ms) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    for (const std::string& line : Log())
      if (line.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

bool TTestServer::WaitConnections(size_t n, int ms) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    // Needs an exact match at the instant of polling; a count that only passes through n between
    // two polls is missed.
    if (FServer->ConnectionCount() == n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

TRemoteConnectOptions TTestServer::Client() const {
  TRemoteConnectOptions o;
  o.Host = "127.0.0.1";
  o.Port = Port();
  o.ConnectTimeoutMs = 5000;
  o.CallTimeoutMs = 10000;
  return o;
}

int RawConnect(int port, const std::string& address) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  // Close-on-exec keeps child processes from inheriting the socket and holding the connection open
  // after the test closes it. The caller owns the returned descriptor.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool ClosedWithin(int fd, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // The time left is recomputed each round, so arriving data doesn't extend the deadline: with
    // ms at 100 and bytes after 30, the next poll waits about 70.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          until - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Zero is an orderly close; a negative result, such as a reset, counts as closed too. The
    // descriptor itself stays open.
    if (n <= 0) return true;
  }
}

std::string RawHello(uint32_t version) {
  remote::TWriter w;
  w.U32(version);
  w.U32(4242);
  // The magic precedes the frame and is not part of its body.
  return std::string(remote::kMagic) + remote::Frame(remote::kHello, w.Data());
}

std::string HelloAnswer(uint32_t version) {
  remote::TWriter w;
  w.I32(S_OK);
  w.Str("");
  w.U32(version);
  w.U32(0);
  // A constant challenge makes the answer identical for a given version.
  w.Raw(std::string(remote::kChallengeSize, 'c'));
  return w.Take();
}

int LoopbackListener(int& port) {
  const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  // The port stays 0, so bind picks a free one and getsockname writes it back into a. On failure
  // the caller's port is unchanged.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (l < 0 || ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l, 4) != 0 ||
      ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (l >= 0) ::close(l);
    return -1;
  }
  port = ntohs(a.sin_port);
  return l;
}

std::string LastErrorText() {
  ComPtr<IErrorInfo> info;
  // Compared with S_OK because S_FALSE, COM's answer for no error object, would pass a success
  // test.
  if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info) return {};
  std::string text;
  info->GetDescription(&text);
  return text;
}

bool MakeCertificate(const std::string& dir, std::string& certFile, std::string& keyFile) {
  certFile = dir + "/cert.pem";
  keyFile = dir + "/key.pem";
  process::TRunOptions Options;
  Options.TimeoutMs = 20000;
  // The key is written unencrypted (-nodes), so openssl asks for no passphrase. Both paths are set
  // even when this fails.
  process::TRunResult r = process::Run(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
       "-nodes", "-keyout", keyFile, "-out", certFile, "-days", "2", "-subj", "/CN=velkor-test",
       "-addext", "subjectAltName=IP:127.0.0.1,IP:192.0.2.1"},
      Options);
  if (!r.Succeeded()) return false;
  ::chmod(keyFile.c_str(), 0600);
  return true;
}

// The stream closes before chmod, so even a read-only mode can't block the write, and the umask
// doesn't alter the final mode.
void WriteFileMode(const std::string& path, const std::string& content, unsigned mode) {
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << content; }
  ::chmod(path.c_str(), mode);
}

}  // namespace velkor::com::testing
