// libFuzzer harness of one server connection from raw bytes: the hello, the
// challenge, create, GetIDsOfNames, Invoke and release as a peer may send
// them, on a loopback peer (the first byte clears that: a remote peer) and
// a small object.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/com/RemoteConnection.h"
#include "platform/com/tests/RemoteEchoObject.h"

using namespace velkor::com;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const remote::TServeContext context = [] {
    remote::TServeContext c;
    c.Secret = "fuzz";
    c.HelloTimeoutMs = 100;
    c.Factories.emplace_back(MakeGUID("{60383B93-C2C1-40B3-98CC-FE2E188FC544}"),
                             [](const TRemotePeer&, ComPtr<IDispatch>* object) {
                               *object = ComPtr<IDispatch>(new testing::TEchoObject());
                               return S_OK;
                             });
    return c;
  }();
  TRemotePeer peer;
  peer.Address = "127.0.0.1";
  peer.Loopback = (data[0] & 1) != 0;
  peer.Tls = (data[0] & 2) != 0;
  remote::TMemoryStream stream(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  remote::ServeConnection(stream, peer, context);
  return 0;
}
