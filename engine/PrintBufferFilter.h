#pragma once
// Display forms of the lines read back from the device's print buffer and
// report buffer, chosen by the PrintBufferFormat setting. Lines are device
// bytes; the results are text.

#include <string>

// 0: the line as it is; 1: FilterStringText; 2: FilterStringChar; other
// values as 0.
std::string FilterString(const std::string& Line, int Format);
// Markers of the line as words, other control bytes dropped.
std::string FilterStringText(const std::string& Line);
// Control bytes as "#hh ".
std::string FilterStringChar(const std::string& Line);

// 0: the line as it is; 1: hex; 2: TrimReportString; other values as 0.
std::string FilterReportString(const std::string& Line, int Format);
// Without its six-byte header and trailing blanks, FEh and FDh as "=", from
// CP866.
std::string TrimReportString(const std::string& Line);
