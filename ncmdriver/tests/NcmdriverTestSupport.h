#pragma once
// Helpers of the adapter tests that drive the system's network tools.

#include <cstdlib>
#include <string>

namespace ncmdrivertest {

// Runs a shell command with the output it does not redirect itself dropped
// (in braces, so that its own "> file" still wins); 0 when it succeeded.
inline int Sh(const std::string& Command) {
  return std::system(("{ " + Command + "\n} >/dev/null 2>&1").c_str());
}

}  // namespace ncmdrivertest
