/*
 * Chooses the ini file to write and to read, and carries four values between its section and a
 * plain record. The record's Read and Save each build a short-lived TServerParams on the named
 * file, so nothing is shared between calls. Read must call UpdateSettings before the getters,
 * which give the built-in defaults until then. Save sets all four fields first, because
 * SaveSettings writes whatever they hold.
 */
#include "settings/ServerParams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/FilePlace.h"
#include "foundation/FileUtils.h"
#include "platform/paths/Paths.h"

namespace {

constexpr const char* kSection = "settings";
// Appended to GetModulePath() with no separator between, so that path has to end in a slash.
constexpr const char* kFolderFile = "Velrelay/Velrelay.ini";


}  // namespace

std::string VelrelaySettingsFileName() {
  // Not CommonDataDir: its fall-back into the caller's own folder would give
  // the service and the driver two different files.
  return velkor::paths::Join(velkor::paths::CommonDataRoot(),
                             std::string("Korvath/Ostvel/") + kFolderFile);
}

std::string VelrelayReadFileName() {
  const std::string common = VelrelaySettingsFileName();
  if (SettingsFileTrusted(common)) return common;
  // None there, or one another user could have put: the file beside the
  // program, else the built-in values.
  return GetModulePath() + kFolderFile;
}

TServerParams::TServerParams(const std::string& FileName)
    : FIniSettings(FileName), FLogger("TServerParams") {}

void TServerParams::UpdateSettings() {
  FServerPort = FIniSettings.ReadInteger(kSection, "ServerPort", 1080);
  FLogEnabled = FIniSettings.ReadBool(kSection, "Log", false);
  FLogEx = FIniSettings.ReadBool(kSection, "LogEx", false);
  FLogFileName = FIniSettings.ReadString(kSection, "LogFile", "Log.txt");
}

void TServerParams::SaveSettings() {
  const std::string& name = FIniSettings.FileName();
  // The INI object reads an unreadable file as empty.
  struct stat st {};
  // The descriptor only proves the file can be read. A missing file skips the test and starts
  // fresh, and S_ISREG keeps open away from a FIFO, where it would block.
  if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EIniFileException(name + ": " + std::strerror(errno));
    close(fd);
  }
  // Drops the section's other keys too; only the four written below remain in it.
  FIniSettings.EraseSection(kSection);
  FIniSettings.WriteInteger(kSection, "ServerPort", FServerPort);
  FIniSettings.WriteBool(kSection, "Log", FLogEnabled);
  FIniSettings.WriteBool(kSection, "LogEx", FLogEx);
  FIniSettings.WriteString(kSection, "LogFile", FLogFileName);
  FIniSettings.UpdateFile();
  FLogger.DebugFmt("SaveSettings {}: ServerPort={}", name, FServerPort);
}

void TServerParamsRec::Read(const std::string& FileName) {
  TServerParams params(FileName);
  params.UpdateSettings();
  Port = params.ServerPort();
  Log = params.LogEnabled();
  LogEx = params.LogEx();
  LogFileName = params.LogFileName();
}

void TServerParamsRec::Save(const std::string& FileName) const {
  TServerParams params(FileName);
  params.SetServerPort(Port);
  params.SetLogEnabled(Log);
  params.SetLogEx(LogEx);
  params.SetLogFileName(LogFileName);
  params.SaveSettings();
}
