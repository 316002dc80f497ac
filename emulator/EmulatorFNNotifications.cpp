/*
 * Answers the commands that unload waiting notifications block by block and release them, and
 * builds new ones with an embedded checksum. A begin command rewinds the read position, block
 * reads advance it through the waiting list, and a confirmation removes an entry. Reads are
 * refused until a begin, while a confirmation needs none. Because they share that position, a
 * removal has to correct it.
 */
#include "emulator/EmulatorFNNotifications.h"

#include <algorithm>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"

namespace velkor::emu {
namespace {

constexpr size_t kCrcAt = 2;

std::string Refuse(const std::string& c, uint8_t error) {
  return EmulatorDevice::Answer(c, error);
}

// FF71h: how many wait, and the number and size of the first; the
// unloading starts over from it.
std::string Begin(const std::string& c, DeviceState& s) {
  if (c.size() != kFNFields) return Refuse(c, kErrFNBadFormat);
  FNNotificationState& n = s.fn.notifications;
  n.reading = true;
  n.current = 0;
  n.readAt = 0;
  std::string data = LeBytes(n.waiting.size(), 2);
  // front() needs an entry, so an empty store answers zero number and size in the same layout.
  if (n.waiting.empty()) {
    data += LeBytes(0, 4) + LeBytes(0, 2);
  } else {
    data += LeBytes(n.waiting.front().number, 4) + LeBytes(n.waiting.front().Size(), 2);
  }
  return EmulatorDevice::Answer(c, 0, data);
}

// FF72h: the next block; past a notification's end the next one begins,
// past the last one there is no data.
std::string ReadBlock(const std::string& c, DeviceState& s) {
  if (c.size() != kFNFields) return Refuse(c, kErrFNBadFormat);
  FNNotificationState& n = s.fn.notifications;
  if (!n.reading) return Refuse(c, kErrFNState);
  if (n.current >= n.waiting.size()) return Refuse(c, kErrFNNoData);
  const FNNotification& item = n.waiting[n.current];
  size_t size = n.blockSize;
  if (!n.blockPlan.empty()) {
    size = n.blockPlan.front();
    n.blockPlan.erase(n.blockPlan.begin());
  }
  // Offset 0 marks a notification not started yet, the point where its own start byte applies.
  if (n.readAt == 0) n.readAt = item.startAt;
  // The clamp keeps substr from throwing when the start byte lies past the data; the block is then
  // empty and reading moves on.
  const std::string block = item.data.substr(std::min(n.readAt, item.data.size()), size);
  const std::string data = LeBytes(item.number, 4) + LeBytes(item.Size(), 2) +
                           LeBytes(n.readAt, 2) + LeBytes(block.size(), 2) + block;
  // With 450 bytes and blocks of 200, the offsets are 0, 200 and 400, and the last block holds 50.
  n.readAt += block.size();
  if (n.readAt >= item.data.size()) {
    ++n.current;
    n.readAt = 0;
  }
  return EmulatorDevice::Answer(c, 0, data);
}

// FF73h: the number and the checksum of a waiting notification release it.
std::string Confirm(const std::string& c, DeviceState& s) {
  if (c.size() != kFNFields + 6) return Refuse(c, kErrFNBadFormat);
  FNNotificationState& n = s.fn.notifications;
  // Stored before the checks, so a refused request leaves its values too.
  n.confirmedNumber = static_cast<uint32_t>(Le(c, kFNFields, 4));
  n.confirmedCheckSum = static_cast<uint16_t>(Le(c, kFNFields + 4, 2));
  auto it = std::find_if(n.waiting.begin(), n.waiting.end(), [&](const FNNotification& item) {
    return item.number == n.confirmedNumber;
  });
  if (it == n.waiting.end()) return Refuse(c, kErrFNNoData);
  if (Le(it->data, kCrcAt, 2) != n.confirmedCheckSum) return Refuse(c, kErrFNBadValue);
  const auto index = static_cast<size_t>(it - n.waiting.begin());
  n.released.push_back(it->number);
  n.waiting.erase(it);
  // The unloading goes on with the notifications that are left.
  if (index < n.current) {
    // The erase moved later entries down: if entry 2 was being read and entry 0 goes, it is now
    // entry 1, its offset unchanged.
    --n.current;
  } else if (index == n.current) {
    // The following entry now has this index and must be read from its start.
    n.readAt = 0;
  }
  return EmulatorDevice::Answer(c, 0);
}

}  // namespace

uint16_t NotificationCrc(const std::string& Data) {
  return Crc16(Data);
}

uint32_t AddFNNotification(DeviceState& State, const std::string& Content) {
  std::string content = Content;
  if (content.size() < kCrcAt) content.resize(kCrcAt, '\0');
  FNNotificationState& n = State.fn.notifications;
  FNNotification item;
  item.number = n.nextNumber++;
  // The checksum covers the content without itself: ABCDE becomes AB, the CRC of ABCDE, then CDE,
  // 7 bytes.
  item.data =
      content.substr(0, kCrcAt) + LeBytes(NotificationCrc(content), 2) + content.substr(kCrcAt);
  n.waiting.push_back(std::move(item));
  return n.waiting.back().number;
}

void AddFNNotificationHandlers(EmulatorDevice& Device) {
  const std::pair<uint16_t, std::string (*)(const std::string&, DeviceState&)> entries[] = {
      {0xFF71, Begin},
      {0xFF72, ReadBlock},
      {0xFF73, Confirm},
  };
  for (const auto& [code, body] : entries) {
    Device.SetHandler(code, [body](const std::string& c, DeviceState& s) {
      if (!EmulatorDevice::PasswordOk(c, s)) return Refuse(c, kErrBadPassword);
      return body(c, s);
    });
  }
}

}  // namespace velkor::emu
