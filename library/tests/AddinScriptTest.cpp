// The README's 1.1 and 2.2 scripts (the demo's too) as a user runs them: velkor-script playing
// the 1C platform drives the registered add-in against the emulator on a pty.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/EmulatorDevice.h"
#include "library/tests/ScriptTestSupport.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestSupport.h"

namespace {

using librarytest::Capture;
using librarytest::Lines;

// The indented block that follows the README's line that begins with Lead.
std::string ReadmeBlock(const std::string& Lead) {
  std::ifstream in(VELKOR_README);
  std::string line, block;
  bool after = false, inside = false;
  while (std::getline(in, line)) {
    if (!after) {
      after = line.rfind(Lead, 0) == 0;
      continue;
    }
    if (line.rfind("    ", 0) == 0) {
      inside = true;
      block += line.substr(4) + "\n";
    } else if (inside) {
      break;
    }
  }
  return block;
}

std::string FileText(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Empty when the layout checker passes the 1C document in the file.
std::string LayoutErrors(const std::string& Path) {
  const auto checker =
      std::filesystem::path(VELKOR_README).parent_path() / "onec/tests/check_1c_layout.py";
  const auto r = Capture({"/usr/bin/python3", checker.string(), Path}, 60000);
  return r.status == 0 ? "" : r.out + r.err;
}

int CountOf(const std::vector<std::string>& Commands, uint8_t Code) {
  int n = 0;
  for (const std::string& c : Commands)
    if (!c.empty() && static_cast<uint8_t>(c[0]) == Code) ++n;
  return n;
}

TEST(AddinScript, TheReadmeInterface11ScriptRunsAgainstTheEmulator) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "end to end in the release build";
  ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
  const std::string script = ReadmeBlock("A 1.1 receipt against the emulator");
  ASSERT_NE(script.find("Подключить(_)"), std::string::npos) << script;
  // The demo runs the same script from its own file.
  std::ifstream demo(std::filesystem::path(VELKOR_README).parent_path() / "scripts/demo-1c.vks");
  std::stringstream demoText;
  demoText << demo.rdbuf();
  EXPECT_EQ(demoText.str(), script);

  velkor::emu::Emulator emulator(2);
  linktest::MapCom(1, emulator.StartPty());
  const std::string folder = velkor::testing::MakeTempDir("addin-script");
  std::ofstream(folder + "/receipt.vks") << script;
  const auto run =
      Capture({"/bin/sh", "-c",
               "cd '" + folder +
                   "' && exec '" VELKOR_SCRIPT "' --addin --progid Addin.Velkor1C11 receipt.vks"},
              120000);
  emulator.Stop();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = Lines(run.out);
  const auto has = [&](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  EXPECT_TRUE(has("Подключить: true")) << run.out;
  EXPECT_TRUE(has("  DeviceID = 2")) << run.out;
  EXPECT_TRUE(has("ЗакрытьЧек: true")) << run.out;
  EXPECT_TRUE(has("Отключить: true")) << run.out;

  // The settings table went to the file the out place named.
  std::ifstream settings(folder + "/settings.xml");
  std::stringstream text;
  text << settings.rdbuf();
  EXPECT_NE(text.str().find("<Settings"), std::string::npos);

  const std::vector<std::string> received = emulator.Device().Received();
  EXPECT_EQ(CountOf(received, 0x80), 1) << "the sale";
  EXPECT_EQ(CountOf(received, 0x85), 1) << "the closing";
  EXPECT_EQ(CountOf(received, 0x40), 1) << "the X report";
  EXPECT_EQ(CountOf(received, 0x41), 1) << "the Z report";
}

TEST(AddinScript, TheReadmeInterface22ShiftRunsAgainstTheEmulator) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "end to end in the release build";
  ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
  const std::string script = ReadmeBlock("A 2.2 shift against the emulator");
  ASSERT_NE(script.find("ОткрытьСмену("), std::string::npos) << script;
  const auto scripts = std::filesystem::path(VELKOR_README).parent_path() / "scripts";
  EXPECT_EQ(FileText(scripts / "demo-1c22.vks"), script);

  velkor::emu::Emulator emulator(2);
  linktest::MapCom(1, emulator.StartPty());
  const std::string folder = velkor::testing::MakeTempDir("addin-shift");
  std::filesystem::copy(scripts / "1c", folder + "/1c");
  std::ofstream(folder + "/shift.vks") << script;
  const auto run =
      Capture({"/bin/sh", "-c",
               "cd '" + folder +
                   "' && exec '" VELKOR_SCRIPT "' --addin --progid Addin.Velkor1C22 shift.vks"},
              120000);
  emulator.Stop();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = Lines(run.out);
  for (const char* l : {"Подключить: true", "ОткрытьСмену: true", "СформироватьЧек: true",
                        "СформироватьЧекКоррекции: true", "ЗакрытьСмену: true", "Отключить: true"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l << "\n" << run.out;

  // The documents the script kept pass the layout checker.
  for (const char* file : {"open-shift.xml", "status.xml", "close-shift.xml"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(std::filesystem::exists(folder + "/" + file));
    EXPECT_EQ(LayoutErrors(folder + "/" + file), "");
  }
  std::string sign = FileText(folder + "/fiscal-sign.txt");
  while (!sign.empty() && (sign.back() == '\n' || sign.back() == '\r')) sign.pop_back();
  EXPECT_FALSE(sign.empty());
  EXPECT_EQ(sign.find_first_not_of("0123456789"), std::string::npos) << sign;

  const std::vector<std::string> received = emulator.Device().Received();
  EXPECT_EQ(CountOf(received, 0xE0), 1) << "the shift opened";
  EXPECT_EQ(CountOf(received, 0x41), 1) << "the Z report";
}

// A line that does not fit the member stops the script with status 2; a
// false result prints the add-in's error and stops with status 1.
TEST(AddinScript, LineErrorsAndFalseResults) {
  ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
  const std::string folder = velkor::testing::MakeTempDir("addin-errors");
  const auto run = [&](const std::string& Text, bool KeepGoing = false) {
    std::ofstream(folder + "/s.vks") << Text;
    std::vector<std::string> args{VELKOR_SCRIPT, "--addin", "--progid", "Addin.Velkor1C11"};
    if (KeepGoing) args.push_back("--keep-going");
    args.push_back(folder + "/s.vks");
    return Capture(args, 60000);
  };
  auto r = run("GetLineLength(\"2\")\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "line 1: GetLineLength takes 2 argument(s), 1 given\n");
  r = run("NoSuchMember()\n");
  EXPECT_EQ(r.status, 2);
  r = run("Close(\"abc\")\nGetVersion()\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{
                "Close: false", "  FFFFFFF7h, Некорректное значение параметра \"DeviceID\""}));
  r = run("Close(\"abc\")\nGetDescription(_, _, _, >" + folder + "/rev.txt, _, _, _)\n", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("  InterfaceRevision = 1005"), std::string::npos) << r.out;
  std::ifstream rev(folder + "/rev.txt");
  std::string value;
  std::getline(rev, value);
  EXPECT_EQ(value, "1005");
}

}  // namespace
