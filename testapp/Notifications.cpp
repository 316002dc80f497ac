#include "testapp/Notifications.h"

#include <utility>

#include "foundation/CRC16.h"

namespace notifications {
namespace {

constexpr uint16_t kRecordTag = 201;

std::string Le16(uint32_t Value) {
  return {static_cast<char>(Value & 0xFF), static_cast<char>((Value >> 8) & 0xFF)};
}

}  // namespace
}  // namespace notifications

TNotification::TNotification(int32_t ANumber, std::string AData)
    : FNumber(ANumber), FData(std::move(AData)) {}

uint16_t TNotification::GetCRC() const {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < FData.size(); ++i)
    if (i < 2 || i > 3) crc = UpdateCRC16(crc, static_cast<uint8_t>(FData[i]));
  return crc;
}

uint16_t TNotification::StoredCRC() const {
  if (FData.size() < 4) return 0;
  return static_cast<uint16_t>(static_cast<uint8_t>(FData[2]) |
                               (static_cast<uint8_t>(FData[3]) << 8));
}

std::string TNotification::GetData() const {
  return notifications::Le16(notifications::kRecordTag) +
         notifications::Le16(static_cast<uint32_t>(FData.size())) + FData;
}

TNotification& TNotifications::Add(int32_t ANumber, std::string AData) {
  return InsertItem(std::make_unique<TNotification>(ANumber, std::move(AData)));
}
