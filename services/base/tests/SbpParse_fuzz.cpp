// The gateway's answer readers on arbitrary bodies: every failure is an
// absent member or the reader's error, never a crash or a hang.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "services/base/SbpTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  auto run = [&](auto answer) {
    try {
      answer.Parse(text);
    } catch (const std::exception&) {
    }
  };
  run(TSbpAuthorizeResp{});
  run(TSbpCreatePayDataResp{});
  run(TSbpGetPayStatusResp{});
  run(TSbpCancelResp{});
  run(TSbpRefundResp{});
  run(TSbpCreateCashRegisterCodeResp{});
  run(TSbpGetProcessingInfos{});
  (void)MaskSbpSecrets(text);
  try {
    (void)ExtractCashLinkCode(text);
  } catch (const std::exception&) {
  }
  return 0;
}
