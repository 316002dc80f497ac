/*
 * Writes a firmware file to a device by running an external tool on it. DFUUtil finds the tool
 * through the registry or a default path, checks it, runs it with ExecuteProcess and judges the
 * run by its exit code and output. EFWUpdateError means the tool was missing, did not start or was
 * cancelled; EDFUException means it ran and failed.
 */
#include "firmware/DFU.h"

#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>

#include "firmware/FWUpdater.h"
#include "foundation/untLogger.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"

namespace {

// With KeepTail the last 65536 bytes stay, the part that holds the closing lines DFUUtil looks at.
constexpr size_t kKeptOutput = 64u << 10;

}  // namespace

// A missing key, a missing value and an empty string all lead to the default path.
std::string GetDFUUtilPath() {
  try {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (reg.OpenKeyReadOnly(kDFUUtilKey) && reg.ValueExists(kDFUUtilValue)) {
      const std::string path = reg.ReadString(kDFUUtilValue);
      if (!path.empty()) return path;
    }
  } catch (const std::exception&) {
    // A value of another type counts as none.
  }
  return kDefaultDFUUtilPath;
}

void CheckDFUUtil(const std::string& ToolPath) {
  std::error_code ec;
  const std::filesystem::path path(ToolPath);
  // The path must be absolute because the tool runs in its own directory. With ec, a failed lookup
  // counts as a missing file.
  if (!path.is_absolute() || !std::filesystem::is_regular_file(path, ec) ||
      ::access(ToolPath.c_str(), X_OK) != 0)
    throw EFWUpdateError("Не найден файл: " + ToolPath);
}

int ExecuteProcess(const std::string& Program, const std::vector<std::string>& Args,
                   std::string& Output, int LimitMs, int GraceMs,
                   const std::function<bool()>& Cancel, int PassFd) {
  Output.clear();
  std::vector<std::string> argv{Program};
  argv.insert(argv.end(), Args.begin(), Args.end());
  velkor::process::TRunOptions options;
  options.TimeoutMs = LimitMs;
  options.KillGraceMs = GraceMs;
  options.WorkingDir = std::filesystem::path(Program).parent_path().string();
  options.MaxOutput = kKeptOutput;
  options.KeepTail = true;
  options.Cancel = Cancel;
  // A tool left writing to a device nobody watches any more is worse than
  // a write broken off.
  options.EndWithCaller = true;
  options.PassFd = PassFd;
  velkor::process::TRunResult r = velkor::process::Run(argv, options);
  if (!r.Started) throw EFWUpdateError(r.Error);
  Output = r.Output;
  if (r.Cancelled) throw EFWUpdateError("Update aborted");
  // A tool ended by signal 9 gives 137, which DFUUtil tells by being over 128.
  return r.Signal != 0 ? 128 + r.Signal : r.ExitCode;
}

std::string LastLineOf(const std::string& Output) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < Output.size()) {
    size_t end = Output.find('\n', start);
    if (end == std::string::npos) end = Output.size();
    std::string line = Output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  // A single line gives "": "a\nb\n" gives "b", "a\n" gives nothing.
  return lines.size() > 1 ? lines.back() : std::string();
}

void DFUUtil(const std::string& FileName, TLogger& Logger, const std::function<bool()>& Cancel,
             int FileFd) {
  const std::string tool = GetDFUUtilPath();
  CheckDFUUtil(tool);
  Logger.Debug("DFU " + FileName);
  Logger.Debug(tool + " -D \"" + FileName + "\"");
  std::string output;
  const TFWUpdaterTimings& t = FWUpdaterTimings();
  const int code = ExecuteProcess(tool, {"-D", FileName}, output, t.ToolLimitMs, t.ToolKillGraceMs,
                                  Cancel, FileFd);
  Logger.Debug(fmt::format("DFU ResultCode: {}", code));
  Logger.Debug("DFU " + output);
  // A run the time limit ended has failed, whatever it printed.
  const bool killed = code > 128;
  // "Done!" outweighs an exit code of 1, but not 137.
  if (!killed && (output.find("Done!") != std::string::npos || code == 0)) return;
  throw EDFUException(fmt::format("DFU util error: {} {}", code, LastLineOf(output)));
}
