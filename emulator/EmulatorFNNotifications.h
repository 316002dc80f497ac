#pragma once
// The FN's notifications about sold marked goods: the store of those not yet
// delivered, their unloading block by block (FF71h begins it, FF72h gives
// the blocks of one notification after another) and their release (FF73h),
// which the FN grants only for the number and checksum of a waiting one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkor::emu {

class EmulatorDevice;
struct DeviceState;

// One notification as the FN delivers it: bytes 2-3 hold the CRC-16 of the
// rest, least significant first.
struct FNNotification {
  uint32_t number = 0;
  std::string data;
  // A misbehaving FN: its unloading begins at this byte instead of 0, and
  // it tells this size instead of the data's.
  size_t startAt = 0;
  std::optional<size_t> declaredSize;

  size_t Size() const { return declaredSize.value_or(data.size()); }
};

struct FNNotificationState {
  // Waiting for their release, oldest first.
  std::vector<FNNotification> waiting;
  uint32_t nextNumber = 1;
  // Bytes of each FF72h block; a notification's last block may be shorter.
  // The sizes in `blockPlan` go first, one a block, 0 giving an empty one.
  size_t blockSize = 200;
  std::vector<size_t> blockPlan;
  // The unloading: begun, the notification being read and how far.
  bool reading = false;
  size_t current = 0;
  size_t readAt = 0;
  // What the last FF73h asked for, and the numbers released.
  uint32_t confirmedNumber = 0;
  uint16_t confirmedCheckSum = 0;
  std::vector<uint32_t> released;
};

// CRC-16/CCITT-FALSE (polynomial 1021h, start FFFFh, no reflection).
uint16_t NotificationCrc(const std::string& Data);

// Forms a notification of this content (filled up to two bytes with zero
// bytes): its first two bytes, the CRC-16 of the whole content, then the
// rest. Its number.
uint32_t AddFNNotification(DeviceState& State, const std::string& Content);

// Installs FF71h, FF72h and FF73h.
void AddFNNotificationHandlers(EmulatorDevice& Device);

}  // namespace velkor::emu
