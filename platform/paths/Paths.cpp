/*
 * Works out the folders for configuration, data and run files, and finds the file a piece of code
 * was loaded from. The folder functions ask Root() first, and a non-empty answer settles the
 * result before XDG variables or machine folders are looked at. The environment is read again at
 * each call, with nothing cached, so a changed variable takes effect at once. Join and Parent work
 * on the text alone, while EnsureDir touches the disk.
 */
#include "platform/paths/Paths.h"

#include <dlfcn.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace velkor::paths {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// An XDG variable counts only when it holds an absolute path.
std::string XdgDir(const char* name, const char* fallbackBelowHome) {
  std::string v = Env(name);
  if (!v.empty() && v[0] == '/') return v;
  return Join(HomeDir(), fallbackBelowHome);
}

std::string Parent(const std::string& path) {
  auto pos = path.find_last_of('/');
  // Without a slash there is no parent to name: "a" gives an empty string, "/a" gives "/", and
  // "/a/b" gives "/a".
  if (pos == std::string::npos) return std::string();
  if (pos == 0) return "/";
  return path.substr(0, pos);
}

bool IsDir(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  // A path that cannot be resolved, such as one deleted since loading, comes back unchanged.
  if (realpath(path.c_str(), buf)) return buf;
  return path;
}

}  // namespace

std::string Root() {
  std::string root = Env("VELKOR_ROOT");
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string HomeDir() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* res = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, and only a null res tells that case
  // apart.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir)
    return res->pw_dir;
  return "/";
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (name.empty()) return folder;
  std::string a = folder;
  while (a.size() > 1 && a.back() == '/') a.pop_back();
  std::size_t i = 0;
  while (i < name.size() && name[i] == '/') ++i;
  // A folder of "/" already ends in the separator, so "/" and "run" give "/run", not "//run".
  if (a == "/") return a + name.substr(i);
  return a + "/" + name.substr(i);
}

std::string UserHiveDir() {
  std::string root = Root();
  if (!root.empty()) return Join(root, "config");
  return Join(XdgDir("XDG_CONFIG_HOME", ".config"), "velkor");
}

std::string MachineHiveDir() {
  std::string root = Root();
  if (!root.empty()) return Join(root, "machine");
  const std::string machine = "/var/lib/velkor";
  if (IsDir(machine) || EnsureDir(machine)) return machine;
  return Join(UserHiveDir(), "machine");
}

std::string UserDataRoot() {
  std::string root = Root();
  if (!root.empty()) return Join(root, "data/user");
  return XdgDir("XDG_DATA_HOME", ".local/share");
}

std::string CommonDataRoot() {
  std::string root = Root();
  if (!root.empty()) return Join(root, "data/common");
  return "/var/lib";
}

std::string CommonDataDir(const std::string& sub) {
  std::string common = Join(CommonDataRoot(), sub);
  // EnsureDir is also true for an existing folder this user may not write, hence the access check;
  // making files in a folder takes both write and search permission.
  if (EnsureDir(common) && access(common.c_str(), W_OK | X_OK) == 0) return common;
  std::string user = Join(UserDataRoot(), sub);
  EnsureDir(user);
  return user;
}

std::string RuntimeDir() {
  std::string root = Root();
  if (!root.empty()) return Join(root, "run");
  std::string systemd = Env("RUNTIME_DIRECTORY");
  // The list is separated by colons: "/run/a:/run/b" gives "/run/a". Without a colon, find returns
  // npos and the whole value stays.
  systemd = systemd.substr(0, systemd.find(':'));
  if (!systemd.empty() && systemd[0] == '/') return systemd;
  if (geteuid() == 0) return "/run/velkor";
  std::string rt = Env("XDG_RUNTIME_DIR");
  if (!rt.empty() && rt[0] == '/') return Join(rt, "velkor");
  return Join(XdgDir("XDG_CACHE_HOME", ".cache"), "velkor/run");
}

std::vector<std::string> ServiceRuntimeDirs(const std::string& service) {
  std::string own = RuntimeDir();
  if (!Root().empty()) return {own};
  std::string system = Join("/run/velkor", service);
  // A daemon asking about its own service already has this folder as its RuntimeDir(), so it is
  // listed once.
  if (system == own) return {own};
  return {system, own};
}

std::string ModuleFileName(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname) return std::string();
  std::string name = info.dli_fname;
  // The main program is reported by the name it was started with (or none);
  // shared libraries by the path the loader opened.
  if (name.find('/') == std::string::npos) return ProgramFileName();
  return RealPath(name);
}

std::string ModulePath(const void* address) {
  std::string file = ModuleFileName(address);
  return file.empty() ? file : Parent(file);
}

std::string ProgramFileName() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  // readlink writes no terminating NUL, so the length has to come from n.
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string ProgramPath() {
  return Parent(ProgramFileName());
}

bool EnsureDir(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  if (IsDir(path)) return true;
  std::string parent = Parent(path);
  // Recursion makes the topmost missing folder first. It stops at an existing parent, at "/" (its
  // own parent), or at the first part of a relative path, whose parent is empty.
  if (!parent.empty() && parent != path && !IsDir(parent) && !EnsureDir(parent, mode)) return false;
  if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  // EEXIST is success when another process made the folder after the check above, or when the path
  // ends in a slash: for "/a/b/" the parent step has already made "/a/b". A plain file of that
  // name still gives false.
  return errno == EEXIST && IsDir(path);
}

}  // namespace velkor::paths
