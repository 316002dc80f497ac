// Any bytes as a received block of either width, and as a configuration
// descriptor: no read outside the data, only the parser's own statuses, each
// datagram entry handed out at most once.

#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "ncmdriver/NtbState.h"
#include "ncmdriver/UsbNcmHostDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static NtbState* states[2] = {};
  static DEVICE_OBJECT pdo;
  if (!states[0]) {
    WDFDEVICE device;
    WdfDeviceMiniportCreate(nullptr, nullptr, &pdo, &pdo, &pdo, &device);
    NtbStateCreate(device, false, 16, 4, 4, 0, &states[0]);
    NtbStateCreate(device, true, 16, 4, 4, 0, &states[1]);
  }
  // An exact copy, so that reading one byte past the input is caught.
  std::vector<uint8_t> block(Data, Data + Size);
  for (NtbState* s : states) {
    NTSTATUS status = NtbBegin(s, block.data(), static_cast<ULONG>(block.size()), NTB_MODE_PARSE);
    ULONG offset, length;
    std::set<std::pair<ULONG, ULONG>> entries;  // (NDP, entry) handed out
    while (status == STATUS_SUCCESS && (status = NtbNextDatagram(s, &offset, &length)) == 0) {
      if (uint64_t{offset} + length > block.size()) abort();
      if (!entries.emplace(s->ndpOffset, s->datagramIndex).second) abort();
    }
    if (status != STATUS_NO_MORE_ENTRIES && status != STATUS_NTB_MALFORMED) abort();
  }
  NCM_FUNCTION_DESCRIPTORS found;
  if (UsbNcmWalkDescriptors(block.data(), static_cast<ULONG>(block.size()), &found) ==
      STATUS_SUCCESS) {
    if (found.ethernet &&
        (found.ethernet < block.data() || found.ethernet + 13 > block.data() + block.size()))
      abort();
  }
  return 0;
}
