// Firmware updating through the updaters of the firmware subsystem, and the
// device's client authorisation, which the engine only passes through.

#include <atomic>
#include <filesystem>
#include <string>

#include "engine/FiscalPrinter.h"
#include "firmware/FirmwareUpdateParams.h"
#include "foundation/LangUtils.h"
#include "foundation/ResultCodes.h"

namespace {

std::atomic<TFWUpdaterFactory> FWUpdaterFactory{nullptr};

constexpr int32_t kModelWithoutDFU = 152;
constexpr size_t kRandomSequenceLength = 16;

}  // namespace

TFWUpdaterFactory GetFWUpdaterFactory() {
  return FWUpdaterFactory;
}

void SetFWUpdaterFactory(TFWUpdaterFactory Factory) {
  FWUpdaterFactory = Factory;
}

IFWUpdater* TFiscalPrinter::UpdaterOf(int32_t Method) const {
  switch (Method) {
    case 1:
      return FUpdaterXModem.get();
    case 2:
      return FUpdaterSDCard.get();
    default:
      return FUpdaterDFU.get();
  }
}

int32_t TFiscalPrinter::SetDFUMode() {
  return Guarded([&] {
    FECode = 0xED;
    return Send(ServiceCommand(0xED));
  });
}

int32_t TFiscalPrinter::ResetFont() {
  return Guarded([&] {
    FECode = 0x0A;
    return Send(ServiceCommand(0x0A));
  });
}

int32_t TFiscalPrinter::UpdateFirmware() {
  GetLogger().Debug("UpdateFirmware");
  bool suspended = false;
  {
    // The finish notification of an update already running writes the same
    // flags on its own thread.
    TCriticalSection::Guard guard(FLock);
    PluginsEnabled = false;
    suspended = Get_OFDExchangeSuspended();
    Set_OFDExchangeSuspended(true);
    // A running update stays the one in use, so that commands keep being
    // refused until it ends.
    if (FFwupdater == nullptr || !FFwupdater->GetStarted())
      FFwupdater = UpdaterOf(UpdateFirmwareMethod);
  }
  int32_t r = ClearResult();
  if (!UpdateFirmwareSuspended) {
    r = Guarded([&] {
      if (FFwupdater != nullptr && FFwupdater->GetStarted())
        RaiseError(E_FIRMWAREUPDATE, GetRes(SFirmwareUpdating));
      if (UpdateFirmwareMethod != 1 && UpdateFirmwareMethod != 2) {
        const int32_t model = GetUModelValue();
        if (IsModelType2(model) || model == kModelWithoutDFU)
          RaiseError(E_DFUNOTSUPPORTED, GetRes(SDFUNotSupported));
      }
      // The DFU tool runs in a folder of its own: a relative name is the
      // caller's, so it goes to every method in its absolute form.
      std::error_code ec;
      std::string file = std::string(FileName);
      if (!file.empty()) {
        const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
        if (!ec) file = absolute.string();
      }
      if (!std::filesystem::exists(file, ec)) RaiseError(E_FILENOTFOUND, GetRes(SFileNotFound));
      if (FFwupdater == nullptr) return NotSupported();

      // What the finish puts back is the caller's own value.
      FSaveOFDExchangeSuspended = suspended;
      Set_OFDExchangeSuspended(true);
      Disconnect();
      bool saveTables = FWUpdateSaveTables;
      if (GetECRStatus() == 0) saveTables = std::string(FECRSoftVersion).rfind('D', 0) != 0;
      Disconnect();

      TFFDUpdateParams ffd;
      ffd.Enabled = (FWUpdateFFDParams & 0x01) != 0;
      ffd.Marking = (FWUpdateFFDParams & 0x02) != 0;
      ffd.Pawnshop = (FWUpdateFFDParams & 0x04) != 0;
      ffd.Insurance = (FWUpdateFFDParams & 0x08) != 0;
      ffd.WaitForDocumentSendingCompleteMin = FWUpdateFFDWaitInterval;
      FFwupdater->Start(file, ConnectionType, GetConnectionParams(), saveTables,
                        FWUpdateSaveCashCounter, ffd);
      return ClearResult();
    });
  }
  TCriticalSection::Guard guard(FLock);
  Set_OFDExchangeSuspended(suspended);
  PluginsEnabled = true;
  GetPlugins().Disconnect();
  return r;
}

int32_t TFiscalPrinter::CancelFirmwareUpdate() {
  // Stop waits for the updater's thread, whose finish takes the engine's
  // lock: never called under it.
  return Guarded([&] {
    if (FFwupdater != nullptr) FFwupdater->Stop();
    return ClearResult();
  });
}

int32_t TFiscalPrinter::GetUpdateFirmwareStatus() {
  return FFwupdater != nullptr ? FFwupdater->GetStatus() : 0;
}

std::string TFiscalPrinter::GetUpdateFirmwareStatusMessage() {
  return FFwupdater != nullptr ? FFwupdater->GetStatusMessage() : std::string();
}

void TFiscalPrinter::OnDFUUpdateFinished(IFWUpdater&) {
  TCriticalSection::Guard guard(FLock);
  Set_OFDExchangeSuspended(FSaveOFDExchangeSuspended);
  GetPlugins().Disconnect();
}

int32_t TFiscalPrinter::ReadRandomSequence() {
  return Guarded([&] { return Send(Code(0xFF) + Code(0x65) + FPassw()); });
}

void TFiscalPrinter::DecodeFF65(const std::string& Data) {
  CheckMinLength(Data, kRandomSequenceLength);
  FRandomSequence = Data.substr(0, kRandomSequenceLength);
}

int32_t TFiscalPrinter::Authorization(const std::string& Data) {
  return Guarded([&] { return Send(Code(0xFF) + Code(0x66) + FPassw() + Data); });
}

int32_t TFiscalPrinter::SendAuth(const std::string& Data) {
  return Send(Data);
}

int32_t TFiscalPrinter::WriteAuthKey() {
  return NotSupported();
}

int32_t TFiscalPrinter::RewriteAuthKey() {
  return NotSupported();
}

int32_t TFiscalPrinter::ResetAuthKey() {
  return NotSupported();
}

int32_t TFiscalPrinter::SaveAuthKey() {
  return NotSupported();
}

int32_t TFiscalPrinter::DeleteAuthKey() {
  return NotSupported();
}

namespace {

// The engine's own copy, loaded at each call.
TFirmwareUpdateParams& LoadedParams(std::shared_ptr<TFirmwareUpdateParams>& Holder) {
  if (!Holder) Holder = std::make_shared<TFirmwareUpdateParams>();
  Holder->Load();
  return *Holder;
}

}  // namespace

bool TFiscalPrinter::GetFWUpdateEnabled() {
  return LoadedParams(FWUpdateParams).Enabled;
}

void TFiscalPrinter::SetFWUpdateEnabled(bool Value) {
  LoadedParams(FWUpdateParams).Enabled = Value;
  FWUpdateParams->Save();
}

int32_t TFiscalPrinter::GetFWUpdatePollInterval() {
  return LoadedParams(FWUpdateParams).PollInterval;
}

void TFiscalPrinter::SetFWUpdatePollInterval(int32_t Value) {
  LoadedParams(FWUpdateParams).PollInterval = Value;
  FWUpdateParams->Save();
}

std::string TFiscalPrinter::GetFWUpdateServerURL() {
  return LoadedParams(FWUpdateParams).ServerUrl;
}

void TFiscalPrinter::SetFWUpdateServerURL(const std::string& Value) {
  LoadedParams(FWUpdateParams).ServerUrl = Value;
  FWUpdateParams->Save();
}
