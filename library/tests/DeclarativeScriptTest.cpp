// The declarative receipt through the automation interface, as a client
// renders it: the registered driver run by velkor-script against the
// emulator over a pty.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "library/tests/ScriptTestSupport.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"

namespace {

using librarytest::Capture;
using librarytest::Lines;
using librarytest::Outcome;
using librarytest::RunScript;

// Renders declarative receipts by setting DeclarativeInput, calling RenderDeclarativeDocument and
// reading DeclarativeOutput from scripts run by velkor-script. The library has to be registered
// and the emulator's pty mapped to COM 1 before a script connects. One test reads the plain text
// answers for a good and a bad receipt, the other feeds the lines through standard input and
// parses JSON answers.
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
  // Assignments print nothing in this mode, so the five lines are Connect and two pairs of render
  // and output.
  ASSERT_EQ(lines.size(), 5u) << run.out << run.err;
  EXPECT_EQ(lines[1], "RenderDeclarativeDocument: 0 Ошибок нет");
  // Only the start is compared, because the document number that follows is the FN's.
  EXPECT_EQ(lines[2].rfind(R"(DeclarativeOutput = {"status":"done","result":{"number":)", 0), 0u)
      << lines[2];
  // Values are case-sensitive: "IN" is refused where "in" passed above, and the same code and text
  // appear in the result line and in the output.
  EXPECT_EQ(lines[3], "RenderDeclarativeDocument: -100 unknown operation_type value");
  EXPECT_EQ(
      lines[4],
      R"(DeclarativeOutput = {"status":"error","error":{"code":-100,"description":"unknown operation_type value"}})");
}

// A program that drives the script: the receipt comes from a JSON file, the
// lines from standard input, the answers as JSON lines.
TEST(DeclarativeScript, AReceiptFromAFileThroughStandardInputAnswersInJson) {
  ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
  velkor::emu::Emulator emu{2};
  linktest::MapCom(1, emu.StartPty());
  const std::string folder = velkor::testing::MakeTempDir("declarative-json");
  std::ofstream(folder + "/receipt.json")
      << "{\n  \"operation_type\": \"in\",\n  \"tax_system_type\": 1,\n  \"total_cash\": 100,\n"
         "  \"items\": [{\"name\": \"Хлеб\", \"price\": 100, \"quantity\": 1, \"vat_type\": "
         "1}]\n}\n";
  std::ofstream(folder + "/lines.vks")
      << "ConnectionType = 0\nProtocolType = 1\nComNumber = 1\nBaudRate = 6\nTimeout = 500\n"
         "Password = 30\nConnect\nDeclarativeInput = @receipt.json\nRenderDeclarativeDocument\n"
         "DeclarativeOutput\nDisconnect\n";
  // The shell receives the folder as $0 and the program as $1, so neither path has to be quoted
  // into the command text. Entering the folder first lets @receipt.json and lines.vks be found by
  // bare name.
  const Outcome run = Capture(
      {"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" --json - < lines.vks", folder, VELKOR_SCRIPT},
      120000);
  emu.Stop();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::vector<nlohmann::json> answers;
  for (const std::string& line : Lines(run.out)) answers.push_back(nlohmann::json::parse(line));
  // With --json assignments answer too: six settings, Connect and the input come first, which puts
  // the render at index 8 and its output at 9.
  ASSERT_EQ(answers.size(), 11u) << run.out;
  EXPECT_EQ(answers[8]["member"], "RenderDeclarativeDocument");
  EXPECT_EQ(answers[8]["resultCode"], 0) << answers[8];
  // The value is itself JSON held in a string, so it needs a second parse.
  const nlohmann::json output = nlohmann::json::parse(answers[9]["value"].get<std::string>());
  EXPECT_EQ(output["status"], "done") << output;
  EXPECT_TRUE(output["result"].contains("number")) << output;
}

}  // namespace
