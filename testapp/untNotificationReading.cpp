#include "testapp/untNotificationReading.h"

#include <cstdint>

#include "foundation/TextEncoding.h"
#include "testapp/untDriver.h"

namespace notificationreading {
namespace {

// The FN's answer when no notification is left.
constexpr int kNoData = 8;

class TDriverBlocks : public INotificationBlocks {
 public:
  explicit TDriverBlocks(TDriver& Driver) : FDriver(Driver) {}

  int ReadBlock(TNotificationBlock& Block) override {
    const int result = FDriver.FNReadNotificationBlock();
    if (result != 0) return result;
    Block.Number = FDriver.Get_NotificationNumber();
    Block.Size = FDriver.Get_NotificationSize();
    Block.Offset = FDriver.Get_DataOffset();
    // One character a byte, as the system's ANSI code page reads it.
    Block.Data = UnicodeToAnsi(FDriver.Get_DataBlock(), CP_ACP);
    return 0;
  }

 private:
  TDriver& FDriver;
};

}  // namespace
}  // namespace notificationreading

std::optional<TReadNotification> ReadNotification(INotificationBlocks& Blocks) {
  TReadNotification n;
  int64_t size = 0;
  do {
    TNotificationBlock block;
    const int result = Blocks.ReadBlock(block);
    if (result == notificationreading::kNoData) return std::nullopt;
    TDriver::Check(result);
    if (n.Data.empty() && block.Offset != 0) return std::nullopt;
    n.Number = block.Number;
    size = block.Size;
    // Each block must bring the notification nearer its size, or the reading
    // of a misbehaving FN would never end.
    if (block.Data.empty()) return std::nullopt;
    n.Data += block.Data;
    if (static_cast<int64_t>(n.Data.size()) > size) return std::nullopt;
  } while (static_cast<int64_t>(n.Data.size()) != size);
  return n;
}

std::optional<TReadNotification> ReadNotification(TDriver& Driver) {
  notificationreading::TDriverBlocks blocks(Driver);
  return ReadNotification(blocks);
}
