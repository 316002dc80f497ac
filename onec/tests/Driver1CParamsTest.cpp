// The non-fiscal receipt counter per device serial number in the user hive.

#include "onec/Driver1CParams.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "onec/tests/OnecTestSupport.h"
#include "platform/registry/Registry.h"

namespace {

// Writes counters in child processes and reads them back here, so a value has to pass through the
// registry and not through memory. Serial numbers are value names under a single key. A missing
// value and one of the wrong type both read as 1, and the log tells them apart: the first leaves
// no error, the second a message.
constexpr const char* kKey = "\\SOFTWARE\\Korvath\\Ostvel\\Params1C";

std::string StartLog() {
  const std::string path = velkor::testing::MakeTempDir("log") + "/onec.log";
  Logger()->SetFileName(path);
  Logger()->SetEnabled(true);
  return path;
}

std::string ReadLog(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  // Decoded from the log's own code page, so that the Russian message can be searched for as
  // UTF-8.
  return AnsiToUnicode(ss.str(), LogFileCodePage());
}

}  // namespace

// Takes the serial number and the counter as its two arguments.
VELKOR_CHILD(WriteCounter) {
  TDriver1CParams::WriteCheckNumber(args.at(0), std::stoi(args.at(1)));
  return 0;
}

namespace {

TEST(Driver1CParams, CounterPerSerialNumberAcrossProcesses) {
  const std::string log = StartLog();
  EXPECT_EQ(TDriver1CParams::ReadCheckNumber("0012345678"), 1);  // no key
  EXPECT_EQ(ReadLog(log).find("[ERROR]"), std::string::npos) << ReadLog(log);
  // The backslash separates keys in a registry path, so it must stay part of the value name.
  const std::string odd = "SN\\1 \"quoted\" ' ; DROP";
  ASSERT_EQ(velkor::testing::RunChild("WriteCounter", {"0012345678", "17"}), 0);
  ASSERT_EQ(velkor::testing::RunChild("WriteCounter", {odd, "42"}), 0);
  EXPECT_EQ(TDriver1CParams::ReadCheckNumber("0012345678"), 17);
  EXPECT_EQ(TDriver1CParams::ReadCheckNumber(odd), 42);
  EXPECT_EQ(TDriver1CParams::ReadCheckNumber("other"), 1);
  // The odd serial number is one value name: no key was made of it.
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
  std::vector<std::string> names, keys;
  reg.GetValueNames(names);
  reg.GetKeyNames(keys);
  EXPECT_EQ(names, (std::vector<std::string>{"0012345678", odd}));
  EXPECT_TRUE(keys.empty());
  TDriver1CParams::WriteCheckNumber("0012345678", 18);
  EXPECT_EQ(TDriver1CParams::ReadCheckNumber("0012345678"), 18);
}

TEST(Driver1CParams, AValueOfAnotherTypeIsLoggedAndGivesOne) {
  const std::string log = StartLog();
  {
    // The inner block destroys this object, closing its key, before the counter is read.
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteString("0099", "seven");
  }
  EXPECT_EQ(TDriver1CParams::ReadCheckNumber("0099"), 1);
  EXPECT_NE(ReadLog(log).find("Ошибка чтения параметров: "), std::string::npos) << ReadLog(log);
}

}  // namespace
