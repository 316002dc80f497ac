// The FN archive through the automation interface: velkor-script reads the
// emulator's archive into a tax-service file with its summary, and an unknown
// format writes nothing.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFNArchive.h"
#include "library/tests/ScriptTestSupport.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"

namespace {

using librarytest::Capture;
using librarytest::Lines;
using librarytest::Outcome;

bool FileExists(const std::string& Path) {
  struct stat St {};
  return stat(Path.c_str(), &St) == 0;
}

// One script does two saves from a single reading of the archive: type 2 must succeed and type 3
// must be refused.
TEST(FNArchiveScript, TaxServiceArchiveAndAnUnknownFormat) {
  // The script run below names the driver by its progid, so a failed registration ends the test
  // here.
  ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
  velkor::emu::Emulator emu{2};
  // The script's ComNumber = 1 reaches the emulator's pty through this mapping.
  linktest::MapCom(1, emu.StartPty());
  emu.Device().WithState(
      [](velkor::emu::DeviceState& S) { FillFNArchive(S, velkor::emu::FNArchiveHistory{}); });

  const std::string Dir = velkor::testing::MakeTempDir("archive");
  std::string Script =
      "ConnectionType = 0\nProtocolType = 1\nComNumber = 1\nBaudRate = 6\nTimeout = 500\n"
      "Password = 30\nConnect\nFNArchiveType = 2\nFNBeginReadArchive\n";
  // Documents 1 to 4 give four FNReadArchiveItem results, the number listed in Expected.
  for (int Number = 1; Number <= 4; ++Number)
    Script += "DocumentNumber = " + std::to_string(Number) + "\nFNReadArchiveItem\n";
  Script += "FileName = \"" + Dir + "/a.fnd\"\nFNSaveArchive\n";
  // The refused save gets its own file name, so the files of the first save cannot hide what it
  // writes.
  Script += "FNArchiveType = 3\nFileName = \"" + Dir + "/b.fnd\"\nFNSaveArchive\nDisconnect\n";
  const std::string Path = Dir + "/archive.vks";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before it is run.
  std::ofstream(Path) << Script;
  const Outcome Run =
      Capture({VELKOR_SCRIPT, "--progid", "Addin.Velkor", "--keep-going", Path}, 120000);
  emu.Stop();

  const std::vector<std::string> Out = Lines(Run.out);
  std::vector<std::string> Results;
  // With position 0, rfind matches only at the start of the line, which drops the Connect and
  // Disconnect results.
  for (const std::string& Line : Out)
    if (Line.rfind("FN", 0) == 0) Results.push_back(Line);
  const std::vector<std::string> Expected = {
      "FNBeginReadArchive: 0 Ошибок нет",
      "FNReadArchiveItem: 0 Ошибок нет",
      "FNReadArchiveItem: 0 Ошибок нет",
      "FNReadArchiveItem: 0 Ошибок нет",
      "FNReadArchiveItem: 0 Ошибок нет",
      "FNSaveArchive: 0 Ошибок нет",
      "FNSaveArchive: -9 Неверное значение свойства FNArchiveType.",
  };
  EXPECT_EQ(Results, Expected) << Run.out << Run.err;
  // FileName gives only the .fnd path; the .txt is expected beside it under the same stem.
  EXPECT_TRUE(FileExists(Dir + "/a.fnd"));
  EXPECT_TRUE(FileExists(Dir + "/a.txt"));
  EXPECT_FALSE(FileExists(Dir + "/b.fnd"));
  EXPECT_FALSE(FileExists(Dir + "/b.txt"));
}

}  // namespace
