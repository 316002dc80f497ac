#pragma once
// Device vocabulary: the texts the driver shows for the numbers a device
// reports (modes, sub-modes, device parts, languages, bill-acceptor states,
// register numbers), and the small date, time and word conversions of the
// command payloads. Every function is pure; texts go through GetRes at the
// time of the call, so the current language applies.

#include <cstdint>
#include <string>

#include "foundation/DriverTypes.h"

// Date and time exactly as the device sends and takes them in its commands.
#pragma pack(push, 1)
struct TPrinterDate {
  uint8_t Day = 0;    // 1..31
  uint8_t Month = 0;  // 1..12
  uint8_t Year = 0;   // years after 2000, 0..99
};
struct TPrinterTime {
  uint8_t Hour = 0;
  uint8_t Min = 0;
  uint8_t Sec = 0;
};
#pragma pack(pop)

// Mode byte: the low seven bits are the mode, bit 7 marks a correction receipt.
std::string GetECRModeDescription(int Mode);
std::string GetAdvancedModeDescription(int Mode);
// The device unit that a memory dump reads.
std::string GetDeviceCodeDescription(int Code);
std::string GetLanguageName(int Code);
// Plain digits of the serial speed of a baud-rate code; empty for an unknown code.
std::string BaudRateToStr(int Code);
// The state of an attached bill acceptor from its two state bytes.
std::string PollToDescription(int Poll1, int Poll2);

// The extended cash registers' numbers.
constexpr int kCashRegExFirst = 4096;
constexpr int kCashRegExLast = 4490;
// Cash registers 0..255 and 4096..4490; CapFN: the device works with a fiscal storage.
std::string GetCashRegisterName(int Number, bool CapFN);
// Operation registers 0..255.
std::string GetOperRegisterName(int Number, bool CapFN);

// Two bytes, low byte first.
std::string WordToStr(uint16_t Value);
// 0 when the three bytes are no calendar date in 2000..2099.
TDateTime PrinterDateToDT(const TPrinterDate& Date);
