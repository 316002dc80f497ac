// libFuzzer harness of the remote-dispatch decoder: the bytes as framed
// messages, and each body as the values a request carries.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/com/RemoteProtocol.h"
#include "platform/com/RemoteTransport.h"

using namespace velkor::com::remote;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    TReader r(bytes);
    while (r.Left() > 0) {
      OleVariant v = r.Variant();
      TWriter w;
      w.Variant(v);  // what was read can be written again
    }
  } catch (const EProtocolError&) {
  }
  try {
    TMemoryStream s(bytes);
    TMessage m;
    while (ReadMessage(s, m, -1)) {
      TReader r(m.Body);
      r.Str();
      r.Guid();
      r.ExcepInfo();
      r.End();
    }
  } catch (const EProtocolError&) {
  } catch (const ETransportError&) {
  }
  return 0;
}
