#pragma once
// Helpers of the COM layer's tests: running the tools as processes, and the
// test class library registered in the test's own registry.

#include <string>
#include <vector>

#include "platform/com/ComObj.h"
#include "platform/com/tests/server/TestObject.h"

namespace velkor::com::testing {

struct ProgramResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a program with arguments and standard input; collects its output.
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::string& input = "");

std::string TestServerPath();
std::string RegsvrPath();
std::string ScriptPath();

// velkor-regsvr with these switches on the test library; fails the test when it fails.
void RegisterTestServer(const std::vector<std::string>& switches = {});

// A new test object through the registry (registers the library first).
ComPtr<ITestObject2> CreateTestObject();

}  // namespace velkor::com::testing
