/*
 * Checks that RaiseError throws an EDriverError with code and text unchanged, and that DRV_SUCCESS
 * accepts 0 and rejects 1.
 */
#include "foundation/DriverError.h"
#include "foundation/DriverTypes.h"

#include <gtest/gtest.h>

TEST(DriverError, CarriesCodeAndText) {
  try {
    RaiseError(-9, "Неверное значение свойства Password.");
    // Reached only if RaiseError returns.
    FAIL();
  } catch (const EDriverError& e) {
    EXPECT_EQ(e.ErrorCode, -9);
    EXPECT_EQ(e.WideMessage, "Неверное значение свойства Password.");
    EXPECT_STREQ(e.what(), "Неверное значение свойства Password.");
  }
  EXPECT_TRUE(DRV_SUCCESS(0));
  EXPECT_FALSE(DRV_SUCCESS(1));
}
