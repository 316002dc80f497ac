// Members whose behaviour differs from a plain forward, through the registered
// driver as a script host reaches them: by name through IDispatch, with no
// device attached.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "library/tests/ScriptTestSupport.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"

namespace {

using librarytest::Capture;
using librarytest::Lines;

// The member table's rows of the interface chain, as their cells.
std::vector<std::vector<std::string>> ChainRows() {
  std::vector<std::vector<std::string>> rows;
  std::ifstream tsv(VELKOR_MEMBERS_TSV);
  for (std::string line; std::getline(tsv, line);) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
    if (cells.size() == 12 && cells[0].rfind("IVelkor", 0) == 0) rows.push_back(std::move(cells));
  }
  return rows;
}

TEST(MemberRows, TellingRowsReadBackAsTheInterfaceDefinesThem) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "heavy: the normal build runs it";
  ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
  const std::string c24(199, '\x18');
  struct TCase {
    std::string Script;    // lines run in order
    std::string Expected;  // the last line printed
  };
  const std::vector<TCase> cases = {
      // Byte fields keep the low eight bits.
      {"ClicheFont = 300\nClicheFont", "ClicheFont = 44"},
      {"CopyType = -1\nCopyType", "CopyType = 255"},
      {"KPKFont = 513\nKPKFont", "KPKFont = 1"},
      {"IsClearUnfiscalInfo = 2\nIsClearUnfiscalInfo", "IsClearUnfiscalInfo = true"},
      {"ParentWnd = -1\nParentWnd", "ParentWnd = -1"},
      // 199 intervals of 24; a short write changes only its leading ones.
      {"SlipStringIntervals", "SlipStringIntervals = " + c24},
      {"SlipStringIntervals = \"0123456789\"\nSlipStringIntervals",
       "SlipStringIntervals = 0123456789" + c24.substr(10)},
      {"SlipStringIntervals = \"" + std::string(250, 'a') + "\"\nSlipStringIntervals",
       "SlipStringIntervals = " + std::string(199, 'a')},
      // Decimal bytes; a trailing ";" adds nothing, reading stops at a letter.
      {"LineData2 = \"1;2;3\"\nLineDataHex", "LineDataHex = 01 02 03"},
      {"LineData2 = \"1;2;3;\"\nLineData2", "LineData2 = 1;2;3"},
      {"LineData2 = \"1;x;3\"\nLineData2", "LineData2 = 1"},
      {"LogMethods = 1\nLogMethods", "LogMethods = false"},
      {"MethodName = \"beep\"\nMethodSupported", "MethodSupported: true Ошибок нет"},
      {"MethodName = \"НетТакого\"\nMethodSupported", "MethodSupported: false Ошибок нет"},
      {"SetIsString(7)\nFieldType", "FieldType = true"},
      // Logical devices: the default one, a name kept as given.
      {"LDCount", "LDCount = 1"},
      {"LDName = \"Касса у окна\"\nLDName", "LDName = Касса у окна"},
      {"ServerConnected", "ServerConnected = false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Script.substr(0, 60));
    const std::string script = velkor::testing::MakeTempDir("rows") + "/rows.vks";
    std::ofstream(script) << c.Script << "\n";
    const auto run = Capture({VELKOR_SCRIPT, "--progid", "Addin.Velkor", script}, 60000);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const auto lines = Lines(run.out);
    ASSERT_FALSE(lines.empty()) << run.err;
    EXPECT_EQ(lines.back(), c.Expected);
  }
}

}  // namespace

namespace {

// A script made from the member table reads every readable member of the
// chain that does not wait, by name, from a connected device.
TEST(MemberRows, EveryReadablePropertyReadsByNameThroughTheScriptHost) {
  ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
  velkor::emu::Emulator emu{2};
  linktest::MapCom(1, emu.StartPty());
  std::string script =
      "ConnectionType = 0\nProtocolType = 1\nComNumber = 1\nBaudRate = 6\nTimeout = 500\n"
      "Password = 30\nConnect\n";
  std::vector<std::string> names;
  for (const std::vector<std::string>& cells : ChainRows()) {
    if (cells[5] != "get" && cells[5] != "getput") continue;
    if (cells[8].rfind("waits:", 0) == 0) continue;
    names.push_back(cells[2]);
    script += cells[2] + "\n";
  }
  ASSERT_GT(names.size(), 800u);
  const auto r = librarytest::RunScript(script + "Disconnect\n");
  emu.Stop();
  EXPECT_EQ(r.status, 0) << r.err;
  std::string out = "\n" + r.out;
  for (const std::string& n : names) EXPECT_NE(out.find("\n" + n + " = "), std::string::npos) << n;
}

}  // namespace

namespace {

// The script host's member list is the type information of the whole chain:
// one line for each side of every row of the member table, nothing else.
TEST(MemberRows, TheScriptHostListsEveryRowOfTheTable) {
  ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
  const auto r = Capture({VELKOR_SCRIPT, "--progid", "Addin.Velkor", "--list"}, 60000);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> listed = Lines(r.out);
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front(), "name\tkind\tdispid\trussian\ttype");
  listed.erase(listed.begin());

  std::vector<std::string> expected;
  for (const std::vector<std::string>& cells : ChainRows()) {
    const std::string& kind = cells[5];
    // An enumeration and "vtint" are 32-bit integers to a client.
    std::string type = cells[6];
    if (type == "vtint" || type.rfind('T', 0) == 0) type = "int";
    const std::string rus = cells[3].size() >= 2 ? cells[3].substr(1, cells[3].size() - 2) : "";
    for (const char* side : {"method", "get", "put"})
      if (kind == side || (kind == "getput" && std::string(side) != "method"))
        expected.push_back(cells[2] + "\t" + side + "\t" + cells[4] + "\t" + rus + "\t" + type);
  }
  ASSERT_GT(expected.size(), 1800u);
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> missing, extra;
  std::set_difference(expected.begin(), expected.end(), listed.begin(), listed.end(),
                      std::back_inserter(missing));
  std::set_difference(listed.begin(), listed.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  auto first = [](const std::vector<std::string>& v) { return v.empty() ? "" : v.front(); };
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << first(missing);
  EXPECT_TRUE(extra.empty()) << extra.size() << " extra, first " << first(extra);
  EXPECT_NE(std::find(listed.begin(), listed.end(), "FNOperation\tmethod\t2201\tФНОперация\tint"),
            listed.end());

  // --describe adds each row's description to each of its lines.
  const auto d =
      Capture({VELKOR_SCRIPT, "--progid", "Addin.Velkor", "--list", "--describe"}, 60000);
  ASSERT_EQ(d.status, 0) << d.err;
  std::vector<std::string> described = Lines(d.out);
  ASSERT_FALSE(described.empty());
  EXPECT_EQ(described.front(), "name\tkind\tdispid\trussian\ttype\tdescription");
  described.erase(described.begin());
  std::map<std::string, std::string> what;
  for (const std::vector<std::string>& cells : ChainRows()) what[cells[2]] = cells[11];
  ASSERT_EQ(described.size(), expected.size());
  for (const std::string& line : described) {
    const size_t tab = line.rfind('\t');
    const std::string name = line.substr(0, line.find('\t'));
    EXPECT_EQ(line.substr(tab + 1), what[name]) << line;
    EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), line.substr(0, tab))) << line;
  }
}

}  // namespace
