#include <gtest/gtest.h>

#include <fstream>

#include "platform/com/tests/ComTestSupport.h"
#include "platform/testing/TestSupport.h"

namespace {

using velkor::com::testing::ProgramResult;
using velkor::com::testing::RegisterTestServer;
using velkor::com::testing::RunProgram;
using velkor::com::testing::ScriptPath;

ProgramResult RunScript(const std::string& script, std::vector<std::string> options = {}) {
  options.insert(options.begin(), {"--progid", kTestProgID});
  options.push_back("-");
  return RunProgram(ScriptPath(), options, script);
}

TEST(ScriptTest, RunsPropertiesAndMethodsByName) {
  RegisterTestServer({"/s"});
  const std::string script =
      "# settings\n"
      "\n"
      "IntValue = 42\r\n"
      "  intvalue\n"
      "StringValue = \"Привет, мир\"\n"
      "StringValue\n"
      "StringValue = без кавычек = тоже\n"
      "StringValue\n"
      "BoolValue = TRUE\n"
      "BoolValue\n"
      "DoubleValue = 3.25\n"
      "DoubleValue\n"
      "CurrencyValue = 12.3456\n"
      "CurrencyValue\n"
      "DateValue = 5.01.2026 9:05:07\n"
      "DateValue\n"
      "DateValue = 31.12.2026\n"
      "DateValue\n"
      "VariantValue = 7\n"
      "VariantValue\n"
      "Add(2, 3)\n"
      "Concat(\"a, b\", c)\n"
      "Concat(x)\n"
      "Divide(7, 2)\n"
      "GetNames\n"
      "Reset\n"
      "IntValue\n"
      "Version\n";
  ProgramResult r = RunScript("\xEF\xBB\xBF" + script);  // saved with a UTF-8 mark
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "intvalue = 42\n"
            "StringValue = Привет, мир\n"
            "StringValue = без кавычек = тоже\n"
            "BoolValue = true\n"
            "DoubleValue = 3.25\n"
            "CurrencyValue = 12.3456\n"
            "DateValue = 05.01.2026 9:05:07\n"
            "DateValue = 31.12.2026\n"
            "VariantValue = 7\n"
            "Add: 5 Ошибок нет\n"
            "Concat: a, bc Ошибок нет\n"
            "Concat: x Ошибок нет\n"
            "Divide: 3 Ошибок нет\n"
            "GetNames: 0 Ошибок нет\n"
            "Reset: 0 Ошибок нет\n"
            "IntValue = 0\n"
            "Version = 1.0\n");
}

TEST(ScriptTest, ABadLineStopsTheScriptWithItsNumber) {
  RegisterTestServer({"/s"});
  struct Case {
    std::string bad;
    std::string reason;
  } cases[] = {
      {"IntValue = abc", "'abc' is not an integer"},
      {"IntValue = 1.5", "'1.5' is not an integer"},
      {"ByteValue = 300", "'300' is not an integer in range"},
      {"BoolValue = maybe", "'maybe' is not true or false"},
      {"DoubleValue = 1,5", "'1,5' is not a number"},
      {"DateValue = 2026.12.31", "'2026.12.31' is not a date"},
      {"NoSuchThing", "unknown name NoSuchThing"},
      {"ResultCode = 1", "ResultCode is not a writable property"},
      {"IntValue(1)", "IntValue is not a method"},
      {"Add(1)", "Add takes 2 argument(s), 1 given"},
      {"Add(1, 2, 3)", "Add takes 2 argument(s), 3 given"},
      {"Add(1, x)", "'x' is not an integer"},
      {"Add(1, 2", "')' is expected at the end of the line"},
      {"Concat(\"a, b)", "a quoted text is not closed"},
      {"Divide(1, 0)", "Divide: Деление на ноль (0x80020012)"},
      {"Raise", "Raise: Сбой операции (0x8000FFFF)"},
      {"Failing", "Failing: Значение недоступно (0x80004005)"},
      {"= 5", "a member name is expected: = 5"},
      {"IntValue 5", "'=' or '(' is expected after IntValue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad);
    ProgramResult r = RunScript("IntValue = 1\n# comment\n" + c.bad + "\nIntValue\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "line 3: " + c.reason + "\n");
    EXPECT_EQ(r.out, "");  // the line after it did not run
  }
}

TEST(ScriptTest, NonZeroResultCodeStopsUnlessKeepGoing) {
  RegisterTestServer({"/s"});
  const std::string script = "SetResult(0)\nSetResult(-3)\nAdd(1, 1)\nSetResult(4)\nIntValue\n";
  ProgramResult r = RunScript(script);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "SetResult: 0 Ошибок нет\nSetResult: -3 Ошибка -3\n");
  EXPECT_EQ(r.err, "");

  r = RunScript(script, {"--keep-going"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "SetResult: 0 Ошибок нет\nSetResult: -3 Ошибка -3\nAdd: 2 Ошибок нет\n"
            "SetResult: 4 Ошибка 4\nIntValue = 0\n");

  // --keep-going does not run past a line that cannot run.
  r = RunScript("SetResult(1)\nBogus\nIntValue\n", {"--keep-going"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "line 2: unknown name Bogus\n");
}

TEST(ScriptTest, ReadsAFileAndReportsAClassThatIsNotThere) {
  RegisterTestServer({"/s"});
  std::string file = velkor::testing::MakeTempDir("script") + "/job.txt";
  std::ofstream(file) << "Add(20, 22)\n";
  ProgramResult r = RunProgram(ScriptPath(), {"--progid", kTestProgID, file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Add: 42 Ошибок нет\n");

  // The default class is the driver's, not registered here.
  r = RunProgram(ScriptPath(), {file});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot create Addin.Velkor"), std::string::npos) << r.err;
  r = RunProgram(ScriptPath(), {"--progid", kTestProgID, file + ".missing"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
  r = RunProgram(ScriptPath(), {});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Usage"), std::string::npos) << r.err;
}

}  // namespace
