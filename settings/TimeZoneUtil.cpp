/*
 * Names the device's time zones and derives a zone number from a UTC offset. The system offset
 * feeds one shared formula; GetSystemTimeZone limits its result to the table's range, while
 * GetSystemTimeZoneNumber passes it on as it is.
 */
#include "settings/TimeZoneUtil.h"

#include <algorithm>
#include <ctime>

#include "foundation/LangUtils.h"

namespace {

struct TZoneNames {
  const char* Long;
  const char* Short;
};

// The position is the numbering: zone N is entry N - 1, so entries must keep their order, and
// their count must match the upper bound in IsTimeZoneCorrect.
constexpr TZoneNames kZones[] = {
    {"МСК-1 (Калининград)", "МСК-1"},
    {"МСК (Москва, Санкт-Петербург, Ставрополь)", "МСК"},
    {"МСК+1 (Астрахань, Самара, Саратов)", "МСК+1"},
    {"МСК+2 (Екатеринбург, Тюмень, Пермь)", "МСК+2"},
    {"МСК+3 (Омск)", "МСК+3"},
    {"МСК+4 (Новосибирск, Красноярск, Томск)", "МСК+4"},
    {"МСК+5 (Улан-Удэ, Иркутск)", "МСК+5"},
    {"МСК+6 (Якутск, Чита, Благовещенск)", "МСК+6"},
    {"МСК+7 (Владивосток, Хабаровск, Биробиджан)", "МСК+7"},
    {"МСК+8 (Магадан, Южно-Сахалинск)", "МСК+8"},
    {"МСК+9 (Петропавловск-Камчатский, Анадырь)", "МСК+9"},
};

}  // namespace

// Also the guard for the table index in both name functions.
bool IsTimeZoneCorrect(int32_t Zone) {
  return Zone >= 1 && Zone <= 11;
}

std::string TimeZoneToStr(int32_t Zone) {
  if (IsTimeZoneCorrect(Zone)) return GetRes(kZones[Zone - 1].Long);
  return GetRes("Неизвестная часовая зона (") + std::to_string(Zone) + ")";
}

std::string TimeZoneToStrShort(int32_t Zone) {
  if (IsTimeZoneCorrect(Zone)) return GetRes(kZones[Zone - 1].Short);
  return GetRes("Неизв. часов. зона (") + std::to_string(Zone) + ")";
}

namespace {

// The zone of a UTC offset, counted from Moscow less one, unclamped.
// Division truncates toward zero: +5:30 gives 5 hours.
long ZoneNumberOfUTCOffset(long OffsetSeconds) {
  return OffsetSeconds / 3600 - 1;
}

}  // namespace

int32_t TimeZoneOfUTCOffset(long OffsetSeconds) {
  // UTC gives -1 and becomes 1; UTC+13 gives 12 and becomes 11.
  return static_cast<int32_t>(std::clamp<long>(ZoneNumberOfUTCOffset(OffsetSeconds), 1, 11));
}

namespace {

long SystemUTCOffset() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Seconds east of UTC, with daylight saving included when it is in force.
  return local.tm_gmtoff;
}

}  // namespace

int32_t GetSystemTimeZone() {
  return TimeZoneOfUTCOffset(SystemUTCOffset());
}

int32_t GetSystemTimeZoneNumber() {
  return static_cast<int32_t>(ZoneNumberOfUTCOffset(SystemUTCOffset()));
}
