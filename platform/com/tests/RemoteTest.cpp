// The remote-dispatch protocol: its codec against malformed input, and a real
// client proxy against a real server over TCP, TLS and the local endpoint.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/com/ComObj.h"
#include "platform/com/ComObject.h"
#include "platform/com/LateBound.h"
#include "platform/com/RemoteProtocol.h"
#include "platform/com/RemoteTransport.h"
#include "platform/com/tests/ComTestSupport.h"
#include "platform/com/tests/RemoteEchoObject.h"
#include "platform/com/tests/RemoteTestSupport.h"
#include "platform/paths/Paths.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestPeers.h"
#include "platform/testing/TestSupport.h"

using namespace velkor::com;
using namespace velkor::com::testing;
namespace remote = velkor::com::remote;

namespace {

// Gives the bytes of a value as they stand inside a message body, without the length and type that
// frame a message. The tests compare such strings instead of comparing variants, so nested arrays
// and bounds are covered too.
std::string Encoded(const OleVariant& v) {
  remote::TWriter w;
  w.Variant(v);
  return w.Take();
}

// End() is part of the check: it raises when bytes are left over. Without it a value followed by
// rubbish, as in the case "bytes after the value", would decode as if it were whole.
OleVariant Decoded(const std::string& bytes) {
  remote::TReader r(bytes);
  OleVariant v = r.Variant();
  r.End();
  return v;
}

// Builds a one-dimensional array of variants whose first index is lBound. The index is added up in
// 64 bits and narrowed afterwards. With lBound 2147483647 there is room for one item, at
// 2147483647 + 0; a second would need an index that int32_t cannot hold.
OleVariant VariantArray(std::vector<OleVariant> items, int32_t lBound = 0) {
  auto a = std::make_unique<SafeArray>(VT_VARIANT, static_cast<uint32_t>(items.size()), lBound);
  for (size_t i = 0; i < items.size(); ++i)
    a->PutElement(static_cast<int32_t>(lBound + static_cast<int64_t>(i)), items[i]);
  return OleVariant(std::move(a));
}

// A failure leaves the returned pointer empty, so a test that cares only whether an object came
// can leave hr out. The reason for a failure is then read from LastErrorText().
ComPtr<IDispatch> Create(const TRemoteConnectOptions& o, HRESULT* hr = nullptr) {
  ComPtr<IDispatch> d;
  HRESULT r = RemoteCreateInstance(o, CLSID_VelkorTest, d.ReleaseAndGetAddressOf());
  if (hr) *hr = r;
  return d;
}

}  // namespace

// ------------------------------------------------------------------ codec

TEST(RemoteCodec, ValuesOfEveryTypeComeBackAsSent) {
  // The array runs from index -1 to 1, and index 0 is left unset, so a negative lower bound and an
  // element nobody assigned both have to survive the trip.
  auto typed = std::make_unique<SafeArray>(VT_I4, 3, -1);
  typed->PutElement(-1, OleVariant(int32_t{7}));
  typed->PutElement(1, OleVariant(int32_t{-9}));
  // The numbers are picked so that a wrong width or sign shows: -30000 read as unsigned would be
  // 35536, and 200 read as signed would be -56. The byte string is given its length 3 because it
  // starts with a zero byte, where a plain C string would end.
  const std::vector<OleVariant> cases = {
      OleVariant(),
      OleVariant::Null(),
      OleVariant(int8_t{-5}),
      OleVariant(uint8_t{200}),
      OleVariant(int16_t{-30000}),
      OleVariant(uint16_t{65000}),
      OleVariant(true),
      OleVariant(int32_t{-2000000000}),
      OleVariant(uint32_t{4000000000u}),
      OleVariant::FromInt(-17),
      OleVariant::FromUInt(17),
      OleVariant(1.5f),
      OleVariant(-1.25e300),
      OleVariant::FromCurrency(-123456789012345),
      OleVariant::FromDate(45000.75),
      OleVariant::FromError(DISP_E_PARAMNOTFOUND),
      OleVariant(int64_t{-9000000000000000000}),
      OleVariant(uint64_t{18000000000000000000u}),
      OleVariant("Порт заблокирован PC.4242.'app'"),
      OleVariant(std::string()),
      OleVariant::FromBytes(std::string("\x00\xff\x02", 3)),
      OleVariant::ZeroOf(VT_ARRAY | VT_UI1),
      OleVariant(std::move(typed)),
      // The largest last index an array may have.
      VariantArray({OleVariant("last")}, std::numeric_limits<int32_t>::max()),
      VariantArray({OleVariant(int32_t{1}), OleVariant("два"),
                    VariantArray({OleVariant(3.0), OleVariant::Null()})}),
  };
  for (const OleVariant& v : cases) {
    SCOPED_TRACE(::testing::Message() << "vt " << v.vt() << " " << VarToStr(v));
    const std::string bytes = Encoded(v);
    const OleVariant back = Decoded(bytes);
    EXPECT_EQ(back.vt(), v.vt());
    // Encoding the decoded value again must give the same bytes. That compares contents, bounds
    // and nested elements in one step, where the type check above sees just the outermost type.
    EXPECT_EQ(Encoded(back), bytes);
  }
  // By-reference values travel as the values they point to.
  int32_t storage = 42;
  // The address of storage means nothing to a reader in another process, so what is sent is the 42
  // it holds, and the result is a plain value.
  EXPECT_EQ(Decoded(Encoded(OleVariant::ByRef(VT_I4, &storage))).lVal(), 42);
}

// The inputs are put together by hand because a writer would not produce them. As used here, a
// string is its type, a 32-bit length and its bytes; an array is its type, one byte 01h, the lower
// bound, the count and then the elements.
TEST(RemoteCodec, MalformedInputIsRefusedBeforeAnythingIsAllocated) {
  // Two bytes, the low one first: 0x0FFF becomes FF 0F. The result is a std::string with its own
  // length, so the zero bytes inside it are kept when the pieces are joined.
  auto u16 = [](uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
  auto u32 = [](uint32_t v) {
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)};
  };
  std::string deep;
  // The loop runs from 0 to kMaxDepth + 1 and so opens kMaxDepth + 2 arrays. Each has a single
  // element, which is the next array, and the innermost holds the empty value added below. The
  // bytes are well formed; the depth alone is wrong.
  for (int i = 0; i <= remote::kMaxDepth + 1; ++i)
    deep += u16(VT_ARRAY | VT_VARIANT) + "\x01" + u32(0) + u32(1);
  deep += u16(VT_EMPTY);
  // A well-formed array of n empty values, two bytes apiece. The array counts as a value itself,
  // so empties(n) amounts to n + 1 values: kMaxValues elements are one too many, and kMaxValues -
  // 1 just fit.
  auto empties = [&](uint32_t n) {
    std::string a = u16(VT_ARRAY | VT_VARIANT) + "\x01" + u32(0) + u32(n);
    for (uint32_t i = 0; i < n; ++i) a += u16(VT_EMPTY);
    return a;
  };
  // Neither of the two inner arrays reaches the limit by itself. Together they break it: twice
  // half, plus the two arrays, plus the outer one. The count therefore has to run over the whole
  // message and not start again for each array.
  const uint32_t half = remote::kMaxValues / 2;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"a value cut short", u16(VT_I4) + "\x01\x02"},
      {"a string longer than the message", u16(VT_BSTR) + u32(1000) + "abc"},
      {"a string of 4 GiB", u16(VT_BSTR) + u32(0xFFFFFFFF)},
      {"an overlong UTF-8 form", u16(VT_BSTR) + u32(2) + "\xC0\xAF"},
      {"a UTF-16 surrogate in UTF-8", u16(VT_BSTR) + u32(3) + "\xED\xA0\x80"},
      {"a UTF-8 sequence cut short", u16(VT_BSTR) + u32(2) + "\xE2\x82"},
      {"a byte array count beyond the bytes",
       u16(VT_ARRAY | VT_UI1) + "\x01" + u32(0) + u32(100) + "ab"},
      {"a variant array count beyond the bytes",
       u16(VT_ARRAY | VT_VARIANT) + "\x01" + u32(0) + u32(0x7FFFFFFF) + u16(VT_EMPTY)},
      {"array bounds past the last index",
       u16(VT_ARRAY | VT_UI1) + "\x01" + u32(0x7FFFFFFF) + u32(2) + "ab"},
      {"an empty array below the lowest index",
       u16(VT_ARRAY | VT_VARIANT) + "\x01" + u32(0x80000000) + u32(0)},
      {"nesting deeper than 32", deep},
      {"an unknown value type", u16(0x0FFF)},
      {"an object reference type", u16(VT_DECIMAL) + std::string(16, '\0')},
      {"an array of arrays type", u16(VT_ARRAY | VT_ARRAY | VT_I4)},
      {"an array of an element that needs more than it has",
       u16(VT_ARRAY | VT_I4) + "\x01" + u32(0) + u32(1) + u16(VT_BSTR) + u32(1) + "x"},
      {"bytes after the value", u16(VT_I2) + "\x01\x02\x03"},
      {"more values than a message holds", empties(remote::kMaxValues)},
      {"more values than a message holds, in nested arrays",
       u16(VT_ARRAY | VT_VARIANT) + "\x01" + u32(0) + u32(2) + empties(half) + empties(half)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The exception type matters. A decoder that reserved memory by the announced size, 4 GiB for
    // the string or 0x7FFFFFFF elements for the array, would raise something else or take the
    // memory first, and another exception type fails this check.
    EXPECT_THROW(Decoded(c.bytes), remote::EProtocolError);
  }
  // The array and its elements: exactly as many values as a message holds.
  EXPECT_EQ(Decoded(empties(remote::kMaxValues - 1)).parray()->Count(), remote::kMaxValues - 1);
}

TEST(RemoteCodec, MessageLengthsOutsideOneByteToOneMiBAreRefused) {
  // The length is written as given and not taken from rest, so the two can disagree: message(10,
  // "\x06\x01") announces ten bytes and delivers two.
  auto message = [](uint32_t len, std::string rest) {
    remote::TWriter w;
    w.U32(len);
    return w.Take() + rest;
  };
  const struct {
    const char* what;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"one byte: a type, no body", message(1, "\x06"), true},
      {"zero bytes", message(0, ""), false},
      {"one byte over 1 MiB", message(remote::kMaxMessage + 1, std::string(16, 'x')), false},
      {"4 GiB", message(0xFFFFFFFF, "x"), false},
      {"cut short", message(10, "\x06\x01"), false},
      {"a length cut short", std::string("\x05\x00", 2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The memory stream ends where the bytes end, so a message cut short appears as an end of
    // input in the middle of a read. That has to be a protocol error and must not pass for an
    // orderly end between messages.
    remote::TMemoryStream s(c.bytes);
    remote::TMessage m;
    if (c.ok)
      EXPECT_TRUE(remote::ReadMessage(s, m, -1));
    else
      EXPECT_THROW(remote::ReadMessage(s, m, -1), remote::EProtocolError);
  }
}

// ------------------------------------------------------------------ peers

TEST(RemotePeers, AllowedPeersMatchAddressesAndPrefixes) {
  const struct {
    const char* rules;
    const char* address;
    bool allowed;
  } cases[] = {
      {"127.0.0.0/8, ::1", "127.0.0.1", true},
      {"127.0.0.0/8, ::1", "127.1.2.3", true},
      {"127.0.0.0/8, ::1", "::1", true},
      {"127.0.0.0/8, ::1", "::ffff:127.0.0.1", true},
      {"127.0.0.0/8, ::1", "192.0.2.7", false},
      {"192.0.2.0/24", "192.0.2.200", true},
      {"192.0.2.0/24", "192.0.3.1", false},
      {"192.0.2.7", "192.0.2.7", true},
      {"192.0.2.7", "192.0.2.8", false},
      {"::ffff:192.0.2.0/120", "192.0.2.9", true},
      {"::ffff:192.0.2.0/120", "::ffff:192.0.2.9", true},
      {"2001:db8::/32;198.51.100.1", "2001:db8:1::5", true},
      {"2001:db8::/32;198.51.100.1", "2001:db9::5", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"0.0.0.0/0", "2001:db8::1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rules << " / " << c.address);
    std::vector<TPeerRule> rules;
    ASSERT_TRUE(ParseAllowedPeers(c.rules, rules));
    EXPECT_EQ(PeerAllowed(rules, c.address), c.allowed);
  }
  // A socket that serves both address families reports an IPv4 peer in the ::ffff: form, so the
  // default list has to recognise loopback written that way too.
  EXPECT_TRUE(PeerAllowed(TRemoteServerOptions::DefaultAllowedPeers(), "::ffff:127.0.0.1"));
  EXPECT_FALSE(PeerAllowed(TRemoteServerOptions::DefaultAllowedPeers(), "192.0.2.1"));
}

TEST(RemotePeers, MalformedListsAreRefusedAndKeepTheOldValue) {
  // Prefixes must fit their family, up to 32 for IPv4 and 128 for IPv6. A mapped address with /64
  // is refused because its prefix ends before the 96 bits that mark it as mapped. The last text
  // has a good entry before a bad one: nothing of such a list may be applied.
  for (const char* text :
       {"", " , ", "300.1.1.1", "10.0.0.0/33", "::1/129", "10.0.0.0/", "10.0.0.0/a", "host.example",
        "::ffff:10.0.0.0/64", "127.0.0.1, bogus"}) {
    SCOPED_TRACE(text);
    std::vector<TPeerRule> rules = TRemoteServerOptions::DefaultAllowedPeers();
    std::string error;
    EXPECT_FALSE(ParseAllowedPeers(text, rules, &error));
    EXPECT_FALSE(error.empty());
    // The vector went in holding the two default rules. Finding two afterwards shows that the
    // failed parse neither cleared it nor added the entries it had understood before the bad one.
    EXPECT_EQ(rules.size(), 2u);
    std::vector<std::string> listen = {"127.0.0.1"};
    // Texts with a slash are about prefix lengths and are tried on the peer list alone. The others
    // are wrong as listen addresses as well, and there too the previous list has to stay.
    if (std::string(text).find('/') == std::string::npos) {
      EXPECT_FALSE(ParseListenAddresses(text, listen));
      EXPECT_EQ(listen, std::vector<std::string>{"127.0.0.1"});
    }
  }
  std::vector<std::string> listen;
  ASSERT_TRUE(ParseListenAddresses("0.0.0.0; ::", listen));
  EXPECT_EQ(listen, (std::vector<std::string>{"0.0.0.0", "::"}));
}

TEST(RemotePeers, KeyAndSecretFilesReadableByOthersAreRefused) {
  const std::string dir = velkor::testing::MakeTempDir("secret");
  const std::string file = dir + "/velhost.secret";
  // The trailing newline tells the two readers apart: ReadSecret drops it, so a secret written
  // with an editor matches, while ReadPrivateFile returns the contents unchanged.
  WriteFileMode(file, "s3cret\n", 0600);
  EXPECT_EQ(ReadSecret(file), "s3cret");
  EXPECT_EQ(ReadPrivateFile(file), "s3cret\n");
  // Group read, read by others, and both together: one such bit is enough for a refusal. The two
  // readers raise different exception types, and callers have to catch the right one.
  for (unsigned mode : {0640u, 0604u, 0644u}) {
    SCOPED_TRACE(mode);
    ::chmod(file.c_str(), mode);
    EXPECT_THROW(ReadSecret(file), EOleSysError);
    EXPECT_THROW(ReadPrivateFile(file), ERemoteServerError);
  }
  // A missing secret file is an ordinary state and gives an empty string. A missing private file
  // is an error, raised in the same way as one with the wrong mode.
  EXPECT_EQ(ReadSecret(dir + "/missing"), "");
  EXPECT_THROW(ReadPrivateFile(dir + "/missing"), ERemoteServerError);
}

// ----------------------------------------------------------------- server

TEST(RemoteServer, CallsCrossTheConnectionWithTheirOutsAndErrors) {
  // The server runs in this process on threads of its own, so the calls cross a real connection
  // while the test can still look at the server's log and at gLiveObjects directly.
  TTestServer server;
  HRESULT hr = E_FAIL;
  ComPtr<IDispatch> d = Create(server.Client(), &hr);
  ASSERT_EQ(hr, S_OK) << LastErrorText();
  TLateBound o(d);
  o.Set("IntValue", int32_t{-77});
  EXPECT_EQ(o.Get("IntValue").AsInteger(), -77);
  o.Set("StringValue", std::string("Ошибок нет"));
  EXPECT_EQ(o.Get("StringValue").AsString(), "Ошибок нет");
  o.Set("Data", OleVariant::FromBytes(std::string("\x02\x1f\x00", 3)));
  EXPECT_EQ(o.Get("Data").AsBytes(), std::string("\x02\x1f\x00", 3));
  EXPECT_EQ(o.Call("Add", {int32_t{2}, int32_t{40}}).AsInteger(), 42);

  // The by-reference argument has to come back with the reply: 17 / 5 returns 3 and writes the
  // remainder 2 into rem on the client's side.
  int32_t rem = 0;
  EXPECT_EQ(o.Call("Divide", {int32_t{17}, int32_t{5}, OleVariant::ByRef(VT_I4, &rem)}).AsInteger(),
            3);
  EXPECT_EQ(rem, 2);
  // Here the references are to whole variants, so the called member also decides the type that is
  // stored. Both start out empty and come back as strings.
  OleVariant first, second;
  o.Call("GetNames", {OleVariant::ByRef(&first), OleVariant::ByRef(&second)});
  EXPECT_EQ(first.AsString(), "Первый");
  EXPECT_EQ(second.AsString(), "Second");

  try {
    o.Call("Divide", {int32_t{1}, int32_t{0}, OleVariant::ByRef(VT_I4, &rem)});
    ADD_FAILURE() << "no error";
  } catch (const EOleSysError& e) {
    // Both the error code and the text set by the object must arrive. The client raises them as a
    // local call would, with the object's own text and not a general one for the code.
    EXPECT_EQ(e.ErrorCode, DISP_E_DIVBYZERO);
    EXPECT_STREQ(e.what(), "Деление на ноль");
  }
  EXPECT_THROW(o.DispIdOf("NoSuchMember"), EOleSysError);
  // A live object does not travel back; the call says so and the link stays up.
  EXPECT_THROW(o.Call("CreateChild"), EOleSysError);
  // The value set at the start is still there after three failed calls, so it is the same object
  // on the same connection and not a fresh one behind a reconnect.
  EXPECT_EQ(o.Get("IntValue").AsInteger(), -77);
  // One live object means that the child made for the refused CreateChild call was released again
  // on the server.
  EXPECT_EQ(gLiveObjects, 1);
  // Both d and o hold the proxy, and the connection ends when the last reference goes. Dropping
  // one of them would leave the wait below without a result.
  d.Reset();
  o = TLateBound(nullptr);
  // The server notices the end on its own thread, so the test waits for the count to reach zero
  // before it looks at the live objects.
  EXPECT_TRUE(server.WaitConnections(0));
  EXPECT_EQ(gLiveObjects, 0);
}

// A server that refuses the user answers the hello and closes before the
// client has written it: the refusal is read behind the write that failed.
TEST(RemoteClient, ARefusalBeforeTheHelloWentIsReadBehindTheFailedWrite) {
  // The order makes the case certain: the reply is written and the far end closed before the
  // client starts. Its first write then fails, while the reply still waits in the receive buffer
  // of ends[0]. A client that gave up at the failed write would report a lost connection and not
  // E_ACCESSDENIED.
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const std::string reply = remote::RefusedUserReply("The server does not admit the user x");
  ASSERT_EQ(write(ends[1], reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
  close(ends[1]);
  ComPtr<IDispatch> d;
  // The stream takes over ends[0] and closes it, so the test must not close it as well; ends[1]
  // was closed above.
  EXPECT_EQ(RemoteCreateOnStream(std::make_unique<remote::TSocketStream>(ends[0]), {},
                                 CLSID_VelkorTest, d.ReleaseAndGetAddressOf()),
            E_ACCESSDENIED);
  EXPECT_EQ(LastErrorText(), "The server does not admit the user x");
  EXPECT_FALSE(d);
}

TEST(RemoteServer, AnotherClassIsNotAvailable) {
  TTestServer server;
  ComPtr<IDispatch> d;
  // A class id that the test server did not register. The refusal has its own code and names the
  // class in the text, and the out pointer stays empty.
  const CLSID other = MakeGUID("{11111111-2222-3333-4444-555555555555}");
  EXPECT_EQ(RemoteCreateInstance(server.Client(), other, d.ReleaseAndGetAddressOf()),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(LastErrorText(), "Object not available: {11111111-2222-3333-4444-555555555555}");
  EXPECT_FALSE(d);
}

TEST(RemoteServer, AFaultyPeerLosesOnlyItsOwnConnection) {
  TRemoteServerOptions o = TTestServer::LoopbackOptions();
  // Short enough that the peers which never finish their hello are closed well inside the 3000 ms
  // waited for below.
  o.HelloTimeoutMs = 300;
  TTestServer server(o);
  // This connection is opened first and used again after every faulty peer. It has its hello
  // behind it, so the short limit no longer concerns it.
  ComPtr<IDispatch> d = Create(server.Client());
  ASSERT_TRUE(d);
  TLateBound good(d);
  good.Set("IntValue", int32_t{5});

  auto u32 = [](uint32_t v) {
    remote::TWriter w;
    w.U32(v);
    return w.Take();
  };
  // Each case breaks the protocol at another stage: before, inside or in place of the hello, and
  // in the first message after it. The oversized one announces 2 MiB and sends 64 bytes, so it can
  // be refused promptly only on the length, without waiting for the rest.
  const struct {
    const char* what;
    std::string bytes;
    const char* log;
  } cases[] = {
      {"a silent hello", "", "no hello in time"},
      {"half a hello", "VLKR\x09", "no hello in time"},
      {"another opening", "HTTP/1.1 200 OK\r\n\r\n", "does not open with VLKR"},
      {"an oversized message", RawHello() + u32(2u << 20) + std::string(64, 'x'),
       "length out of bounds"},
      {"an unknown message type", RawHello() + remote::Frame(0x42, ""), "unknown message type 42h"},
      {"a call before the hello", "VLKR" + remote::Frame(remote::kInvoke, ""), "not a hello"},
      {"a create cut short", RawHello() + remote::Frame(remote::kCreate, "abc"),
       "shorter than its contents"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int fd = RawConnect(server.Port());
    ASSERT_GE(fd, 0);
    if (!c.bytes.empty()) {
      // MSG_NOSIGNAL turns a write to a connection that the server has already closed into an
      // error return. Otherwise SIGPIPE would end the whole test program.
      ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), ssize_t(c.bytes.size()));
    }
    EXPECT_TRUE(ClosedWithin(fd, 3000));
    ::close(fd);
    EXPECT_TRUE(server.WaitLog(c.log));
    EXPECT_EQ(good.Get("IntValue").AsInteger(), 5);
  }
}

TEST(RemoteServer, AVersionItDoesNotSpeakIsRefusedAndReported) {
  TTestServer server;
  int fd = RawConnect(server.Port());
  const std::string hello = RawHello(2);
  ASSERT_EQ(::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), ssize_t(hello.size()));
  // The stream owns fd from here on, which is why this test has no close for it. ClosedWithin
  // below still works on the bare descriptor while the stream lives.
  remote::TSocketStream stream(fd);
  remote::TMessage m;
  ASSERT_TRUE(remote::ReadMessage(stream, m, remote::DeadlineAfter(3000)));
  // The fields are read in the order in which they were written: the HRESULT, the text, then a
  // number. Reading them in another order would misplace the rest of the body.
  remote::TReader r(m.Body);
  EXPECT_EQ(r.I32(), RPC_E_VERSION_MISMATCH);
  EXPECT_NE(r.Str().find("version 2"), std::string::npos);
  EXPECT_EQ(r.U32(), 1u);
  EXPECT_TRUE(ClosedWithin(fd, 3000));
  EXPECT_TRUE(server.WaitLog("protocol version 2 is not spoken"));

  // The client's side: a server that speaks version 7 is reported as such.
  int port = 0;
  const int listener = LoopbackListener(port);
  ASSERT_GE(listener, 0);
  std::thread fake([listener] {
    int c = ::accept(listener, nullptr, nullptr);
    remote::TSocketStream s(c);
    char magic[4];
    remote::ReadExact(s, magic, 4, remote::DeadlineAfter(3000));
    remote::TMessage hello;
    remote::ReadMessage(s, hello, remote::DeadlineAfter(3000));
    remote::WriteMessage(s, remote::kHello | remote::kReplyBit, HelloAnswer(7));
    ClosedWithin(c, 3000);
  });
  TRemoteConnectOptions o;
  o.Host = "127.0.0.1";
  o.Port = port;
  HRESULT hr = S_OK;
  Create(o, &hr);
  EXPECT_EQ(hr, RPC_E_VERSION_MISMATCH);
  EXPECT_NE(LastErrorText().find("protocol version 7"), std::string::npos);
  // The thread is joined before the listener is closed because it uses that descriptor in accept,
  // and a std::thread destroyed while joinable ends the program.
  fake.join();
  ::close(listener);
}

// A server on loopback whose user the kernel cannot name (its end of the
// connection is no established socket any more) is taken for nobody's:
// nothing but the hello goes to it. Its answer and its end of the connection
// go in one segment (corked), so the client asks only after its end closed;
// the cork holds 200 ms at most, so a stalled stand-in has a few tries.
TEST(RemoteClient, ALoopbackServerWhoseUserCannotBeFoundIsNotTaken) {
  // Both describe the latest attempt. The loop stops at the first refusal for the expected reason,
  // so wentOn then belongs to the attempt that was refused.
  bool refused = false, wentOn = false;
  std::string text;
  for (int attempt = 0; attempt < 5 && !refused; ++attempt) {
    int port = 0;
    const int listener = LoopbackListener(port);
    ASSERT_GE(listener, 0);
    std::atomic<bool> more{false};
    std::thread fake([listener, &more] {
      int c = ::accept(listener, nullptr, nullptr);
      remote::TSocketStream s(c);
      char magic[4];
      remote::TMessage m;
      if (!remote::ReadExact(s, magic, 4, remote::DeadlineAfter(5000)) ||
          !remote::ReadMessage(s, m, remote::DeadlineAfter(5000)))
        return;
      const int on = 1;
      ::setsockopt(c, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
      remote::WriteMessage(s, remote::kHello | remote::kReplyBit,
                           HelloAnswer(remote::kProtocolVersion));
      ::shutdown(c, SHUT_WR);
      try {
        // ReadMessage returns false at an orderly end and raises on a broken one. Both mean that
        // nothing followed the hello, so the exception is dropped and more stays false.
        more = remote::ReadMessage(s, m, remote::DeadlineAfter(5000));
      } catch (const std::exception&) {
      }
    });
    TRemoteConnectOptions o;
    o.Host = "127.0.0.1";
    o.Port = port;
    o.CheckLoopbackServer = true;
    HRESULT hr = S_OK;
    Create(o, &hr);
    text = LastErrorText();
    fake.join();
    ::close(listener);
    // The code alone is not enough, since access can be denied for other reasons. The text has to
    // say that the user could not be found; otherwise the attempt does not count and another one
    // is made.
    refused = hr == E_ACCESSDENIED && text.find("its user cannot be found") != std::string::npos;
    wentOn = more;
  }
  EXPECT_TRUE(refused) << text;
  EXPECT_FALSE(wentOn) << "more than the hello went to it";
}

TEST(RemoteServer, ConnectionsBeyondTheLimitAreClosed) {
  TRemoteServerOptions o = TTestServer::LoopbackOptions();
  o.MaxConnections = 2;
  TTestServer server(o);
  ComPtr<IDispatch> a = Create(server.Client());
  ComPtr<IDispatch> b = Create(server.Client());
  ASSERT_TRUE(a && b);
  HRESULT hr = S_OK;
  EXPECT_FALSE(Create(server.Client(), &hr));
  // A connection over the limit is closed without an answer, so the client sees a lost connection
  // and the reason stands in the server's log alone.
  EXPECT_EQ(hr, RPC_E_DISCONNECTED);
  EXPECT_TRUE(server.WaitLog("2 connections at once already"));
  a.Reset();
  // The slot comes free when the server has noticed the end of a, not when the client drops it.
  // Creating the next object without this wait could still meet a full server.
  EXPECT_TRUE(server.WaitConnections(1));
  EXPECT_TRUE(Create(server.Client()));
}

TEST(RemoteServer, ALoopbackUserTheEndpointDoesNotAdmitTakesNoSlot) {
  if (::geteuid() != 0 || ::getegid() == 65534)
    GTEST_SKIP() << "needs root: the peer drops to uid 65534";
  TRemoteServerOptions o = TTestServer::LoopbackOptions();
  // Four slots and four connections from the other user: if they were given slots at accept, none
  // would be left for the object created below.
  o.MaxConnections = 4;
  o.MaxConnectionsPerUser = 0;
  o.HelloTimeoutMs = 60000;  // a slot once given would stay taken
  TTestServer server(o);
  const int port = server.Port();
  // The child writes one byte when its four connections stand, and the parent reads it before it
  // connects. That fixes the order which the test depends on.
  int opened[2];
  ASSERT_EQ(::pipe(opened), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // The order matters: the groups go first and the user id last, because a process that has
    // given up root may no longer change its groups.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
      ::_exit(126);
    // The child leaves through _exit, so it runs none of the parent's destructors or test
    // reporting. The codes tell the failures apart in the status: 126 for the change of user, 2
    // for a connect, 3 for the pipe, 1 for a connection that was not closed.
    int fds[4];
    for (int& fd : fds)
      if ((fd = RawConnect(port)) < 0) ::_exit(2);
    if (::write(opened[1], "x", 1) != 1) ::_exit(3);
    // 20 s is far below the hello limit of 60 s, so a close seen here comes from the refusal at
    // accept and not from the time limit.
    for (int fd : fds)
      if (!ClosedWithin(fd, 20000)) ::_exit(1);
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  char c = 0;
  ASSERT_EQ(::read(opened[0], &c, 1), 1);
  // Accepted after the other user's four: a slot is left for this user.
  EXPECT_TRUE(Create(server.Client())) << LastErrorText();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "closed at accept: " << status;
  EXPECT_TRUE(server.WaitLog("this user may not use the server"));
  ::close(opened[0]);
  ::close(opened[1]);
}

TEST(RemoteServer, OneUserHoldsOnlyItsShareOfTheSlotsOverEveryAddress) {
  TRemoteServerOptions o = TTestServer::LoopbackOptions();
  o.ListenAddresses = {"127.0.0.1", "::1"};
  o.MaxConnectionsPerUser = 3;
  TTestServer server(o);
  TRemoteConnectOptions v6 = server.Client();
  v6.Host = "::1";
  std::vector<ComPtr<IDispatch>> held;
  for (int i = 0; i < 3; ++i) held.push_back(Create(i == 1 ? v6 : server.Client()));
  for (const auto& d : held) ASSERT_TRUE(d) << LastErrorText();
  for (const TRemoteConnectOptions& c : {server.Client(), v6}) {
    HRESULT hr = S_OK;
    EXPECT_FALSE(Create(c, &hr)) << c.Host;
    EXPECT_EQ(hr, RPC_E_DISCONNECTED);
  }
  EXPECT_TRUE(server.WaitLog("3 connections of this user at once already"));
  EXPECT_EQ(server.Server().ConnectionCount(), 3u);
  held[0].Reset();
  EXPECT_TRUE(server.WaitConnections(2));
  EXPECT_TRUE(Create(v6)) << "a slot given back is the user's again";
}

TEST(RemoteServer, AValueOfMoreValuesThanAMessageHoldsFailsOnlyItsCall) {
  TTestServer server;
  ComPtr<IDispatch> d = Create(server.Client());
  ASSERT_TRUE(d) << LastErrorText();
  // kMaxValues empty elements and the array itself are one value more than a message holds.
  OleVariant big = VariantArray(std::vector<OleVariant>(remote::kMaxValues));
  DISPPARAMS params{&big, nullptr, 1, 0};
  OleVariant result;
  EXCEPINFO excep;
  uint32_t argErr = 0;
  // Invoke is called directly, without the late-bound wrapper, because the plain HRESULT is
  // wanted. The Add call after it shows that the connection and its object outlived the failed
  // call.
  EXPECT_EQ(d->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, &excep,
                      &argErr),
            DISP_E_BADVARTYPE);
  EXPECT_EQ(TLateBound(d).Call("Add", {int32_t{1}, int32_t{2}}).AsInteger(), 3);
}

TEST(RemoteServer, StopClosesItsConnectionsAndReleasesTheirObjects) {
  auto server = std::make_unique<TTestServer>();
  ComPtr<IDispatch> a = Create(server->Client());
  ComPtr<IDispatch> b = Create(server->Client());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(server->Server().ConnectionCount(), 2u);
  std::vector<TRemotePeer> peers = server->Server().Connections();
  ASSERT_EQ(peers.size(), 2u);
  EXPECT_EQ(peers[0].Address, "127.0.0.1");
  EXPECT_TRUE(peers[0].Loopback);
  // The client lives in this process, so the process id that the server knows for its peer must be
  // our own.
  EXPECT_EQ(peers[0].ClientPID, static_cast<uint32_t>(getpid()));
  EXPECT_NE(peers[0].ConnectionID, peers[1].ConnectionID);
  EXPECT_EQ(gLiveObjects, 2);

  // Stop() returns when the connections have ended and their objects are released. The checks
  // after it therefore need no waiting, unlike those after a client's own end.
  server->Server().Stop();
  EXPECT_EQ(gLiveObjects, 0);
  EXPECT_EQ(server->Server().ConnectionCount(), 0u);
  // The proxy answers for this interface as well, so the state of the link can be asked without
  // sending a call. A call on the dead link has to raise instead of waiting for a reply.
  ComPtr<IRemoteConnection> link = a.As<IRemoteConnection>();
  ASSERT_TRUE(link);
  EXPECT_FALSE(link->Connected());
  EXPECT_THROW(TLateBound(a).Get("IntValue"), EOleSysError);
  EXPECT_EQ(RawConnect(server->Port()), -1);
}

TEST(RemoteServer, AnIdleConnectionIsCutAndItsObjectReleased) {
  TRemoteServerOptions o = TTestServer::LoopbackOptions();
  o.IdleTimeoutMs = 300;
  TTestServer server(o);
  ComPtr<IDispatch> d = Create(server.Client());
  ASSERT_TRUE(d);
  // The client holds d throughout, so the end can come from the server's idle limit alone, and the
  // proxy has to notice it.
  EXPECT_TRUE(server.WaitLog("idle too long"));
  EXPECT_TRUE(server.WaitConnections(0));
  EXPECT_EQ(gLiveObjects, 0);
  EXPECT_FALSE(d.As<IRemoteConnection>()->Connected());
}

namespace {

// The reply to a request sent on a raw stream: its HRESULT, text and the rest.
struct TRawReply {
  HRESULT Hr = S_OK;
  std::string Text;
  // What follows the code and the text differs by request, so it is kept undecoded here, and the
  // test reads it with a reader of its own.
  std::string Rest;
};
// Sends one framed request and reads one reply, whose type must be the request's with kReplyBit
// set. False stands for no reply, a reply of another type and one too short to decode, so a test
// can use it to say that the server did not answer. An HRESULT that reports a failure still
// returns true.
bool RawRequest(remote::TStream& s, uint8_t type, const std::string& body, TRawReply& reply) {
  try {
    s.Write(remote::Frame(type, body));
    remote::TMessage m;
    if (!remote::ReadMessage(s, m, remote::DeadlineAfter(5000))) return false;
    if (m.Type != (type | remote::kReplyBit)) return false;
    remote::TReader r(m.Body);
    reply.Hr = r.I32();
    reply.Text = r.Str();
    reply.Rest = std::string(r.Raw(r.Left()));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// "VLKR" and the hello on a raw stream; false when the server did not reply.
bool RawOpen(remote::TStream& s, TRawReply& reply) {
  const std::string hello = RawHello();
  try {
    s.Write(hello.substr(0, 4));
  } catch (const std::exception&) {
    return false;
  }
  // RawHello() is a complete opening: 4 bytes of "VLKR", then a frame with 4 bytes of length and 1
  // of type, then the body. RawRequest adds a frame of its own, so the body is cut out from offset
  // 4 + 5 = 9.
  return RawRequest(s, remote::kHello, hello.substr(4 + 5), reply);
}

// A server of echo objects that keeps its log lines.
struct TLoggedEchoServer {
  // The log function holds its own references to the lines and the mutex, so it can still be
  // called while this struct is being taken apart. Server is declared after them and is destroyed
  // first.
  std::shared_ptr<std::vector<std::string>> Lines = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::mutex> Mutex = std::make_shared<std::mutex>();
  std::unique_ptr<TRemoteServer> Server;
  explicit TLoggedEchoServer(TRemoteServerOptions o) {
    o.Log = [lines = Lines, mutex = Mutex](const std::string& line) {
      // Connections may log from different threads while the test reads, so both sides take the
      // same lock.
      std::lock_guard lock(*mutex);
      lines->push_back(line);
    };
    Server = std::make_unique<TRemoteServer>(o);
    // The class is registered before Start(), so no client can connect and find it missing. The
    // factory makes a new object for each creation.
    Server->RegisterClass(CLSID_VelkorTest, [](const TRemotePeer&, ComPtr<IDispatch>* object) {
      *object = ComPtr<IDispatch>(new TEchoObject());
      return S_OK;
    });
    Server->Start();
  }
  std::string Log() const {
    std::lock_guard lock(*Mutex);
    std::string all;
    for (const auto& l : *Lines) all += l + "\n";
    return all;
  }
};

// The hello and the echo object's creation on a raw stream.
void RawOpenAndCreate(remote::TStream& s) {
  // The assertions leave just this function when they fail. Callers have to wrap the call in
  // ASSERT_NO_FATAL_FAILURE, or the test would go on without an object.
  TRawReply reply;
  ASSERT_TRUE(RawOpen(s, reply));
  remote::TWriter create;
  create.Guid(CLSID_VelkorTest);
  ASSERT_TRUE(RawRequest(s, remote::kCreate, create.Data(), reply));
  ASSERT_EQ(reply.Hr, S_OK) << reply.Text;
}

// The body of an echo call of a text of Size bytes.
std::string EchoCall(size_t Size) {
  // Writes the fields in the order in which the server reads them: the member, the call flags,
  // then a single argument passed by value. Order and widths have to stay as they are, since
  // nothing in the bytes names a field.
  remote::TWriter w;
  w.I32(TEchoObject::kEcho);
  w.U16(DISPATCH_METHOD);
  w.U8(1);
  w.U32(1);
  w.U8(remote::kByValue);
  w.Variant(OleVariant(std::string(Size, 'e')));
  w.U32(0);
  return w.Data();
}

}  // namespace

TEST(RemoteServer, CallsWithoutAnObjectAreAnsweredUnreadAndWhole) {
  TTestServer server;
  int fd = RawConnect(server.Port());
  ASSERT_GE(fd, 0);
  remote::TSocketStream s(fd);
  TRawReply reply;
  ASSERT_TRUE(RawOpen(s, reply));
  // Bodies that would be protocol faults if they were decoded.
  remote::TWriter names;
  // A count of 1000 with no names behind it. Decoding it would be a protocol fault and cost the
  // connection; instead the answer must be that there is no object.
  names.U32(1000);
  ASSERT_TRUE(RawRequest(s, remote::kGetIDsOfNames, names.Data(), reply));
  EXPECT_EQ(reply.Hr, E_UNEXPECTED);
  EXPECT_EQ(reply.Text, "No object");
  {
    remote::TReader r(reply.Rest);  // as the client reads it
    // The refusal still carries the reply's usual fields, here an empty list. If they were left
    // out, the client would take the refusal for a malformed reply.
    EXPECT_EQ(r.Count(4), 0u);
    EXPECT_NO_THROW(r.End());
  }
  // 200000 bytes stay below the message limit, so the length is legal while the content is not.
  // The server has to take all of them off the stream, or the remainder would be read as the start
  // of the next message and the create below would fail.
  ASSERT_TRUE(RawRequest(s, remote::kInvoke, std::string(200000, '\xFF'), reply));
  EXPECT_EQ(reply.Hr, E_UNEXPECTED);
  EXPECT_EQ(reply.Text, "No object");
  {
    remote::TReader r(reply.Rest);
    // The full layout of an Invoke reply, with nothing in it: an empty result, no values handed
    // back, the exception record and a zero argument index. End() confirms that nothing follows.
    EXPECT_EQ(r.Variant().vt(), VT_EMPTY);
    EXPECT_EQ(r.Count(6), 0u);
    r.ExcepInfo();
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_NO_THROW(r.End());
  }
  // The connection goes on and creates its object.
  remote::TWriter create;
  create.Guid(CLSID_VelkorTest);
  ASSERT_TRUE(RawRequest(s, remote::kCreate, create.Data(), reply));
  EXPECT_EQ(reply.Hr, S_OK) << reply.Text;
}

TEST(RemoteServer, APeerThatDoesNotReadItsRepliesIsClosedAtTheWriteLimit) {
  TRemoteServerOptions o = TTestServer::LoopbackOptions();
  o.WriteTimeoutMs = 300;
  TLoggedEchoServer server(o);
  const int fd = RawConnect(server.Server->BoundTCPPort());
  ASSERT_GE(fd, 0);
  remote::TSocketStream s(fd);
  ASSERT_NO_FATAL_FAILURE(RawOpenAndCreate(s));
  // Echoes of 256 KiB each, their replies never read.
  const std::string body = EchoCall(256 * 1024);
  const std::string call = remote::Frame(remote::kInvoke, body);
  TRawReply reply;
  // The first echo is read in full. It proves that the replies are as large as the calls, so
  // leaving later ones unread soon fills the buffers between the two ends.
  ASSERT_TRUE(RawRequest(s, remote::kInvoke, body, reply));
  ASSERT_EQ(reply.Hr, S_OK) << reply.Text;
  ASSERT_GT(reply.Rest.size(), 256u * 1024) << "the echo comes back whole";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool closed = false;
  size_t sent = 0;  // of the call under way
  while (!closed && std::chrono::steady_clock::now() < until) {
    const ssize_t n =
        ::send(fd, call.data() + sent, call.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A send may take part of a call. The position wraps at the call's size, so the stream stays a
    // run of whole frames: after a partial send the next one continues at that byte, and a
    // completed call starts again at 0.
    if (n > 0) sent = (sent + static_cast<size_t>(n)) % call.size();
    // A full buffer is the expected state here and only leads to a pause. Another error means that
    // the connection is gone.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) closed = true;
    if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    closed = closed || server.Server->ConnectionCount() == 0;
  }
  EXPECT_TRUE(closed);
  EXPECT_NE(server.Log().find("the peer does not read what is sent"), std::string::npos);
  // until is 5 s after the start of the loop, so this holds when fewer than 2 s have passed: room
  // for the 300 ms limit on a busy machine, yet clearly sooner than the loop's own end.
  EXPECT_LT(std::chrono::steady_clock::now() + std::chrono::seconds(3), until)
      << "closed within about the write limit";
}

// A client killed with calls under way: the replies reach an end that is
// gone, the socket is reset under the server's write. That is the client's
// end without its Disconnect, as a close is, not a failed connection.
TEST(RemoteServer, AClientGoneWithRepliesUnderWayIsLoggedAsGone) {
  TLoggedEchoServer server(TTestServer::LoopbackOptions());
  const int fd = RawConnect(server.Server->BoundTCPPort());
  ASSERT_GE(fd, 0);
  {
    remote::TSocketStream s(fd);
    ASSERT_NO_FATAL_FAILURE(RawOpenAndCreate(s));
    // Calls sent at once and the stream closed before any reply: the first
    // reply draws the reset, the next ones are written into it.
    std::string calls;
    // Four calls in one write, so that replies are still to come when the first one meets the
    // closed socket. With a single call there might be no later write to fail.
    for (int i = 0; i < 4; ++i) calls += remote::Frame(remote::kInvoke, EchoCall(1024));
    s.Write(calls);
  }  // closed
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (server.Server->ConnectionCount() != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server.Server->ConnectionCount(), 0u);
  const std::string all = server.Log();
  // The log is read after the connection count has reached zero. The line has to name the client's
  // end, and the wording for a failed connection must not appear beside it.
  EXPECT_NE(all.find("gone without a Disconnect (pid "), std::string::npos) << all;
  EXPECT_EQ(all.find("the connection failed"), std::string::npos) << all;
}

TEST(RemoteServer, AConnectionWithoutAnObjectIsClosedAtTheCreateLimit) {
  TRemoteServerOptions o = TTestServer::LoopbackOptions();
  o.CreateTimeoutMs = 300;
  TTestServer server(o);
  // This client has its object before the limit runs out. It serves as the counterexample to the
  // raw connection below, which sends its hello and nothing more.
  ComPtr<IDispatch> d = Create(server.Client());
  ASSERT_TRUE(d);
  int fd = RawConnect(server.Port());
  ASSERT_GE(fd, 0);
  const std::string hello = RawHello();
  ASSERT_EQ(::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), ssize_t(hello.size()));
  EXPECT_TRUE(ClosedWithin(fd, 5000));
  ::close(fd);
  EXPECT_TRUE(server.WaitLog("no object 300 ms after its hello"));
  // One that created at once keeps its connection, past the limit too, and
  // its end is an ordinary one.
  EXPECT_EQ(TLateBound(d).Call("Add", {int32_t{20}, int32_t{22}}).AsInteger(), 42);
  d.Reset();
  // The line for the ordinary end has to be in the log before the count below is made; counting
  // earlier could miss a wrong line that was still to come.
  EXPECT_TRUE(server.WaitLog("disconnected (pid"));
  int noObject = 0;
  for (const std::string& line : server.Log())
    noObject += line.find("no object") != std::string::npos;
  EXPECT_EQ(noObject, 1) << "the ordinary end logged as a connection without an object";
}

namespace {

// A member that blocks until it is let go (at most 5 s).
class TBlockingObject final : public TComObject<TBlockingObject, IDispatch> {
 public:
  // Static because the server's factory creates the object and the test has no pointer to it.
  // Neither flag is set back, so another test that uses this class has to reset both before it
  // starts.
  static inline std::atomic<bool> Entered{false};
  static inline std::atomic<bool> LetGo{false};
  HRESULT GetTypeInfoCount(uint32_t* n) override { return *n = 0, S_OK; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const std::string*, uint32_t count, LCID, DISPID* ids) override {
    // Every name gets the same id and Invoke ignores it, so a call by whatever name ends up in the
    // blocking member.
    for (uint32_t i = 0; i < count; ++i) ids[i] = 1;
    return S_OK;
  }
  HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, OleVariant*, EXCEPINFO*,
                 uint32_t*) override {
    Entered = true;
    // The limit lets the program finish even when the test fails before it sets LetGo.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!LetGo && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return S_OK;
  }
};

}  // namespace

TEST(RemoteServer, ABoundedStopGivesUpOnABusyConnectionAndALaterStopEndsIt) {
  const CLSID blocking = MakeGUID("{5A0C1E2B-3D4F-4A6B-8C9D-0E1F2A3B4C5D}");
  TRemoteServer server(TTestServer::LoopbackOptions());
  server.RegisterClass(blocking, [](const TRemotePeer&, ComPtr<IDispatch>* object) {
    *object = ComPtr<IDispatch>(new TBlockingObject());
    return S_OK;
  });
  server.Start();
  TRemoteConnectOptions o;
  o.Host = "127.0.0.1";
  o.Port = server.BoundTCPPort();
  ComPtr<IDispatch> d;
  ASSERT_EQ(RemoteCreateInstance(o, blocking, d.ReleaseAndGetAddressOf()), S_OK);
  // The call blocks until the member returns or the connection is cut, so it needs a thread of its
  // own. d must stay untouched by the test until that thread is joined.
  std::thread caller([&d] {
    try {
      TLateBound(d).Call("Wait");
    } catch (const std::exception&) {
      // the stop cuts the connection
    }
  });
  // Up to 1000 times 5 ms for the member to be entered. Stopping earlier could find an idle
  // connection, and the bounded stop would then succeed.
  for (int i = 0; i < 1000 && !TBlockingObject::Entered; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(TBlockingObject::Entered);
  const auto start = std::chrono::steady_clock::now();
  // A stop that runs out of time returns false and leaves the server half stopped: it no longer
  // listens, but it still counts as running because a connection is busy. Stop can be called again
  // to finish.
  EXPECT_FALSE(server.Stop(1000));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  // The member returns by itself after 5 s, so an upper bound of 4.5 s shows that Stop gave up at
  // its own limit and did not simply outlast the call.
  EXPECT_LT(waited, std::chrono::milliseconds(4500)) << "the member's 5 s were waited for";
  EXPECT_TRUE(server.Running());
  EXPECT_EQ(RawConnect(o.Port), -1) << "it listens no more";
  // With the member released, the second Stop can end the connection, well within its 10 s.
  TBlockingObject::LetGo = true;
  EXPECT_TRUE(server.Stop(10000));
  EXPECT_FALSE(server.Running());
  caller.join();
}

TEST(RemoteServer, EveryObjectCallRunsThroughTheExecutor) {
  std::atomic<int> calls{0};
  TRemoteServerOptions o = TTestServer::LoopbackOptions();
  // The executor must not return before the task is done, because the server goes on to use its
  // results. The join sees to that although the task runs on another thread.
  o.Execute = [&calls](const std::function<void()>& task) {
    ++calls;
    std::thread(task).join();  // another thread, as the main thread would be
  };
  TTestServer server(o);
  ComPtr<IDispatch> d = Create(server.Client());
  ASSERT_TRUE(d);
  TLateBound(d).Get("IntValue");  // GetIDsOfNames and Invoke
  d.Reset();
  // The release of the object goes through the executor too and happens after the client's end.
  // Without this wait the count could still be 3.
  EXPECT_TRUE(server.WaitConnections(0));
  EXPECT_EQ(calls, 4);  // create, names, invoke, release
}

TEST(RemoteServer, APeerOutsideAllowedPeersGetsNoObject) {
  TRemoteServerOptions o = TTestServer::LoopbackOptions();
  ASSERT_TRUE(ParseAllowedPeers("192.0.2.0/24", o.AllowedPeers));
  TTestServer server(o);
  HRESULT hr = S_OK;
  EXPECT_FALSE(Create(server.Client(), &hr));
  // A failure is all that is asked of the client here; the reason is checked in the server's log.
  EXPECT_TRUE(FAILED(hr));
  EXPECT_TRUE(server.WaitLog("127.0.0.1: refused, not an allowed peer"));
  EXPECT_EQ(gLiveObjects, 0);
}

TEST(RemoteServer, TheLocalEndpointServesOwnerAndGroupAndIsRemovedAtStop) {
  // The options name a local endpoint and no TCP address, so the server has no TCP port and Port()
  // is 0 below.
  TRemoteServerOptions o;
  o.LocalEndpoint = LocalEndpointPath("velkor-test");
  auto server = std::make_unique<TTestServer>(o);
  struct stat st {};
  ASSERT_EQ(::stat(o.LocalEndpoint.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // On Linux a client needs write permission on the socket file to connect, so mode 0660 lets in
  // the owner and the group and keeps others out.
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(server->Port(), 0);

  TRemoteConnectOptions c;
  c.LocalEndpoint = o.LocalEndpoint;
  ComPtr<IDispatch> d = Create(c);
  ASSERT_TRUE(d) << LastErrorText();
  EXPECT_EQ(TLateBound(d).Call("Add", {int32_t{1}, int32_t{2}}).AsInteger(), 3);
  std::vector<TRemotePeer> peers = server->Server().Connections();
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_TRUE(peers[0].Local && peers[0].Loopback);
  EXPECT_EQ(peers[0].Address, "local");

  // A second server finds the endpoint in use.
  TRemoteServer second(o);
  EXPECT_THROW(second.Start(), ERemoteServerError);
  d.Reset();
  server.reset();
  EXPECT_NE(::stat(o.LocalEndpoint.c_str(), &st), 0);

  // A socket file left by a server that died is taken over.
  {
    // bind creates the file and close leaves it behind with nobody listening, which is what a
    // server that died leaves. The next server must replace it instead of failing because the
    // address is in use.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, o.LocalEndpoint.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
  }
  TTestServer again(o);
  EXPECT_TRUE(Create(c));
}

namespace {

// A second server on the endpoint of a running one gives way, saying so.
void ExpectGivesWay(const TRemoteServerOptions& Options) {
  // Start() has to fail with the server's own error type and with the text about the endpoint
  // being in use. Another ERemoteServerError fails the text check, and an exception of another
  // type leaves the function and fails the test.
  TRemoteServer second(Options);
  try {
    second.Start();
    ADD_FAILURE() << "the second server took the endpoint";
  } catch (const ERemoteServerError& e) {
    EXPECT_NE(std::string(e.what()).find("is in use by another server"), std::string::npos)
        << e.what();
  }
}

}  // namespace

// Two servers started on demand at the same moment: one owns the endpoint,
// the other gives way, even while the first has bound its socket and is not
// listening on it yet.
TEST(RemoteServer, OfTwoServersStartedAtOnceOneOwnsTheEndpointAndTheOtherGivesWay) {
  RegisterTestServer({"/s"});
  TRemoteServerOptions o;
  o.LocalEndpoint = LocalEndpointPath("velkor-test");
  TRemoteConnectOptions c;
  c.LocalEndpoint = o.LocalEndpoint;
  {
    SCOPED_TRACE("a first server between its bind and its listen");
    // The lock is opened by hand before a server has run, so the folder for it has to be there
    // already.
    velkor::paths::EnsureDir(velkor::paths::RuntimeDir(), 0755);
    // Plays the first server by hand: an exclusive lock on the endpoint's path with ".lock" added,
    // then a bound socket. The lock belongs to this open file, so it holds until the descriptor is
    // closed at the end of the block.
    const int lock =
        ::open((o.LocalEndpoint + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, o.LocalEndpoint.c_str());
    // Bound but not listening, the socket refuses connections just as a leftover file does. A
    // second server that judged by connecting would delete it; the lock is what tells the two
    // apart.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    struct stat bound {};
    ASSERT_EQ(::stat(o.LocalEndpoint.c_str(), &bound), 0);
    ExpectGivesWay(o);
    struct stat after {};
    ASSERT_EQ(::stat(o.LocalEndpoint.c_str(), &after), 0) << "the first server's socket is kept";
    // The same inode shows that the file was left alone. A second server that removed the socket
    // and bound its own would leave a file at the same path too, usually with another number.
    EXPECT_EQ(after.st_ino, bound.st_ino);
    ASSERT_EQ(::listen(fd, 4), 0);
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0)
        << "clients reach the first server";
    ::close(client);
    ::close(fd);
    ::unlink(o.LocalEndpoint.c_str());
    ::close(lock);
  }
  // Which server wins depends on timing, so the race is run 40 times. Both servers are destroyed
  // at the end of a round, which frees the endpoint for the next.
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TRemoteServer one(o), two(o);
    for (TRemoteServer* s : {&one, &two}) s->RegisterClass(CLSID_VelkorTest, CountingTestFactory());
    std::atomic<int> ready{0};
    bool started[2] = {false, false};
    // Each thread reports ready and spins until the other has too, so the two Start() calls begin
    // as close together as possible. The loser's ERemoteServerError is expected and leaves its
    // flag false. The flags are read after both joins.
    auto start = [&](TRemoteServer& s, bool& ok) {
      ++ready;
      while (ready < 2) {
      }
      try {
        s.Start();
        ok = true;
      } catch (const ERemoteServerError&) {
      }
    };
    std::thread a([&] { start(one, started[0]); });
    std::thread b([&] { start(two, started[1]); });
    a.join();
    b.join();
    ASSERT_EQ(started[0] + started[1], 1) << "exactly one server runs";
    TRemoteServer& owner = started[0] ? one : two;
    ComPtr<IDispatch> d = Create(c);
    EXPECT_TRUE(d) << LastErrorText();
    // One server having started is not enough: the client must be listed by that same server,
    // which shows that the socket at the endpoint is the winner's.
    EXPECT_EQ(owner.Connections().size(), 1u) << "the client reached the server that runs";
    d.Reset();
  }
}

// A running server's lock keeps a second server off its endpoint also when
// the socket cannot tell (its file removed meanwhile, say by a cleaner of
// old files): the second gives way instead of serving a socket of its own.
TEST(RemoteServer, ARunningServersLockKeepsASecondServerOffTheEndpoint) {
  TRemoteServerOptions o;
  o.LocalEndpoint = LocalEndpointPath("velkor-test");
  TTestServer first(o);
  // With the file gone, a connect finds nothing and the path is free to bind. The lock still held
  // by the first server is all that stops the second.
  ASSERT_EQ(::unlink(o.LocalEndpoint.c_str()), 0);
  ExpectGivesWay(o);
  struct stat st {};
  EXPECT_NE(::lstat(o.LocalEndpoint.c_str(), &st), 0) << "a socket beside the running server";
}

// Whoever may write the run folder could put a lock or a socket of theirs in
// the server's place: such a folder is refused, and so is a lock file that is
// no regular file or another user's, each with a log line that says which.
TEST(RemoteServer, ARunFolderOthersMayWriteOrALockNotItsOwnIsRefused) {
  const struct {
    const char* what;
    unsigned mode;
    // Receives the path of the lock file and runs before the folder gets its mode. An empty
    // function means that the mode alone is the fault.
    std::function<void(const std::string& lock)> prepare;
    std::string reason;
  } cases[] = {
      {"a folder anybody may write", 0777, nullptr, "may be written by others (mode 777)"},
      {"a folder its group may write", 0775, nullptr, "may be written by others (mode 775)"},
      {"a shared temporary folder", 01777, nullptr, "may be written by others (mode 1777)"},
      {"another user's folder", 0755,
       [](const std::string& lock) {
         // The folder is the part of the lock's path before the last slash, so the cases need no
         // second parameter.
         const std::string folder = lock.substr(0, lock.rfind('/'));
         ASSERT_EQ(::chown(folder.c_str(), 4321, 4321), 0);
       },
       "belongs to uid 4321: not used"},
      {"a FIFO as the lock", 0755,
       [](const std::string& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
       ".lock is no regular file: not used as the lock"},
      {"another user's lock", 0755,
       [](const std::string& lock) {
         WriteFileMode(lock, "", 0600);
         ASSERT_EQ(::chown(lock.c_str(), 4321, 4321), 0);
       },
       ".lock belongs to uid 4321: not used as the lock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Giving a file to another user needs root. Without it these two cases are left out and the
    // rest still run.
    if (c.reason.find("uid 4321") != std::string::npos && ::geteuid() != 0) continue;
    const std::string dir = velkor::testing::MakeTempDir("run");
    TRemoteServerOptions o;
    o.LocalEndpoint = dir + "/velhost.sock";
    // Declared before the server because the log function refers to it; the server is destroyed
    // first and can log up to that point.
    std::vector<std::string> log;
    o.Log = [&log](const std::string& line) { log.push_back(line); };
    if (c.prepare) c.prepare(o.LocalEndpoint + ".lock");
    // The mode is set with chmod and not when the folder is made, since the umask would take bits
    // away from modes such as 0777.
    ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
    TRemoteServer server(o);
    EXPECT_NE(velkor::testing::Raised([&] { server.Start(); }).find(c.reason), std::string::npos);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
      return line.find(c.reason) != std::string::npos;
    }));
    struct stat st {};
    EXPECT_NE(::lstat(o.LocalEndpoint.c_str(), &st), 0) << "no socket is made";
    ::chmod(dir.c_str(), 0700);
    (void)!::chown(dir.c_str(), ::geteuid(), ::getegid());
  }
}

TEST(RemoteServer, TlsIsVerifiedAgainstTheGivenAuthority) {
  const std::string dir = velkor::testing::MakeTempDir("tls");
  std::string cert, key;
  if (!MakeCertificate(dir, cert, key)) GTEST_SKIP() << "openssl cannot make a certificate";
  TRemoteServerOptions o = TTestServer::LoopbackOptions();
  o.CertFile = cert;
  o.KeyFile = key;
  TTestServer server(o);

  TRemoteConnectOptions c = server.Client();
  c.Tls = true;
  // The server's certificate is its own authority here, so naming it as the trusted file is
  // enough. Below, another certificate made in the same way is named instead and the verification
  // has to fail.
  c.CAPath = cert;
  ComPtr<IDispatch> d = Create(c);
  ASSERT_TRUE(d) << LastErrorText();
  TLateBound(d).Set("StringValue", std::string("через TLS"));
  EXPECT_EQ(TLateBound(d).Get("StringValue").AsString(), "через TLS");
  EXPECT_TRUE(server.Server().Connections().at(0).Tls);

  std::string otherCert, otherKey;
  ASSERT_TRUE(MakeCertificate(velkor::testing::MakeTempDir("other"), otherCert, otherKey));
  c.CAPath = otherCert;
  HRESULT hr = S_OK;
  EXPECT_FALSE(Create(c, &hr));
  // The connection is given up by the client during the handshake. The code is the general one for
  // a lost connection, and the text tells the cause.
  EXPECT_EQ(hr, RPC_E_DISCONNECTED);
  EXPECT_NE(LastErrorText().find("certificate verification failed"), std::string::npos);
}

TEST(RemoteServer, NoRemotePeerIsAdmittedWithAReadableKeyOrSecret) {
  const std::string dir = velkor::testing::MakeTempDir("tls");
  std::string cert, key;
  if (!MakeCertificate(dir, cert, key)) GTEST_SKIP() << "openssl cannot make a certificate";
  // The secret can be read by everybody and the key by its group; either is one permission too
  // many. The server still starts, goes without both, and says so in its log.
  WriteFileMode(dir + "/secret", "s", 0644);
  ::chmod(key.c_str(), 0640);
  TRemoteServerOptions o = TTestServer::LoopbackOptions();
  o.CertFile = cert;
  o.KeyFile = key;
  o.SecretFile = dir + "/secret";
  TTestServer server(o);
  EXPECT_TRUE(server.WaitLog("TLS is not offered"));
  EXPECT_TRUE(server.WaitLog("the secret is not used"));
  EXPECT_TRUE(server.WaitLog("no remote peer is admitted"));
  // "BEGIN" opens the text form of keys and certificates, so a log line that contains it would
  // have copied file contents into the log.
  for (const std::string& line : server.Log()) EXPECT_EQ(line.find("BEGIN"), std::string::npos);
  // Loopback keeps working without them.
  EXPECT_TRUE(Create(server.Client()));
}

// ------------------------------------------------------ LocalServer32 start

TEST(RemoteLocalServer, CoCreateInstanceStartsTheProgramAndReusesIt) {
  RegisterTestServer({"/s"});
  const CLSID clsid = CLSID_VelkorTest;
  {
    // The block closes the key before the class is created. The program's path is the default
    // value of LocalServer32, which is where COM looks for a server to start.
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(
        reg.OpenKey("Software\\Classes\\CLSID\\" + GUIDToString(clsid) + "\\LocalServer32", true));
    reg.WriteString("", VELKOR_REMOTE_TEST_SERVER);
  }
  const std::string pidFile =
      velkor::paths::Join(velkor::paths::RuntimeDir(), "velkor-com-remoteserver.pid");
  pid_t pid = 0;
  // pid keeps its 0 when the file cannot be opened, and the check after the call catches that.
  auto readPid = [&] {
    std::ifstream in(pidFile);
    in >> pid;
  };
  {
    ComPtr<IDispatch> a, b;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, a.PutVoid()),
              S_OK)
        << LastErrorText();
    readPid();
    // More than a check of the file: a pid of 0 given to kill at the end of the test would signal
    // this program's own process group.
    ASSERT_GT(pid, 0);
    EXPECT_NE(pid, getpid());
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, b.PutVoid()),
              S_OK);
    // Two clients share one server process but not an object: each keeps the value it set itself,
    // while the pid file still names the same process.
    TLateBound(a).Set("IntValue", int32_t{1});
    TLateBound(b).Set("IntValue", int32_t{2});
    EXPECT_EQ(TLateBound(a).Get("IntValue").AsInteger(), 1);
    EXPECT_EQ(TLateBound(b).Get("IntValue").AsInteger(), 2);
    std::ifstream in(pidFile);
    pid_t again = 0;
    in >> again;
    EXPECT_EQ(again, pid);
  }
  // Started by COM, it ends after its last client.
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    // Signal 0 delivers nothing and reports whether the process exists. The loop allows 500 times
    // 20 ms, about 10 s, and a server still there afterwards is killed so that it does not outlive
    // the test.
    ended = ::kill(pid, 0) != 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) ::kill(pid, SIGKILL);
  EXPECT_TRUE(ended);
}

TEST(RemoteLocalServer, AProgramThatDoesNotStartIsReported) {
  const CLSID clsid = MakeGUID("{0A0B0C0D-1111-2222-3333-444455556666}");
  {
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(
        reg.OpenKey("Software\\Classes\\CLSID\\" + GUIDToString(clsid) + "\\LocalServer32", true));
    reg.WriteString("", velkor::testing::Root() + "/no-such-program");
  }
  ComPtr<IDispatch> d;
  // The class is registered and its program is missing, which gives a start failure with a text of
  // its own and not the code for an unknown class.
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, d.PutVoid()),
            CO_E_SERVER_EXEC_FAILURE);
  EXPECT_NE(LastErrorText().find("did not start"), std::string::npos);
  // Without the local-server context the class stays unregistered.
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, d.PutVoid()),
            REGDB_E_CLASSNOTREG);
}

// ------------------------------------------------- a peer that is not local

namespace {

// Runs body on a thread in a network namespace of its own where 192.0.2.1
// is an address of this host: on a dummy interface, or on the namespace's
// own loopback interface where the kernel has no dummy interfaces. False
// when the namespace cannot be made.
bool InNetworkNamespace(const std::function<void()>& body) {
  // Tells a missing namespace from a failed body: it is set before body runs, so the callers skip
  // when the setup failed and not when a check did.
  bool made = false;
  auto run = [](std::vector<std::string> cmd) { return velkor::process::Run(cmd).Succeeded(); };
  // unshare moves just the calling thread into the new namespace, so the work gets a thread of its
  // own and the rest of the program keeps its network. Threads and commands started from there,
  // the server's among them, inherit it.
  std::thread t([&] {
    // A new namespace starts with its loopback interface down, and even connections to the host's
    // own addresses pass through it, so it is brought up first.
    if (::unshare(CLONE_NEWNET) != 0 || !run({"ip", "link", "set", "lo", "up"})) return;
    const bool dummy = run({"ip", "link", "add", "vk0", "type", "dummy"}) &&
                       run({"ip", "addr", "add", "192.0.2.1/24", "dev", "vk0"}) &&
                       run({"ip", "link", "set", "vk0", "up"});
    if (!dummy && !run({"ip", "addr", "add", "192.0.2.1/24", "dev", "lo"})) return;
    made = true;
    body();
  });
  t.join();
  return made;
}

}  // namespace

TEST(RemoteAccess, ARemotePeerNeedsTlsAndTheSecret) {
  const std::string dir = velkor::testing::MakeTempDir("remote");
  std::string cert, key;
  if (!MakeCertificate(dir, cert, key)) GTEST_SKIP() << "openssl cannot make a certificate";
  WriteFileMode(dir + "/secret", "s3cret\n", 0600);
  RegisterTestServer({"/s"});
  auto options = [&](const char* allowed, bool withAccess) {
    TRemoteServerOptions o;
    o.ListenAddresses = {"192.0.2.1"};
    o.TCPPort = TRemoteServerOptions::TCPPortAny;
    EXPECT_TRUE(ParseAllowedPeers(allowed, o.AllowedPeers));
    if (withAccess) {
      o.CertFile = cert;
      o.KeyFile = key;
      o.SecretFile = dir + "/secret";
    }
    return o;
  };
  // Each row removes one condition for being admitted, and one row keeps them all. The wrong
  // secret is the right one without its last letter, so a comparison that stopped at the shorter
  // length would let it in.
  const struct {
    const char* what;
    const char* allowed;
    bool serverAccess;
    bool tls;
    const char* secret;
    bool admitted;
    const char* log;
  } cases[] = {
      {"plain TCP", "192.0.2.0/24", true, false, "s3cret", false, "must open with TLS"},
      {"TLS without the secret", "192.0.2.0/24", true, true, "", false, "shared secret"},
      {"TLS with another secret", "192.0.2.0/24", true, true, "s3cre", false, "challenge is wrong"},
      {"TLS with the secret", "192.0.2.0/24", true, true, "s3cret", true, "connected"},
      {"outside AllowedPeers", "127.0.0.0/8, ::1", true, true, "s3cret", false,
       "not an allowed peer"},
      {"a server without certificate and secret", "192.0.2.0/24", false, true, "s3cret", false,
       "refused, no remote peer is admitted here"},
  };
  const bool made = InNetworkNamespace([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      TTestServer server(options(c.allowed, c.serverAccess));
      TRemoteConnectOptions o;
      o.Host = "192.0.2.1";
      o.Port = server.Port();
      o.Tls = c.tls;
      o.CAPath = cert;
      o.Secret = c.secret;
      HRESULT hr = S_OK;
      ComPtr<IDispatch> d = Create(o, &hr);
      EXPECT_EQ(bool(d), c.admitted) << LastErrorText();
      if (d) {
        EXPECT_EQ(TLateBound(d).Call("Add", {int32_t{20}, int32_t{22}}).AsInteger(), 42);
        std::vector<TRemotePeer> peers = server.Server().Connections();
        ASSERT_EQ(peers.size(), 1u);
        EXPECT_EQ(peers[0].Address, "192.0.2.1");
        // Both ends are on this host, yet the address is not a loopback one, so the peer is
        // treated as remote. The whole table depends on that.
        EXPECT_FALSE(peers[0].Loopback);
        EXPECT_TRUE(peers[0].Tls);
      } else {
        EXPECT_EQ(gLiveObjects, 0);
      }
      // The refusal is in the server's log, or in what the client reports.
      const std::string reported = d ? std::string() : LastErrorText();
      // The client's text is looked at first, and the server's log is waited for when the reason
      // is not there. An admitted client has no text, so its row is checked in the log alone.
      EXPECT_TRUE(reported.find(c.log) != std::string::npos || server.WaitLog(c.log)) << reported;
      // Connected is said of a peer that answered the challenge, never before.
      if (c.admitted) {
        EXPECT_TRUE(server.WaitLog("TLS), the challenge answered"));
      }
      // Neither the outcome nor the kind of refusal may bring the secret into the log. For refused
      // peers the word "connected" must be missing too.
      for (const std::string& line : server.Log()) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos);
        if (!c.admitted) {
          EXPECT_EQ(line.find(": connected"), std::string::npos) << line;
        }
      }
    }
    // A TLS peer's first request after its hello is the answer to the challenge.
    SCOPED_TRACE("an Invoke before the answer");
    TTestServer server(options("192.0.2.0/24", true));
    const int fd = RawConnect(server.Port(), "192.0.2.1");
    ASSERT_GE(fd, 0);
    // ClientTls makes the handshake on the bare socket, so the test can then speak the protocol by
    // hand inside TLS and send messages in an order the real client would not.
    remote::TSocketStream s(fd, remote::ClientTls(fd, "192.0.2.1", cert, 5000));
    TRawReply reply;
    ASSERT_TRUE(RawOpen(s, reply));
    // No reply at all is expected, not one that reports an error: the server ends the connection
    // when the answer to the challenge is not the first thing it gets.
    EXPECT_FALSE(RawRequest(s, remote::kInvoke, std::string(64, '\0'), reply));
    EXPECT_TRUE(server.WaitLog("sent 05h before answering the challenge"));
    EXPECT_TRUE(server.WaitLog(", TLS), awaiting its answer to the challenge"));
    for (const std::string& line : server.Log())
      EXPECT_EQ(line.find(": connected"), std::string::npos) << line;
  });
  if (!made) GTEST_SKIP() << "no network namespace can be made here";
}

namespace {

// A silent plain TCP connection from From to 192.0.2.1:port; -1 when it fails.
int SilentFrom(const char* From, int port) {
  // Binding before connecting fixes the source address, which is what the server sees as its peer.
  // The port in a stays 0, so the kernel picks a free one and several connections can come from
  // the same address.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{}, b{};
  a.sin_family = b.sin_family = AF_INET;
  ::inet_pton(AF_INET, From, &a.sin_addr);
  ::inet_pton(AF_INET, "192.0.2.1", &b.sin_addr);
  b.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the server has closed fd by now (no wait).
bool ClosedNow(int fd) {
  // Nothing to read means the connection is still open. When there is something, recv tells an end
  // or an error, 0 or less, from data; a byte of data is consumed and counts as open.
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

}  // namespace

// Ten silent connections from five addresses of another computer against
// eight slots: without TLS and the secret they are closed at accept; with
// them, those that have not answered the challenge share two slots, and a
// remote peer that answered it holds a slot of its own. The user of this
// computer gets an object either way.
TEST(RemoteAccess, RemotePeersBeforeTheirAnswerLeaveTheSlotsToLoopback) {
  const std::string dir = velkor::testing::MakeTempDir("remote");
  std::string cert, key;
  if (!MakeCertificate(dir, cert, key)) GTEST_SKIP() << "openssl cannot make a certificate";
  WriteFileMode(dir + "/secret", "s3cret\n", 0600);
  RegisterTestServer({"/s"});
  const bool made = InNetworkNamespace([&] {
    auto run = [](std::vector<std::string> cmd) { return velkor::process::Run(cmd).Succeeded(); };
    ASSERT_TRUE(run({"ip", "addr", "add", "198.51.100.1/24", "dev", "lo"}));
    for (const bool access : {false, true}) {
      SCOPED_TRACE(access ? "TLS and the secret" : "neither TLS nor the secret");
      TRemoteServerOptions o;
      o.ListenAddresses = {"192.0.2.1", "127.0.0.1"};
      o.TCPPort = TRemoteServerOptions::TCPPortAny;
      ASSERT_TRUE(ParseAllowedPeers("127.0.0.0/8, 192.0.2.0/24, 198.51.100.0/24", o.AllowedPeers));
      o.MaxConnections = 8;
      o.MaxConnectionsPerUser = 2;
      // The silent connections send no hello at all. A long limit keeps it from closing them
      // during the test, so those that close were turned away for want of a slot or of access.
      o.HelloTimeoutMs = 60000;
      if (access) {
        o.CertFile = cert;
        o.KeyFile = key;
        o.SecretFile = dir + "/secret";
      }
      TTestServer server(o);
      std::vector<ComPtr<IDispatch>> answered;
      if (access) {
        TRemoteConnectOptions far;
        far.Host = "192.0.2.1";
        far.Port = server.Port();
        far.Tls = true;
        far.CAPath = cert;
        far.Secret = "s3cret";
        // These two answered the challenge before the silent ones arrive. They must not count
        // against the two places for unanswered peers, or no silent connection could stay open.
        for (int i = 0; i < 2; ++i) {
          answered.push_back(Create(far));
          ASSERT_TRUE(answered.back()) << LastErrorText();
        }
      }
      std::vector<int> silent;
      for (int i = 0; i < 10; ++i) {
        // i / 2 gives each address two connections: 0 and 1 come from .2, and 8 and 9 from .6.
        const std::string from = "198.51.100." + std::to_string(2 + i / 2);
        silent.push_back(SilentFrom(from.c_str(), server.Port()));
        ASSERT_GE(silent.back(), 0) << from;
      }
      TRemoteConnectOptions near = server.Client();
      // Created while the ten silent connections are still there. With eight slots it would fail
      // if they had been allowed to fill them.
      ComPtr<IDispatch> mine = Create(near);
      EXPECT_TRUE(mine) << LastErrorText();
      // The far connections come through a listening socket of their own,
      // taken in its own time: those beyond the slots close at most 10 s on.
      int open = 0;
      for (int tries = 0; tries < 500; ++tries) {
        open = 0;
        for (int fd : silent) open += !ClosedNow(fd);
        // Ends the wait as soon as the surplus is gone. The check after the loop asks for the
        // exact number, so closing too many fails as well: with access, two silent connections
        // have to be open still.
        if (open <= (access ? 2 : 0)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_EQ(open, access ? 2 : 0);
      EXPECT_TRUE(server.WaitLog(access ? "2 remote connections before their answer already"
                                        : "refused, no remote peer is admitted here"));
      for (int fd : silent) ::close(fd);
    }
  });
  if (!made) GTEST_SKIP() << "no network namespace can be made here";
}
