// Any text as the documents the 3.x driver object and its device read from
// the host: the input parameters, the registration parameters and the
// connection parameters, each setting of the latter stored and its log text
// written.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "onec/Devices1C3.h"
#include "onec/Driver1Cst30Params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  try {
    TDevice1C3 device(nullptr);
    device.XMLToInputParameters(text);
  } catch (const std::exception&) {
  }
  try {
    TDevice1C3::XMLToTableParameters(text);
  } catch (const std::exception&) {
  }
  ConnectionParametersLogText(text);
  try {
    TDeviceParams17 params;
    for (const auto& [name, value] : ReadConnectionParameters(text)) {
      SetParamLogText(name, OleVariant(value));
      try {
        SetParam30(params, name, OleVariant(value));
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
