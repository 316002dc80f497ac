// Announcements come from anyone on the network: a datagram of any bytes,
// as text, parses without reading past its end, and a usable record always
// names a serial number, an address and a port in 1..65535.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/MultiCastIPv6Receiver.h"
#include "link/TCPSearchRec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string datagram(reinterpret_cast<const char*>(Data), Size);
  for (const std::string& text : {datagram, DatagramToText(datagram)}) {
    TTCPSearchRec rec;
    if (rec.Parse(text) && (rec.SN.empty() || rec.port < 1 || rec.port > 65535 ||
                            (rec.IP.empty() && rec.IPV6LL.empty() && rec.IPV6A.empty())))
      std::abort();
  }
  return 0;
}
