// What the wizard reads from outside may not crash it, whatever the bytes.
// The first byte chooses the reader, the rest is its input:
//   0  a device's announcement datagram, as the device search takes it
//   1  the Q8 registration parameter file, as its page reads it

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wizard/Q8File.h"
#include "wizard/untTCPDeviceSearch.h"

namespace {

using namespace velwizard;

void Announcement(std::string_view Data) {
  TTCPAnnouncement a;
  if (ParseAnnouncement(Data, a)) {
    if (a.Port < 1 || a.Port > 65535 || a.Serial.size() > Data.size() || a.IP.size() > Data.size())
      __builtin_trap();
  }
  // Through the search as a received datagram, the list bounded.
  static TTCPDeviceSearch search;
  search.DataReceived(Data);
  if (search.Items().Count() > kMaxTCPSearchItems) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(Data + 1), Size - 1);
  switch (Data[0]) {
    case 0:
      Announcement(input);
      break;
    case 1:
      FuzzRegParamsFile(Data + 1, Size - 1);
      break;
    default:
      break;
  }
  return 0;
}
