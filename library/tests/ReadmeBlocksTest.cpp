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

#include <fcntl.h>
#include <netinet/in.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/EmulatorFN.h"
#include "library/tests/ReadmeBlocks.h"
#include "library/tests/ScriptTestSupport.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestPeers.h"
#include "platform/testing/TestPorts.h"
#include "platform/testing/TestRelay.h"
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

// The start of a command line that runs a program in Folder with a home and
// a temporary folder of its own and the programs on the path.
std::vector<std::string> InOwnFolder(const std::string& Folder) {
  fs::create_directories(Folder + "/home");
  fs::create_directories(Folder + "/tmp");
  return {"/usr/bin/env",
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
}

// Runs a bash script in Folder with a home of its own, whatever it left
// running killed at its end; Root, when given, is its VELKOR_ROOT.
librarytest::Outcome RunShell(const std::string& Folder, const std::string& Script, int TimeoutMs,
                              const std::string& Root = "") {
  std::vector<std::string> args = InOwnFolder(Folder);
  std::ofstream(Folder + "/block.sh") << Script;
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
TagNumber = 1192
TagType = 7
TagValueStr = "Касса 1 чек 17"
FNSendTag
StringForPrinting = "Молоко"
Price = 80
FNOperation
Summ1 = 130
StringForPrinting = ""
FNCloseCheckEx
Disconnect
)";

// The line of a document's text that holds a till's mark.
std::string MarkLine(const std::string& Mark) {
  return "ДОП. РЕКВ. ЧЕКА БСО:" + Mark;
}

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
      // Steps 2 to 4 on one till: a receipt still open, the number, the last
      // document read back with the till's mark in it.
      const int number = std::stoi(v.at("DocumentNumber"));
      taken = mode != 8 && number > kept &&
              run.out.find(MarkLine("Касса 1 чек 17")) != std::string::npos;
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
      EXPECT_NE(run.out.find("StringForPrinting = ОТЧЕТ ОБ ОТКРЫТИИ СМЕНЫ"), std::string::npos)
          << run.out;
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

// A program started beside the blocks' programs, in the same environment as
// RunShell gives them, killed when it is dropped. A till's program drives
// velkor-script through it line by line (--json: one answer a line), as a
// POS follows the manual: it reads each answer before it sends the next
// line, and may be killed between two lines.
class TProgram {
 public:
  TProgram(const std::string& Folder, const std::string& Root, std::vector<std::string> Args,
           bool Driven) {
    std::vector<std::string> all = InOwnFolder(Folder);
    all.push_back("QT_QPA_PLATFORM=offscreen");
    all.push_back("VELKOR_ROOT=" + Root);
    all.insert(all.end(), Args.begin(), Args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its input a socket: a line to a program that died fails, raising no SIGPIPE.
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (Driven) {
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in), 0);
      EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    }
    const std::string err = Folder + "/" + fs::path(Args.front()).filename().string() + ".err";
    FPid = fork();
    if (FPid == 0) {
      const int null = open("/dev/null", O_RDWR);
      const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(Driven ? in[1] : null, 0);
      dup2(Driven ? out[1] : null, 1);
      dup2(errFd, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (Driven) {
      close(in[1]);
      close(out[1]);
      FIn = in[0];
      FOut = out[0];
    }
  }
  ~TProgram() {
    Signal(SIGKILL);
    if (FIn >= 0) close(FIn);
    if (FOut >= 0) close(FOut);
  }
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  // Sends a line, not waiting for its answer.
  void Send(const std::string& Line) {
    const std::string text = Line + "\n";
    EXPECT_EQ(send(FIn, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()))
        << Line;
  }
  // The next answer; an empty object when none came within the time.
  nlohmann::json Answer() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
      const size_t end = FBuffer.find('\n');
      if (end != std::string::npos) {
        const std::string line = FBuffer.substr(0, end);
        FBuffer.erase(0, end + 1);
        return nlohmann::json::parse(line, nullptr, false);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            until - std::chrono::steady_clock::now())
                            .count();
      pollfd p{FOut, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buf[4096];
      const ssize_t got = read(FOut, buf, sizeof buf);
      if (got <= 0) break;
      FBuffer.append(buf, static_cast<size_t>(got));
    }
    ADD_FAILURE() << "no answer from the till's program";
    return nlohmann::json::object();
  }
  nlohmann::json Run(const std::string& Line) {
    Send(Line);
    return Answer();
  }
  // A method's line: its result code (-1000 when it gave none).
  int Call(const std::string& Line) { return Run(Line).value("resultCode", -1000); }
  // The signal sent and the program reaped; its status.
  int Signal(int Number) {
    if (FPid <= 0) return -1;
    kill(FPid, Number);
    int status = 0;
    waitpid(FPid, &status, 0);
    FPid = -1;
    return status;
  }

 private:
  pid_t FPid = -1;
  int FIn = -1;
  int FOut = -1;
  std::string FBuffer;
};

// The lines of a script that run: no comments, no blank lines.
std::vector<std::string> ScriptLines(const std::string& Text) {
  std::vector<std::string> lines;
  for (const std::string& l : Lines(Text))
    if (!l.empty() && l[0] != '#') lines.push_back(l);
  return lines;
}

// The lines with the value of every "Name = …" replaced.
std::vector<std::string> WithValue(std::vector<std::string> Script, const std::string& Name,
                                   const std::string& Value) {
  for (std::string& l : Script)
    if (l.rfind(Name + " = ", 0) == 0) l = Name + " = " + Value;
  return Script;
}

// The lines of the till's receipt: its first item's CheckType to its close.
std::vector<std::string> ReceiptLines(const std::vector<std::string>& Till) {
  auto first = std::find_if(Till.begin(), Till.end(),
                            [](const std::string& l) { return l.rfind("CheckType = ", 0) == 0; });
  auto close = std::find(first, Till.end(), "FNCloseCheckEx");
  EXPECT_NE(close, Till.end());
  return {first, close == Till.end() ? close : close + 1};
}

// A till's run of its script as doc/velhost.md says: an ECRMode of 8 right
// after it took the lock is a receipt it did not open, dropped with
// CancelCheck; the first DocumentNumber it reads is the one it keeps. The
// first Count lines only, when given.
struct TTillRun {
  int Kept = -1;
  bool Dropped = false;  // it found a receipt open and cancelled it
};

TTillRun FollowTill(TProgram& Till, const std::vector<std::string>& Script,
                    size_t Count = std::string::npos) {
  TTillRun run;
  for (size_t i = 0; i < Script.size() && i < Count; ++i) {
    const nlohmann::json a = Till.Run(Script[i]);
    if (a.value("kind", "") == "method") {
      EXPECT_EQ(a.value("resultCode", -1000), 0) << Script[i] << ": " << a.dump();
    }
    if (Script[i] == "ECRMode" && a.value("value", -1) == 8) {
      EXPECT_EQ(Till.Call("CancelCheck"), 0);
      run.Dropped = true;
    }
    if (Script[i] == "DocumentNumber" && run.Kept < 0) run.Kept = a.value("value", -1);
  }
  return run;
}

// The recovery after a failed close as doc/shop-jobs.md says, with the
// script's lines: an open receipt dropped; each document above the number
// kept read, from the last down, until one holds the till's mark; none
// holds it: the receipt sold again before UnlockPort. True when it found
// its receipt.
bool FollowRecovery(TProgram& Till, const std::vector<std::string>& Recheck, int Kept,
                    const std::string& Mark, const std::vector<std::string>& Receipt) {
  int last = -1;
  bool found = false;
  for (size_t i = 0; i < Recheck.size(); ++i) {
    const std::string& line = Recheck[i];
    if (line == "FNGetDocumentAsString" && last <= Kept) {
      // No document since the one kept: nothing to read.
      if (i + 1 < Recheck.size() && Recheck[i + 1] == "StringForPrinting") ++i;
      continue;
    }
    if (line == "UnlockPort" && !found)
      for (const std::string& l : Receipt) {
        const nlohmann::json a = Till.Run(l);
        if (a.value("kind", "") == "method") {
          EXPECT_EQ(a.value("resultCode", -1000), 0) << "sold again: " << l << ": " << a.dump();
        }
      }
    const nlohmann::json a = Till.Run(line);
    if (a.value("kind", "") == "method") {
      EXPECT_EQ(a.value("resultCode", -1000), 0) << line << ": " << a.dump();
    }
    if (line == "ECRMode" && a.value("value", -1) == 8) {
      EXPECT_EQ(Till.Call("CancelCheck"), 0);
    }
    if (line == "DocumentNumber") last = a.value("value", -1);
    if (line != "StringForPrinting") continue;
    std::string text = a.value("value", "");
    for (int n = last;; --n) {
      found = text.find(MarkLine(Mark)) != std::string::npos;
      if (found || n <= Kept + 1) break;
      Till.Run("DocumentNumber = " + std::to_string(n - 1));
      EXPECT_EQ(Till.Call("FNGetDocumentAsString"), 0);
      text = Till.Run("StringForPrinting").value("value", "");
    }
  }
  return found;
}

// The FN's receipts holding a till's mark (tag 1192).
int ReceiptsMarked(velkor::emu::Emulator& Emulator, const std::string& Mark) {
  int n = 0;
  for (const auto& d : Emulator.Device().State().fn.documents)
    n += d.type == velkor::emu::kDocReceipt &&
         d.tags.find(velkor::emu::FNTlv(1192, Mark)) != std::string::npos;
  return n;
}

// The receipts on the paper: the lines from a receipt's title to its change
// (made) or to "ЧЕК АННУЛИРОВАН" (cancelled); the made ones' items.
struct TPaperReceipts {
  std::vector<std::vector<std::string>> Made;
  int Cancelled = 0;
};

TPaperReceipts PaperReceipts(const std::vector<std::string>& Paper,
                             const std::vector<std::string>& Items) {
  TPaperReceipts r;
  std::vector<std::string> open;
  for (const std::string& l : Paper) {
    for (const std::string& t : Items)
      if (l == t) open.push_back(t);
    if (l.rfind("СДАЧА =", 0) == 0) r.Made.push_back(std::exchange(open, {}));
    if (l == "ЧЕК АННУЛИРОВАН") {
      ++r.Cancelled;
      open.clear();
    }
  }
  return r;
}

// Velhost on the emulator's COM1, headless, registered in the block's
// VELKOR_ROOT for connection type 2, as the velhost blocks run.
std::unique_ptr<TProgram> StartVelhost(const std::string& Folder, const std::string& Root,
                                       std::vector<std::string> Args) {
  EXPECT_EQ(
      RunShell(Folder, "QT_QPA_PLATFORM=offscreen velhost -RegServerPerUser\n", 60000, Root).status,
      0);
  Args.insert(Args.begin(), "velhost");
  auto server = std::make_unique<TProgram>(Folder, Root, Args, false);
  for (int i = 0; i < 1200 && !fs::exists(Root + "/run/velhost.sock"); ++i) usleep(25000);
  EXPECT_TRUE(fs::exists(Root + "/run/velhost.sock"));
  return server;
}

std::string VelhostLog(const std::string& Root) {
  for (const auto& e : fs::recursive_directory_iterator(Root))
    if (e.path().filename() == "velhost.log") return velkor::testing::ReadWholeFile(e.path());
  return {};
}

// The till's script of the page on tills sharing a register.
ReadmeBlock TillBlock() {
  ReadmeBlock till;
  for (const ReadmeBlock& b : librarytest::ManualBlocks(VELKOR_README))
    if (b.Has("velhost")) till = b;
  return till;
}

struct TSharedLostClose {
  const char* Name;
  bool Taken;  // the register made A's receipt; only its answer was lost
};

// Two tills on one register through Velhost, each running the till's script
// with its own mark. Till A's close is lost (made with its answer lost, or
// never taken) and A goes; till B sells meanwhile; A comes back and follows
// the recovery after a failed close on the shared register. A's receipt is
// in the FN and on the paper once, B's too.
TEST(ReadmeBlocks, TheRecoveryOnASharedRegisterFindsTheTillsOwnReceipt) {
  const ReadmeBlock tillBlock = TillBlock(), recheckBlock = BlockNamed("recheck.vks");
  ASSERT_FALSE(tillBlock.Text.empty());
  const std::vector<std::string> till = ScriptLines(tillBlock.Text);
  const std::vector<std::string> items = PrintedTexts(tillBlock.Text);
  const std::string markA = "TILL-A 17", markB = "TILL-B 9";
  const std::vector<std::string> tillA = WithValue(till, "TagValueStr", "\"" + markA + "\"");
  const std::vector<std::string> tillB = WithValue(till, "TagValueStr", "\"" + markB + "\"");
  // The recovery connects as the till's script does.
  const std::vector<std::string> recheck =
      WithValue(ScriptLines(recheckBlock.Text), "ConnectionType", "2");
  const TSharedLostClose cases[] = {
      {"A's close made, its answer lost", true},
      {"A's close lost on its way", false},
  };
  for (const TSharedLostClose& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = velkor::testing::MakeTempDir("readme-shared-recovery");
    const std::string root = folder + "/root";
    velkor::emu::Emulator emulator(1);
    auto& device = emulator.Device();
    const auto own = device.OwnHandler(0xFF45);
    std::atomic<int> closes{0};
    device.SetHandler(0xFF45, [&, own](const std::string& command, velkor::emu::DeviceState& s) {
      if (++closes != 1) return own(command, s);
      if (c.Taken) own(command, s);
      return std::string();  // no answer
    });
    ASSERT_NO_FATAL_FAILURE(RegisterBeside(folder, root, emulator.StartPty()));
    auto server = StartVelhost(folder, root, {"-t0"});

    // A: its receipt to the close, a short wait for its answer; A goes
    // once the register has the close.
    int kept = -1;
    {
      TProgram a(folder, root, {"velkor-script", "--json", "--keep-going", "-"}, true);
      std::vector<std::string> lines = tillA;
      lines.insert(std::find(lines.begin(), lines.end(), "Connect"),
                   {"UseCommandTimeout = true", "CommandTimeout = 2000"});
      const size_t close = static_cast<size_t>(
          std::find(lines.begin(), lines.end(), "FNCloseCheckEx") - lines.begin());
      kept = FollowTill(a, lines, close).Kept;
      a.Send("FNCloseCheckEx");
      for (int i = 0; i < 2400 && closes == 0; ++i) usleep(25000);
      ASSERT_EQ(closes, 1);
      a.Signal(SIGKILL);
    }
    ASSERT_GT(kept, 0);
    // B sells its receipt meanwhile.
    {
      TProgram b(folder, root, {"velkor-script", "--json", "--keep-going", "-"}, true);
      EXPECT_EQ(FollowTill(b, tillB).Dropped, !c.Taken) << "B found A's receipt open";
    }
    // A comes back.
    {
      TProgram a(folder, root, {"velkor-script", "--json", "--keep-going", "-"}, true);
      EXPECT_EQ(FollowRecovery(a, recheck, kept, markA, ReceiptLines(tillA)), c.Taken);
    }
    server->Signal(SIGTERM);
    emulator.Stop();
    EXPECT_EQ(ReceiptsMarked(emulator, markA), 1);
    EXPECT_EQ(ReceiptsMarked(emulator, markB), 1);
    const std::vector<std::string> paper = device.State().cash.paper;
    const TPaperReceipts receipts = PaperReceipts(paper, items);
    EXPECT_EQ(receipts.Made, (std::vector<std::vector<std::string>>{items, items})) << Shown(paper);
    EXPECT_EQ(receipts.Cancelled, c.Taken ? 0 : 1) << Shown(paper);
  }
}

// The lines with the connection of type 1 to Port put after ConnectionType.
std::vector<std::string> OverTcp(std::vector<std::string> Script, int Port) {
  Script = WithValue(Script, "ConnectionType", "1");
  auto at = std::find(Script.begin(), Script.end(), "ConnectionType = 1");
  EXPECT_NE(at, Script.end());
  if (at != Script.end())
    Script.insert(at + 1,
                  {"UseIPAddress = true", "IPAddress = \"127.0.0.1\"", "TCPPort = " + std::to_string(Port)});
  return Script;
}

// Till A's close goes to Velhost and the register makes the receipt, but the
// answer never comes back: on type 1 the line to Velhost closes after the
// request (a relay that holds the answer), on type 2 Velhost dies. Till B
// sells meanwhile; A follows the recovery after a failed close as written,
// on its own connection type: its receipt is in the FN once.
TEST(ReadmeBlocks, TheRecoveryAfterALinkToVelhostBrokenAfterTheCloseSellsOnce) {
  const ReadmeBlock tillBlock = TillBlock(), recheckBlock = BlockNamed("recheck.vks");
  ASSERT_FALSE(tillBlock.Text.empty());
  const std::vector<std::string> till = ScriptLines(tillBlock.Text);
  const std::string markA = "TILL-A 17", markB = "TILL-B 9";
  for (const int type : {1, 2}) {
    SCOPED_TRACE("ConnectionType " + std::to_string(type));
    const std::string folder = velkor::testing::MakeTempDir("readme-broken-link");
    const std::string root = folder + "/root";
    velkor::emu::Emulator emulator(1);
    ASSERT_NO_FATAL_FAILURE(RegisterBeside(folder, root, emulator.StartPty()));
    const int port = velkor::testing::FreeTcpPort();
    const std::vector<std::string> switches = {"-t" + std::to_string(port), "-a", "-r"};
    auto server = StartVelhost(folder, root, switches);
    ASSERT_TRUE(velkor::testing::WaitTcpListener(port, 30000));
    velkor::testing::TTestRelay relay(port);
    auto road = [&](const std::vector<std::string>& Script) {
      return type == 1 ? OverTcp(Script, relay.Port()) : Script;
    };
    const std::vector<std::string> tillA =
        road(WithValue(till, "TagValueStr", "\"" + markA + "\""));
    const std::vector<std::string> recheck = road(WithValue(ScriptLines(recheckBlock.Text), "ConnectionType", "2"));
    auto& device = emulator.Device();
    const auto own = device.OwnHandler(0xFF45);
    std::atomic<int> closes{0};
    device.SetHandler(0xFF45, [&, own](const std::string& command, velkor::emu::DeviceState& s) {
      std::string answer = own(command, s);
      if (++closes == 1) {
        if (type == 1)
          relay.Cut();
        else
          server->Signal(SIGKILL);
      }
      return answer;
    });

    TProgram a(folder, root, {"velkor-script", "--json", "--keep-going", "-"}, true);
    const size_t close =
        static_cast<size_t>(std::find(tillA.begin(), tillA.end(), "FNCloseCheckEx") - tillA.begin());
    const int kept = FollowTill(a, tillA, close).Kept;
    ASSERT_GT(kept, 0);
    const nlohmann::json closed = a.Run("FNCloseCheckEx");
    // The doubt the recovery names, not a refusal.
    EXPECT_EQ(closed.value("resultCode", -1000), -1) << closed.dump();
    ASSERT_EQ(closes, 1);
    // The line, or Velhost, is back.
    relay.Heal();
    if (type == 2) {
      fs::remove(root + "/run/velhost.sock");
      server = StartVelhost(folder, root, switches);
    }
    {
      TProgram b(folder, root, {"velkor-script", "--json", "--keep-going", "-"}, true);
      FollowTill(b, WithValue(till, "TagValueStr", "\"" + markB + "\""));
    }
    EXPECT_TRUE(FollowRecovery(a, recheck, kept, markA, ReceiptLines(tillA)));
    a.Signal(SIGKILL);
    server->Signal(SIGTERM);
    emulator.Stop();
    EXPECT_EQ(ReceiptsMarked(emulator, markA), 1);
    EXPECT_EQ(ReceiptsMarked(emulator, markB), 1);
  }
}

struct TKilledTill {
  const char* Name;
  std::vector<std::string> Server;  // velhost's switches
  bool Cancels;                     // Velhost cancels the receipt left open
};

// Till A is killed with one item of its receipt sold through Velhost; till B
// runs the till's script after it: its receipt is whole and its own, with
// nothing of A's, whether B drops A's receipt as the page says or Velhost
// has dropped it already (AutoRecCancel).
TEST(ReadmeBlocks, ATillKilledWithItsReceiptOpenLeavesNothingToTheNext) {
  const ReadmeBlock tillBlock = TillBlock();
  ASSERT_FALSE(tillBlock.Text.empty());
  const std::vector<std::string> till = ScriptLines(tillBlock.Text);
  const std::vector<std::string> items = PrintedTexts(tillBlock.Text);
  const std::string markA = "TILL-A 17", markB = "TILL-B 9";
  const TKilledTill cases[] = {
      {"the next till drops the receipt", {"-t0"}, false},
      {"Velhost drops it with AutoRecCancel", {"-t0", "-a", "-r"}, true},
  };
  for (const TKilledTill& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = velkor::testing::MakeTempDir("readme-killed-till");
    const std::string root = folder + "/root";
    velkor::emu::Emulator emulator(1);
    ASSERT_NO_FATAL_FAILURE(RegisterBeside(folder, root, emulator.StartPty()));
    auto server = StartVelhost(folder, root, c.Server);
    {
      // A: the lock, its first item and its mark, then killed.
      TProgram a(folder, root, {"velkor-script", "--json", "--keep-going", "-"}, true);
      const std::vector<std::string> lines = WithValue(till, "TagValueStr", "\"" + markA + "\"");
      const size_t marked =
          static_cast<size_t>(std::find(lines.begin(), lines.end(), "FNSendTag") - lines.begin());
      ASSERT_LT(marked, lines.size());
      FollowTill(a, lines, marked + 1);
      a.Signal(SIGKILL);
    }
    {
      TProgram b(folder, root, {"velkor-script", "--json", "--keep-going", "-"}, true);
      EXPECT_EQ(FollowTill(b, WithValue(till, "TagValueStr", "\"" + markB + "\"")).Dropped,
                !c.Cancels);
    }
    server->Signal(SIGTERM);
    emulator.Stop();
    EXPECT_EQ(ReceiptsMarked(emulator, markB), 1);
    EXPECT_EQ(ReceiptsMarked(emulator, markA), 0);
    const std::vector<std::string> paper = emulator.Device().State().cash.paper;
    const TPaperReceipts receipts = PaperReceipts(paper, items);
    EXPECT_EQ(receipts.Made, (std::vector<std::vector<std::string>>{items})) << Shown(paper);
    EXPECT_EQ(receipts.Cancelled, 1) << Shown(paper);
    const std::string log = VelhostLog(root);
    EXPECT_NE(log.find(": gone without a Disconnect (pid "), std::string::npos) << log;
    EXPECT_EQ(log.find("the receipt it left open on COM1 is cancelled") != std::string::npos,
              c.Cancels)
        << log;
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
