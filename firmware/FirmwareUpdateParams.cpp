/*
 * Holds the settings of the firmware update plugin and moves them between the object's fields and
 * one registry key. Load fills in the defaults first and then overlays the values that exist,
 * while Save writes the whole set. Both take the root key from the storage type, so they meet at
 * the same place as long as that type stays the same. Registry exceptions are logged and go no
 * further.
 */
#include "firmware/FirmwareUpdateParams.h"

#include <exception>
#include <filesystem>

#include "foundation/DriverTypes.h"
#include "foundation/LogFile.h"
#include "link/XmlDriverParams.h"
#include "platform/registry/Registry.h"

// Gives the module's folder with exactly one slash added where needed: "/opt/x/lib.so" gives
// "/opt/x/", and "/lib.so" keeps "/". The empty test comes first because back() on an empty string
// is undefined.
std::string TFirmwareUpdateParams::DefaultLocalPath() {
  std::string folder = std::filesystem::path(GetDllFileName()).parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

void TFirmwareUpdateParams::SetDefaults() {
  Enabled = false;
  ServerUrl = kDefaultServerUrl;
  ServerStatusUrl = kDefaultServerStatusUrl;
  DoSendStatus = false;
  LocalQuendaServerAddress = "localhost";
  LocalQuendaServerPort = 4244;
  PollInterval = 15;
  LocalPath = DefaultLocalPath();
  FWUpdateSource = fwsUpdateServer;
  FWUpdateMethod = 0;
}

void TFirmwareUpdateParams::Load() {
  // A missing key or value leaves its default in place. If a read throws midway, the fields before
  // it keep their registry values and those after it their defaults.
  SetDefaults();
  try {
    TRegistry reg(GetRegRootKey(GetStorageType()));
    if (!reg.OpenKeyReadOnly(kFWUpdatePluginKey)) return;
    auto integer = [&](const char* Name, int32_t& Field) {
      if (reg.ValueExists(Name)) Field = reg.ReadInteger(Name);
    };
    auto boolean = [&](const char* Name, bool& Field) {
      // Any nonzero number counts as true, though Save writes only 0 or 1.
      if (reg.ValueExists(Name)) Field = reg.ReadInteger(Name) != 0;
    };
    auto text = [&](const char* Name, std::string& Field) {
      if (reg.ValueExists(Name)) Field = reg.ReadString(Name);
    };
    boolean("Enabled", Enabled);
    text("ServerUrl", ServerUrl);
    text("ServerStatusUrl", ServerStatusUrl);
    boolean("DoSendStatus", DoSendStatus);
    text("LocalQuendaServerAddress", LocalQuendaServerAddress);
    integer("LocalQuendaServerPort", LocalQuendaServerPort);
    integer("PollInterval", PollInterval);
    text("LocalPath", LocalPath);
    integer("FWUpdateSource", FWUpdateSource);
    integer("FWUpdateMethod", FWUpdateMethod);
  } catch (const std::exception& E) {
    Logger()->Error("Ошибка чтения параметров: ", E);
  }
}

// The values are written one by one, so a failure midway leaves the earlier ones stored. The names
// must match those in Load, or a setting falls back to its default at the next load.
void TFirmwareUpdateParams::Save() const {
  try {
    TRegistry reg(GetRegRootKey(GetStorageType()));
    if (!reg.OpenKey(kFWUpdatePluginKey, true)) return;
    reg.WriteInteger("Enabled", Enabled ? 1 : 0);
    reg.WriteString("ServerUrl", ServerUrl);
    reg.WriteString("ServerStatusUrl", ServerStatusUrl);
    reg.WriteInteger("DoSendStatus", DoSendStatus ? 1 : 0);
    reg.WriteString("LocalQuendaServerAddress", LocalQuendaServerAddress);
    reg.WriteInteger("LocalQuendaServerPort", LocalQuendaServerPort);
    reg.WriteInteger("PollInterval", PollInterval);
    reg.WriteString("LocalPath", LocalPath);
    reg.WriteInteger("FWUpdateSource", FWUpdateSource);
    reg.WriteInteger("FWUpdateMethod", FWUpdateMethod);
  } catch (const std::exception& E) {
    Logger()->Error("Ошибка записи параметров: ", E);
  }
}
