#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>

extern char** environ;

namespace velkor::testing {
namespace {

std::map<std::string, ChildBody>& Children() {
  static std::map<std::string, ChildBody> children;
  return children;
}

std::string& RootPath() {
  static std::string root;
  return root;
}

int& TestsStarted() {
  static int count = 0;
  return count;
}

std::string& ProgramRootPath() {
  static std::string root;
  return root;
}

std::string MakeTempDirIn(const std::string& Folder, const std::string& Prefix) {
  std::string tmpl = Folder + "/" + Prefix + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

std::vector<std::function<void()>>& StartHooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

}  // namespace

void AtTestStart(std::function<void()> Call) {
  StartHooks().push_back(std::move(Call));
}

bool RegisterChild(const std::string& name, ChildBody body) {
  Children()[name] = std::move(body);
  return true;
}

pid_t StartChild(const std::string& name, const std::vector<std::string>& args) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> all{self, "--velkor-child", name};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start child " + name);
  return pid;
}

int WaitChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int RunChild(const std::string& name, const std::vector<std::string>& args) {
  return WaitChild(StartChild(name, args));
}

std::string Root() {
  return RootPath();
}

bool OthersPassAbove(const std::string& Path) {
  std::filesystem::path at = std::filesystem::absolute(Path).parent_path();
  for (;;) {
    struct stat st {};
    if (::stat(at.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    if (!at.has_relative_path()) return true;
    at = at.parent_path();
  }
}

bool SanitizerBuild() {
#ifdef VELKOR_SANITIZE_BUILD
  return true;
#else
  return false;
#endif
}

bool RunAloneUnlessFirst() {
  if (TestsStarted() <= 1) return false;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> all{self, filter};
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  if (pid > 0) {
    EXPECT_EQ(WaitChild(pid), 0) << "the test failed, run alone in a process of its own";
  }
  return true;
}

std::string MakeTempDir(const std::string& prefix) {
  return MakeTempDirIn(RootPath(), prefix);
}

std::string MakeProgramTempDir(const std::string& prefix) {
  // A child's program root is its parent's test root.
  return MakeTempDirIn(ProgramRootPath().empty() ? RootPath() : ProgramRootPath(), prefix);
}

std::string ProgramDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

}  // namespace velkor::testing

#ifdef VELKOR_SANITIZE_BUILD
// What system libraries keep for the process's life: glibc the list of
// locale folders that newlocale builds from LOCPATH (the log's code set under
// a locale of the test's own), fontconfig its caches (the windows of the
// programs' own tests; a fresh machine builds them on first use).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:__argz_add_sep\nleak:libfontconfig.so\n";
}
#endif

namespace {

// The windows' texts are measured in the tests: the generic families resolve
// to the DejaVu fonts that scripts/deps installs, whatever else the machine
// has (another monospace or sans font would change every measure). The
// system's configuration still applies after these rules; children inherit
// the setting.
void PinFonts(const std::string& Root) {
  if (std::getenv("FONTCONFIG_FILE") != nullptr) return;
  const std::string path = Root + "/fonts.conf";
  std::ofstream out(path);
  out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
  for (const char* pair :
       {"sans-serif|DejaVu Sans", "serif|DejaVu Serif", "monospace|DejaVu Sans Mono"}) {
    const std::string p = pair;
    const size_t bar = p.find('|');
    out << "  <alias binding=\"strong\"><family>" << p.substr(0, bar) << "</family><prefer><family>"
        << p.substr(bar + 1) << "</family></prefer></alias>\n";
  }
  out << "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n</fontconfig>\n";
  if (out.flush()) setenv("FONTCONFIG_FILE", path.c_str(), 1);
}

// A fresh root: the driver's folders, and a home with its XDG folders, so
// that nothing a test runs reads or writes the home of whoever runs it.
std::string MakeRoot() {
  std::string root = (std::filesystem::temp_directory_path() / "velkor-test-XXXXXX").string();
  if (!mkdtemp(root.data())) return std::string();
  // The runtime folder must be the user's own alone (Qt warns otherwise).
  if (mkdir((root + "/home").c_str(), 0700) != 0 || mkdir((root + "/xdg-run").c_str(), 0700) != 0)
    return std::string();
  return root;
}

void UseRoot(const std::string& Root) {
  using namespace velkor::testing;
  RootPath() = Root;
  const std::string home = Root + "/home";
  // Every test starts from these, whatever the last one set.
  setenv("VELKOR_ROOT", Root.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (Root + "/xdg-run").c_str(), 1);
}

void RemoveRoot(const std::string& Root) {
  if (std::getenv("VELKOR_KEEP_ROOT")) return;
  std::error_code ec;
  std::filesystem::remove_all(Root, ec);
}

// Each test under a root of its own, made when it starts and removed when it
// ends: a program run whole gives no test what an earlier one left. Between
// tests the program's own root is in use again.
class TRootPerTest : public ::testing::EmptyTestEventListener {
 public:
  explicit TRootPerTest(std::string ProgramRoot) : FProgramRoot(std::move(ProgramRoot)) {}

  void OnTestStart(const ::testing::TestInfo&) override {
    ++velkor::testing::TestsStarted();
    FRoot = MakeRoot();
    if (FRoot.empty()) {
      perror("the test's root");
      std::exit(1);
    }
    UseRoot(FRoot);
    for (const auto& hook : velkor::testing::StartHooks()) hook();
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    UseRoot(FProgramRoot);
    RemoveRoot(FRoot);
  }

 private:
  std::string FProgramRoot;
  std::string FRoot;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace velkor::testing;
  if (argc >= 3 && std::strcmp(argv[1], "--velkor-child") == 0) {
    // A child runs under the root its parent made.
    const char* root = std::getenv("VELKOR_ROOT");
    RootPath() = root ? root : "";
    auto it = Children().find(argv[2]);
    if (it == Children().end()) return 127;
    std::vector<std::string> args(argv + 3, argv + argc);
    return it->second(args);
  }

  // The program's own root: what runs outside a test, and the font settings.
  const std::string root = MakeRoot();
  if (root.empty()) {
    perror("the program's root");
    return 1;
  }
  ProgramRootPath() = root;
  UseRoot(root);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  PinFonts(root);

  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new TRootPerTest(root));
  int rc = RUN_ALL_TESTS();
  RemoveRoot(root);
  return rc;
}
