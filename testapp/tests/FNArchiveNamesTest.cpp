// The names the FN archive page proposes from the device's data and the
// percent it shows.

#include <gtest/gtest.h>

#include <string>

#include "foundation/DriverError.h"
#include "testapp/fmuFNArchive.h"

namespace {

TEST(FNArchiveNames, DeviceDataMakesNoPathAndPercentsRoundToEven) {
  EXPECT_EQ(ArchiveFileName(" 9999078900012345 ", 1, 8), "Arc_9999078900012345_01_08");
  EXPECT_EQ(ArchiveFileName("42", 123, 4567), "Arc_0000000000000042_123_4567");
  EXPECT_THROW(ArchiveFileName("../12", 1, 2), EConvertError);
  EXPECT_THROW(ArchiveFileName("", 1, 2), EConvertError);
  EXPECT_EQ(SafeFileNamePart("../x/ 12-3_A\\b:\xD0\xAF"), "x12-3_Ab");
  const struct {
    int Done, Total, Percent;
  } cases[] = {{1, 8, 12}, {3, 8, 38}, {5, 8, 62}, {1, 9, 11}, {8, 8, 100}, {0, 0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(ArchivePercent(c.Done, c.Total), c.Percent) << c.Done << "/" << c.Total;
}

}  // namespace
