// The declarative receipt through the automation interface, as a client
// renders it: the registered driver run by velkor-script against the
// emulator over a pty.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "library/tests/ScriptTestSupport.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestPaths.h"

namespace {

using librarytest::Capture;
using librarytest::Lines;
using librarytest::Outcome;
using librarytest::RunScript;

TEST(DeclarativeScript, AReceiptRendersAndAnswersThroughTheMembers) {
  ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
  velkor::emu::Emulator emu{2};
  linktest::MapCom(1, emu.StartPty());
  const Outcome run = RunScript(
      "ConnectionType = 0\nProtocolType = 1\nComNumber = 1\nBaudRate = 6\nTimeout = 500\n"
      "Password = 30\nConnect\n"
      R"(DeclarativeInput = '{"operation_type":"in","tax_system_type":1,"total_cash":100,)"
      R"("items":[{"name":"Хлеб","price":100,"quantity":1,"vat_type":1}]}')"
      "\nRenderDeclarativeDocument\nDeclarativeOutput\n"
      "DeclarativeInput = '{\"operation_type\":\"IN\",\"tax_system_type\":1,\"items\":[]}'\n"
      "RenderDeclarativeDocument\nDeclarativeOutput\n");
  emu.Stop();
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 5u) << run.out << run.err;
  EXPECT_EQ(lines[1], "RenderDeclarativeDocument: 0 Ошибок нет");
  EXPECT_EQ(lines[2].rfind(R"(DeclarativeOutput = {"status":"done","result":{"number":)", 0), 0u)
      << lines[2];
  EXPECT_EQ(lines[3], "RenderDeclarativeDocument: -100 unknown operation_type value");
  EXPECT_EQ(
      lines[4],
      R"(DeclarativeOutput = {"status":"error","error":{"code":-100,"description":"unknown operation_type value"}})");
}

}  // namespace
