#pragma once
// The process log of a test in a file of its own, read back line by line.

#include <fstream>
#include <string>
#include <vector>

#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "platform/testing/TestSupport.h"

namespace automationtest {

class TLogCapture {
 public:
  TLogCapture() : FFile(velkor::testing::MakeTempDir("log") + "/test.log") { Resume(); }
  // Points the process log at the file again (the engine's settings move it).
  void Resume() {
    Logger()->SetFileName(FFile);
    Logger()->SetEnabled(true);
  }
  ~TLogCapture() { Logger()->SetEnabled(false); }

  // Each line's level tag and text ("[DEBUG] TVelkor Sale"), without the
  // time stamp and thread columns.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    std::ifstream in(FFile);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // The log file is written in the code set of the locale.
      line = AnsiToUnicode(line, LogFileCodePage());
      size_t p = line.find("] [");
      if (p != std::string::npos) p = line.find("] [", p + 3);
      out.push_back(p == std::string::npos ? line : line.substr(p + 2));
    }
    return out;
  }
  // The lines after the first Skip ones.
  std::vector<std::string> LinesFrom(size_t Skip) const {
    std::vector<std::string> all = Lines();
    if (Skip >= all.size()) return {};
    return {all.begin() + static_cast<std::ptrdiff_t>(Skip), all.end()};
  }
  size_t Count() const { return Lines().size(); }

 private:
  std::string FFile;
};

}  // namespace automationtest
