#pragma once
// Reading answer fields by offset (counted from 0 within the payload). No
// reader goes past the end: a missing integer reads 0, a missing text is cut
// where the payload ends.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/DriverTypes.h"

namespace velkor::answer {

// One byte; 0 beyond the end.
uint8_t Byte(const std::string& Data, size_t Offset);
// Count (1..8) bytes little-endian; 0 when fewer remain.
int64_t LE(const std::string& Data, size_t Offset, int Count);
// Up to Count bytes from Offset (fewer, or none, at the end).
std::string Bytes(const std::string& Data, size_t Offset, size_t Count);
// From Offset to the end.
std::string Rest(const std::string& Data, size_t Offset);
// The bytes before the first zero byte.
std::string UpToZero(const std::string& Data);
// Blanks and control characters removed at both ends / at the end.
std::string Trimmed(const std::string& Text);
std::string RightTrimmed(const std::string& Text);
// Bytes in the system ANSI code page as text.
std::string AnsiText(const std::string& Data);
// The bytes of a property that carries one character per byte (the reverse).
std::string AnsiBytes(const std::string& Text);

// The date of year - 2000, month, day at Offset; 1 January 1970 when invalid.
TDateTime FNDate(const std::string& Data, size_t Offset);
// The time of hour, minute at Offset; Fallback when invalid.
TDateTime FNTime(const std::string& Data, size_t Offset, TDateTime Fallback = 0);

}  // namespace velkor::answer
