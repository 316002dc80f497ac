#pragma once
// The one format-settings record for dates, times and numbers shown or logged
// in the user's locale. It never follows the process locale, so logs and
// texts are the same on every machine.

#include <string>
#include <string_view>

#include "foundation/DriverTypes.h"

struct TFormatSettings {
  char DateSeparator = '.';
  char TimeSeparator = ':';
  char DecimalSeparator = ',';
  std::string_view ShortDateFormat = "dd.mm.yyyy";
  std::string_view LongTimeFormat = "h:mm:ss";
};

inline constexpr TFormatSettings FormatSettings{};

// Date-time text by a format string: d dd (day), m mm (month; minutes right
// after an hour), yy yyyy, h hh, n nn (minutes), s ss, z zzz (milliseconds),
// "/" and ":" as the record's separators, text in quotes as written.
std::string FormatDateTime(std::string_view Format, TDateTime DateTime,
                           const TFormatSettings& Settings = FormatSettings);
std::string DateToStr(TDateTime DateTime, const TFormatSettings& Settings = FormatSettings);
std::string TimeToStr(TDateTime DateTime, const TFormatSettings& Settings = FormatSettings);
// A time of day "h:m[:s]" with the record's separator (blanks around it
// allowed), as days; EConvertError "'<text>' is not a valid time" for any
// other text or a field out of range.
TDateTime StrToTime(const std::string& Text, const TFormatSettings& Settings = FormatSettings);
// Date and time; the time is left out when it is midnight exactly.
std::string DateTimeToStr(TDateTime DateTime, const TFormatSettings& Settings = FormatSettings);
// Decimals fixed digits after the record's decimal separator ("%.2f").
std::string FormatFixed(double Value, int Decimals,
                        const TFormatSettings& Settings = FormatSettings);
// Up to 15 significant digits with the record's decimal separator.
std::string FloatToStr(double Value, const TFormatSettings& Settings = FormatSettings);
