#pragma once
// Writing firmware with the outside DFU tool: one run of the tool and the
// judgement of its result.
//
// The tool is the REG_SZ value DFUUtilPath under
// HKEY_LOCAL_MACHINE\SOFTWARE\Korvath\Ostvel, /usr/bin/dfu-util by default.
// It is started directly with the argument list {tool, "-D", file}, never
// through a shell, in a process group of its own, with no descriptor of
// ours but the image's, in the tool's own folder. It never outlives the run:
// a cancel ends it with its group, and the end of the process that started
// it ends the tool itself.

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

inline constexpr const char* kDFUUtilKey = "SOFTWARE\\Korvath\\Ostvel";
inline constexpr const char* kDFUUtilValue = "DFUUtilPath";
inline constexpr const char* kDefaultDFUUtilPath = "/usr/bin/dfu-util";

class TLogger;

// A run of the tool that failed and may be repeated.
class EDFUException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The tool's full path.
std::string GetDFUUtilPath();

// Raises "Не найден файл: " and the path when the tool is missing, is no
// absolute path or cannot be executed.
void CheckDFUUtil(const std::string& ToolPath);

// Starts Program with Args after it, collects what it writes to its standard
// output and error (the last 64 KiB) and returns its exit code (128 and the
// signal when a signal ended it). A program still running after LimitMs, or
// when Cancel answers true (asked every 20 ms), gets SIGTERM with its group,
// and SIGKILL GraceMs later; it is killed when this process ends. PassFd,
// when not -1, is the program's descriptor 3. Raises when it cannot be
// started, and "Update aborted" after a cancel.
int ExecuteProcess(const std::string& Program, const std::vector<std::string>& Args,
                   std::string& Output, int LimitMs, int GraceMs,
                   const std::function<bool()>& Cancel = {}, int PassFd = -1);

// The last line of a text as a string list counts lines (a final line break
// makes no empty line); "" for a text of fewer than two lines.
std::string LastLineOf(const std::string& Output);

// One run of the tool on the file: returns on success ("Done!" in the output
// or exit code 0), raises EDFUException with "DFU util error: ", the exit
// code, a blank and the output's last line otherwise. Cancel as for
// ExecuteProcess; FileFd, when not -1, is passed to the tool as its
// descriptor 3, for a FileName of velkor::process::kPassedFdPath.
void DFUUtil(const std::string& FileName, TLogger& Logger, const std::function<bool()>& Cancel = {},
             int FileFd = -1);
