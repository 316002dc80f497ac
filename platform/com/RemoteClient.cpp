/*
 * Creates COM objects in another process and drives them over TCP, TLS or a local socket. A create
 * runs Connect and then CreateOn, which wraps the stream in a TRemoteProxy and lets Open send the
 * magic, the hello, the answer to a challenge if one is asked for, and the create request. From
 * then on GetIDsOfNames and Invoke each make one Call: a request written, then its reply read. A
 * transport or protocol failure in a Call ends the connection for good. ENotReached means that no
 * connection was made, on which LocalServerCreateInstance tries the next endpoint or starts the
 * program.
 */
#include "platform/com/RemoteClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/com/ComObj.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/OleVariant.h"
#include "platform/com/RemoteProtocol.h"
#include "platform/com/RemoteTransport.h"
#include "platform/paths/Paths.h"
#include "platform/peer/LocalPeer.h"
#include "platform/process/Process.h"

namespace velkor::com {

namespace {

// Named one by one: a directive here would reach every later file of a
// unity batch.
using remote::ChallengeAnswer;
using remote::ClientTls;
using remote::DeadlineAfter;
using remote::EProtocolError;
using remote::ETransportError;
using remote::kAuth;
using remote::kByRefTyped;
using remote::kByRefVariant;
using remote::kByValue;
using remote::kChallengeSize;
using remote::kCreate;
using remote::kGetIDsOfNames;
using remote::kHello;
using remote::kHelloAuthRequired;
using remote::kInvoke;
using remote::kMagic;
using remote::kProtocolVersion;
using remote::kRelease;
using remote::kReplyBit;
using remote::ReadMessage;
using remote::TMessage;
using remote::TReader;
using remote::TSocketStream;
using remote::TStream;
using remote::TWriter;
using remote::WriteMessage;

// Records the text and hands hr back, so that a failure can be reported in one return statement.
// The connection is left as it was; Broken is the variant that also ends it.
HRESULT Fail(HRESULT hr, const std::string& text) {
  SetOleErrorInfo(GUID_NULL, "", text);
  return hr;
}

// Not reached at all (nothing listens): the caller may try elsewhere.
class ENotReached : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Tries the resolved addresses in order and returns the first socket that connects, still
// non-blocking. One deadline covers them all and starts before the lookup: with 10000 ms, if the
// lookup and a first address use up 4000, the next address has about 6000 left. A timeout of 0 or
// less means 10 seconds.
int ConnectTcp(const std::string& host, int port, int timeoutMs) {
  const int64_t deadline = DeadlineAfter(timeoutMs > 0 ? timeoutMs : 10000);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) throw ENotReached(fmt::format("Cannot resolve {}: {}", host, gai_strerror(rc)));
  std::string lastError = "no address";
  int fd = -1;
  for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
    int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (s < 0) continue;
    int r = ::connect(s, a->ai_addr, a->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      pollfd p{s, POLLOUT, 0};
      const int64_t left = deadline - DeadlineAfter(0);
      // With the time used up poll gets 0 and only looks, because a negative timeout would make it
      // wait without end.
      int w = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
      int err = 0;
      socklen_t len = sizeof err;
      // A ready socket only shows that the attempt has ended; SO_ERROR tells how. The outcome goes
      // into errno so that the branch below reports it just like a connect that failed directly.
      if (w <= 0)
        err = ETIMEDOUT;
      else
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
      r = err == 0 ? 0 : -1;
      errno = err;
    }
    if (r != 0) {
      lastError = std::strerror(errno);
      ::close(s);
      continue;
    }
    // Without this, a small request could be held back until earlier data is acknowledged.
    int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    remote::WatchPeer(s);
    fd = s;
  }
  ::freeaddrinfo(list);
  if (fd < 0) throw ENotReached(fmt::format("Cannot connect to {}:{}: {}", host, port, lastError));
  return fd;
}

int ConnectLocal(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The closing zero must fit as well: with the 108 bytes sun_path has on Linux, a path of 107
  // bytes is taken and one of 108 refused.
  if (path.size() >= sizeof a.sun_path) throw ENotReached(path + ": the path is too long");
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw ENotReached(std::string("socket: ") + std::strerror(errno));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // Saved first, since close may change errno.
    const int err = errno;
    ::close(fd);
    throw ENotReached(fmt::format("Cannot connect to {}: {}", path, std::strerror(err)));
  }
  return fd;
}

// The client end of one server object, owning its connection. The reply buffer and reader are
// shared by the calls without a lock, and a reply is matched to its request only by order and
// type, so calls on one proxy must not overlap. Only the reference count is atomic.
class TRemoteProxy final : public IDispatch, public IRemoteConnection {
 public:
  TRemoteProxy(std::unique_ptr<TStream> stream, int callTimeoutMs)
      : FStream(std::move(stream)), FCallTimeoutMs(callTimeoutMs > 0 ? callTimeoutMs : -1) {}

  // Also runs after a failed Open, when CreateOn drops the only reference. The release message is
  // written without waiting for a reply and is left out on a broken connection. Exceptions stop
  // here because one leaving a destructor would terminate the program.
  ~TRemoteProxy() {
    if (!FBroken) {
      try {
        // Tells the server to release its object before the connection goes.
        FStream->Write(Frame(kRelease, {}));
      } catch (...) {
      }
    }
    FStream->Shutdown();
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Both IUnknown and IDispatch answer with the IDispatch base, so a query for IUnknown gives
    // the same pointer each time, which COM uses to compare objects.
    if (riid == IID_IUnknown || riid == IID_IDispatch)
      *ppv = static_cast<IDispatch*>(this);
    else if (riid == IRemoteConnection::iid)
      *ppv = static_cast<IRemoteConnection*>(this);
    else
      return *ppv = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++FRefs; }
  uint32_t Release() override {
    // The decrement's own result is kept, because after it another thread may release the last
    // reference and the members may be gone.
    uint32_t r = --FRefs;
    if (r == 0) delete this;
    return r;
  }

  bool Connected() override { return !FBroken && FStream->Alive(); }
  void SetCallTimeout(int ms) override { FCallTimeoutMs = ms > 0 ? ms : -1; }
  bool AnswerLost() override { return FAnswerLost; }

  // Zero agrees with GetTypeInfo below, which has none to give; names are resolved by asking the
  // server.
  HRESULT GetTypeInfoCount(uint32_t* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
  }

  HRESULT GetIDsOfNames(REFIID, const std::string* rgszNames, uint32_t cNames, LCID,
                        DISPID* rgDispId) override {
    if (!rgszNames || !rgDispId) return E_POINTER;
    TWriter w;
    w.U32(cNames);
    for (uint32_t i = 0; i < cNames; ++i) w.Str(rgszNames[i]);
    TReader* r = nullptr;
    HRESULT hr = Call(kGetIDsOfNames, w.Data(), r);
    // A null reader means that no usable reply came and hr is the connection's failure. With a
    // reader, hr is the server's own result and the ids are read even if it is a failure.
    if (!r) return hr;
    try {
      const uint32_t n = r->Count(4);
      for (uint32_t i = 0; i < n; ++i) {
        const DISPID id = r->I32();
        // The count comes from the server, so ids beyond the caller's array are read but not
        // stored.
        if (i < cNames) rgDispId[i] = id;
      }
    } catch (const EProtocolError& e) {
      return Broken(RPC_E_DISCONNECTED, e.what());
    }
    return hr;
  }

  // Sends the arguments in rgvarg order, each with a tag for how it is passed, then the ids of the
  // named ones. The reply brings the result, the new values of by-reference arguments with their
  // indexes, the exception details and the index of a faulty argument.
  HRESULT Invoke(DISPID dispIdMember, REFIID, LCID, uint16_t wFlags, DISPPARAMS* pDispParams,
                 OleVariant* pVarResult, EXCEPINFO* pExcepInfo, uint32_t* puArgErr) override {
    const uint32_t argc = pDispParams ? pDispParams->cArgs : 0;
    const uint32_t named = pDispParams ? pDispParams->cNamedArgs : 0;
    TWriter w;
    try {
      w.I32(dispIdMember);
      w.U16(wFlags);
      w.U8(pVarResult ? 1 : 0);
      w.U32(argc);
      for (uint32_t i = 0; i < argc; ++i) {
        const OleVariant& a = pDispParams->rgvarg[i];
        // The tag keeps the two kinds of reference apart: a VT_BYREF | VT_I4 argument goes as
        // kByRefTyped, a reference to a whole variant as kByRefVariant.
        w.U8(!a.IsByRef()                        ? kByValue
             : a.vt() == (VT_BYREF | VT_VARIANT) ? kByRefVariant
                                                 : kByRefTyped);
        w.Variant(a);
      }
      w.U32(named);
      for (uint32_t i = 0; i < named; ++i) w.I32(pDispParams->rgdispidNamedArgs[i]);
    } catch (const EProtocolError& e) {
      // Nothing has been sent yet, so the connection stays usable and only this call fails.
      return Fail(DISP_E_BADVARTYPE, e.what());
    }
    TReader* r = nullptr;
    HRESULT hr = Call(kInvoke, w.Data(), r);
    if (!r) return hr;
    try {
      OleVariant result = r->Variant();
      const uint32_t outs = r->Count(6);
      for (uint32_t i = 0; i < outs; ++i) {
        const uint32_t index = r->U32();
        OleVariant value = r->Variant();
        // The index is the server's word: one past the arguments, or one naming an argument passed
        // by value, has no storage to write to and its value is dropped.
        if (index < argc && pDispParams->rgvarg[index].IsByRef())
          pDispParams->rgvarg[index].WriteByRef(value);
      }
      EXCEPINFO excep = r->ExcepInfo();
      const uint32_t argErr = r->U32();
      // The caller's result, exception and argument index are set only after the whole reply has
      // been read, so a malformed reply leaves these three untouched.
      if (pVarResult) *pVarResult = std::move(result);
      if (hr == DISP_E_EXCEPTION && pExcepInfo) *pExcepInfo = std::move(excep);
      if (puArgErr) *puArgErr = argErr;
    } catch (const EProtocolError& e) {
      return Broken(RPC_E_DISCONNECTED, e.what());
    }
    return hr;
  }

  // One request and its reply; on success r reads the reply after its
  // HRESULT and text. The HRESULT is the reply's, or the failure's.
  HRESULT Call(uint8_t type, std::string_view body, TReader*& r) {
    // Cleared first, so that r stays null on every path that brings no readable reply. Callers
    // test r, not hr, to tell a failure of the connection from one the server reported.
    r = nullptr;
    FAnswerLost = false;
    if (FBroken) return Fail(RPC_E_DISCONNECTED, "The connection to the server is closed");
    // Divides the failures below: before it is set the request did not go out whole, after it the
    // server may have carried the request out.
    bool sent = false;
    try {
      WriteMessage(*FStream, type, body);
      sent = true;
      if (!ReadMessage(*FStream, FReply, DeadlineAfter(FCallTimeoutMs)))
        return Lost(RPC_E_DISCONNECTED, "the server closed the connection");
      // A reply carries its request's type with kReplyBit set. Another type means that the two
      // sides are out of step, and later replies could no longer be matched.
      if (FReply.Type != (type | kReplyBit))
        return Broken(RPC_E_DISCONNECTED, "The server answered out of turn");
      FReader.emplace(FReply.Body);
      const HRESULT hr = FReader->I32();
      const std::string text = FReader->Str();
      if (FAILED(hr) && !text.empty()) SetOleErrorInfo(GUID_NULL, "", text);
      // The reader belongs to the proxy and the next Call replaces it, so the caller must take
      // what it needs before calling again.
      r = &*FReader;
      return hr;
    } catch (const ETransportError& e) {
      HRESULT hr = e.Timeout ? RPC_E_TIMEOUT : RPC_E_DISCONNECTED;
      if (!sent && !e.Timeout && type == kHello && RefusedAtOnce(hr)) return hr;
      if (!sent) return Broken(hr, e.what());
      return Lost(hr, e.Timeout ? fmt::format("no answer within {} ms", FCallTimeoutMs) : e.what());
    } catch (const EProtocolError& e) {
      return Broken(RPC_E_DISCONNECTED, e.what());
    }
  }

  // A server that refuses this user answers the hello at once and closes,
  // before the hello has gone: its refusal may stand in the stream behind a
  // write that failed. True with hr and the text set when one is there.
  bool RefusedAtOnce(HRESULT& hr) {
    try {
      // The refusal, if there is one, has already been sent, so one second is enough and a silent
      // server does not hold the caller for the full timeout.
      if (!ReadMessage(*FStream, FReply, DeadlineAfter(1000)) || FReply.Type != (kHello | kReplyBit))
        return false;
      TReader r(FReply.Body);
      hr = r.I32();
      const std::string text = r.Str();
      if (!FAILED(hr)) return false;
      Broken(hr, text);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  // The request went out and its answer did not come back.
  HRESULT Lost(HRESULT hr, const std::string& why) {
    // Lets a caller ask through AnswerLost whether repeating the request could carry it out twice.
    // The next Call clears it.
    FAnswerLost = true;
    return Broken(hr, "The request went to the server and its answer did not come back: " + why);
  }

  HRESULT Broken(HRESULT hr, const std::string& text) {
    // A late answer would answer the next request: the connection is done.
    FBroken = true;
    FStream->Shutdown();
    return Fail(hr, text);
  }

  TStream& Stream() { return *FStream; }

 private:
  // Starts at 0: the ComPtr in CreateOn takes the first reference.
  std::atomic<uint32_t> FRefs{0};
  std::unique_ptr<TStream> FStream;
  // Positive milliseconds or -1; the constructor and SetCallTimeout turn 0 and negative values
  // into -1.
  int FCallTimeoutMs;
  // Set by Broken and not reset: a proxy does not reconnect, and later calls fail with
  // RPC_E_DISCONNECTED before writing anything.
  bool FBroken = false;
  bool FAnswerLost = false;
  TMessage FReply;
  std::optional<TReader> FReader;
};

// Whether the server of a plain loopback connection runs as a user this
// client may take for its own server's.
HRESULT CheckServerUser(TRemoteProxy& proxy, const TRemoteConnectOptions& o) {
  // Applies only when asked for, and only to plain TCP. With TLS, a local endpoint, a stream that
  // is not a socket or a peer beyond loopback, the answer is S_OK without a look at the user.
  if (!o.CheckLoopbackServer || o.Tls || !o.LocalEndpoint.empty()) return S_OK;
  auto* socket = dynamic_cast<TSocketStream*>(&proxy.Stream());
  if (!socket || !velkor::peer::LoopbackConnection(socket->Fd())) return S_OK;
  const int64_t uid = velkor::peer::LoopbackPeerUser(socket->Fd());
  if (velkor::peer::ServerUserTrusted(uid, o.ServiceUsers)) return S_OK;
  // Only for the message: service users a and b give "root, a, b".
  std::string users = "root";
  for (const std::string& u : o.ServiceUsers) users += ", " + u;
  const std::string where = fmt::format("The server on {} port {}", o.Host, o.Port);
  return proxy.Broken(
      E_ACCESSDENIED,
      uid < 0 ? where + ": its user cannot be found, so it is not taken for the sharing server"
              : fmt::format("{} runs as the user {}, not as {} or this program's user: it is not "
                            "taken for the sharing server",
                            where, velkor::peer::UserText(uid), users));
}

// Hello, challenge and create on a connected stream.
HRESULT Open(TRemoteProxy& proxy, const TRemoteConnectOptions& o, REFCLSID clsid) {
  // The steps must keep this order: the magic as bare bytes outside any message, the hello, the
  // check of the server's user, the challenge if one is asked for, then the create. A step that
  // fails ends the sequence, and CreateOn then lets the proxy go.
  TWriter hello;
  hello.U32(kProtocolVersion);
  hello.U32(o.ClientPID ? o.ClientPID : static_cast<uint32_t>(::getpid()));
  // A server closes a plain connection from another computer at once.
  auto* socket = dynamic_cast<TSocketStream*>(&proxy.Stream());
  // Worked out before the first write, while the connection is still up. It only chooses the error
  // text, replacing a bare disconnect with a hint about TLS and the allowed addresses.
  const bool plainFromAfar = !o.Tls && o.LocalEndpoint.empty() && socket &&
                             !velkor::peer::LoopbackConnection(socket->Fd());
  auto closedAtHello = [&](HRESULT hr) {
    return Fail(hr, fmt::format("The server on {} port {} closed the connection without "
                                "answering the hello: from another computer it admits only "
                                "TLS (TLSMode 1), and only the addresses it allows",
                                o.Host, o.Port));
  };
  try {
    proxy.Stream().Write(std::string(kMagic));
  } catch (const ETransportError& e) {
    // The server may have refused and closed before even the magic was written; its own reason is
    // then reported instead of the write error.
    if (HRESULT refused = S_OK; !e.Timeout && proxy.RefusedAtOnce(refused)) return refused;
    const HRESULT hr = proxy.Broken(RPC_E_DISCONNECTED, e.what());
    return plainFromAfar ? closedAtHello(hr) : hr;
  }
  TReader* r = nullptr;
  HRESULT hr = proxy.Call(kHello, hello.Data(), r);
  // The null reader matters: a reply in which the server itself gives this code must keep the
  // server's text.
  if (!r && hr == RPC_E_DISCONNECTED && plainFromAfar) return closedAtHello(hr);
  if (!r) return hr;
  uint32_t version = 0, flags = 0;
  std::string challenge;
  try {
    version = r->U32();
    flags = r->U32();
    challenge = std::string(r->Raw(kChallengeSize));
  } catch (const EProtocolError& e) {
    return proxy.Broken(RPC_E_DISCONNECTED, e.what());
  }
  if (FAILED(hr)) return hr;
  if (version != kProtocolVersion)
    return Fail(RPC_E_VERSION_MISMATCH,
                fmt::format("The server speaks protocol version {}, this client {}", version,
                            kProtocolVersion));
  // Asked once the server has answered: its end is then its own socket, and
  // nothing but the hello has gone to it.
  if (HRESULT refused = CheckServerUser(proxy, o); FAILED(refused)) return refused;
  if (flags & kHelloAuthRequired) {
    // Outside TLS anyone in the path could relay a server's challenge and
    // log in with the answer.
    if (!o.Tls || !o.LocalEndpoint.empty())
      return Fail(E_ACCESSDENIED,
                  "The server asks for the shared secret, which is answered only over TLS");
    if (o.Secret.empty())
      return Fail(E_ACCESSDENIED,
                  o.SecretError.empty()
                      ? "The server admits this computer only with the shared secret, and there "
                        "is none"
                      : "The server admits this computer only with the shared secret, which is "
                        "not used: " +
                            o.SecretError);
    // The challenge was copied into its own string above, because this Call overwrites the reply
    // it came from. The server receives the computed answer, not o.Secret itself.
    hr = proxy.Call(kAuth, ChallengeAnswer(o.Secret, challenge), r);
    if (FAILED(hr)) return hr;
  }
  TWriter create;
  create.Guid(clsid);
  // The create reply carries nothing read here beyond its HRESULT: the connection itself now
  // stands for the object, and later calls name no object.
  return proxy.Call(kCreate, create.Data(), r);
}

HRESULT CreateOn(std::unique_ptr<TStream> stream, const TRemoteConnectOptions& o, REFCLSID clsid,
                 IDispatch** object) {
  // Owns the stream from here on; on each failure below the proxy goes with this pointer, and the
  // connection with it. On success Detach passes the reference to the caller.
  ComPtr<TRemoteProxy> proxy(new TRemoteProxy(std::move(stream), o.CallTimeoutMs));
  // The hello and the create wait no longer than a connect may.
  proxy->SetCallTimeout(o.ConnectTimeoutMs > 0 ? o.ConnectTimeoutMs : 10000);
  HRESULT hr = Open(*proxy, o, clsid);
  if (FAILED(hr)) return hr;
  // From here the caller's own limit holds, since a method may rightly run longer than a connect.
  proxy->SetCallTimeout(o.CallTimeoutMs);
  *object = proxy.Detach();
  return S_OK;
}

// A local endpoint takes precedence: host, port and TLS are not looked at when one is given.
std::unique_ptr<TStream> Connect(const TRemoteConnectOptions& o) {
  if (!o.LocalEndpoint.empty())
    return std::make_unique<TSocketStream>(ConnectLocal(o.LocalEndpoint));
  int fd = ConnectTcp(o.Host, o.Port, o.ConnectTimeoutMs);
  if (!o.Tls) return std::make_unique<TSocketStream>(fd);
  ::ssl_st* ssl = nullptr;
  try {
    // No stream holds the descriptor yet, so a failed handshake has to close it here.
    ssl = ClientTls(fd, o.Host, o.CAPath, o.ConnectTimeoutMs > 0 ? o.ConnectTimeoutMs : 10000);
  } catch (...) {
    ::close(fd);
    throw;
  }
  return std::make_unique<TSocketStream>(fd, ssl);
}

// Creates through an endpoint; ENotReached when nothing listens there.
HRESULT TryCreate(const TRemoteConnectOptions& o, REFCLSID clsid, IDispatch** object) {
  std::unique_ptr<TStream> stream;
  try {
    // ENotReached is caught first because it is itself a std::exception. A failed TLS handshake is
    // not one: something did listen there, so it becomes an HRESULT and no other endpoint is
    // tried.
    stream = Connect(o);
  } catch (const ENotReached&) {
    throw;
  } catch (const std::exception& e) {
    return Fail(RPC_E_DISCONNECTED, e.what());
  }
  return CreateOn(std::move(stream), o, clsid, object);
}

}  // namespace

HRESULT RemoteCreateInstance(const TRemoteConnectOptions& Options, REFCLSID Clsid,
                             IDispatch** Object) {
  if (!Object) return E_POINTER;
  *Object = nullptr;
  try {
    return TryCreate(Options, Clsid, Object);
  } catch (const ENotReached& e) {
    return Fail(RPC_E_DISCONNECTED, e.what());
  }
}

// For a stream that is already connected. The options still steer the handshake: Tls and
// LocalEndpoint decide whether a challenge may be answered, so they must describe the stream as it
// is.
HRESULT RemoteCreateOnStream(std::unique_ptr<TStream> Stream, const TRemoteConnectOptions& Options,
                             REFCLSID Clsid, IDispatch** Object) {
  if (!Object) return E_POINTER;
  *Object = nullptr;
  return CreateOn(std::move(Stream), Options, Clsid, Object);
}

std::string UserSecretFile() {
  return paths::Join(paths::UserHiveDir(), "velhost.secret");
}

// An empty result means that there is no secret, whether the file is missing, empty or holds only
// blanks. A file that is there but cannot be used throws, so that the caller can tell the two
// apart.
std::string ReadSecret(const std::string& Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    throw EOleSysError(fmt::format("{}: {}", Path, std::strerror(errno)), E_ACCESSDENIED);
  }
  // Either read bit is enough: mode 0640 or 0604 is refused, 0600 passes.
  if (st.st_mode & (S_IRGRP | S_IROTH))
    throw EOleSysError(fmt::format("{} is refused: group or others may read it (chmod 600)", Path),
                       E_ACCESSDENIED);
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw EOleSysError(fmt::format("{} cannot be read", Path), E_ACCESSDENIED);
  std::ostringstream s;
  s << in.rdbuf();
  // Only the end is trimmed: "a b \n" gives "a b".
  std::string secret = s.str();
  // A line written by an editor or echo keeps its end out of the secret.
  while (!secret.empty() && std::strchr("\r\n \t", secret.back())) secret.pop_back();
  return secret;
}

std::string LocalEndpointPath(const std::string& Name) {
  return paths::Join(paths::RuntimeDir(), Name + ".sock");
}

// Keeps the order of the directories, since the first endpoint that can be reached is used, and
// drops repeats so that one socket is not tried twice in a round.
std::vector<std::string> LocalEndpointCandidates(const std::string& Name) {
  std::vector<std::string> r;
  for (const std::string& dir : paths::ServiceRuntimeDirs(Name)) {
    std::string p = paths::Join(dir, Name + ".sock");
    if (std::find(r.begin(), r.end(), p) == r.end()) r.push_back(std::move(p));
  }
  return r;
}

// Uses a server that is already listening, or else starts the program and tries until it listens.
// The endpoint is named after the program's file: "/opt/app/srv" in quotes loses them and leads to
// srv.sock in each candidate directory.
HRESULT LocalServerCreateInstance(REFCLSID Clsid, const std::string& Program, REFIID riid,
                                  void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  std::string program = Program;
  // The length test keeps a lone quote, which is both first and last character, from passing as a
  // quoted path.
  if (program.size() >= 2 && program.front() == '"' && program.back() == '"')
    program = program.substr(1, program.size() - 2);
  const size_t slash = program.rfind('/');
  const std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
  const std::vector<std::string> endpoints = LocalEndpointCandidates(name);
  // No value means that nothing could be reached at any endpoint. An HRESULT, even a failure,
  // comes from an endpoint that was reached and ends the search.
  auto attempt = [&](IDispatch** object) -> std::optional<HRESULT> {
    for (const std::string& e : endpoints) {
      TRemoteConnectOptions o;
      o.LocalEndpoint = e;
      try {
        return TryCreate(o, Clsid, object);
      } catch (const ENotReached&) {
      }
    }
    return std::nullopt;
  };
  ComPtr<IDispatch> object;
  std::optional<HRESULT> hr = attempt(object.ReleaseAndGetAddressOf());
  if (!hr) {
    std::string error;
    if (process::StartDetached({program, "-Embedding"}, &error) < 0)
      return Fail(CO_E_SERVER_EXEC_FAILURE, fmt::format("{} did not start: {}", program, error));
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kLocalServerStartWaitMs);
    // The new process needs time to open its socket, so the endpoints are tried again every 20 ms.
    // The time is tested before each round, so the last round may end a little past the limit; the
    // steady clock is not moved by changes of the system time.
    while (!hr && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      hr = attempt(object.ReleaseAndGetAddressOf());
    }
    if (!hr)
      return Fail(CO_E_SERVER_EXEC_FAILURE, fmt::format("{} started but did not answer within {} s",
                                                        program, kLocalServerStartWaitMs / 1000));
  }
  if (FAILED(*hr)) return *hr;
  // The proxy answers IUnknown, IDispatch and IRemoteConnection. For another riid this fails with
  // E_NOINTERFACE, and the object just created is released as the local pointer goes.
  return object->QueryInterface(riid, ppv);
}

}  // namespace velkor::com
