/*
 * Computes a notification's CRC, reads the one it carries, packs it as a record and adds new ones
 * to the owning list. The computed and the carried CRC are separate values that a caller has to
 * compare.
 */
#include "testapp/Notifications.h"

#include <utility>

#include "foundation/BinUtils.h"
#include "foundation/CRC16.h"

namespace notifications {
namespace {

constexpr uint16_t kRecordTag = 201;

}  // namespace
}  // namespace notifications

uint16_t NotificationCRC(std::string_view Data) {
  uint16_t crc = 0xFFFF;
  // Of 6 bytes, 0, 1, 4 and 5 are fed; empty data gives 0xFFFF.
  for (size_t i = 0; i < Data.size(); ++i)
    if (i < 2 || i > 3) crc = UpdateCRC16(crc, static_cast<uint8_t>(Data[i]));
  return crc;
}

TNotification::TNotification(int32_t ANumber, std::string AData)
    : FNumber(ANumber), FData(std::move(AData)) {}

uint16_t TNotification::GetCRC() const {
  return NotificationCRC(FData);
}

uint16_t TNotification::StoredCRC() const {
  // Positions count from 1 here: 3 is byte 2.
  return static_cast<uint16_t>(BinToInt(FData, 3, 2));
}

std::string TNotification::GetData() const {
  return IntToBin(notifications::kRecordTag, 2) + IntToBin(static_cast<int64_t>(FData.size()), 2) +
         FData;
}

TNotification& TNotifications::Add(int32_t ANumber, std::string AData) {
  return InsertItem(std::make_unique<TNotification>(ANumber, std::move(AData)));
}
