#pragma once
// The FN's notifications about sold marked goods as Velprobe holds them
// before they go into the notification archive: each as the FN delivered
// it, in a list that owns them.

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/OwnerList.h"

class TNotifications;

// The CRC-16 of a notification's bytes 0-1 and 4 to the end: bytes 2-3
// carry it.
uint16_t NotificationCRC(std::string_view Data);

class TNotification : public TOwnedItem<TNotification, TNotifications> {
 public:
  TNotification() = default;
  TNotification(int32_t ANumber, std::string AData);

  int32_t Number() const { return FNumber; }
  // Bytes 2-3 hold the CRC-16 of the rest, least significant first.
  const std::string& Data() const { return FData; }
  // NotificationCRC of its data.
  uint16_t GetCRC() const;
  // The CRC-16 the notification carries; 0 when it is shorter than 4 bytes.
  uint16_t StoredCRC() const;
  // Its archive record: 201 and the data's length, 2 bytes each, least
  // significant first, then the data.
  std::string GetData() const;

 private:
  int32_t FNumber = 0;
  std::string FData;
};

// In the order of addition.
class TNotifications : public TOwnerList<TNotification, TNotifications> {
 public:
  using TOwnerList::Add;
  TNotification& Add(int32_t ANumber, std::string AData);
};
