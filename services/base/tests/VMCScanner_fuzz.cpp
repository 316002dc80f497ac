// The marking-code scanner's answers on any bytes: the first byte chooses the
// command they answer (0 the identity, 1 the key, any other a status), the
// rest is what the port gives, running dry as a port's time-out does. Every
// failure is the link's own error, never a crash or a read past the bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "services/base/VMCScanner.h"

namespace {

// The port gave no more bytes.
struct TDry {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const uint8_t command = Data[0];
  const std::string port(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  size_t at = 0;
  const auto read = [&](size_t Count) {
    if (port.size() - at < Count) throw TDry{};
    std::string bytes = port.substr(at, Count);
    at += Count;
    return bytes;
  };
  try {
    const std::string payload = TVMCScanner::ReadAnswer(read, command == 1);
    if (command == 0) {
      const TVMCDeviceInfoRec info = TVMCScanner::DeviceInfoOf(payload);
      (void)info.DeviceName();
    } else if (command == 1) {
      (void)TVMCScanner::KeyOf(payload);
    }
  } catch (const EVMCScannerError&) {
  } catch (const TDry&) {
  }
  return 0;
}
