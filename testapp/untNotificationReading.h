#pragma once
// One notification of the FN put together from the blocks that
// FNReadNotificationBlock gives, for the pages that unload notifications.

#include <optional>
#include <string>

class TDriver;

// One block as the FN gives it.
struct TNotificationBlock {
  int Number = 0;    // NotificationNumber: the notification it belongs to
  int Size = 0;      // NotificationSize: the whole notification's bytes
  int Offset = 0;    // DataOffset: where the block lies in it
  std::string Data;  // DataBlock: the block's bytes
};

// Where the blocks come from: the driver, or a test's list.
class INotificationBlocks {
 public:
  virtual ~INotificationBlocks() = default;
  // The next block into Block; the result code (0, 8 when no notification
  // is left, another code for a failure). Block is read only on 0.
  virtual int ReadBlock(TNotificationBlock& Block) = 0;
};

// A notification as the FN delivered it: bytes 2-3 hold its CRC-16.
struct TReadNotification {
  int Number = 0;
  std::string Data;
};

// The next notification, block after block until it holds NotificationSize
// bytes. Nothing when no notification is left (result 8), or when the FN
// misbehaves: the first block starts past 0, a block adds no byte, or the
// bytes pass NotificationSize; what was gathered is dropped and the caller
// ends its reading. Any other non-zero result ends the action (EAbort,
// TDriver::Check).
std::optional<TReadNotification> ReadNotification(INotificationBlocks& Blocks);
// The same with the blocks of the driver's FNReadNotificationBlock.
std::optional<TReadNotification> ReadNotification(TDriver& Driver);
