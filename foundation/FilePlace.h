#pragma once
// Whether a file in a folder that other users may write could have been put
// there or changed by nobody but this process's user or root. The shared data
// folder is one its group's members write: the settings a program reads from
// it, and the journal it keeps there, are taken only from such files.

#include <sys/stat.h>

#include <optional>
#include <string>

struct TFileFault {
  std::string What;  // "folder" or "file"
  std::string Path;
  std::string Why;  // "belongs to user 1001", "may be written by other users", …
};

// The first fault of the folders from Folder up to the root: a folder of a
// user other than this process's or root, or one others may write without
// the sticky bit (they could put a folder of theirs in its place), or a
// symbolic link of another user's on the way. Write by
// the owner's own group (of the owner's name, its primary, naming no other
// member) is the owner's. A folder that is not there is no fault.
std::optional<TFileFault> FolderFault(const std::string& Folder);

// The fault of a file looked at (St, from lstat or fstat): not a regular
// file, another user's, writable by others, or with other names (hard links).
std::optional<TFileFault> FileFault(const std::string& Path, const struct stat& St);

// "it belongs to user 1001", "the folder /x may be written by …": the fault
// as the tail of a sentence about the file.
std::string FileFaultText(const TFileFault& Fault);

// The fault of the file FileName and its folders; none when the file is not
// there.
std::optional<TFileFault> PlaceFault(const std::string& FileName);
// The same, and There set when the file was there and has no fault: the file
// to read only then, as another user may put one where none was looked at.
std::optional<TFileFault> PlaceFault(const std::string& FileName, bool& There);

// The mode a settings file is saved with (less the umask): one its group
// could write is refused when read back, the group may hold other users.
inline constexpr unsigned kSettingsFileMode = 0644;

// Whether the settings file FileName is there and may be read: neither its
// folders nor the file itself have a fault. A file that is there and is not
// taken gets one log line naming it and why; the caller's defaults hold.
bool SettingsFileTrusted(const std::string& FileName);

// The refusals SettingsFileTrusted said while the log was off, written to the
// log now (once each).
void WriteHeldSettingsRefusals();
