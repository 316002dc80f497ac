// The lowest layers build on nothing above them: no file under platform/
// includes a header of another top folder, no file under foundation/ one of a
// top folder other than platform/ and its own, and no file under link/ one
// beyond those three; link's tests may also reach the device emulator they
// talk to, which builds on foundation/ alone. Checked over the source tree,
// and the checker itself over a small tree of known faults.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/testing/TestSupport.h"
#include "platform/testing/TestPaths.h"

#ifndef VELKOR_SOURCE_DIR
#error VELKOR_SOURCE_DIR names the source tree
#endif

namespace {

namespace fs = std::filesystem;

struct TRule {
  std::string Folder;
  // The top folders a file of the folder may include from.
  std::set<std::string> Allowed;
  // And those its tests/ may include from besides.
  std::set<std::string> TestsAlso;
};

const std::vector<TRule>& Rules() {
  static const std::vector<TRule> rules = {
      {"platform", {"platform"}, {}},
      {"foundation", {"platform", "foundation"}, {}},
      {"link", {"platform", "foundation", "link"}, {"emulator"}},
  };
  return rules;
}

// Includes of the tree that break the rule and are known, each with its
// reason; the tree's test fails when one of them is mended, so that the list
// only shrinks.
const std::set<std::pair<std::string, std::string>>& KnownBreaks() {
  // The AES unit the stored-password cipher uses sits in firmware/cipher/, a
  // target that builds on foundation/ alone.
  static const std::set<std::pair<std::string, std::string>> known = {
      {"link/LogicDevice.cpp", "firmware/cipher/AESUtils.h"},
      {"link/tests/LogicDeviceTest.cpp", "firmware/cipher/AESUtils.h"},
  };
  return known;
}

bool InTests(const fs::path& RelToFolder) {
  for (const auto& part : RelToFolder.parent_path())
    if (part == "tests") return true;
  return false;
}

bool IsSource(const fs::path& p) {
  static const std::set<std::string> kExt = {".h", ".hh", ".hpp", ".inc", ".ipp",
                                             ".c", ".cc", ".cpp", ".cxx"};
  return kExt.count(p.extension().string()) != 0;
}

// The top folder of a path inside the tree, "" outside it.
std::string TopFolderOf(const fs::path& Root, const fs::path& P) {
  const fs::path rel = fs::weakly_canonical(P).lexically_relative(fs::weakly_canonical(Root));
  if (rel.empty() || *rel.begin() == "..") return "";
  return rel.begin()->string();
}

struct TFinding {
  std::string File;  // relative to the root
  std::string Header;
  bool operator<(const TFinding& O) const {
    return std::tie(File, Header) < std::tie(O.File, O.Header);
  }
};

struct TScan {
  std::set<TFinding> Violations;
  int Files = 0;
};

// Which top folder an include reaches: the file beside the includer when one
// is there, as the preprocessor looks first, else the path from the tree's
// root (also for headers generated into the build tree).
std::string IncludedFolder(const fs::path& Root, const fs::path& File, const std::string& Header,
                           bool Quoted) {
  if (Quoted) {
    const fs::path beside = File.parent_path() / Header;
    if (fs::exists(beside)) return TopFolderOf(Root, beside);
  }
  const fs::path first = *fs::path(Header).begin();
  if (first == ".." || first == "." || !fs::is_directory(Root / first)) return "";
  return first.string();
}

TScan ScanLayers(const fs::path& Root) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
  TScan scan;
  for (const TRule& rule : Rules()) {
    if (!fs::is_directory(Root / rule.Folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(Root / rule.Folder)) {
      if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
      ++scan.Files;
      const bool inTests = InTests(entry.path().lexically_relative(Root / rule.Folder));
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, kInclude)) continue;
        const std::string header = m[2];
        const std::string to = IncludedFolder(Root, entry.path(), header, m[1] == "\"");
        if (!to.empty() && !rule.Allowed.count(to) && !(inTests && rule.TestsAlso.count(to)))
          scan.Violations.insert({entry.path().lexically_relative(Root).string(), header});
      }
    }
  }
  return scan;
}

void Write(const fs::path& P, const std::string& Text) {
  fs::create_directories(P.parent_path());
  std::ofstream(P) << Text;
}

TEST(LayerIncludes, TheCheckerFindsEveryWayUpAndNothingElse) {
  const fs::path root = velkor::testing::MakeTempDir("layers");
  for (const char* top : {"engine", "link", "automation", "emulator"})
    fs::create_directories(root / top);
  Write(root / "platform/b/X.h", "#pragma once\n");
  Write(root / "foundation/G.h", "#pragma once\n");
  Write(root / "engine/E.h", "#pragma once\n");
  struct {
    const char* File;
    const char* Text;
    std::set<std::string> Found;  // the headers that break the rule
  } const kCases[] = {
      {"platform/a/Good.h", "#include \"platform/b/X.h\"\n#include <string>\n", {}},
      {"platform/a/Local.cpp", "#include \"Good.h\"\n#include \"gtest/gtest.h\"\n", {}},
      {"platform/a/Bad.h", "#include \"foundation/G.h\"\n", {"foundation/G.h"}},
      {"platform/a/tests/T.cpp", "  #  include <engine/E.h>\n", {"engine/E.h"}},
      {"platform/a/Up.cpp", "#include \"../../engine/E.h\"\n", {"../../engine/E.h"}},
      {"platform/a/Said.h", "// #include \"engine/E.h\" was here\n", {}},
      {"foundation/F.cpp", "#include \"platform/b/X.h\"\n#include \"foundation/G.h\"\n", {}},
      {"foundation/H.cpp", "#include \"foundation/G.h\"\n#include \"link/L.h\"\n", {"link/L.h"}},
      // A header generated into the build tree counts by its folder.
      {"foundation/tests/K.inc", "#include \"automation/Gen.h\"\n", {"automation/Gen.h"}},
      {"foundation/tests/E.cpp", "#include \"emulator/Device.h\"\n", {"emulator/Device.h"}},
      {"link/L.cpp",
       "#include \"link/L.h\"\n#include \"foundation/G.h\"\n#include \"platform/b/X.h\"\n",
       {}},
      {"link/S.cpp",
       "#include \"automation/Gen.h\"\n#include \"engine/E.h\"\n",
       {"automation/Gen.h", "engine/E.h"}},
      // The emulator is for the tests only.
      {"link/N.cpp", "#include \"emulator/Device.h\"\n", {"emulator/Device.h"}},
      {"link/tests/T.cpp",
       "#include \"emulator/Device.h\"\n#include \"automation/Gen.h\"\n",
       {"automation/Gen.h"}},
      {"link/tests/more/U.h", "#include \"emulator/Device.h\"\n", {}},
      // Above link/ the rule is not this test's.
      {"engine/E.cpp", "#include \"automation/Gen.h\"\n", {}},
  };
  std::set<TFinding> expected;
  for (const auto& c : kCases) {
    Write(root / c.File, c.Text);
    for (const std::string& h : c.Found) expected.insert({c.File, h});
  }
  const TScan scan = ScanLayers(root);
  std::vector<std::string> found, wanted;
  for (const TFinding& f : scan.Violations) found.push_back(f.File + " -> " + f.Header);
  for (const TFinding& f : expected) wanted.push_back(f.File + " -> " + f.Header);
  EXPECT_EQ(found, wanted);
  EXPECT_EQ(scan.Files, 17);  // X.h, G.h and the fifteen cases below engine/
}

TEST(LayerIncludes, PlatformFoundationAndLinkIncludeNothingAboveThem) {
  const TScan scan = ScanLayers(VELKOR_SOURCE_DIR);
  std::set<std::pair<std::string, std::string>> known;
  for (const TFinding& f : scan.Violations) {
    if (KnownBreaks().count({f.File, f.Header}))
      known.insert({f.File, f.Header});
    else
      ADD_FAILURE() << f.File << " includes " << f.Header;
  }
  for (const auto& [file, header] : KnownBreaks())
    if (!known.count({file, header}))
      ADD_FAILURE() << file << " no longer includes " << header << ": take it off the list";
  // The tree was really read.
  EXPECT_GT(scan.Files, 100);
}

}  // namespace
