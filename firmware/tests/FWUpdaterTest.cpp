#include "firmware/FWUpdater.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"

namespace {

std::string ReadLog(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return AnsiToUnicode(s.str(), CP_ACP);
}

TEST(KMServers, FoundByTheOperatorsTaxpayerNumberFromTheMachineHive) {
  const std::string log = velkor::testing::MakeTempDir("log") + "/fw.log";
  Logger()->SetFileName(log);
  Logger()->SetEnabled(true);
  std::string host = "stale";
  int32_t port = 7;
  const std::string longest(64, 'h');
  // No key at all: nothing known.
  GetServerKMParams("7704211201", host, port);
  EXPECT_EQ(host, "");
  EXPECT_EQ(port, 0);

  {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kKMServersKey, true));
    reg.WriteString("7704211201", "km.ofd-one.example:8443");
    reg.WriteString("7709364346", "10.0.0.5:80");
    reg.WriteString("1111111111", "bad.example:0");
    reg.WriteString("2222222222", "bad.example:65536");
    reg.WriteString("3333333333", "bad.example");
    reg.WriteString("4444444444", ":8080");
    reg.WriteString("5555555555", "bad.example:80x");
    reg.WriteInteger("6666666666", 8080);
    // Hosts the device's field cannot hold as given.
    reg.WriteString("7777777777", "km.example\r\n2026 forged line:443");
    reg.WriteString("8888888888", "km .example:443");
    reg.WriteString("9999999999", std::string(65, 'h') + ":443");
    reg.WriteString("1212121212", "км.оператор.рф:443");
    reg.WriteString("1313131313", longest + ":443");
    reg.WriteString("1414141414", "[fd00::5]:8443");
  }
  struct Case {
    const char* inn;
    const char* host;
    int32_t port;
  };
  const Case cases[] = {
      {"7704211201", "km.ofd-one.example", 8443},
      {"  7709364346 ", "10.0.0.5", 80},  // read from the table with its blanks
      {"7709364347", "", 0},
      {"", "", 0},
      {"1111111111", "", 0},
      {"2222222222", "", 0},
      {"3333333333", "", 0},
      {"4444444444", "", 0},
      {"5555555555", "", 0},
      {"6666666666", "", 0},
      {"7777777777", "", 0},
      {"8888888888", "", 0},
      {"9999999999", "", 0},
      {"1212121212", "", 0},
      {"1313131313", longest.c_str(), 443},
      {"1414141414", "[fd00::5]", 8443},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inn);
    host = "stale";
    port = 7;
    GetServerKMParams(c.inn, host, port);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
  const std::string text = ReadLog(log);
  EXPECT_NE(text.find("Обновление параметров сервера КМ для ИНН ОФД 7704211201"),
            std::string::npos);
  EXPECT_NE(text.find("ServerKM: km.ofd-one.example"), std::string::npos);
  EXPECT_NE(text.find("PortKM: 8443"), std::string::npos);
  // Each row that cannot be used says so.
  for (const char* inn : {"1111111111", "2222222222", "3333333333", "4444444444", "5555555555",
                          "6666666666", "7777777777", "8888888888", "9999999999", "1212121212"})
    EXPECT_NE(text.find(std::string("KMServers: ") + inn), std::string::npos) << inn;
  // A registry text never starts a log line of its own.
  EXPECT_EQ(text.find("\n2026 forged line"), std::string::npos);
  EXPECT_NE(text.find("km.example??2026 forged line"), std::string::npos);
  Logger()->SetEnabled(false);
}

}  // namespace
