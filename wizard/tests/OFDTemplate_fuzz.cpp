// A template file comes from a folder users share: its reader may not crash,
// whatever the bytes, and what it reads is written back as a template.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wizard/untOFDTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TOFDTemplate t;
  try {
    if (ParseTemplate(std::string_view(reinterpret_cast<const char*>(Data), Size), t)) {
      TOFDTemplate again;
      ParseTemplate(TemplateToXml(t), again);
    }
  } catch (const EXMLError&) {
  }
  return 0;
}
