// The FN's notifications about sold marked goods: the unloading begun, read
// block by block and each notification confirmed by its checksum. The caller
// gathers and keeps them; nothing is held here between the commands.

#include <cstdint>

#include "engine/FiscalPrinter.h"

namespace {

constexpr uint8_t kBeginRead = 0x71;
constexpr uint8_t kReadBlock = 0x72;
constexpr uint8_t kConfirmRead = 0x73;

}  // namespace

int32_t TFiscalPrinter::FNBeginReadNotifications() {
  return Guarded([&] { return Send(FNCommand(kBeginRead)); });
}

int32_t TFiscalPrinter::FNReadNotificationBlock() {
  return Guarded([&] { return Send(FNCommand(kReadBlock)); });
}

int32_t TFiscalPrinter::FNConfirmNotificationRead() {
  return Guarded([&] {
    return Send(FNCommand(kConfirmRead) +
                Int64ToECRS(static_cast<uint32_t>(NotificationNumber), 4) +
                Int64ToECRS(static_cast<uint16_t>(CheckSum), 2));
  });
}
