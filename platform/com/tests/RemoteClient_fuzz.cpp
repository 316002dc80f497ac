// libFuzzer harness of the client's side of one connection, the bytes being
// what the server sends: its hello (version, flags, challenge), the answer
// to the challenge and to the create, then the replies to the calls a
// remote driver makes, read and matched to their requests, down to an answer
// cut short. The first byte chooses TLS (bit 0) and a secret (bit 1).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>

#include "platform/com/LateBound.h"
#include "platform/com/RemoteClient.h"
#include "platform/com/RemoteTransport.h"

using namespace velkor::com;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TRemoteConnectOptions o;
  o.Tls = (data[0] & 1) != 0;
  if (data[0] & 2) o.Secret = "fuzz";
  auto stream = std::make_unique<remote::TMemoryStream>(
      std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  ComPtr<IDispatch> object;
  if (FAILED(RemoteCreateOnStream(std::move(stream), o,
                                  MakeGUID("{60383B93-C2C1-40B3-98CC-FE2E188FC544}"),
                                  object.ReleaseAndGetAddressOf())))
    return 0;
  TLateBound server(object);
  auto call = [](auto&& what) {
    try {
      what();
    } catch (const std::exception&) {
      // a failed call is the road under test, as a server may answer
    }
  };
  int32_t resultCode = 0;
  call([&] { server.Call("Connect", {int32_t{4242}, std::string("fuzz"), std::string("PC")}); });
  call([&] { server.Set("ProtocolType", int32_t{1}); });
  call([&] {
    server
        .Call("SendData",
              {int32_t{1000}, std::string("111e000000"), OleVariant::ByRef(VT_I4, &resultCode)})
        .AsString();
  });
  call([&] { server.Get("RawAnswer").AsString(); });
  call([&] { server.Get("ResultDescription").AsString(); });
  call([&] { server.Call("LockPort", {int32_t{3}}).AsInteger(); });
  return 0;
}
