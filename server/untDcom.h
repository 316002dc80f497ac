#pragma once
// The sharing server as an out-of-process COM server: its class factory, the
// registration that names this program as the class's local server, and the
// program's COM switches.

#include <string>
#include <vector>

#include "platform/com/ComServer.h"

// Writes the class key with LocalServer32 (this program's path), the ProgID
// and the AppID key; no security descriptors (the server's access rules
// stand in for them).
class TDcomFactory : public velkor::com::TComObjectFactory<class TVelhost> {
 public:
  using TComObjectFactory::TComObjectFactory;
  void UpdateRegistry(bool Register, velkor::com::TClassRegistrar& Registrar) override;
  // The local server's path written at registration; this program by default.
  static void SetServerPath(std::string Path);
};

// Enters the class in the process's class table, once.
void RegisterVelhostClass();

// What the switches of the command line ask for.
enum class TComStart { Normal, Embedding, Register, Unregister };
struct TComSwitches {
  TComStart Start = TComStart::Normal;
  bool PerUser = false;
};
TComSwitches ParseComSwitches(const std::vector<std::string>& Args);

// Registers or unregisters the class; S_OK or the failure.
HRESULT UpdateVelhostRegistration(bool Register, bool PerUser);
