// The line of a logical device in the devices dialog and the property page.

#include <gtest/gtest.h>

#include <string>

#include "settings/LogicDeviceName.h"

namespace {

TEST(LogicDeviceName, ABlankAfterTheSignBelowTenOnly) {
  struct Case {
    int number;
    const char* name;
    const char* line;
  };
  const Case cases[] = {
      {1, "Устройство №1", "№ 1 Устройство №1"},
      {9, "Касса", "№ 9 Касса"},
      {10, "Касса", "№10 Касса"},
      {12, "Устройство №12", "№12 Устройство №12"},
      {256, "", "№256 "},
      {0, "x", "№ 0 x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(GetDeviceName(c.name, c.number), c.line);
  }
}

}  // namespace
