// The README's and the manual's commands as a reader runs them, with the
// build's programs: the quick start's blocks one after another in one shell,
// every other shell or velkor-script block of every page on its own beside a
// registered driver and an emulator on COM1; a velkor-script block fenced
// with "after" runs after the shell block before it (which makes its files),
// in that block's folder. A block fenced with "norun" is only shown; one
// fenced with "receipt-open" (it reads an open receipt) runs in the
// cookbook's recovery after a lost exchange, one fenced with "velhost" as
// two tills at once through a sharing server. Every link between the pages
// leads somewhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "library/tests/ReadmeBlocks.h"
#include "library/tests/ScriptTestSupport.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestPeers.h"
#include "platform/testing/TestSupport.h"

namespace readmeblockstest {

namespace fs = std::filesystem;
using librarytest::Capture;
using librarytest::Lines;
using librarytest::ReadmeBlock;

const char* const kQuickStart = "Quick start";

bool Runnable(const ReadmeBlock& B) {
  return (B.Language == "sh" || B.Language == "velkor-script") && !B.Has("norun");
}

// A 1C script names its add-in's ProgID on the fence.
bool IsAddinScript(const ReadmeBlock& B) {
  return B.Language == "velkor-script" && !B.Words.empty() && B.Words[0].rfind("Addin.", 0) == 0;
}

std::vector<ReadmeBlock> StandaloneBlocks() {
  std::vector<ReadmeBlock> blocks;
  for (const ReadmeBlock& b : librarytest::ManualBlocks(VELKOR_README))
    if ((b.Page != VELKOR_README || b.Section != kQuickStart) && Runnable(b) && !IsAddinScript(b) &&
        !b.Has("receipt-open") && !b.Has("velhost"))
      blocks.push_back(b);
  return blocks;
}

// The programs' folders first on the path, as the quick start puts them.
std::string ProgramPath() {
  std::string path;
  for (const char* program :
       {VELKOR_REG, VELKOR_REGSVR, VELKOR_SCRIPT, VELKOR_EMULATOR, VELKOR_VELHOST})
    path += fs::path(program).parent_path().string() + ":";
  return path + "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
}

// Runs a bash script in Folder with a home of its own, whatever it left
// running killed at its end; Root, when given, is its VELKOR_ROOT.
librarytest::Outcome RunShell(const std::string& Folder, const std::string& Script, int TimeoutMs,
                              const std::string& Root = "") {
  fs::create_directories(Folder + "/home");
  fs::create_directories(Folder + "/tmp");
  std::ofstream(Folder + "/block.sh") << Script;
  std::vector<std::string> args{"/usr/bin/env",
                                "-C",
                                Folder,
                                "-u",
                                "XDG_CONFIG_HOME",
                                "-u",
                                "XDG_DATA_HOME",
                                "-u",
                                "XDG_RUNTIME_DIR",
                                "-u",
                                "XDG_CACHE_HOME",
                                "HOME=" + Folder + "/home",
                                "TMPDIR=" + Folder + "/tmp",
                                "PATH=" + ProgramPath()};
  if (!Root.empty()) args.push_back("VELKOR_ROOT=" + Root);
  for (const char* a : {"/bin/bash", "-e", "-o", "pipefail", "block.sh"}) args.push_back(a);
  return Capture(args, TimeoutMs, true);
}

// The driver registered in Root, the device path Pty mapped to COM1.
void RegisterBeside(const std::string& Folder, const std::string& Root, const std::string& Pty) {
  const std::string setup = "velkor-regsvr /s '" + std::string(VELKOR_LIBRARY) +
                            "'\nvelkor-reg add 'HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM' /v " + Pty +
                            " /t REG_SZ /d COM1 /f >/dev/null\n";
  ASSERT_EQ(RunShell(Folder, setup, 60000, Root).status, 0);
}

// The block of the manual whose first line names the file it is saved as.
ReadmeBlock BlockNamed(const std::string& File) {
  for (const ReadmeBlock& b : librarytest::ManualBlocks(VELKOR_README))
    if (b.Text.rfind("# " + File + ":", 0) == 0) return b;
  ADD_FAILURE() << "no block " << File;
  return {};
}

// Every "Name = value" line a script printed; the last of each name.
std::map<std::string, std::string> Values(const std::string& Output) {
  static const std::regex value(R"(^([A-Za-z_][A-Za-z0-9_]*) = (.*)$)");
  std::map<std::string, std::string> values;
  std::smatch m;
  for (const std::string& l : Lines(Output))
    if (std::regex_match(l, m, value)) values[m[1]] = m[2];
  return values;
}

// The texts a script puts in StringForPrinting, in its order.
std::vector<std::string> PrintedTexts(const std::string& Script) {
  static const std::regex text(R"re(^StringForPrinting = "(.+)"$)re");
  std::vector<std::string> texts;
  std::smatch m;
  for (const std::string& l : Lines(Script))
    if (std::regex_match(l, m, text)) texts.push_back(m[1]);
  return texts;
}

// Each of Texts found on the paper, in the paper's order: once for every
// line that holds it.
std::vector<std::string> OnThePaper(const std::vector<std::string>& Paper,
                                    const std::vector<std::string>& Texts) {
  std::vector<std::string> found;
  for (const std::string& l : Paper)
    for (const std::string& t : Texts)
      if (l.find(t) != std::string::npos) found.push_back(t);
  return found;
}

// The paper's lines as one text, for a failure's message.
std::string Shown(const std::vector<std::string>& Paper) {
  std::string shown;
  for (const std::string& l : Paper) shown += l + "\n";
  return shown;
}

// Every "Name: CODE text" line a method printed, with its code.
std::vector<std::pair<std::string, int>> Calls(const std::string& Output) {
  static const std::regex call(R"(^([A-Za-z_][A-Za-z0-9_]*): (-?[0-9]+)( .*)?$)");
  std::vector<std::pair<std::string, int>> calls;
  std::smatch m;
  for (const std::string& l : Lines(Output))
    if (std::regex_match(l, m, call)) calls.emplace_back(m[1], std::stoi(m[2]));
  return calls;
}

TEST(ReadmeBlocks, TheQuickStartRunsAsShown) {
  std::string shell, shownOutput;
  std::vector<std::string> scripts;
  const std::string folder = velkor::testing::MakeTempDir("readme-quick-start");
  for (const ReadmeBlock& b : librarytest::ReadmeBlocks(VELKOR_README)) {
    if (b.Section != kQuickStart) continue;
    if (b.Language == "text" && shownOutput.empty()) shownOutput = b.Text;
    if (!Runnable(b)) continue;
    if (b.Language == "sh") {
      shell += b.Text;
      continue;
    }
    // A script's first line names the file the reader saves it as.
    std::smatch m;
    const std::string first = Lines(b.Text).front();
    ASSERT_TRUE(std::regex_match(first, m, std::regex(R"(# ([A-Za-z0-9_-]+\.vks):.*)")))
        << "README line " << b.Line << ": " << first;
    std::ofstream(folder + "/" + m[1].str()) << b.Text;
    scripts.push_back(m[1]);
  }
  ASSERT_EQ(scripts, (std::vector<std::string>{"pty.vks", "receipt.vks", "tcp.vks"}));
  ASSERT_FALSE(shownOutput.empty());
  // The reader's checkout: the build under test is its build/rel.
  fs::create_directories(folder + "/build");
  fs::create_directory_symlink(velkor::testing::BuildPath("."), folder + "/build/rel");

  const auto run = RunShell(folder, shell, 60000);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const auto calls = Calls(run.out);
  ASSERT_FALSE(calls.empty()) << run.out;
  int connects = 0;
  for (const auto& [name, code] : calls) {
    EXPECT_EQ(code, 0) << name << "\n" << run.out;
    connects += name == "Connect";
  }
  EXPECT_EQ(connects, 2) << "over the pty and over TCP\n" << run.out;
  // What the README shows is what both runs print, byte for byte: the
  // document's own CR LF line ends come out as LF, which diff and grep take.
  const size_t pty = run.out.find(shownOutput);
  ASSERT_NE(pty, std::string::npos) << run.out;
  EXPECT_NE(run.out.find(shownOutput, pty + shownOutput.size()), std::string::npos) << run.out;
  // Both emulators were stopped and printed their paper: the pty's is shown.
  EXPECT_NE(run.out.find("ОТЧЕТ С ГАШЕНИЕМ"), std::string::npos) << run.out;
}

// A 1C script is the demo's own file, which AddinScript runs.
TEST(ReadmeBlocks, EveryAddinScriptIsOneTheDemoRuns) {
  const fs::path scripts = fs::path(VELKOR_README).parent_path() / "scripts";
  int found = 0;
  for (const ReadmeBlock& b : librarytest::ManualBlocks(VELKOR_README)) {
    if (!IsAddinScript(b) || b.Has("norun")) continue;
    ++found;
    bool same = false;
    for (const auto& entry : fs::directory_iterator(scripts)) {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      same = same || text.str() == b.Text;
    }
    EXPECT_TRUE(same) << b.Page << " line " << b.Line << " is no file of scripts/";
  }
  EXPECT_EQ(found, 3);
}

// Each block beside what the quick start sets up, in a VELKOR_ROOT of its own:
// the driver registered, an emulator of frame protocol 1 on a pty mapped to
// COM1.
TEST(ReadmeBlocks, EveryOtherBlockRunsOnItsOwn) {
  const std::vector<ReadmeBlock> blocks = StandaloneBlocks();
  EXPECT_GE(blocks.size(), 10u);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const ReadmeBlock& b = blocks[i];
    SCOPED_TRACE(b.Page + " line " + std::to_string(b.Line) + " (" + b.Section + ")");
    const std::string folder = velkor::testing::MakeTempDir("readme-block");
    const std::string root = folder + "/root";
    velkor::emu::Emulator emulator(1);
    ASSERT_NO_FATAL_FAILURE(RegisterBeside(folder, root, emulator.StartPty()));
    std::string shell = b.Text;
    if (b.Language == "velkor-script") {
      std::ofstream(folder + "/block.vks") << b.Text;
      shell = "velkor-script block.vks\n";
      if (b.Has("after")) {
        ASSERT_TRUE(i > 0 && blocks[i - 1].Page == b.Page && blocks[i - 1].Language == "sh");
        shell = blocks[i - 1].Text + shell;
      }
    }
    const auto run = RunShell(folder, shell, 60000, root);
    emulator.Stop();
    EXPECT_EQ(run.status, 0) << b.Text << run.out << run.err;
    for (const auto& [name, code] : Calls(run.out)) EXPECT_EQ(code, 0) << name << "\n" << run.out;
    // A text is printed no more often than the script puts it in
    // StringForPrinting: an item's name left there is printed again by the close.
    if (b.Language != "velkor-script") continue;
    std::map<std::string, int> texts;
    for (const std::string& t : PrintedTexts(b.Text)) ++texts[t];
    std::vector<std::string> listed;
    for (const auto& [t, times] : texts) listed.push_back(t);
    const std::vector<std::string> paper = emulator.Device().State().cash.paper;
    const std::vector<std::string> printed = OnThePaper(paper, listed);
    for (const auto& [t, times] : texts)
      EXPECT_LE(std::count(printed.begin(), printed.end(), t), times) << t << " on the paper:\n"
                                                                      << Shown(paper);
  }
}

// A till's receipt of two items on a closed shift, the last document's number
// kept first; a short wait for each answer, which the lost one costs.
const char* const kTillReceipt = R"(ConnectionType = 0
ComNumber = 1
BaudRate = 6
ProtocolType = 0
Password = 30
UseCommandTimeout = true
CommandTimeout = 2000
Connect
FNGetStatus
DocumentNumber
CheckType = 1
Department = 1
PaymentTypeSign = 4
PaymentItemSign = 1
StringForPrinting = "Хлеб"
Quantity = 1
Price = 50
Tax1 = 2
FNOperation
StringForPrinting = "Молоко"
Price = 80
FNOperation
Summ1 = 130
StringForPrinting = ""
FNCloseCheckEx
Disconnect
)";

struct TLostExchange {
  const char* Name;
  uint16_t Code;  // the command whose exchange the line lost
  int Nth;        // its first or second sending in the receipt
  bool Taken;     // the register took it; only its answer went
};

// The cookbook's recovery after a close or an item that answered -1, on the
// first receipt of a shift the item opens: what its scripts print, read as
// the page says, tells whether the register took the lost command.
TEST(ReadmeBlocks, TheRecoveryAfterALostExchangeFindsWhatTheRegisterHolds) {
  const ReadmeBlock recheck = BlockNamed("recheck.vks");
  const ReadmeBlock subtotal = BlockNamed("subtotal.vks");
  ASSERT_TRUE(subtotal.Has("receipt-open"));
  const TLostExchange cases[] = {
      {"the close taken, its answer lost", 0xFF45, 1, true},
      {"the close lost on its way", 0xFF45, 1, false},
      {"the first item lost on its way", 0xFF46, 1, false},
      {"the second item taken, its answer lost", 0xFF46, 2, true},
      {"the second item lost on its way", 0xFF46, 2, false},
  };
  for (const TLostExchange& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = velkor::testing::MakeTempDir("readme-recovery");
    const std::string root = folder + "/root";
    velkor::emu::Emulator emulator(1);
    auto& device = emulator.Device();
    const auto own = device.OwnHandler(c.Code);
    int sent = 0;
    device.SetHandler(c.Code, [&, own](const std::string& command, velkor::emu::DeviceState& s) {
      if (++sent != c.Nth) return own(command, s);
      if (c.Taken) own(command, s);
      return std::string();  // no answer
    });
    ASSERT_NO_FATAL_FAILURE(RegisterBeside(folder, root, emulator.StartPty()));
    std::ofstream(folder + "/till.vks") << kTillReceipt;
    const auto till = RunShell(folder, "velkor-script till.vks\n", 60000, root);
    ASSERT_EQ(till.status, 1) << till.out << till.err;
    ASSERT_EQ(Calls(till.out).back(),
              std::make_pair(std::string(c.Code == 0xFF45 ? "FNCloseCheckEx" : "FNOperation"), -1))
        << till.out;
    const int kept = std::stoi(Values(till.out).at("DocumentNumber"));

    std::ofstream(folder + "/recheck.vks") << recheck.Text;
    const auto run = RunShell(folder, "velkor-script recheck.vks\n", 60000, root);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::map<std::string, std::string> v = Values(run.out);
    const int mode = std::stoi(v.at("ECRMode"));
    bool taken = false;
    if (c.Code == 0xFF45) {
      // Steps 2 to 4: a receipt still open, the number, the document read back.
      const int number = std::stoi(v.at("DocumentNumber"));
      taken = mode != 8 && number > kept && v.at("DocumentType") == "3" &&
              v.at("OperationType") == "1" && v.at("Summ1") == "130";
      if (c.Taken) {
        EXPECT_EQ(number, kept + 2) << "the shift's opening, then the receipt";
      }
    } else if (mode == 8) {
      std::ofstream(folder + "/subtotal.vks") << subtotal.Text;
      const auto sub = RunShell(folder, "velkor-script subtotal.vks\n", 60000, root);
      ASSERT_EQ(sub.status, 0) << sub.out << sub.err;
      const std::string total = Values(sub.out).at("Summ1");
      EXPECT_TRUE(total == "50" || total == "130") << sub.out;
      taken = total == "130";
    } else {
      EXPECT_EQ(c.Nth, 1) << "no receipt open after its second item\n" << run.out;
      EXPECT_EQ(std::stoi(v.at("DocumentNumber")), kept + 1) << "the shift's opening alone";
      EXPECT_EQ(v.at("DocumentType"), "2") << run.out;
    }
    EXPECT_EQ(taken, c.Taken) << till.out << run.out;
    emulator.Stop();
  }
}

// Each block fenced with "velhost" as two tills running it at once through
// one Velhost on the emulator: a third client holds the port's lock until
// both have connected, so that both receipts are under way together.
TEST(ReadmeBlocks, EveryVelhostBlockRunsAsTwoTillsAtOnce) {
  std::vector<ReadmeBlock> blocks;
  for (const ReadmeBlock& b : librarytest::ManualBlocks(VELKOR_README))
    if (b.Has("velhost")) blocks.push_back(b);
  ASSERT_FALSE(blocks.empty());
  for (const ReadmeBlock& b : blocks) {
    SCOPED_TRACE(b.Page + " line " + std::to_string(b.Line));
    const std::string folder = velkor::testing::MakeTempDir("readme-velhost");
    const std::string root = folder + "/root";
    velkor::emu::Emulator emulator(1);
    ASSERT_NO_FATAL_FAILURE(RegisterBeside(folder, root, emulator.StartPty()));
    std::ofstream(folder + "/till.vks") << b.Text;
    const std::string shell =
        "export QT_QPA_PLATFORM=offscreen\n"
        "velhost -RegServerPerUser\n"
        "velhost -t0 2>velhost.err &\n"
        "until [ -S \"$VELKOR_ROOT/run/velhost.sock\" ]; do sleep 0.05; done\n"
        "mkfifo hold\n"
        "velkor-script --json - <hold >holder.json &\n"
        "exec 3>hold\n"
        "printf '%s\\n' 'ConnectionType = 2' 'ComNumber = 1' 'BaudRate = 6' 'ProtocolType = 0' "
        "'Password = 30' 'Connect' 'LockPort' >&3\n"
        "until grep -q '\"LockPort\"' holder.json; do sleep 0.05; done\n"
        "velkor-script till.vks >a.out & a=$!\n"
        "velkor-script till.vks >b.out & b=$!\n"
        "log=$(find \"$VELKOR_ROOT\" -name velhost.log)\n"
        "until [ \"$(grep -c ': Connect (' \"$log\")\" -ge 3 ]; do sleep 0.05; done\n"
        "printf 'UnlockPort\\nDisconnect\\n' >&3\n"
        "exec 3>&-\n"
        "sa=0; wait $a || sa=$?\n"
        "sb=0; wait $b || sb=$?\n"
        "echo \"tills: $sa $sb\"\n";
    const auto run = RunShell(folder, shell, 120000, root);
    emulator.Stop();
    auto file = [&](const std::string& Name) {
      return velkor::testing::ReadWholeFile(folder + "/" + Name);
    };
    const std::string a = file("a.out"), b2 = file("b.out");
    ASSERT_EQ(run.status, 0) << run.out << run.err << file("velhost.err");
    EXPECT_NE(run.out.find("tills: 0 0"), std::string::npos) << run.out << a << b2;
    for (const std::string* out : {&a, &b2}) {
      ASSERT_FALSE(Calls(*out).empty());
      for (const auto& [name, code] : Calls(*out)) EXPECT_EQ(code, 0) << name << "\n" << *out;
    }
    // Two receipts of the script's items, each whole: its items in its order,
    // never the other till's between them.
    const std::vector<std::string> items = PrintedTexts(b.Text);
    ASSERT_FALSE(items.empty());
    std::vector<std::string> expected = items;
    expected.insert(expected.end(), items.begin(), items.end());
    const std::vector<std::string> paper = emulator.Device().State().cash.paper;
    EXPECT_EQ(OnThePaper(paper, items), expected) << Shown(paper);
  }
}

// A heading's anchor as the markdown renderers make it: lower case, blanks
// to hyphens, other punctuation dropped, letters beyond ASCII kept.
std::string Anchor(const std::string& Heading) {
  std::string anchor;
  for (const char c : Heading) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || std::isalnum(u) || c == '-' || c == '_')
      anchor += static_cast<char>(u < 0x80 ? std::tolower(u) : u);
    else if (c == ' ')
      anchor += '-';
  }
  return anchor;
}

struct Page {
  std::vector<std::string> Anchors;
  std::vector<std::pair<int, std::string>> Links;  // line, target
  int LineCount = 0;
};

// A page's heading anchors and link targets, fenced blocks left out.
Page ReadPage(const fs::path& Path) {
  Page page;
  std::ifstream in(Path);
  std::string line;
  bool fenced = false;
  static const std::regex link(R"(\]\(([^()\s]+)\))");
  while (std::getline(in, line)) {
    ++page.LineCount;
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && line.compare(first, 3, "```") == 0) fenced = !fenced;
    if (fenced) continue;
    static const std::regex heading("#+ (.*)");
    if (std::smatch m; std::regex_match(line, m, heading)) page.Anchors.push_back(Anchor(m[1]));
    for (auto it = std::sregex_iterator(line.begin(), line.end(), link);
         it != std::sregex_iterator(); ++it)
      page.Links.emplace_back(page.LineCount, (*it)[1]);
  }
  return page;
}

// Every link of the README, TESTING.md and the manual names a page that
// exists and, after "#", a heading of it; every page of the manual is linked
// from the README, which stays a front page.
TEST(ReadmeBlocks, EveryLinkOfTheManualResolves) {
  const fs::path top = fs::path(VELKOR_README).parent_path();
  std::vector<std::string> pages = librarytest::ManualPages(VELKOR_README);
  pages.push_back((top / "TESTING.md").string());
  std::map<std::string, Page> read;
  for (const std::string& p : pages) read[fs::weakly_canonical(p).string()] = ReadPage(p);
  std::set<std::string> linked;
  int links = 0;
  for (const std::string& p : pages) {
    for (const auto& [line, target] : read[fs::weakly_canonical(p).string()].Links) {
      if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0 ||
          target.rfind("mailto:", 0) == 0)
        continue;
      ++links;
      SCOPED_TRACE(p + " line " + std::to_string(line) + ": " + target);
      const size_t hash = target.find('#');
      const std::string file = target.substr(0, hash);
      const fs::path to = file.empty() ? fs::path(p) : fs::path(p).parent_path() / file;
      ASSERT_TRUE(fs::exists(to)) << "no such file";
      const std::string key = fs::weakly_canonical(to).string();
      if (p == VELKOR_README) linked.insert(key);
      if (hash == std::string::npos) continue;
      if (!read.count(key)) read[key] = ReadPage(to);
      const std::vector<std::string>& anchors = read[key].Anchors;
      EXPECT_NE(std::find(anchors.begin(), anchors.end(), target.substr(hash + 1)), anchors.end())
          << "no such heading";
    }
  }
  EXPECT_GE(links, 50);
  for (const std::string& p : pages) {
    if (p != VELKOR_README && fs::path(p).parent_path().filename() == "doc") {
      EXPECT_TRUE(linked.count(fs::weakly_canonical(p).string())) << p << " is not linked";
    }
  }
  EXPECT_LE(read[fs::weakly_canonical(VELKOR_README).string()].LineCount, 400);
}

}  // namespace readmeblockstest
