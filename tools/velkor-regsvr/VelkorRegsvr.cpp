// velkor-regsvr: registers and unregisters an in-process server library, as
// regsvr32 does.
//
//   velkor-regsvr [/u] [/s] [/i[:cmdline]] [/n] LIBRARY
//
// /u unregisters (DllUnregisterServer, or DllInstall(false) with /i), /i
// calls DllInstall(true, cmdline) instead of DllRegisterServer ("/i:user"
// registers for the current user only), /n is accepted for compatibility,
// /s prints nothing. Exit status: 0 done, 1 bad arguments, 2 an unknown
// option, 3 the library did not load, 4 the entry point is missing, 5 the
// entry point failed.

#include <dlfcn.h>
#include <fmt/format.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "platform/com/ComServer.h"
#include "platform/com/ErrorInfo.h"
#include "platform/text/CommandLine.h"

namespace {

bool gSilent = false;

void Say(FILE* out, const std::string& text) {
  if (!gSilent) fmt::print(out, "{}\n", text);
}

const char* const kUsage =
    "Usage: velkor-regsvr [/u] [/s] [/i[:cmdline]] [/n] LIBRARY\n"
    "  /u  unregister the server\n"
    "  /s  silent; print no messages\n"
    "  /i  call DllInstall, passing it the optional cmdline (\"user\": per user)\n"
    "  /n  accepted for compatibility\n";

int Usage(const std::string& problem) {
  Say(stderr, problem + "\n\n" + kUsage);
  return 1;
}

int UnknownOption(const std::string& option) {
  // Its switches begin with '/' as well as '-'.
  return gSilent ? 2 : velkor::cmdline::Refuse("velkor-regsvr", "unknown option '" + option + "'");
}

int Help() {
  fmt::print(stdout,
             "{}"
             "  -h, --help  show this help and exit\n"
             "Switches begin with '/' or '-'. Registers a COM server library (its\n"
             "DllRegisterServer): machine-wide, or for the current user with /i:user.\n"
             "\n"
             "Example:\n"
             "  velkor-regsvr /i:user /opt/velkor/lib/velkor/libvelkor.so\n",
             kUsage);
  return 0;
}

bool SameSwitch(std::string arg, const char* name) {
  for (char& c : arg) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return arg == name;
}

std::string ErrorText() {
  ComPtr<IErrorInfo> info;
  std::string text;
  if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info) info->GetDescription(&text);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false, install = false;
  std::string cmdLine, library;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return Help();
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) return UnknownOption(arg);
    // A switch is one letter, maybe with ":value"; anything longer is a path.
    if (arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-') && (arg.size() == 2 || arg[2] == ':')) {
      std::string sw = arg.substr(1);
      if (SameSwitch(sw, "u")) {
        unregister = true;
      } else if (SameSwitch(sw, "s")) {
        gSilent = true;
      } else if (SameSwitch(sw, "n")) {
      } else if (SameSwitch(sw.substr(0, 1), "i") && (sw.size() == 1 || sw[1] == ':')) {
        install = true;
        cmdLine = sw.size() > 2 ? sw.substr(2) : "";
      } else {
        return UnknownOption(arg);
      }
    } else if (library.empty()) {
      library = arg;
    } else {
      return Usage("Only one library can be named: " + arg);
    }
  }
  if (library.empty()) return Usage("No library name was given.");

  // A name without a folder means the file in the current folder, as given.
  std::string path = library;
  char full[PATH_MAX];
  if (realpath(library.c_str(), full)) path = full;

  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    Say(stderr,
        fmt::format("LoadLibrary(\"{}\") failed - {}.", library, why ? why : "unknown error"));
    return 3;
  }

  const char* entry = install      ? "DllInstall"
                      : unregister ? "DllUnregisterServer"
                                   : "DllRegisterServer";
  void* symbol = dlsym(handle, entry);
  if (!symbol) {
    Say(stderr, fmt::format("The module \"{}\" was loaded but the entry-point {} was not found.\n\n"
                            "Make sure that \"{}\" is a valid shared library and try again.",
                            library, entry, library));
    return 4;
  }

  HRESULT hr;
  if (install)
    hr = reinterpret_cast<DllInstallFunc>(symbol)(!unregister, cmdLine.c_str());
  else
    hr = reinterpret_cast<DllRegisterServerFunc>(symbol)();

  if (FAILED(hr)) {
    std::string detail = ErrorText();
    Say(stderr,
        fmt::format("The module \"{}\" was loaded but the call to {} failed with error code "
                    "0x{:08X}.\n\n{}",
                    library, entry, static_cast<uint32_t>(hr),
                    detail.empty() ? SysErrorMessage(hr) : detail));
    return 5;
  }
  Say(stdout, fmt::format("{} in {} succeeded.", entry, library));
  return 0;
}
