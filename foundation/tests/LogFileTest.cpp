#include "foundation/LogFile.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/TextEncoding.h"
#include "foundation/tests/FoundationTestSupport.h"
#include "foundation/untLogger.h"
#include "platform/com/OleVariant.h"
#include "platform/testing/TestSupport.h"

namespace fs = std::filesystem;

using foundationtest::ReadBytes;

namespace {

// The lines of a log file without their CR LF; fails on a line without one.
std::vector<std::string> LogLines(const std::string& path) {
  const std::string data = ReadBytes(path);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < data.size()) {
    const size_t end = data.find("\r\n", pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "unterminated line in " << path << ": " << data.substr(pos, 80);
      break;
    }
    lines.push_back(data.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

const std::regex kHeader(
    R"(^\[(\d\d)\.(\d\d)\.(\d{4}) (\d\d):(\d\d):(\d\d)\.(\d{3})\] \[(\d{8,})\] (\[( INFO|DEBUG|TRACE| WARN|ERROR| CRIT)\] )(.*)$)");

// Splits a line into its thread id and the text after the level tag.
struct TLine {
  std::string Tid, Tag, Text;
};
bool ParseLine(const std::string& line, TLine& out) {
  std::smatch m;
  if (!std::regex_match(line, m, kHeader)) return false;
  out.Tid = m[8];
  out.Tag = m[9];
  out.Text = m[11];
  return true;
}

// The effective user's name, as a log of its own has it.
std::string UserName() {
  const passwd* user = ::getpwuid(::geteuid());
  return user ? user->pw_name : std::to_string(::geteuid());
}

// A line an earlier run left in a log.
constexpr const char* kEarlierLine =
    "[24.12.2026 10:00:00.000] [00000042] [ INFO] an earlier line\r\n";

void Configure(TLogFile& log, const std::string& file, int size = 0, int count = 0) {
  log.SetFileName(file);
  log.SetMaxFileSize(size);
  log.SetMaxFileCount(count);
  log.SetEnabled(true);
}

TEST(LogFile, WritesNothingUntilConfigured) {
  TLogFile log;
  EXPECT_FALSE(log.GetEnabled());
  EXPECT_EQ(log.GetFileName(), "");
  EXPECT_EQ(log.GetMaxFileSize(), 0);
  EXPECT_EQ(log.GetMaxFileCount(), 0);
  log.Info("before anything");
  EXPECT_FALSE(log.GetOpened());

  const std::string file = velkor::testing::MakeTempDir("log") + "/a.log";
  log.SetFileName(file);
  log.Info("named but disabled");
  EXPECT_FALSE(fs::exists(file));
  log.SetEnabled(true);
  log.Info("now");
  EXPECT_TRUE(log.GetOpened());
  EXPECT_EQ(LogLines(file).size(), 1u);
  log.SetEnabled(false);  // closes
  EXPECT_FALSE(log.GetOpened());
  log.Info("dropped");
  EXPECT_EQ(LogLines(file).size(), 1u);
}

TEST(LogFile, LineFormatAndLevels) {
  TLogFile log;
  const std::string file = velkor::testing::MakeTempDir("log") + "/a.log";
  Configure(log, file);
  log.Info("Привет");
  log.Debug("d");
  log.Trace("t");
  log.Warning("w");
  log.Error("e");
  log.Critical("c");
  log.Error("failed", std::runtime_error("boom"));
  log.Debug("Value", TLogValue(std::string("A\r\nB")));
  log.Debug("Call", {1, true, 'x', 2.5, "s", std::string(), TLogValue::Curr(125000), int64_t{-7},
                     TLogValue()});
  log.Debug("Get", {uint8_t{3}}, TLogValue(42));
  log.Info("I", {});
  log.Trace("T", {"q"});
  log.Error("E", {nullptr});

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"[ INFO] ", UnicodeToAnsi("Привет", LogFileCodePage())},  // the locale's code set
      {"[DEBUG] ", "d"},
      {"[TRACE] ", "t"},
      {"[ WARN] ", "w"},
      {"[ERROR] ", "e"},
      {"[ CRIT] ", "c"},
      {"[ERROR] ", "failed boom"},
      {"[DEBUG] ", "Value='A'#$0D#$0A'B'"},
      {"[DEBUG] ", "Call(1, True, 'x', 2,5, 's', '', 12,5, -7, NULL)"},
      {"[DEBUG] ", "Get(3)=42"},
      {"[ INFO] ", "I()"},
      {"[TRACE] ", "T('q')"},
      {"[ERROR] ", "E(NULL)"},
  };
  const auto lines = LogLines(file);
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    TLine l;
    ASSERT_TRUE(ParseLine(lines[i], l)) << lines[i];
    EXPECT_EQ(l.Tag, expected[i].first);
    EXPECT_EQ(l.Text, expected[i].second);
    EXPECT_EQ(std::stoll(l.Tid), gettid());
  }
  EXPECT_EQ(TLogFile::GetLineHeader().size(),
            std::string("[15.12.2026 19:00:00.000] [00001234] ").size());
  // The stamp is the local time of the line.
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  std::smatch m;
  const std::string header = TLogFile::GetLineHeader() + "[DEBUG] x";
  ASSERT_TRUE(std::regex_match(header, m, kHeader)) << header;
  tm stamped = local;
  stamped.tm_mday = std::stoi(m[1]);
  stamped.tm_mon = std::stoi(m[2]) - 1;
  stamped.tm_year = std::stoi(m[3]) - 1900;
  stamped.tm_hour = std::stoi(m[4]);
  stamped.tm_min = std::stoi(m[5]);
  stamped.tm_sec = std::stoi(m[6]);
  EXPECT_LE(std::abs(difftime(mktime(&stamped), mktime(&local))), 2.0) << header;
}

TEST(LogFile, TextForms) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", "''"},
      {"A\r\nB", "'A'#$0D#$0A'B'"},
      {"Касса", "'Касса'"},
      {std::string("\0", 1), "#$00"},
      {"\x1F"
       "a\x01",
       "#$1F'a'#$01"},
      {"it's", "'it's'"},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToText(c.in), c.out);
  EXPECT_EQ(VariantToStr(TLogValue()), "NULL");
  EXPECT_EQ(VariantToStr(TLogValue("x\t")), "'x'#$09");
  EXPECT_EQ(VariantToStr(TLogValue(uint64_t{18446744073709551615ull})), "18446744073709551615");
  EXPECT_EQ(VariantToStr(TLogValue(false)), "False");
  // Variants by their type; a string variant is quoted, a date is not.
  EXPECT_EQ(ParamsToStr({OleVariant(), OleVariant::Null(), OleVariant("a\r"), OleVariant(true),
                         OleVariant(int32_t{-4}), OleVariant(uint8_t{200}), OleVariant(1.25),
                         OleVariant::FromCurrency(125000), OleVariant::FromDate(46006.5)}),
            "(, NULL, 'a'#$0D, True, -4, 200, 1,25, 12,5, 15.12.2025 12:00:00)");
  int32_t target = 7;
  EXPECT_EQ(VariantToStr(OleVariant::ByRef(VT_I4, &target)), "7");
  EXPECT_EQ(ParamsToStr({}), "()");
  EXPECT_EQ(ParamsToStr({1, "a"}), "(1, 'a')");
}

TEST(LogFile, ManyThreadsGiveWholeLines) {
  const std::string file = velkor::testing::MakeTempDir("log") + "/a.log";
  Configure(*Logger(), file);
  constexpr int kThreads = 8;
  constexpr int kLines = 1500;
  const std::string filler(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TLogger logger("T" + std::to_string(t));
      for (int i = 0; i < kLines; ++i) {
        if (i % 2) {
          logger.Debug(std::to_string(i) + " " + filler);
        } else {
          logger.WriteTxData(std::string(45, static_cast<char>(i)));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  FreeLogFile();

  std::map<std::string, std::string> tidOfLogger;
  std::map<std::string, int> count;
  const std::regex txData(R"(-> [0-9A-F]{2}( [0-9A-F]{2}){4}|-> [0-9A-F]{2}( [0-9A-F]{2}){19})");
  for (const std::string& line : LogLines(file)) {
    TLine l;
    ASSERT_TRUE(ParseLine(line, l)) << line.substr(0, 120);
    ASSERT_EQ(l.Tag, "[DEBUG] ");
    const std::string name = l.Text.substr(0, l.Text.find(' '));
    const std::string rest = l.Text.substr(name.size() + 1);
    if (rest.rfind("-> ", 0) == 0) {
      ASSERT_TRUE(std::regex_match(rest, txData)) << rest;
    } else {
      ASSERT_EQ(rest.substr(rest.find(' ') + 1), filler);
    }
    auto [it, fresh] = tidOfLogger.emplace(name, l.Tid);
    EXPECT_EQ(it->second, l.Tid) << "one thread, one id";
    ++count[name];
  }
  ASSERT_EQ(count.size(), static_cast<size_t>(kThreads));
  for (const auto& [name, n] : count) EXPECT_EQ(n, kLines / 2 + kLines / 2 * 3) << name;
}

TEST(LogFile, HexDumpsTwentyBytesALine) {
  const std::string file = velkor::testing::MakeTempDir("log") + "/g.log";
  Configure(*Logger(), file);
  TLogger logger("TComPort");
  std::string data;
  for (int i = 0; i < 45; ++i) data += static_cast<char>(i * 5);
  logger.WriteTxData(data);
  logger.WriteRxData("");
  logger.WriteRxData("\x06");
  logger.WriteData("** ", std::string(20, '\xFF'));
  logger.Info("started");
  logger.Error("no answer");
  logger.Error("no answer", std::runtime_error("timeout"));
  logger.WriteMethodName("Connect");
  logger.WriteMethodValue("ECRMode", 4);
  logger.WriteMethodValue("Text", "a b");
  logger.WriteSeparator();
  FreeLogFile();

  const std::vector<std::string> expected = {
      "[DEBUG] TComPort -> 00 05 0A 0F 14 19 1E 23 28 2D 32 37 3C 41 46 4B 50 55 5A 5F",
      "[DEBUG] TComPort -> 64 69 6E 73 78 7D 82 87 8C 91 96 9B A0 A5 AA AF B4 B9 BE C3",
      "[DEBUG] TComPort -> C8 CD D2 D7 DC",
      "[DEBUG] TComPort <- ",
      "[DEBUG] TComPort <- 06",
      "[DEBUG] TComPort ** FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF",
      "[ INFO] TComPort started",
      "[ERROR] TComPort no answer",
      "[ERROR] TComPort no answer (timeout)",
      "[DEBUG] TComPort Connect",
      "[DEBUG] TComPort ECRMode: 4",
      "[DEBUG] TComPort Text: a b",
      "[ INFO] TComPort " + std::string(60, '-'),
  };
  const auto lines = LogLines(file);
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    TLine l;
    ASSERT_TRUE(ParseLine(lines[i], l)) << lines[i];
    EXPECT_EQ(l.Tag + l.Text, expected[i]);
  }
}

// Writes numbered lines of about 1 KiB: "<tag> <n> xxx...".
void WriteNumbered(TLogFile& log, const std::string& tag, int from, int to) {
  const std::string filler(1000, 'x');
  for (int i = from; i < to; ++i) log.Info(tag + " " + std::to_string(i) + " " + filler);
}

std::vector<std::string> LogFiles(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Line numbers per tag, reading the kept files from the oldest to the newest.
std::map<std::string, std::vector<int>> NumbersByTag(const std::string& f, int count) {
  std::map<std::string, std::vector<int>> result;
  for (int i = count; i >= 0; --i) {
    const std::string path = i == 0 ? f : f + "." + std::to_string(i) + ".log";
    for (const std::string& line : LogLines(path)) {
      TLine l;
      EXPECT_TRUE(ParseLine(line, l)) << line.substr(0, 100);
      std::istringstream in(l.Text);
      std::string tag, rest;
      int n = -1;
      in >> tag >> n >> rest;
      EXPECT_EQ(rest, std::string(1000, 'x'));
      result[tag].push_back(n);
    }
  }
  return result;
}

TEST(LogFile, RollOverKeepsTheStatedNumberOfFiles) {
  const std::string dir = velkor::testing::MakeTempDir("log");
  const std::string f = dir + "/Ostvel.log";
  std::ofstream(f + ".3.log") << "oldest\r\n";
  std::ofstream(f + ".3") << "stray\r\n";
  TLogFile log;
  Configure(log, f, 1, 3);
  // Lines up to the one that takes the file past 1 MiB.
  int perFile = 0;
  while (!fs::exists(f + ".1.log")) {
    WriteNumbered(log, "A", perFile, perFile + 1);
    ASSERT_LT(++perFile, 2000);
  }
  // That line went to the old file, now .1.log; the new file is empty.
  EXPECT_GT(fs::file_size(f + ".1.log"), 1048576u);
  const auto first = LogLines(f + ".1.log");
  ASSERT_EQ(first.size(), static_cast<size_t>(perFile));
  EXPECT_NE(first.back().find("A " + std::to_string(perFile - 1) + " "), std::string::npos);
  EXPECT_EQ(fs::file_size(f), 0u);
  // The former .2.log (none) became .3.log: the old .3.log and the stray .3 are gone.
  EXPECT_FALSE(fs::exists(f + ".3"));
  EXPECT_FALSE(fs::exists(f + ".3.log"));

  WriteNumbered(log, "A", perFile, perFile * 5 + 10);
  EXPECT_EQ(LogFiles(dir), (std::vector<std::string>{"Ostvel.log", "Ostvel.log.1.log",
                                                     "Ostvel.log.2.log", "Ostvel.log.3.log"}));
  // Nothing lost inside the kept window: consecutive up to the last line.
  const auto numbers = NumbersByTag(f, 3);
  ASSERT_EQ(numbers.size(), 1u);
  const auto& a = numbers.at("A");
  for (size_t i = 1; i < a.size(); ++i) ASSERT_EQ(a[i], a[i - 1] + 1);
  EXPECT_EQ(a.back(), perFile * 5 + 9);
  EXPECT_NEAR(a.front(), perFile * 2, 3);  // three rolled files of about perFile lines kept
}

TEST(LogFile, NoRollOverWithoutFileCount) {
  const std::string dir = velkor::testing::MakeTempDir("log");
  TLogFile log;
  Configure(log, dir + "/a.log", 1, 0);
  WriteNumbered(log, "A", 0, 1200);
  EXPECT_GT(fs::file_size(dir + "/a.log"), 1048576u);
  EXPECT_EQ(LogFiles(dir), std::vector<std::string>{"a.log"});
}

VELKOR_CHILD(LogWriter) {
  TLogFile log;
  Configure(log, args.at(0), 1, 3);
  // Start together, so that both write while the file rolls over: say this
  // one is ready, then wait for the word.
  std::ofstream(args.at(3) + "." + args.at(1)) << "ready";
  for (int i = 0; i < 10000 && !fs::exists(args.at(3)); ++i) usleep(1000);
  WriteNumbered(log, args.at(1), 0, std::stoi(args.at(2)));
  return 0;
}

TEST(LogFile, TwoProcessesShareOneRollingFile) {
  const std::string dir = velkor::testing::MakeTempDir("log");
  const std::string f = dir + "/Ostvel.log";
  constexpr int kLines = 4000;  // about four roll-overs in all
  const std::string go = dir + ".go";
  const pid_t a = velkor::testing::StartChild("LogWriter", {f, "A", std::to_string(kLines), go});
  const pid_t b = velkor::testing::StartChild("LogWriter", {f, "B", std::to_string(kLines), go});
  // A child slow to start would otherwise find the other one done.
  for (int i = 0; i < 10000 && !(fs::exists(go + ".A") && fs::exists(go + ".B")); ++i) usleep(1000);
  std::ofstream(go) << "go";
  ASSERT_EQ(velkor::testing::WaitChild(a), 0);
  ASSERT_EQ(velkor::testing::WaitChild(b), 0);

  EXPECT_EQ(LogFiles(dir), (std::vector<std::string>{"Ostvel.log", "Ostvel.log.1.log",
                                                     "Ostvel.log.2.log", "Ostvel.log.3.log"}));
  for (int i = 1; i <= 3; ++i) {
    // A roll-over happens once per passing of the limit, not once per process.
    EXPECT_GT(fs::file_size(f + "." + std::to_string(i) + ".log"), 1048576u / 2) << i;
  }
  const auto numbers = NumbersByTag(f, 3);
  ASSERT_EQ(numbers.size(), 2u);
  for (const auto& [tag, n] : numbers) {
    for (size_t i = 1; i < n.size(); ++i) ASSERT_EQ(n[i], n[i - 1] + 1) << tag;
    EXPECT_EQ(n.back(), kLines - 1) << tag;
  }
}

TEST(LogFile, UnwritablePathNeverBreaksTheCaller) {
  const std::string dir = velkor::testing::MakeTempDir("log");
  std::ofstream(dir + "/plain") << "a regular file";
  TLogFile log;
  for (const std::string& bad :
       {dir + "/plain/a.log", dir + "/plain/sub/a.log", dir + "/missing/parent/a.log", dir}) {
    Configure(log, bad, 1, 3);
    EXPECT_NO_THROW(log.Info("dropped"));
    EXPECT_NO_THROW(log.RollOver());
    EXPECT_FALSE(log.GetOpened()) << bad;
  }
  EXPECT_FALSE(fs::exists(dir + "/missing"));  // one level only
  // The next line tries again: a good name works at once.
  Configure(log, dir + "/new/a.log");
  log.Info("kept");
  EXPECT_EQ(LogLines(dir + "/new/a.log").size(), 1u);

  // A file removed under the log is created afresh.
  fs::remove(dir + "/new/a.log");
  log.Info("again");
  EXPECT_EQ(LogLines(dir + "/new/a.log").size(), 1u);
}

// The lines hold every till's item frames: the user and its group read the
// log, no other local user; a file an earlier version left readable by all
// is closed to them at its next line, a rolled-over one is made the same.
TEST(LogFile, TheFilesAreForTheUserAndItsGroup) {
  const std::string dir = velkor::testing::MakeTempDir("log");
  const mode_t old = umask(022);
  auto modeOf = [](const std::string& Path) {
    struct stat st {};
    EXPECT_EQ(::stat(Path.c_str(), &st), 0) << Path;
    return st.st_mode & 07777;
  };
  TLogFile log;
  Configure(log, dir + "/new.log", 1, 2);
  log.Info("made");
  EXPECT_EQ(modeOf(dir + "/new.log"), 0640u);
  log.RollOver();
  log.Info("after the roll-over");
  EXPECT_EQ(modeOf(dir + "/new.log"), 0640u);
  EXPECT_EQ(modeOf(dir + "/new.log.1.log"), 0640u);

  std::ofstream(dir + "/old.log") << kEarlierLine;
  ::chmod((dir + "/old.log").c_str(), 0644);
  Configure(log, dir + "/old.log");
  log.Info("appended");
  EXPECT_EQ(modeOf(dir + "/old.log"), 0640u);
  EXPECT_EQ(LogLines(dir + "/old.log").size(), 2u);
  // The older files it left are closed to others as they move on.
  std::ofstream(dir + "/old.log.1.log") << "an older line\r\n";
  ::chmod((dir + "/old.log.1.log").c_str(), 0644);
  Configure(log, dir + "/old.log", 0, 3);
  log.RollOver();
  EXPECT_EQ(modeOf(dir + "/old.log.2.log"), 0640u);
  EXPECT_EQ(LogLines(dir + "/old.log.2.log").size(), 1u);
  EXPECT_EQ(modeOf(dir + "/old.log.1.log"), 0640u);
  umask(old);
}

TEST(LogFile, ALinkInPlaceOfTheFileIsNotWrittenThrough) {
  const std::string dir = velkor::testing::MakeTempDir("log");
  std::ofstream(dir + "/target") << "kept\n";
  fs::create_symlink(dir + "/target", dir + "/a.log");
  TLogFile log;
  Configure(log, dir + "/a.log");
  EXPECT_NO_THROW(log.Info("not through the link"));
  EXPECT_FALSE(log.GetOpened());
  std::ifstream in(dir + "/target");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "kept\n");
}

// Logs 2000 lines (past a pipe's 64 KiB) into args[0] with its standard
// error in args[1]; then, args[0] removed, one more line.
VELKOR_CHILD(LogIntoAPlantedName) {
  if (!std::freopen(args[1].c_str(), "w", stderr)) return 2;
  TLogFile log;
  Configure(log, args[0]);
  for (int i = 0; i < 2000; ++i) log.Info("line " + std::to_string(i) + std::string(80, '.'));
  ::unlink(args[0].c_str());
  log.Info("back in the file");
  return 0;
}

// The child's wait status once it ends within 20 s; else it is killed and
// the answer is -1.
int EndedWithin20s(pid_t Child) {
  int status = -1;
  for (int i = 0; i < 2000 && ::waitpid(Child, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (status == -1) {
    ::kill(Child, SIGKILL);
    velkor::testing::WaitChild(Child);
  }
  return status;
}

// What a user of the shared log folder may put where a root process's log
// goes: none takes its lines, none holds it up, and the process says once,
// on its standard error, why and where the lines go instead: to a name of
// its own beside another user's file, else (a thing of its own user's there)
// a few to its standard error.
TEST(LogFile, APlantedNameGetsNoLinesAndTheProcessSaysWhereTheyGo) {
  struct TCase {
    const char* Name;
    std::function<bool(const std::string& Dir, const std::string& Log)> Plant;
    const char* Why;
    bool Others;
  };
  const TCase cases[] = {
      {"a pipe",
       [](const std::string&, const std::string& Log) { return ::mkfifo(Log.c_str(), 0666) == 0; },
       "it is not a regular file", false},
      {"another user's file open to all",
       [](const std::string& Dir, const std::string& Log) {
         std::ofstream(Dir + "/target") << "theirs\n";
         // The second name keeps what it holds in sight.
         return ::chmod((Dir + "/target").c_str(), 0666) == 0 &&
                ::chown((Dir + "/target").c_str(), 65534, 65534) == 0 &&
                ::link((Dir + "/target").c_str(), Log.c_str()) == 0;
       },
       "it belongs to user 65534", true},
      {"another user's pipe",
       [](const std::string&, const std::string& Log) {
         return ::mkfifo(Log.c_str(), 0666) == 0 && ::lchown(Log.c_str(), 65534, 65534) == 0;
       },
       "it is not a regular file", true},
      {"a link",
       [](const std::string& Dir, const std::string& Log) {
         std::ofstream(Dir + "/target") << "theirs\n";
         return ::symlink((Dir + "/target").c_str(), Log.c_str()) == 0;
       },
       "it is a symbolic link", false},
      {"another user's link",
       [](const std::string& Dir, const std::string& Log) {
         std::ofstream(Dir + "/target") << "theirs\n";
         return ::symlink((Dir + "/target").c_str(), Log.c_str()) == 0 &&
                ::lchown(Log.c_str(), 65534, 65534) == 0;
       },
       "it is a symbolic link", true},
      {"a second name of another file",
       [](const std::string& Dir, const std::string& Log) {
         std::ofstream(Dir + "/target") << "theirs\n";
         return ::link((Dir + "/target").c_str(), Log.c_str()) == 0;
       },
       "it has other names", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = velkor::testing::MakeTempDir("log");
    const std::string log = dir + "/Ostvel.log";
    if (!c.Plant(dir, log)) {
      ASSERT_NE(geteuid(), 0u) << "cannot plant " << c.Name;
      continue;  // only root makes another user's file
    }
    const bool pipe = fs::is_fifo(fs::symlink_status(log));
    const std::string err = dir + "/stderr";
    const pid_t child = velkor::testing::StartChild("LogIntoAPlantedName", {log, err});
    const int status = EndedWithin20s(child);
    if (status == -1) {
      ADD_FAILURE() << "the log's writes were held up";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (!pipe) {
      const std::string kept = ReadBytes(dir + "/target");
      EXPECT_TRUE(kept == "theirs\n") << "the planted file holds " << kept.size() << " bytes";
    }
    const std::string said = ReadBytes(err);
    const std::string notice = "velkor: the log " + log + " is not written: " + c.Why;
    EXPECT_NE(said.find(notice), std::string::npos) << said.substr(0, 300);
    EXPECT_EQ(said.find(notice, said.find(notice) + 1), std::string::npos) << "said twice";
    EXPECT_EQ(said.find("line 1999"), std::string::npos);
    if (c.Others) {
      // Every line in a file of the process's own beside it, which it keeps.
      const std::string own = dir + "/Ostvel." + UserName() + ".log";
      EXPECT_NE(said.find("go to " + own), std::string::npos) << said.substr(0, 300);
      const std::vector<std::string> lines = LogLines(own);
      ASSERT_EQ(lines.size(), 2001u);
      EXPECT_NE(lines.back().find("back in the file"), std::string::npos);
      EXPECT_LT(std::count(said.begin(), said.end(), '\n'), 2);
      continue;
    }
    // A few lines there, not thousands.
    EXPECT_NE(said.find("go to its standard error"), std::string::npos);
    EXPECT_NE(said.find("line 19."), std::string::npos);
    EXPECT_EQ(said.find("line 20."), std::string::npos);
    EXPECT_LT(std::count(said.begin(), said.end(), '\n'), 25);
    // Once the name is free the lines go to a file of the process's own.
    const std::vector<std::string> back = LogLines(log);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_NE(back[0].find("back in the file"), std::string::npos);
  }
}

// A file of the user's that the log did not make is its log only in the
// log folder or where a log began it; no other file is written or has its
// mode changed (a log name set to a system file leaves that file be).
TEST(LogFile, AFileItDidNotMakeIsTakenOnlyAsALogOfItsOwn) {
  const std::string logs = velkor::testing::Root() + "/data/common/Korvath/Ostvel/Logs";
  ASSERT_TRUE(fs::create_directories(logs));
  const std::string dir = velkor::testing::MakeTempDir("log");
  struct TCase {
    std::string File;
    const char* Content;
    bool Taken;
    mode_t Mode;  // afterwards
  };
  const TCase cases[] = {
      {dir + "/passwd", "root:x:0:0:root:/root:/bin/bash\n", false, 0644},
      {dir + "/empty", "", true, 0644},
      {dir + "/earlier.log", kEarlierLine, true, 0640},
      {logs + "/Ostvel.log", "not a log line\r\n", true, 0640},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    std::ofstream(c.File) << c.Content;
    ASSERT_EQ(::chmod(c.File.c_str(), 0644), 0);
    TLogFile log;
    Configure(log, c.File);
    log.Info("a new line");
    EXPECT_EQ(log.GetOpened(), c.Taken);
    struct stat st {};
    ASSERT_EQ(::stat(c.File.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.Mode);
    const std::string now = ReadBytes(c.File);
    EXPECT_EQ(now.rfind(c.Content, 0), 0u);
    EXPECT_EQ(now.find("a new line") != std::string::npos, c.Taken) << now;
  }
  // Nothing made beside a file that is the user's own.
  EXPECT_FALSE(fs::exists(dir + "/passwd." + UserName()));
}

// Args: the log's name, the file for its standard error. As user 65534,
// logs 300 lines.
VELKOR_CHILD(LogAsAnotherUser) {
  if (!std::freopen(args.at(1).c_str(), "w", stderr)) return 2;
  if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
      ::setresuid(65534, 65534, 65534) != 0)
    return 126;
  TLogFile log;
  Configure(log, args.at(0), 10, 10);
  for (int i = 0; i < 300; ++i) log.Info("line " + std::to_string(i));
  return 0;
}

// The shared log folder where another user's process wrote the log first: a
// second user's lines go to a file of its own, beside it or else in its own
// data folder, and it says so once; only where neither can be made a few go
// to its standard error.
TEST(LogFile, ASecondUserLogsIntoAFileOfItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to be a second user";
  const std::string root = velkor::testing::Root();
  if (!velkor::testing::OthersPassAbove(root))
    GTEST_SKIP() << "a folder above " << root << " is closed to other users";
  const std::string logs = root + "/data/common/Korvath/Ostvel/Logs";
  ASSERT_TRUE(fs::create_directories(logs));
  ASSERT_TRUE(fs::create_directories(root + "/data/user"));
  // Where every user may make files of its own, as the package's group may.
  for (const std::string& folder :
       {root, root + "/data", root + "/data/common", root + "/data/common/Korvath",
        root + "/data/common/Korvath/Ostvel"})
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  for (const std::string& folder : {logs, root + "/data/user"})
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  const std::string shared = logs + "/Ostvel.log";
  {
    TLogFile first;
    Configure(first, shared);
    first.Info("root's line");
  }
  const passwd* nobody = ::getpwuid(65534);
  const std::string name = nobody ? nobody->pw_name : "65534";
  const std::string beside = logs + "/Ostvel." + name + ".log";
  const std::string own = root + "/data/user/Korvath/Ostvel/Logs/Ostvel.log";
  const std::string err = root + "/stderr";
  const auto run = [&] {
    const int status = velkor::testing::RunChild("LogAsAnotherUser", {shared, err});
    EXPECT_EQ(status, 0);
    return ReadBytes(err);
  };
  std::string said = run();
  EXPECT_EQ(LogLines(beside).size(), 300u);
  EXPECT_NE(said.find("go to " + beside), std::string::npos) << said.substr(0, 300);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said.substr(0, 300);
  EXPECT_EQ(LogLines(shared).size(), 1u);

  // A name beside it that a third user holds: the user's own data folder.
  fs::rename(beside, root + "/held");
  ASSERT_EQ(::link((root + "/held").c_str(), beside.c_str()), 0);
  fs::remove(root + "/held");
  ASSERT_EQ(::chown(beside.c_str(), 0, 0), 0);
  said = run();
  EXPECT_EQ(LogLines(own).size(), 300u);
  EXPECT_NE(said.find("go to " + own), std::string::npos) << said.substr(0, 300);
  EXPECT_EQ(LogLines(beside).size(), 300u);

  // Neither: a few lines on standard error, not all.
  fs::remove_all(root + "/data/user");
  std::ofstream(root + "/data/user") << "a regular file";
  said = run();
  EXPECT_NE(said.find("go to its standard error"), std::string::npos) << said.substr(0, 300);
  EXPECT_LT(std::count(said.begin(), said.end(), '\n'), 50);
  EXPECT_EQ(said.find("line 299"), std::string::npos);
}

// args: the log's name (a pipe), "full" or "gone". The lines a refused log
// sends to standard error: a pipe there that nobody reads, or whose reader
// went, neither holds the process up nor ends it.
VELKOR_CHILD(LogBesideAStuckStandardError) {
  int ends[2];
  if (::pipe(ends) != 0 || ::dup2(ends[1], STDERR_FILENO) < 0) return 2;
  ::close(ends[1]);
  if (args[1] == "gone") ::close(ends[0]);
  TLogFile log;
  Configure(log, args[0]);
  for (int i = 0; i < 2000; ++i) log.Info("line " + std::to_string(i) + std::string(80, '.'));
  return log.GetOpened() ? 3 : 0;
}

TEST(LogFile, AStandardErrorThatTakesNothingHoldsNoProcessUp) {
  for (const char* reader : {"full", "gone"}) {
    SCOPED_TRACE(reader);
    const std::string dir = velkor::testing::MakeTempDir("log");
    const std::string log = dir + "/Ostvel.log";
    ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
    const pid_t child = velkor::testing::StartChild("LogBesideAStuckStandardError", {log, reader});
    const int status = EndedWithin20s(child);
    if (status == -1) {
      ADD_FAILURE() << "held up by its standard error";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

TEST(LogFile, FollowsTheNameAtOnce) {
  const std::string dir = velkor::testing::MakeTempDir("log");
  const std::string f = dir + "/a.log";
  TLogFile log;
  Configure(log, f);
  log.Info("one");
  // Removed: created afresh, however often.
  for (int i = 0; i < 3; ++i) {
    fs::remove(f);
    log.Info("again");
    EXPECT_EQ(LogLines(f).size(), 1u) << i;
  }
  // Renames are told by the system (where it cannot, they are seen within a
  // second).
  const int notify = inotify_init1(IN_CLOEXEC);
  if (notify < 0) GTEST_SKIP() << "no inotify instance";
  close(notify);
  // Moved away by someone else (a log rotation tool): the next line goes to
  // a fresh file of the name, the moved file keeps what it had.
  fs::rename(f, dir + "/moved.log");
  log.Info("two");
  EXPECT_EQ(LogLines(dir + "/moved.log").size(), 1u);
  EXPECT_EQ(LogLines(f).size(), 1u);
  // Replaced by another file: the lines go to the new one.
  std::ofstream(dir + "/other.log") << kEarlierLine;
  fs::rename(dir + "/other.log", f);
  log.Info("three");
  const auto lines = LogLines(f);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0] + "\r\n", kEarlierLine);
}

// One line with Cyrillic text, in whatever locale the environment names.
VELKOR_CHILD(LogInLocale) {
  TLogFile log;
  Configure(log, args.at(0));
  log.Info("Привет, Ёж");
  // The host program's own locale is left as it was.
  return std::string(setlocale(LC_ALL, nullptr)) == "C" ? 0 : 3;
}

// Sets environment variables for a child (nullptr: unset), puts them back.
class TEnvironment {
 public:
  TEnvironment(std::initializer_list<std::pair<const char*, const char*>> Vars) {
    for (const auto& [name, value] : Vars) {
      const char* old = getenv(name);
      FSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
  }
  ~TEnvironment() {
    for (const auto& [name, value] : FSaved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

// The text of the one line a child wrote in that environment.
std::string LineInLocale(const std::string& File,
                         std::initializer_list<std::pair<const char*, const char*>> Vars) {
  fs::remove(File);
  {
    TEnvironment env(Vars);
    EXPECT_EQ(velkor::testing::RunChild("LogInLocale", {File}), 0);
  }
  const auto lines = LogLines(File);
  TLine l;
  if (lines.size() != 1 || !ParseLine(lines[0], l)) return "(no line)";
  return l.Text;
}

TEST(LogFile, WrittenInTheLocalesCodeSet) {
  const std::string file = velkor::testing::MakeTempDir("log") + "/a.log";
  const std::string utf8 = "Привет, Ёж";
  // UTF-8, and the plain C locale (ASCII, which UTF-8 extends); a locale
  // that is not installed counts as the C locale.
  EXPECT_EQ(LineInLocale(file, {{"LC_ALL", "C.UTF-8"}}), utf8);
  EXPECT_EQ(LineInLocale(file, {{"LC_ALL", "C"}}), utf8);
  EXPECT_EQ(LineInLocale(file, {{"LC_ALL", "POSIX"}}), utf8);
  EXPECT_EQ(LineInLocale(file, {{"LC_ALL", "xx_XX.NOSUCH"}}), utf8);
  EXPECT_EQ(LineInLocale(file, {{"LC_ALL", nullptr}, {"LC_CTYPE", nullptr}, {"LANG", "C.UTF-8"}}),
            utf8);
}

TEST(LogFile, WrittenInAnEightBitLocale) {
  // A CP1251 locale of the test's own, where the system can make one.
  const std::string dir = velkor::testing::MakeTempDir("locale");
  if (access("/usr/bin/localedef", X_OK) != 0 || !fs::exists("/usr/share/i18n/locales/ru_RU"))
    GTEST_SKIP() << "no localedef or locale sources";
  const std::string make =
      "/usr/bin/localedef -c -i ru_RU -f CP1251 '" + dir + "/ru_RU.CP1251' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0 || !fs::exists(dir + "/ru_RU.CP1251"))
    GTEST_SKIP() << "localedef made no CP1251 locale";
  const std::string file = velkor::testing::MakeTempDir("log") + "/a.log";
  const std::string cp1251 = UnicodeToAnsi("Привет, Ёж", 1251);
  EXPECT_EQ(LineInLocale(file, {{"LOCPATH", dir.c_str()}, {"LC_ALL", "ru_RU.CP1251"}}), cp1251);
  // LC_CTYPE and LANG as the system reads them: LC_ALL first, then LC_CTYPE.
  EXPECT_EQ(LineInLocale(file, {{"LOCPATH", dir.c_str()},
                                {"LC_ALL", nullptr},
                                {"LC_CTYPE", nullptr},
                                {"LANG", "ru_RU.CP1251"}}),
            cp1251);
  EXPECT_EQ(LineInLocale(file, {{"LOCPATH", dir.c_str()},
                                {"LC_ALL", nullptr},
                                {"LC_CTYPE", "C.UTF-8"},
                                {"LANG", "ru_RU.CP1251"}}),
            "Привет, Ёж");
}

// The text after the level tag of each line of a log file.
std::vector<std::string> LineTexts(const std::string& File) {
  std::vector<std::string> texts;
  for (const std::string& line : LogLines(File)) {
    TLine l;
    EXPECT_TRUE(ParseLine(line, l)) << line;
    texts.push_back(l.Text);
  }
  return texts;
}

using Texts = std::vector<std::string>;

TEST(LogBatch, WritesItsLinesAsTheyAreWhenItEndsOrTheThreadWaits) {
  FreeLogFile();
  const std::string file = velkor::testing::MakeTempDir("log") + "/a.log";
  TLogFile& log = *Logger();
  Configure(log, file);
  const TLogger logger("TUnit");
  {
    TLogBatch batch;
    log.Info("one");
    logger.Debug("two");
    logger.WriteTxData(std::string(21, '\x01'));
    {
      TLogBatch inner;
      log.Info("three");
    }
    // Held back, also past the end of a nested batch.
    EXPECT_EQ(LineTexts(file), Texts{});
    FlushLog();
    EXPECT_EQ(LineTexts(file).size(), 5u);
    log.Info("four");
    // A thread outside any batch writes after the lines held back.
    std::thread([&] { log.Info("other"); }).join();
    EXPECT_EQ(LineTexts(file).size(), 7u);
    log.Info("five");
  }
  const std::string ones = "01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01";
  EXPECT_EQ(LineTexts(file), (Texts{"one", "TUnit two", "TUnit -> " + ones, "TUnit -> 01", "three",
                                    "four", "other", "five"}));
  FreeLogFile();
}

TEST(LogBatch, LinesGoToTheFileTheyWereLoggedTo) {
  FreeLogFile();
  const std::string dir = velkor::testing::MakeTempDir("log");
  TLogFile& log = *Logger();
  Configure(log, dir + "/a.log");
  {
    TLogBatch batch;
    log.Info("a");
    log.SetFileName(dir + "/b.log");
    log.Info("b");
    log.SetEnabled(false);
    log.Info("dropped");
    log.SetEnabled(true);
    log.Info("c");
    log.CloseFile();
    EXPECT_EQ(LineTexts(dir + "/b.log"), (Texts{"b", "c"}));
    // A batch of many lines writes them on the way.
    for (int i = 0; i < 1000; ++i) log.Info(std::string(100, 'x'));
    EXPECT_GT(LineTexts(dir + "/b.log").size(), 100u);
  }
  EXPECT_EQ(LineTexts(dir + "/a.log"), Texts{"a"});
  EXPECT_EQ(LineTexts(dir + "/b.log").size(), 1002u);
  // A log of its own, not the process log, writes at once.
  TLogFile own;
  Configure(own, dir + "/own.log");
  {
    TLogBatch batch;
    own.Info("own");
    EXPECT_EQ(LineTexts(dir + "/own.log"), Texts{"own"});
  }
  FreeLogFile();
}

TEST(LogBatch, AForkedChildLeavesTheParentsLinesToIt) {
  FreeLogFile();
  const std::string file = velkor::testing::MakeTempDir("log") + "/a.log";
  TLogFile& log = *Logger();
  Configure(log, file);
  {
    TLogBatch batch;
    log.Info("parent");
    const pid_t child = fork();
    if (child == 0) {
      // Outside the parent's batch: written at once, alone.
      log.Info("child");
      _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(LineTexts(file), Texts{"child"});
  }
  EXPECT_EQ(LineTexts(file), (Texts{"child", "parent"}));
  FreeLogFile();
}

TEST(LogFile, ProcessLogIsOneObject) {
  std::vector<std::thread> threads;
  std::vector<TLogFile*> seen(8);
  FreeLogFile();
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = Logger(); });
  for (auto& t : threads) t.join();
  for (TLogFile* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(GlobalLogger(), seen[0]);
  FreeLogFile();
}

}  // namespace
