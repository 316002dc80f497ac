#pragma once
// Where the system keeps what it writes, and where its modules lie.
//
// When the environment variable VELKOR_ROOT is set (and not empty), every
// folder below lies inside it and nothing else is consulted:
//   UserHiveDir()     $VELKOR_ROOT/config
//   MachineHiveDir()  $VELKOR_ROOT/machine
//   UserDataRoot()    $VELKOR_ROOT/data/user
//   CommonDataRoot()  $VELKOR_ROOT/data/common
//   RuntimeDir()      $VELKOR_ROOT/run
// Otherwise the XDG folders of the user and the machine folders are used, as
// told at each function. Paths come back absolute, without a trailing '/'.
// None of these functions creates a folder unless it says so; none throws.

#include <string>
#include <vector>

namespace velkor::paths {

// The value of VELKOR_ROOT, or empty when it is unset or empty.
std::string Root();

// Folder of the user registry hive: $XDG_CONFIG_HOME/velkor, default
// ~/.config/velkor.
std::string UserHiveDir();

// Folder of the machine registry hives: /var/lib/velkor when it exists or can
// be made (readers that may not write still read it there); otherwise, when
// /var/lib/velkor cannot be made, UserHiveDir() + "/machine".
std::string MachineHiveDir();

// Root of the per-user data folder: $XDG_DATA_HOME, default ~/.local/share.
// Callers add their product folders below it.
std::string UserDataRoot();

// Root of the common data folder: /var/lib. It is not checked; use
// CommonDataDir for a folder that is to be written.
std::string CommonDataRoot();

// CommonDataRoot() + "/" + sub when that folder exists or can be made and is
// writable; otherwise UserDataRoot() + "/" + sub. The chosen folder is made
// (with its parents) when missing; a failure to make it is not reported.
std::string CommonDataDir(const std::string& sub);

// Folder of locks, sockets and pid files: $RUNTIME_DIRECTORY when systemd
// gives the program one (the first of its list), else /run/velkor for root,
// otherwise $XDG_RUNTIME_DIR/velkor, or $XDG_CACHE_HOME/velkor/run (default
// ~/.cache/velkor/run) when XDG_RUNTIME_DIR is unset.
std::string RuntimeDir();

// Where a client looks for the sockets and pid files of the daemon whose
// systemd run folder is /run/velkor/<service>: that folder first, then the
// client's own RuntimeDir(); under VELKOR_ROOT only RuntimeDir().
std::vector<std::string> ServiceRuntimeDirs(const std::string& service);

// The user's home folder ($HOME, else the password database, else "/").
std::string HomeDir();

// Full file name of the loaded module (shared library or program) that holds
// the code or data at address; empty when the address lies in no module.
std::string ModuleFileName(const void* address);

// Folder of ModuleFileName(address); empty when that is empty.
std::string ModulePath(const void* address);

// Full file name of the running program (/proc/self/exe).
std::string ProgramFileName();

// Folder of the running program.
std::string ProgramPath();

// Makes path and its missing parents (mode for the new folders, less the
// umask). True when path is a folder afterwards. Never throws.
bool EnsureDir(const std::string& path, unsigned mode = 0755);

// Appends name to folder with one '/' between them.
std::string Join(const std::string& folder, const std::string& name);

}  // namespace velkor::paths
