/*
 * Serves one client connection of the remote-dispatch protocol from its handshake to its end.
 * ServeConnection runs a TConnection, whose Serve first settles who the peer is and then reads one
 * message at a time, carries it out and writes its reply before reading the next. The connection
 * holds at most one object, and the tasks that create, call or release it go through Run, so the
 * context can choose where they execute. A remote peer must answer the challenge before anything
 * else is taken from it. However the loop ends, the stream is shut down and the object released.
 */
#include "platform/com/RemoteConnection.h"

#include <fmt/format.h>

#include <exception>

#include "platform/com/RemoteProtocol.h"

namespace velkor::com::remote {

namespace {

class TConnection {
 public:
  // Keeps references only, so the stream, peer and context must outlive the connection.
  TConnection(TStream& stream, TRemotePeer& peer, const TServeContext& context)
      : FStream(stream), FPeer(peer), FContext(context) {}

  // After Serve this finds nothing left to release; it matters when Serve was left by an
  // exception.
  ~TConnection() { ReleaseObject(); }

  // Protocol, transport and other standard exceptions end here as a log line, so a broken
  // connection does not reach the caller as an error.
  void Serve() {
    try {
      if (!Hello()) return;
      Admitted = true;
      if (FContext.OnAdmitted) FContext.OnAdmitted(FPeer, true);
      // A negative time stands for no limit, here and in the deadlines below.
      const int64_t idle = FContext.IdleTimeoutMs > 0 ? FContext.IdleTimeoutMs : -1;
      auto createDeadline = [this] {
        return FContext.CreateTimeoutMs > 0 ? DeadlineAfter(FContext.CreateTimeoutMs) : -1;
      };
      int64_t createBy = createDeadline();
      bool held = false;
      for (;;) {
        // A connection that holds no object by then gives its slot back;
        // once it released one, the time runs from the release.
        if (FObject) {
          // Remembers that an object existed, so the create deadline restarts once per release.
          // Failed creates or calls without an object do not extend it.
          held = true;
        } else if (held) {
          held = false;
          createBy = createDeadline();
        }
        int64_t deadline = DeadlineAfter(idle);
        // The earlier of the two deadlines applies, and the flag records which, for the timeout's
        // log text. With a create limit of 10 s and an idle limit of 60 s, an object released at
        // 100 s gives 110 s against 160 s: the create deadline wins. The idle deadline is renewed
        // with each message, the create deadline is not.
        FWaitsForObject = !FObject && createBy >= 0 && (deadline < 0 || createBy < deadline);
        if (FWaitsForObject) deadline = createBy;
        TMessageHead h;
        if (!ReadMessageHead(FStream, h, deadline)) {
          LogEnd();
          break;
        }
        // The body is read under the same deadline as its head, so a slowly sent body gains no
        // extra time.
        if (!Handle(h, deadline)) break;
      }
    } catch (const EProtocolError& e) {
      Log(fmt::format("a protocol fault, the connection is closed: {}", e.what()));
    } catch (const ETransportError& e) {
      // A client killed with a reply unread resets its end: a reply written
      // then fails, and that is its end, not a fault of the connection.
      if (e.PeerGone)
        LogEnd();
      else
        Log(e.Timeout && FWaitsForObject
                ? fmt::format("no object {} ms after its hello or its release, the connection "
                              "is closed",
                              FContext.CreateTimeoutMs)
            : e.Timeout && Admitted ? std::string("idle too long, the connection is cut")
            : e.Timeout             ? std::string("no hello in time, the connection is closed")
                                    : fmt::format("the connection failed: {}", e.what()));
    } catch (const std::exception& e) {
      Log(fmt::format("the connection failed: {}", e.what()));
    }
    // Shut down first, so the client need not wait for the object's release to see the end.
    FStream.Shutdown();
    ReleaseObject();
  }

  // Set once the hello succeeds; ServeConnection reads it to pair its closing OnAdmitted call with
  // the opening one.
  bool Admitted = false;

 private:
  // The client closed the stream: after releasing its object, an ordinary
  // end; holding it, the client went without its Disconnect (killed, say).
  void LogEnd() {
    // The wording depends on FObject, so this must run before the object is released by the end of
    // Serve.
    Log(FObject ? "gone without a Disconnect " + Who() + ": its object is released"
                : "disconnected " + Who());
  }

  void Log(const std::string& text) {
    if (FContext.Log)
      FContext.Log(fmt::format("[{}] {}: {}", FPeer.ConnectionID, FPeer.Address, text));
  }

  // Callers pass lambdas that refer to their locals and read the results right after, so Execute
  // must finish the task before it returns. A swallowed exception shows only as the HRESULT the
  // caller preset.
  void Run(const std::function<void()>& task) {
    auto guarded = [&task] {
      try {
        task();
      } catch (...) {
        // an object's call raises nothing across the COM boundary
      }
    };
    if (FContext.Execute)
      FContext.Execute(guarded);
    else
      guarded();
  }

  void ReleaseObject() {
    if (!FObject) return;
    ComPtr<IDispatch> object = std::move(FObject);
    // The release runs where the object's calls run. The Reset after it has work only if Execute
    // returned without running the task.
    Run([&object] { object.Reset(); });
    object.Reset();
  }

  // Each reply has the same start, the HRESULT and a text, followed by whatever the message type
  // adds.
  void Reply(uint8_t type, HRESULT hr, const std::string& text, const std::string& rest = {}) {
    TWriter w;
    w.I32(hr);
    w.Str(text);
    w.Raw(rest);
    WriteMessage(FStream, type | kReplyBit, w.Data());
  }

  bool Hello() {
    // One deadline covers the whole hello, magic included, not each read.
    const int64_t deadline = DeadlineAfter(FContext.HelloTimeoutMs);
    char magic[4];
    if (!ReadExact(FStream, magic, 4, deadline)) return false;
    if (std::string_view(magic, 4) != kMagic)
      throw EProtocolError("the stream does not open with VLKR");
    TMessageHead h;
    if (!ReadMessageHead(FStream, h, deadline)) return false;
    if (h.Type != kHello) throw EProtocolError("the first message is not a hello");
    const std::string body = SmallBody(h, deadline);
    TReader r(body);
    const uint32_t version = r.U32();
    FPeer.ClientPID = r.U32();
    r.End();
    // Drawn anew for each connection, so an answer given on one does not fit another.
    FChallenge = RandomBytes(kChallengeSize);
    TWriter w;
    // Built before the checks because refusals carry it too: a client with the wrong version still
    // learns which one is spoken here.
    w.U32(kProtocolVersion);
    w.U32(FPeer.Loopback ? 0 : kHelloAuthRequired);
    w.Raw(FChallenge);
    if (version != kProtocolVersion) {
      const std::string text =
          fmt::format("protocol version {} is not spoken here (this server speaks {})", version,
                      kProtocolVersion);
      Log(fmt::format("refused (pid {}): {}", FPeer.ClientPID, text));
      Reply(kHello, RPC_E_VERSION_MISMATCH, text, w.Data());
      return false;
    }
    if (!FPeer.UserAdmitted) {
      Log(fmt::format("refused (pid {}): uid {} may not use this server", FPeer.ClientPID,
                      FPeer.UserID));
      Reply(kHello, E_ACCESSDENIED, "Access denied", w.Data());
      return false;
    }
    Reply(kHello, S_OK, "", w.Data());
    // A remote peer is somebody only once it has answered the challenge;
    // until then its pid is its own word.
    if (FPeer.Loopback)
      Log("connected " + Who());
    else
      Log("hello " + Who() + ", awaiting its answer to the challenge");
    return true;
  }

  // "(pid …, uid …, TLS)" as far as they are known.
  std::string Who() const {
    return fmt::format("(pid {}{}{})", FPeer.ClientPID,
                       FPeer.UserID >= 0 ? fmt::format(", uid {}", FPeer.UserID) : std::string(),
                       FPeer.Tls ? ", TLS" : "");
  }

  // The body of a message that has no business being long (hello, auth,
  // create, release).
  std::string SmallBody(const TMessageHead& h, int64_t deadline) {
    // Checked on the announced length, before any of the body is read.
    if (h.BodyLength > kMaxSmallBody)
      throw EProtocolError(fmt::format("a message of type {:02x}h too long", h.Type));
    std::string body;
    ReadMessageBody(FStream, h, body, deadline);
    return body;
  }

  // False when the connection is to end.
  bool Handle(const TMessageHead& h, int64_t deadline) {
    if (!FPeer.Loopback && !FPeer.Authenticated && h.Type != kAuth) {
      // Nothing of a remote peer is taken before it proved the secret.
      Log(fmt::format("refused: a remote peer sent {:02x}h before answering the challenge",
                      h.Type));
      return false;
    }
    // The body is still skipped, so that the next read starts at a message head and the connection
    // can go on.
    if ((h.Type == kGetIDsOfNames || h.Type == kInvoke) && !FObject) {
      // Nothing is decoded for a call without an object.
      SkipMessageBody(FStream, h, deadline);
      NoObject(h.Type);
      return true;
    }
    std::string body;
    if (h.Type == kGetIDsOfNames || h.Type == kInvoke)
      ReadMessageBody(FStream, h, body, deadline);
    else
      body = SmallBody(h, deadline);
    TReader r(body);
    switch (h.Type) {
      case kAuth:
        return Auth(r);
      case kCreate:
        return Create(r);
      case kGetIDsOfNames:
        GetIDsOfNames(r);
        return true;
      case kInvoke:
        Invoke(r);
        return true;
      case kRelease:
        r.End();
        ReleaseObject();
        try {
          Reply(kRelease, S_OK, "");
        } catch (const ETransportError&) {
          // A client closes its end after the release without waiting for
          // the reply: the end of its Disconnect.
          LogEnd();
          return false;
        }
        return true;
      default:
        throw EProtocolError(fmt::format("unknown message type {:02x}h", h.Type));
    }
  }

  // The whole reply of a call, empty, so that the client reads it as any other.
  static std::string EmptyReply(uint8_t type) {
    TWriter w;
    if (type == kGetIDsOfNames) {
      w.U32(0);
    } else {
      // The same fields in the same order as the reply written by Invoke; a change to one needs
      // the other.
      w.Variant(OleVariant());
      w.U32(0);
      w.ExcepInfo(EXCEPINFO{});
      w.U32(0);
    }
    return w.Take();
  }

  void NoObject(uint8_t type) { Reply(type, E_UNEXPECTED, "No object", EmptyReply(type)); }

  bool Auth(TReader& r) {
    std::string_view mac = r.Raw(kMacSize);
    r.End();
    // Without a configured secret no answer is accepted, whatever the peer sends.
    if (FContext.Secret.empty() || !SameAnswer(mac, ChallengeAnswer(FContext.Secret, FChallenge))) {
      Log("refused: the answer to the challenge is wrong");
      Reply(kAuth, E_ACCESSDENIED, "Access denied");
      return false;
    }
    FPeer.Authenticated = true;
    if (FContext.OnAuthenticated) FContext.OnAuthenticated();
    Reply(kAuth, S_OK, "");
    Log("connected " + Who() + ", the challenge answered");
    return true;
  }

  // Only a peer that may not create at all loses its connection; an unknown class, a failing
  // factory or a second create is answered and the client may try again.
  bool Create(TReader& r) {
    const GUID clsid = r.Guid();
    r.End();
    if (!FPeer.Loopback && !(FPeer.Tls && FPeer.Authenticated)) {
      Log("refused: a remote peer must use TLS and answer the challenge");
      Reply(kCreate, E_ACCESSDENIED, "Access denied");
      return false;
    }
    if (FObject) {
      Reply(kCreate, E_UNEXPECTED, "An object exists on this connection already");
      return true;
    }
    const TRemoteClassFactory* factory = nullptr;
    // The scan does not stop at a match, so of two entries with the same id the later one is used.
    for (const auto& [id, f] : FContext.Factories)
      if (id == clsid) factory = &f;
    if (!factory) {
      const std::string text = fmt::format("Object not available: {}", GUIDToString(clsid));
      Log(text);
      Reply(kCreate, CLASS_E_CLASSNOTAVAILABLE, text);
      return true;
    }
    // Stays a failure if the factory throws; a success without an object is turned into one below.
    HRESULT hr = E_UNEXPECTED;
    ComPtr<IDispatch> object;
    Run([&] { hr = (*factory)(FPeer, &object); });
    if (SUCCEEDED(hr) && !object) hr = E_UNEXPECTED;
    if (FAILED(hr)) {
      // A factory may fail and still have set the object, which is then released through Run like
      // any other.
      Run([&object] { object.Reset(); });
      Log(fmt::format("{} refused: {:08x}", GUIDToString(clsid), static_cast<uint32_t>(hr)));
      Reply(kCreate, hr, SysErrorMessage(hr));
      return true;
    }
    FObject = std::move(object);
    Reply(kCreate, S_OK, "");
    return true;
  }

  void GetIDsOfNames(TReader& r) {
    const uint32_t count = r.ValueCount(4);
    std::vector<std::string> names;
    names.reserve(count);
    for (uint32_t i = 0; i < count; ++i) names.push_back(r.Str());
    r.End();
    if (count == 0) {
      Reply(kGetIDsOfNames, DISP_E_UNKNOWNNAME, "No name", EmptyReply(kGetIDsOfNames));
      return;
    }
    // Prefilled so that the reply has one id per name even when the call fails or throws.
    std::vector<DISPID> ids(count, DISPID_UNKNOWN);
    HRESULT hr = E_UNEXPECTED;
    Run([&] {
      hr = FObject->GetIDsOfNames(IID_NULL, names.data(), count, LOCALE_USER_DEFAULT, ids.data());
    });
    TWriter w;
    w.U32(count);
    for (DISPID id : ids) w.I32(id);
    Reply(kGetIDsOfNames, hr, "", w.Data());
  }

  void Invoke(TReader& r) {
    const DISPID id = r.I32();
    const uint16_t flags = r.U16();
    const bool wantResult = r.U8() != 0;
    const uint32_t argc = r.ValueCount(3);
    // Sized once and not resized afterwards, because the by-reference arguments below point into
    // its elements.
    std::vector<OleVariant> storage(argc);
    std::vector<uint8_t> kinds(argc);
    for (uint32_t i = 0; i < argc; ++i) {
      kinds[i] = r.U8();
      if (kinds[i] > kByRefVariant) throw EProtocolError("unknown argument kind");
      storage[i] = r.Variant();
    }
    const uint32_t named = r.Count(4);
    if (named > argc) throw EProtocolError("more named arguments than arguments");
    std::vector<DISPID> namedIds(named);
    for (uint32_t i = 0; i < named; ++i) namedIds[i] = r.I32();
    r.End();
    std::vector<OleVariant> args(argc);
    for (uint32_t i = 0; i < argc; ++i) {
      // A typed reference points at the value inside the stored variant. Empty and null have no
      // such value, so they are passed as a reference to the whole variant instead.
      if (kinds[i] == kByRefTyped && storage[i].vt() != VT_EMPTY && storage[i].vt() != VT_NULL)
        args[i] = storage[i].RefTo();
      else if (kinds[i] != kByValue)
        args[i] = OleVariant::ByRef(&storage[i]);
      else
        args[i] = storage[i];
    }
    DISPPARAMS params;
    params.rgvarg = args.data();
    params.cArgs = argc;
    params.rgdispidNamedArgs = namedIds.data();
    params.cNamedArgs = named;
    OleVariant result;
    EXCEPINFO excep;
    uint32_t argErr = 0;
    HRESULT hr = E_UNEXPECTED;
    Run([&] {
      hr = FObject->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                           wantResult ? &result : nullptr, &excep, &argErr);
    });
    TWriter w;
    // The reply is built in full before anything is sent, so a value that cannot be encoded is
    // still answered with a well-formed reply. The call itself has been carried out by then.
    try {
      w.Variant(result);
      uint32_t outs = 0;
      // Only by-reference arguments go back, each with its index. For three arguments where the
      // first is by value, outs is 2 and the pairs carry indexes 1 and 2.
      for (uint8_t k : kinds) outs += k != kByValue;
      w.U32(outs);
      for (uint32_t i = 0; i < argc; ++i) {
        if (kinds[i] == kByValue) continue;
        w.U32(i);
        w.Variant(storage[i]);
      }
      w.ExcepInfo(excep);
      w.U32(argErr);
    } catch (const EProtocolError& e) {
      Reply(kInvoke, DISP_E_BADVARTYPE, e.what(), EmptyReply(kInvoke));
      return;
    }
    Reply(kInvoke, hr, "", w.Data());
  }

  TStream& FStream;
  // The caller's record, filled in here with the client's pid and whether it answered the
  // challenge.
  TRemotePeer& FPeer;
  const TServeContext& FContext;
  std::string FChallenge;
  ComPtr<IDispatch> FObject;
  // True while the current deadline is the one for creating an object rather than the idle one.
  bool FWaitsForObject = false;
};

}  // namespace

// The closing OnAdmitted call comes only for a peer whose hello succeeded, and after Serve has
// released its object.
void ServeConnection(TStream& Stream, TRemotePeer& Peer, const TServeContext& Context) {
  TConnection c(Stream, Peer, Context);
  c.Serve();
  if (c.Admitted && Context.OnAdmitted) Context.OnAdmitted(Peer, false);
}

}  // namespace velkor::com::remote
