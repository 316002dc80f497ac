#pragma once
// The tags of an item's measure and of its quantity as a fraction, which both
// the marking check and the item command write.

#include <cstdint>

constexpr int32_t kTagMeasureUnit = 2108;
constexpr int32_t kTagNumerator = 1293;
constexpr int32_t kTagDenominator = 1294;
