#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

}  // namespace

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

bool SanitizerBuild() {
#ifdef VELKOR_SANITIZE_BUILD
  return true;
#else
  return false;
#endif
}

std::string MakeTempDir(const std::string& prefix) {
  std::string tmpl = RootPath() + "/" + prefix + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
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

  std::string tmpl = (std::filesystem::temp_directory_path() / "velkor-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    perror("mkdtemp");
    return 1;
  }
  RootPath() = tmpl;
  setenv("VELKOR_ROOT", tmpl.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  PinFonts(tmpl);

  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  if (!std::getenv("VELKOR_KEEP_ROOT")) {
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
  }
  return rc;
}
