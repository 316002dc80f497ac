#pragma once
// Value types shared by every layer of the driver.

#include <cstdint>

// Money: a signed count of ten-thousandths (value x 10,000).
using Currency = int64_t;
constexpr Currency kCurrencyScale = 10000;

// Date-time: days since 30 December 1899, the fraction being the time of day.
// 0 stands for a missing date.
using TDateTime = double;

// Device date and time, laid out exactly as the device sends them.
#pragma pack(push, 1)
struct TECRDateTime {
  uint8_t Day = 0;
  uint8_t Month = 0;
  uint8_t Year = 0;  // years since 2000
  uint8_t Hour = 0;
  uint8_t Min = 0;
  uint8_t Sec = 0;
};
struct TECRDate {
  uint8_t Day = 0;
  uint8_t Month = 0;
  uint8_t Year = 0;  // years since 2000
};
struct TECRTime {
  uint8_t Hour = 0;
  uint8_t Min = 0;
  uint8_t Sec = 0;
};
#pragma pack(pop)

inline bool DRV_SUCCESS(int32_t code) { return code == 0; }
