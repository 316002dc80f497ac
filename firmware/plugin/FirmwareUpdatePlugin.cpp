/*
 * Drives automatic firmware update from the engine's notification after each command. AfterCommand
 * filters out the cases with nothing to do, then lets Init identify the device and start the
 * service, and lets UpdateFirmware install what the service has found. FConnected records that
 * Init went through; clearing it makes a later command run Init again with fresh settings. The
 * plugin itself sends device commands while it works, so FEnabled is off during that time to keep
 * notifications from nesting.
 */
#include "firmware/plugin/FirmwareUpdatePlugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "engine/FiscalPrinter.h"
#include "firmware/FirmwareSignature.h"
#include "foundation/DriverTypes.h"
#include "foundation/untUtil.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kDailyReportCode = 0x41;
// The engine asks the text of a device error itself, inside a command that
// failed: its success is not the caller's.
constexpr int32_t kReadErrorTextCode = 0x6B;
constexpr int32_t kModelWithoutUpdate = 152;

}  // namespace

std::shared_ptr<IDriverPlugin> CreateFirmwareUpdatePlugin(TFiscalPrinter& Printer) {
  return std::make_shared<TFirmwareUpdatePlugin>(Printer);
}

std::string TFirmwareUpdatePlugin::InstallFolder() {
  return GetUserBrenvikPath() + "FirmwareInstall";
}

TFirmwareUpdatePlugin::TFirmwareUpdatePlugin(TFiscalPrinter& ADriver)
    : FDriver(&ADriver), FUpdateService(std::make_unique<TUpdateService>()) {
  // ApplySettings writes into the service, which the initialiser list has already created.
  FParams.Load();
  ApplySettings();
}

TFirmwareUpdatePlugin::~TFirmwareUpdatePlugin() {
  FUpdateService.reset();
  FDriver = nullptr;
}

void TFirmwareUpdatePlugin::ApplySettings() {
  TUpdateService& s = *FUpdateService;
  s.UpdateSource = FParams.FWUpdateSource;
  s.ServerURL = FParams.ServerUrl;
  s.PollInterval = FParams.PollInterval;
  s.LocalPath = FParams.LocalPath;
  s.LocalQuendaServerAddress = FParams.LocalQuendaServerAddress;
  s.LocalQuendaServerPort = FParams.LocalQuendaServerPort;
}

void TFirmwareUpdatePlugin::SaveParams() {
  FParams.Load();
}

void TFirmwareUpdatePlugin::LoadParams() {
  // With FConnected cleared, the next command that passes the checks in AfterCommand runs Init,
  // which applies the new settings and starts the service again.
  FConnected = false;
  FUpdateService->Stop();
  // Changed settings count from the next command, the on/off switch too.
  FParams.Load();
}

void TFirmwareUpdatePlugin::Disconnect() {
  FConnected = false;
  FUpdateService->Stop();
}

void TFirmwareUpdatePlugin::AfterCommand(int32_t Code) {
  if (!FEnabled || Code == kReadErrorTextCode) return;
  static constexpr std::string_view kBegin = "TFirmwareUpdatePlugin.AfterCommand.begin";
  static constexpr std::string_view kEnd = "TFirmwareUpdatePlugin.AfterCommand.end";
  TFiscalPrinter& d = *FDriver;
  // A failed command, an update status of 1 or a suspended update each end the work here, before
  // any device command is sent.
  if (!FParams.Enabled || d.ResultCode != 0 || d.GetUpdateFirmwareStatus() == 1 ||
      d.UpdateFirmwareSuspended) {
    // Nothing to do, as after almost every command: the begin and the end in
    // one write.
    if (TLogger::Enabled()) {
      TLogBlock lines;
      lines.Add(TLogFile::kDebugTag, FLogger.Name(), kBegin);
      lines.Add(TLogFile::kDebugTag, FLogger.Name(), kEnd);
      Logger()->WriteBlock(lines);
    }
    return;
  }
  FLogger.Debug(kBegin);
  // Init and UpdateFirmware send commands through the same engine; a notification arriving
  // meanwhile leaves at the first line of this method.
  FEnabled = false;
  // The destructor restores FEnabled even when an exception passes through; otherwise the plugin
  // would stay off for good.
  struct TEnd {
    TFirmwareUpdatePlugin& P;
    ~TEnd() {
      P.FLogger.Debug(kEnd);
      P.FEnabled = true;
    }
  } end{*this};
  FLogger.Debug(fmt::format("AfterCommand.begin {:02x}", Code));
  Init();
  UpdateFirmware(Code);
  FLogger.Debug(fmt::format("AfterCommand.end {:02x}", Code));
}

// A failed device read returns with FConnected still false, so a later command starts again from
// the first step.
void TFirmwareUpdatePlugin::Init() {
  if (!FParams.Enabled || FConnected) return;
  FLogger.Debug("TFirmwareUpdatePlugin.Init.begin");
  struct TEnd {
    const TLogger& L;
    ~TEnd() { L.Debug("TFirmwareUpdatePlugin.Init.end"); }
  } end{FLogger};
  FLogger.Debug("TFirmwareUpdatePlugin.Init");
  TFiscalPrinter& d = *FDriver;
  if (d.GetECRStatus() != 0) return;
  FCurrentFirmware = d.FECRSoftDate;
  FUpdateService->SetKKTFirmwareVersion(FCurrentFirmware);
  d.FPassword = d.SysAdminPassword;
  if (d.ReadSerialNumber() != 0) return;
  FUpdateService->Serial = d.SerialNumber;
  d.TableNumber = 23;
  d.RowNumber = 1;
  d.FieldNumber = 11;
  if (d.ReadTable() != 0) return;
  // A field without a hyphen, an empty one included, gives true.
  FUpdateService->KKTWithKeys = Trim2(d.ValueOfFieldString).find('-') == std::string::npos;
  FParams.Load();
  ApplySettings();
  FUpdateService->DownloadPath = GetUserBrenvikPath() + "Firmware";
  // Started last, once the version, serial number, settings and download path are all in place.
  FUpdateService->Start();
  FConnected = true;
}

// Exceptions end here as a log entry and an empty name, which UpdateFirmware takes as a refusal to
// install.
std::string TFirmwareUpdatePlugin::PrivateCopy(const std::string& FileName) {
  try {
    bool unsignedImage = false;
    std::string target = CopyVerifiedFirmware(FileName, InstallFolder(), unsignedImage);
    if (unsignedImage)
      FLogger.Info("Unsigned firmware allowed by FirmwareUnsignedAllowed: " + FileName);
    return target;
  } catch (const std::exception& E) {
    FLogger.Error(E.what());
    return {};
  }
}

void TFirmwareUpdatePlugin::UpdateFirmware(int32_t Code) {
  TFiscalPrinter& d = *FDriver;
  // The service is asked first, so the device gets no extra commands while there is no update.
  const TUpdateService::TState state = FUpdateService->GetState();
  if (!state.UpdateAvailable) return;
  if (d.GetDeviceMetrics() != 0) return;
  const int32_t model = d.FUModel;
  if (IsModelType2(model) || model == kModelWithoutUpdate) return;
  if (d.GetECRStatus() != 0) return;
  // A critical update goes ahead after any command. Others need the daily report, code 0x41, and
  // finished printing; the wait is not even tried after another command.
  if (!state.Critical && !(Code == kDailyReportCode && d.WaitForPrinting() == 0)) return;
  FLogger.Debug("TFirmwareUpdatePlugin === UpdateFirmware ===");
  const std::string image = PrivateCopy(state.FileName);
  if (image.empty()) return;
  d.UpdateFirmwareMethod = FParams.FWUpdateMethod;
  d.FileName = image;
  if (d.UpdateFirmware() == 0) {
    // After a successful update the next Init reads the firmware date again and gives it to the
    // service. A failed one leaves the service running.
    FConnected = false;
    FUpdateService->Stop();
  }
}
