/*
 * Runs the script program as a separate process against a registered test server and compares its
 * exit status, standard output and standard error with exact texts. A test registers the server
 * first, then feeds a script through standard input or a file and checks how lines are parsed,
 * dispatched by member name and printed. The statuses form a scale: 0 for a clean run, 1 when a
 * method left a non-zero result code, 2 when a line or the command itself could not run. Further
 * tests cover the options, the member listing, the JSON output and values read from files. Each
 * run is a new process, so object state does not pass from one run to the next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/com/tests/ComTestSupport.h"
#include "platform/testing/TestSupport.h"

namespace {

using velkor::com::testing::ProgramResult;
using velkor::com::testing::RegisterTestServer;
using velkor::com::testing::RunProgram;
using velkor::com::testing::ScriptPath;

// The ProgID goes in front and "-" last, so the caller's options land between them and the script
// text arrives on standard input. Tests of script files or of the command line itself call
// RunProgram directly.
ProgramResult RunScript(const std::string& script, std::vector<std::string> options = {}) {
  options.insert(options.begin(), {"--progid", kTestProgID});
  options.push_back("-");
  return RunProgram(ScriptPath(), options, script);
}

TEST(ScriptTest, RunsPropertiesAndMethodsByName) {
  RegisterTestServer({"/s"});
  // The lines mix LF and CR LF ends, leading blanks, a comment, an empty line and a name in the
  // wrong case, all of which must be accepted. Every assignment is followed by a read, as an
  // assignment prints nothing itself.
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
  // A name is echoed as the script wrote it, hence "intvalue" in the first row. The comma inside
  // quotes does not split the argument, so "a, b" and c join to "a, bc". Concat(x) shows that its
  // second argument may be left out, and Divide(7, 2) gives the whole number 3. Methods add the
  // result code's text after the value; one without a value, such as Reset, prints the code 0 in
  // its place. The last IntValue reads 0 because Reset cleared the 42.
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

// Covers values that do not fit the property's type, unknown or misused names, wrong argument
// counts, broken syntax and errors raised by the called member. They share one form of report,
// "line N: reason".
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
    // The bad line is the third: the comment before it runs nothing but still counts. The read
    // after it would print "IntValue = 1" if the script went on.
    ProgramResult r = RunScript("IntValue = 1\n# comment\n" + c.bad + "\nIntValue\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "line 3: " + c.reason + "\n");
    EXPECT_EQ(r.out, "");  // the line after it did not run
  }
}

// A non-zero result code is a softer failure than a line that cannot run: the call took place and
// its output is printed, nothing goes to standard error, and the status is 1, not 2.
TEST(ScriptTest, NonZeroResultCodeStopsUnlessKeepGoing) {
  RegisterTestServer({"/s"});
  const std::string script = "SetResult(0)\nSetResult(-3)\nAdd(1, 1)\nSetResult(4)\nIntValue\n";
  ProgramResult r = RunScript(script);
  EXPECT_EQ(r.status, 1);
  // The line that returned -3 is still printed before the stop; Add and everything after it is not
  // run.
  EXPECT_EQ(r.out, "SetResult: 0 Ошибок нет\nSetResult: -3 Ошибка -3\n");
  EXPECT_EQ(r.err, "");

  r = RunScript(script, {"--keep-going"});
  // Going on does not hide the failure: the status stays 1 although the last line succeeded.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "SetResult: 0 Ошибок нет\nSetResult: -3 Ошибка -3\nAdd: 2 Ошибок нет\n"
            "SetResult: 4 Ошибка 4\nIntValue = 0\n");

  // On standard input --keep-going runs past lines that cannot run, each
  // reported, and the status tells of them.
  r = RunScript("SetResult(1)\nBogus\nIntValue = abc\nIntValue = 5\nIntValue\n", {"--keep-going"});
  // Status 2 outranks the 1 that SetResult(1) alone would give. IntValue = 5 still runs after two
  // refused lines.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "line 2: unknown name Bogus\nline 3: 'abc' is not an integer\n");
  EXPECT_EQ(r.out, "SetResult: 1 Ошибка 1\nIntValue = 5\n");

  // A script file still stops at such a line.
  std::string file = velkor::testing::MakeTempDir("keep") + "/job.txt";
  std::ofstream(file) << "SetResult(1)\nBogus\nIntValue\n";
  r = RunProgram(ScriptPath(), {"--progid", kTestProgID, "--keep-going", file});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "line 2: unknown name Bogus\n");
  EXPECT_EQ(r.out, "SetResult: 1 Ошибка 1\n");
}

// The file is made once and reused with different class ids, so the later failures come from the
// class or the path and not from the script's text.
TEST(ScriptTest, ReadsAFileAndReportsAClassThatIsNotThere) {
  RegisterTestServer({"/s"});
  std::string file = velkor::testing::MakeTempDir("script") + "/job.txt";
  std::ofstream(file) << "Add(20, 22)\n";
  ProgramResult r = RunProgram(ScriptPath(), {"--progid", kTestProgID, file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Add: 42 Ошибок нет\n");

  // The default class is the driver's, not registered here: the error says
  // what to do, for a ProgID and for a class id alike, on one line.
  r = RunProgram(ScriptPath(), {file});
  // A class that cannot be created gives status 2, as a refused line does, but the message starts
  // with the program's name because no script line is at fault.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "velkor-script: cannot create Addin.Velkor: Invalid class string (0x800401F3); run "
            "velkor-regsvr on libvelkor.so\n");
  r = RunProgram(ScriptPath(), {"--progid", "{8E08D77A-D224-47AF-9C8D-000000000000}", file});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Class not registered (0x80040154); run velkor-regsvr on libvelkor.so\n"),
            std::string::npos)
      << r.err;
  // A malformed class id is no registration matter.
  r = RunProgram(ScriptPath(), {"--progid", "{8E08D77A", file});
  EXPECT_EQ(r.status, 2);
  // Advice to register would mislead here, since no registration can make a broken id valid.
  EXPECT_EQ(r.err.find("velkor-regsvr"), std::string::npos) << r.err;
  r = RunProgram(ScriptPath(), {"--progid", kTestProgID, file + ".missing"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
  // A folder opens as a file does, and must not pass for an empty script.
  const std::string folder = file.substr(0, file.rfind('/'));
  // The folder is the one that holds job.txt, so it surely exists and the error can only be about
  // its kind.
  r = RunProgram(ScriptPath(), {"--progid", kTestProgID, folder});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "velkor-script: cannot open " + folder + ": Is a directory\n");
  // A script without line ends stops at the limit, in either output.
  r = RunProgram(ScriptPath(), {"--progid", kTestProgID, "--keep-going", "/dev/zero"});
  // The device yields zero bytes without end and never a newline. Reading must give up at the
  // limit, even with --keep-going, for there is no next line to go on to.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "line 1: the line is longer than 16 MB\n");
  r = RunProgram(ScriptPath(), {"--progid", kTestProgID, "--json", "/dev/zero"});
  EXPECT_EQ(r.status, 2);
  // With --json the error of a line goes to standard output as an object with its line number, not
  // to standard error as in the text form.
  EXPECT_EQ(r.out, "{\"line\":1,\"error\":\"the line is longer than 16 MB\"}\n");
  // Without a script argument the program does not fall back to standard input; it prints its
  // usage as an error.
  r = RunProgram(ScriptPath(), {});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Usage"), std::string::npos) << r.err;
}

TEST(ScriptTest, HelpAndRefusedOptions) {
  for (const char* help : {"--help", "-h"}) {
    SCOPED_TRACE(help);
    // Help wins over the "-" that follows it: the status is 0 and the usage goes to standard
    // output, where a missing script puts it on standard error.
    ProgramResult r = RunProgram(ScriptPath(), {"--progid", kTestProgID, help, "-"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(r.out.rfind("Usage: velkor-script", 0), 0u) << r.out;
    for (const char* part : {"Addin.Velkor", "--keep-going", "--json", "--list", "sleep MS",
                             "# text", "Name = value", "@path", "Example"})
      EXPECT_NE(r.out.find(part), std::string::npos) << part;
  }
  // Each refusal is one line that names the fault, and nothing runs.
  const struct {
    // These go to the program as they stand. RunScript would add its own --progid and "-" and so
    // spoil cases such as a lone --progid without a value.
    std::vector<std::string> args;
    std::string text;
  } refused[] = {
      {{"--x", "-"}, "unknown option '--x'"},
      {{"-q", "-"}, "unknown option '-q'"},
      {{"--progid"}, "option '--progid' needs a ProgID"},
      {{"--progid=", "-"}, "option '--progid' needs a ProgID"},
      {{"--progid", "", "-"}, "option '--progid' needs a ProgID"},
      {{"--list", "job.vks"}, "--list takes no script"},
      {{"--describe", "-"}, "--describe goes with --list"},
      {{"--json", "--addin", "-"}, "--json does not go with --addin"},
      {{"a.vks", "b.vks"}, "one script only, not 'b.vks' too"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    // The input is a line that would run or at least report something, so an empty output shows
    // that the refusal came before any of it was read as a script.
    ProgramResult r = RunProgram(ScriptPath(), c.args, "IntValue\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "velkor-script: " + c.text + " (see --help)\n");
  }
}

// The listing is tab-separated, one row for each way to use a member: a property that can be read
// and written has a get row and a put row with the same dispid. An empty Russian name leaves two
// tabs in a row, as for Data.
TEST(ScriptTest, ListsTheMembersFromTheTypeInformation) {
  RegisterTestServer({"/s"});
  ProgramResult r = RunProgram(ScriptPath(), {"--progid", kTestProgID, "--list"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Stops here on an empty listing, because lines[0] and lines.back() below need at least one row.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "name\tkind\tdispid\trussian\ttype");
  // Both sides of a property, methods with and without a value, the derived
  // interface's member last.
  for (const char* row : {"IntValue\tget\t1\tЦелоеЗначение\tint",
                          "IntValue\tput\t1\tЦелоеЗначение\tint", "Data\tget\t10\t\tbyte[]",
                          "CurrencyValue\tput\t6\tСумма\tcurrency", "Add\tmethod\t64\tСложить\tint",
                          "Reset\tmethod\t71\t\tvoid", "CreateChild\tmethod\t72\t\tobject"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), row), lines.end()) << row << "\n" << r.out;
  // The order matters for the first and the last row; the rows between them are looked up wherever
  // they stand.
  EXPECT_EQ(lines.back(), "Version\tget\t96\tВерсия\tstring");
  // Only the driver's members have descriptions.
  r = RunProgram(ScriptPath(), {"--progid", kTestProgID, "--list", "--describe"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("--describe knows the members of Addin.Velkor"), std::string::npos) << r.err;
}

// Checks the JSON form three ways: a Python reader accepts each line, the parsed objects equal the
// expected ones, and a raw search shows how the text was escaped.
TEST(ScriptTest, JsonLinesForAProgramThatDrivesTheScript) {
  RegisterTestServer({"/s"});
  // A text with quotes, a backslash, control characters, a CR LF line end and
  // Cyrillic, from a file.
  const std::string folder = velkor::testing::MakeTempDir("json");
  const std::string text = "\"q\" \\ \x01\t\r\nЁж";
  // Binary mode writes the bytes as given, so the CR LF in the text reaches the file unchanged.
  std::ofstream(folder + "/text.txt", std::ios::binary) << text;
  const std::string script =
      "IntValue = 42\n"
      "IntValue\n"
      "StringValue = @" +
      folder +
      "/text.txt\n"
      "StringValue\n"
      "BoolValue = true\nBoolValue\n"
      "DoubleValue = 3.25\nDoubleValue\n"
      "CurrencyValue = 12.3456\nCurrencyValue\n"
      "DateValue = 5.01.2026 9:05:07\nDateValue\n"
      "# a comment runs nothing\n"
      "sleep 1\n"
      "Add(2, 3)\n"
      "Reset\n"
      "Bogus\n"
      "SetResult(-3)\n";
  ProgramResult r = RunScript(script, {"--json", "--keep-going"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err, "");  // the refused line reports among the JSON lines

  // Python's reader takes every line as JSON.
  const std::string out = folder + "/out.jsonl";
  std::ofstream(out, std::ios::binary) << r.out;
  ProgramResult py = RunProgram(
      "/usr/bin/python3",
      {"-c", "import json,sys\nfor l in open(sys.argv[1], encoding='utf-8'): json.loads(l)", out});
  EXPECT_EQ(py.status, 0) << py.err;

  std::vector<nlohmann::json> lines;
  std::istringstream in(r.out);
  // The parser throws on a malformed line, which fails the test at once.
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  using nlohmann::json;
  // An assignment has no "value" key, and neither has Reset, which returns nothing; Add has one
  // beside its result code. Numbers and booleans keep their JSON types, while a date comes as the
  // text that the plain output shows. Objects are compared after parsing, so the order of keys in
  // the output does not matter.
  const json expected[] = {
      {{"line", 1}, {"member", "IntValue"}, {"kind", "put"}},
      {{"line", 2}, {"member", "IntValue"}, {"kind", "get"}, {"value", 42}},
      {{"line", 3}, {"member", "StringValue"}, {"kind", "put"}},
      {{"line", 4}, {"member", "StringValue"}, {"kind", "get"}, {"value", text}},
      {{"line", 5}, {"member", "BoolValue"}, {"kind", "put"}},
      {{"line", 6}, {"member", "BoolValue"}, {"kind", "get"}, {"value", true}},
      {{"line", 7}, {"member", "DoubleValue"}, {"kind", "put"}},
      {{"line", 8}, {"member", "DoubleValue"}, {"kind", "get"}, {"value", 3.25}},
      {{"line", 9}, {"member", "CurrencyValue"}, {"kind", "put"}},
      {{"line", 10}, {"member", "CurrencyValue"}, {"kind", "get"}, {"value", 12.3456}},
      {{"line", 11}, {"member", "DateValue"}, {"kind", "put"}},
      {{"line", 12}, {"member", "DateValue"}, {"kind", "get"}, {"value", "05.01.2026 9:05:07"}},
      {{"line", 14}, {"sleep", 1}},
      {{"line", 15},
       {"member", "Add"},
       {"kind", "method"},
       {"value", 5},
       {"resultCode", 0},
       {"resultText", "Ошибок нет"}},
      {{"line", 16},
       {"member", "Reset"},
       {"kind", "method"},
       {"resultCode", 0},
       {"resultText", "Ошибок нет"}},
      {{"line", 17}, {"error", "unknown name Bogus"}},
      {{"line", 18},
       {"member", "SetResult"},
       {"kind", "method"},
       {"value", -3},
       {"resultCode", -3},
       {"resultText", "Ошибка -3"}},
  };
  // The counts must agree before the loop, which indexes both lists with the same i.
  ASSERT_EQ(lines.size(), std::size(expected)) << r.out;
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
  // Text stays UTF-8; only what JSON must escape is escaped.
  EXPECT_NE(r.out.find(R"("value":"\"q\" \\ \u0001\t\r\nЁж")"), std::string::npos) << r.out;
  // The text output shows the CR LF as a plain line end; JSON kept it.
  r = RunScript("StringValue = @" + folder + "/text.txt\nStringValue\n");
  EXPECT_EQ(r.out, "StringValue = \"q\" \\ \x01\t\nЁж\n");
}

// "@name" as a value stands for the content of that file. The tests cover where the name is looked
// up, what is kept of the content, and how unusual paths are reported.
TEST(ScriptTest, FileValuesOnStandardInputAndInAScriptFile) {
  RegisterTestServer({"/s"});
  const std::string folder = velkor::testing::MakeTempDir("at");
  // The blanks at both ends and the final newline are there on purpose: a string value must keep
  // them, while a number is read without them.
  std::ofstream(folder + "/text.txt", std::ios::binary) << "  две строки\nс пробелами  \n";
  std::ofstream(folder + "/number.txt") << " 17\n";
  const std::string script =
      "StringValue = @text.txt\nStringValue\nIntValue = @ number.txt\nIntValue\n"
      "Concat(@number.txt, \"@number.txt\")\n";
  // Paths are from the current folder.
  std::ofstream(folder + "/job.vks") << script;
  // IntValue takes " 17\n" as 17, and the blank after @ in the script is skipped. Concat gets the
  // content untouched, so its row shows the blank and the newline. Its second argument is quoted
  // and therefore stays the plain text "@number.txt", not a second read.
  const std::string expected =
      "StringValue =   две строки\nс пробелами  \n\nIntValue = 17\nConcat:  17\n@number.txt "
      "Ошибок нет\n";
  for (const char* from : {"-", "job.vks"}) {
    SCOPED_TRACE(from);
    // The shell takes the folder as $0, the program as $1, the ProgID as $2 and the script's place
    // as $3. It changes to the folder first, so the bare names in the script resolve there, and
    // exec hands the process over, so the status and output are the program's own.
    ProgramResult r = RunProgram("/bin/sh",
                                 {"-c", "cd \"$0\" && exec \"$1\" --progid \"$2\" \"$3\"", folder,
                                  ScriptPath(), kTestProgID, from},
                                 script);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
  // A file that is not there, a folder, no name, one without end: the
  // line's error, not a crash or a hang.
  const std::pair<std::string, std::string> bad[] = {
      {"StringValue = @/dev/zero", "cannot read /dev/zero: more than 16 MB"},
      {"StringValue = @" + folder + "/missing.txt",
       "cannot read " + folder + "/missing.txt: No such file or directory"},
      {"StringValue = @" + folder, "cannot read " + folder + ": Is a directory"},
      {"StringValue = @", "a file name is expected after @"},
      {"IntValue = @" + folder + "/text.txt", "'две строки\nс пробелами' is not an integer"},
  };
  for (const auto& [line, reason] : bad) {
    SCOPED_TRACE(line);
    ProgramResult r = RunScript(line + "\nIntValue\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "line 1: " + reason + "\n");
    EXPECT_EQ(r.out, "");
  }
  // A FIFO nobody writes to is an empty text, not a wait for a writer.
  const std::string fifo = folder + "/fifo";
  // Without the FIFO the next run would test just a missing file, so a failure to make it ends the
  // test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ProgramResult r = RunScript("StringValue = @" + fifo + "\nStringValue\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "StringValue = \n");
}

}  // namespace
