/*
 * Parses the program's COM switches into a start mode and scope, and registers or unregisters the
 * class on request. UpdateVelhostRegistration first enters the class in the process's class table,
 * then hands over to the module. The factory's UpdateRegistry names the keys and values, taking
 * them from the class info and the stored server path, so a different path has to be set before
 * registration.
 */
#include "server/untDcom.h"

#include <cctype>

#include "platform/com/Guid.h"
#include "platform/paths/Paths.h"
#include "server/ServerSettings.h"
#include "server/Velhost.h"

using namespace velkor::com;

namespace {

// A function-local static is built on first use, so the path can be set even while other statics
// are still being initialised.
std::string& ServerPath() {
  static std::string path;
  return path;
}

}  // namespace

void TDcomFactory::SetServerPath(std::string Path) {
  ServerPath() = std::move(Path);
}

void TDcomFactory::UpdateRegistry(bool Register, TClassRegistrar& r) {
  const TClassInfo& info = Info();
  const std::string clsid = GUIDToString(info.Clsid);
  const std::string key = "CLSID\\" + clsid;
  // The AppID key reuses the class's own GUID, so the AppID value written under the class key has
  // to be this same string.
  const std::string appID = "AppID\\" + clsid;
  if (!Register) {
    r.DeleteKey(info.ProgID);
    r.DeleteKey(key);
    r.DeleteKey(appID);
    return;
  }
  // An empty path counts as not set, so SetServerPath("") goes back to the running program.
  const std::string path = ServerPath().empty() ? velkor::paths::ProgramFileName() : ServerPath();
  r.WriteString(key, "", info.Description);
  r.WriteString(key, "AppID", clsid);
  r.WriteString(key + "\\LocalServer32", "", path);
  r.WriteString(key + "\\ProgID", "", info.ProgID);
  r.WriteString(key + "\\TypeLib", "", GUIDToString(info.TypeLib));
  r.WriteString(key + "\\Version", "", info.Version);
  r.WriteString(info.ProgID, "", info.Description);
  r.WriteString(info.ProgID + "\\CLSID", "", clsid);
  r.WriteString(appID, "", info.Description);
}

void RegisterVelhostClass() {
  // The static's initialiser runs once, even with several threads calling; later calls do nothing.
  static const bool registered =
      RegisterComClass<TVelhost, TDcomFactory>({.Clsid = CLSID_Velhost,
                                                .ClassName = "Velhost",
                                                .ProgID = kVelhostProgID,
                                                .Description = kVelhostDescription,
                                                .TypeLib = LIBID_VelhostLib,
                                                .Version = "5.17",
                                                .ErrorIID = IVelhost::iid});
  (void)registered;
}

TComSwitches ParseComSwitches(const std::vector<std::string>& Args) {
  TComSwitches out;
  for (const auto& a : Args) {
    const std::string w = SwitchWord(a);
    if (w.empty()) continue;
    // The last registration switch wins and sets the scope anew: regserverperuser followed by
    // unregserver gives Unregister with PerUser false.
    if (w == "regserver" || w == "regserverperuser") {
      out.Start = TComStart::Register;
      out.PerUser = w == "regserverperuser";
    } else if (w == "unregserver" || w == "unregserverperuser") {
      out.Start = TComStart::Unregister;
      out.PerUser = w == "unregserverperuser";
    } else if ((w == "embedding" || w == "automation") && out.Start == TComStart::Normal) {
      // Embedding yields to a registration switch on either side of it: an earlier one fails the
      // Normal test, a later one overwrites Start.
      out.Start = TComStart::Embedding;
    }
  }
  return out;
}

HRESULT UpdateVelhostRegistration(bool Register, bool PerUser) {
  RegisterVelhostClass();
  TComModule& module = ProcessModule();
  return Register ? module.RegisterServer(PerUser) : module.UnregisterServer(PerUser);
}
