// The device's time zones and the process's text language.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <string>

#include "foundation/LangUtils.h"
#include "platform/testing/TestSupport.h"
#include "settings/TimeZoneUtil.h"
#include "settings/TranslationUtil.h"

namespace {

TEST(TimeZoneUtil, NamesAndRange) {
  struct Case {
    int32_t zone;
    const char *longName, *shortName;
    bool correct;
  };
  const Case cases[] = {
      {0, "Неизвестная часовая зона (0)", "Неизв. часов. зона (0)", false},
      {1, "МСК-1 (Калининград)", "МСК-1", true},
      {2, "МСК (Москва, Санкт-Петербург, Ставрополь)", "МСК", true},
      {4, "МСК+2 (Екатеринбург, Тюмень, Пермь)", "МСК+2", true},
      {11, "МСК+9 (Петропавловск-Камчатский, Анадырь)", "МСК+9", true},
      {12, "Неизвестная часовая зона (12)", "Неизв. часов. зона (12)", false},
      {-3, "Неизвестная часовая зона (-3)", "Неизв. часов. зона (-3)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    EXPECT_EQ(TimeZoneToStr(c.zone), c.longName);
    EXPECT_EQ(TimeZoneToStrShort(c.zone), c.shortName);
    EXPECT_EQ(IsTimeZoneCorrect(c.zone), c.correct);
  }
}

TEST(TimeZoneUtil, ZoneOfAnOffset) {
  struct Case {
    long seconds;
    int32_t zone;
  };
  const Case cases[] = {
      {0, 1},      {-5 * 3600, 1},  {2 * 3600, 1},   {3 * 3600, 2},   {4 * 3600, 3},
      {19800, 4},  // +5:30: the half hour is dropped
      {-19800, 1}, {12 * 3600, 11}, {13 * 3600, 11}, {14 * 3600, 11}, {11 * 3600, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(TimeZoneOfUTCOffset(c.seconds), c.zone);
  }
}

// The zone of this process's clock under the TZ given.
VELKOR_CHILD(SystemZone) {
  setenv("TZ", args.at(0).c_str(), 1);
  tzset();
  return GetSystemTimeZone();
}

TEST(TimeZoneUtil, SystemZoneFollowsTheComputersClock) {
  if (!std::filesystem::exists("/usr/share/zoneinfo/Asia/Kolkata"))
    GTEST_SKIP() << "no time-zone database (tzdata)";
  struct Case {
    const char* tz;
    int zone;
  };
  // Zones without daylight saving, so the answer does not depend on the date.
  const Case cases[] = {{"UTC", 1},           {"Europe/Kaliningrad", 1},
                        {"Europe/Moscow", 2}, {"Asia/Yekaterinburg", 4},
                        {"Asia/Kolkata", 4},  {"Pacific/Kiritimati", 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    EXPECT_EQ(velkor::testing::RunChild("SystemZone", {c.tz}), c.zone);
  }
}

// The language switch is process-wide: each case in a child of its own.
VELKOR_CHILD(Language) {
  const std::string mode = args.at(0);
  if (mode == "EN") {
    SetCustomTranslationLanguage("EN");
    if (GetLanguage() != "EN") return 10;
    if (GetRes("Ошибок нет") != "No errors") return 11;
    if (GetRes("Текст без перевода") != "Текст без перевода") return 12;
    SetCustomTranslationLanguage("RU");
    if (GetRes("Ошибок нет") != "Ошибок нет") return 13;
  } else {
    // No catalogue folder: Russian, and nothing fails.
    SetProcessLanguage("EN", velkor::testing::Root() + "/no-such-folder/locale");
    if (GetRes("Ошибок нет") != "Ошибок нет") return 20;
    SetProcessLanguage("../../etc", velkor::testing::Root());
    if (GetRes("Ошибок нет") != "Ошибок нет") return 21;
  }
  // The choice is the process's, not the user's.
  if (std::filesystem::exists(GetLanguageParamsFileName())) return 30;
  return 0;
}

TEST(TranslationUtil, LanguageOfTheProcess) {
  EXPECT_EQ(velkor::testing::RunChild("Language", {"EN"}), 0);
  EXPECT_EQ(velkor::testing::RunChild("Language", {"missing"}), 0);
}

}  // namespace
