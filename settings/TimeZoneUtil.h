#pragma once
// The device's time zones: the zones of the country's time system counted
// from Moscow time, numbered 1 to 11 as the device keeps them.

#include <cstdint>
#include <string>

// "МСК (Москва, Санкт-Петербург, Ставрополь)" and the like; for a number
// outside 1..11 "Неизвестная часовая зона (<number>)".
std::string TimeZoneToStr(int32_t Zone);
// "МСК+1" and the like; for a number outside 1..11 "Неизв. часов. зона (<number>)".
std::string TimeZoneToStrShort(int32_t Zone);
bool IsTimeZoneCorrect(int32_t Zone);
// The zone of the computer's clock: the whole hours of its UTC offset in
// force now, less one, limited to 1..11 (UTC+3 gives 2, UTC+5:30 gives 4).
int32_t GetSystemTimeZone();
// The same for a given offset east of UTC in seconds.
int32_t TimeZoneOfUTCOffset(long OffsetSeconds);
// The computer's zone number unlimited: outside 1..11 where the computer's
// clock keeps a time the device has no zone for (UTC gives -1).
int32_t GetSystemTimeZoneNumber();
