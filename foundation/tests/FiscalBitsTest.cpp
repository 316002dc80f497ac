#include "foundation/FiscalBits.h"

#include <gtest/gtest.h>

#include <string>

// The reasons are numbered by bit + 1 and shown in table order; bits 22-30
// have none, and a wrong table would name the wrong reason on a registration.
TEST(FiscalBits, ReasonCodesCoverTheirBitsInOrder) {
  const auto reasons = FiscalBits::ReasonCodes();
  ASSERT_EQ(reasons.size(), 23u);
  for (size_t i = 0; i < 22; ++i) EXPECT_EQ(reasons[i].Bit, static_cast<int>(i));
  EXPECT_EQ(reasons.back().Bit, 31);
  EXPECT_EQ(std::string(FiscalBits::BitText(reasons, 0)), "Замена фискального накопителя");
  EXPECT_EQ(std::string(FiscalBits::BitText(reasons, 31)), "Иные причины");
  for (int bit = 22; bit <= 30; ++bit) EXPECT_EQ(FiscalBits::BitText(reasons, bit), nullptr);
  EXPECT_EQ(std::string(FiscalBits::BitText(FiscalBits::TaxSystems(), 5)), "Патент");
  EXPECT_EQ(FiscalBits::WorkModes().size(), 8u);
  EXPECT_EQ(FiscalBits::WorkModesEx().size(), 8u);
}
