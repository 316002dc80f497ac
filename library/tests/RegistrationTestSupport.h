#pragma once
// What registration by velkor-regsvr leaves in the registry, and the
// registration itself.

#include <string>
#include <vector>

#include "library/tests/ScriptTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestPaths.h"

namespace librarytest {

// The text of a value; "(missing)" without the key, "(no value)" without the
// value.
inline std::string Value(HKEY Root, const std::string& Key, const std::string& Name = "") {
  TRegistry reg(Root);
  if (!reg.OpenKeyReadOnly(Key)) return "(missing)";
  if (!reg.ValueExists(Name)) return "(no value)";
  return reg.ReadString(Name);
}

inline bool KeyExists(HKEY Root, const std::string& Key) {
  TRegistry reg(Root);
  return reg.KeyExists(Key);
}

// Registers the library silently ("/u" among the switches unregisters); the
// exit status.
inline int Regsvr(const std::vector<std::string>& Switches) {
  std::vector<std::string> args{VELKOR_REGSVR, "/s"};
  args.insert(args.end(), Switches.begin(), Switches.end());
  args.push_back(VELKOR_LIBRARY);
  return Capture(args, 60000).status;
}

}  // namespace librarytest
