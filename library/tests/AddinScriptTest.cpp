// The README's 1.1, 2.2 and 3.x scripts (the demo's too) as a user runs them: velkor-script playing
// the 1C platform drives the registered add-in against the emulator on a pty.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFNCorrections.h"
#include "library/tests/ReadmeBlocks.h"
#include "library/tests/ScriptTestSupport.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"

namespace {

using librarytest::Capture;
using librarytest::Lines;

// The manual's script for the add-in ProgID: the block fenced "```velkor-script ProgID".
std::string AddinReadmeScript(const std::string& ProgID) {
  // The first matching block wins. When none matches, the empty text makes the caller's search for
  // a known call fail, so a renamed block cannot pass as an empty script.
  for (const librarytest::ReadmeBlock& b : librarytest::ManualBlocks(VELKOR_README))
    if (b.Language == "velkor-script" && b.Has(ProgID)) return b.Text;
  return "";
}

// Opened in binary so that comparisons see the bytes as they are. A file that cannot be opened
// gives an empty string, not an error.
std::string FileText(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Empty when the layout checker passes the 1C document in the file.
std::string LayoutErrors(const std::string& Path) {
  const auto checker =
      std::filesystem::path(VELKOR_README).parent_path() / "onec/tests/check_1c_layout.py";
  // The checker is found relative to the README, so the test doesn't depend on the current folder.
  const auto r = Capture({"/usr/bin/python3", checker.string(), Path}, 60000);
  return r.status == 0 ? "" : r.out + r.err;
}

// Counts commands by their first byte alone. The cast matters where char is signed: 0x80 would
// otherwise compare as -128 and never match. Two-byte commands starting with 0xFF cannot be told
// apart here.
int CountOf(const std::vector<std::string>& Commands, uint8_t Code) {
  int n = 0;
  for (const std::string& c : Commands)
    if (!c.empty() && static_cast<uint8_t>(c[0]) == Code) ++n;
  return n;
}

// Takes the script from the manual, runs it with velkor-script in a fresh folder and then looks at
// three results: the printed answers, the file the script wrote and the commands the emulated
// device received.
TEST(AddinScript, TheReadmeInterface11ScriptRunsAgainstTheEmulator) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "end to end in the release build";
  ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
  const std::string script = AddinReadmeScript("Addin.Velkor1C11");
  ASSERT_NE(script.find("Подключить(_)"), std::string::npos) << script;
  // The demo runs the same script from its own file.
  std::ifstream demo(std::filesystem::path(VELKOR_README).parent_path() / "scripts/demo-1c.vks");
  std::stringstream demoText;
  demoText << demo.rdbuf();
  // The two copies must match byte for byte, so a change to the manual's script has to be made in
  // the demo file as well.
  EXPECT_EQ(demoText.str(), script);

  velkor::emu::Emulator emulator(2);
  // The port has to be mapped before the script starts, since the add-in opens it by COM number.
  linktest::MapCom(1, emulator.StartPty());
  const std::string folder = velkor::testing::MakeTempDir("addin-script");
  // The temporary stream closes at the end of this statement, so the whole script is on disk
  // before the run.
  std::ofstream(folder + "/receipt.vks") << script;
  // The shell enters the folder first because the script names its output files without a path;
  // settings.xml is looked for there below.
  const auto run = Capture({"/bin/sh", "-c",
                            "cd '" + folder + "' && exec '" + std::string(VELKOR_SCRIPT) +
                                "' --addin --progid Addin.Velkor1C11 receipt.vks"},
                           120000);
  emulator.Stop();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = Lines(run.out);
  const auto has = [&](const std::string& l) {
    // Compares whole lines, so the two leading spaces of an out value such as DeviceID are part of
    // the match.
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  EXPECT_TRUE(has("Подключить: true")) << run.out;
  EXPECT_TRUE(has("  DeviceID = 2")) << run.out;
  EXPECT_TRUE(has("ЗакрытьЧек: true")) << run.out;
  EXPECT_TRUE(has("Отключить: true")) << run.out;

  // The settings table went to the file the out place named.
  std::ifstream settings(folder + "/settings.xml");
  std::stringstream text;
  text << settings.rdbuf();
  EXPECT_NE(text.str().find("<Settings"), std::string::npos);

  const std::vector<std::string> received = emulator.Device().Received();
  // Exactly one of each: a sale sent twice would count 2 and fail, even though the script printed
  // true.
  EXPECT_EQ(CountOf(received, 0x80), 1) << "the sale";
  EXPECT_EQ(CountOf(received, 0x85), 1) << "the closing";
  EXPECT_EQ(CountOf(received, 0x40), 1) << "the X report";
  EXPECT_EQ(CountOf(received, 0x41), 1) << "the Z report";
}

// Runs Script through the add-in ProgID in Folder, which gets a copy of
// scripts/1c and the outputs, against Emulator on COM Com; stops the
// emulator after the run.
librarytest::Outcome RunInFolder(const std::string& Script, const std::string& ProgID,
                                 velkor::emu::Emulator& Emulator, int32_t Com,
                                 const std::string& Folder) {
  const auto scripts = std::filesystem::path(VELKOR_README).parent_path() / "scripts";
  linktest::MapCom(Com, Emulator.StartPty());
  // Copies the files directly inside 1c and not its subfolders, as no recursive option is given.
  // The folder has to be new, because copying over an existing file throws.
  std::filesystem::copy(scripts / "1c", Folder + "/1c");
  std::ofstream(Folder + "/shift.vks") << Script;
  auto run = Capture({"/bin/sh", "-c",
                      "cd '" + Folder + "' && exec '" + VELKOR_SCRIPT + "' --addin --progid " +
                          ProgID + " shift.vks"},
                     120000);
  // The emulator object belongs to the caller, who still reads the device's record after this
  // stop.
  Emulator.Stop();
  return run;
}

// Runs a whole shift, from opening through a receipt and a correction to closing, then checks the
// printed answers, the XML documents left in the folder and the device's commands.
TEST(AddinScript, TheReadmeInterface22ShiftRunsAgainstTheEmulator) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "end to end in the release build";
  ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
  const std::string script = AddinReadmeScript("Addin.Velkor1C22");
  ASSERT_NE(script.find("ОткрытьСмену("), std::string::npos) << script;
  const auto scripts = std::filesystem::path(VELKOR_README).parent_path() / "scripts";
  EXPECT_EQ(FileText(scripts / "demo-1c22.vks"), script);

  velkor::emu::Emulator emulator(2);
  const std::string folder = velkor::testing::MakeTempDir("addin-shift");
  const auto run = RunInFolder(script, "Addin.Velkor1C22", emulator, 1, folder);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = Lines(run.out);
  for (const char* l : {"Подключить: true", "ОткрытьСмену: true", "СформироватьЧек: true",
                        "СформироватьЧекКоррекции: true", "ЗакрытьСмену: true", "Отключить: true"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l << "\n" << run.out;

  // The documents the script kept pass the layout checker.
  for (const char* file : {"open-shift.xml", "status.xml", "close-shift.xml"}) {
    SCOPED_TRACE(file);
    // Existence is asserted first, so a document the script never wrote is reported as missing and
    // not as a layout error.
    ASSERT_TRUE(std::filesystem::exists(folder + "/" + file));
    EXPECT_EQ(LayoutErrors(folder + "/" + file), "");
  }
  // The file may end in a line break, which is stripped below so that only the sign itself is
  // tested for digits.
  std::string sign = FileText(folder + "/fiscal-sign.txt");
  while (!sign.empty() && (sign.back() == '\n' || sign.back() == '\r')) sign.pop_back();
  // Needed besides the digit check, which an empty string would pass: find_first_not_of answers
  // npos for it.
  EXPECT_FALSE(sign.empty());
  EXPECT_EQ(sign.find_first_not_of("0123456789"), std::string::npos) << sign;

  const std::vector<std::string> received = emulator.Device().Received();
  EXPECT_EQ(CountOf(received, 0xE0), 1) << "the shift opened";
  EXPECT_EQ(CountOf(received, 0x41), 1) << "the Z report";
}

// The value of attribute Name in a document the script kept, empty when absent.
std::string Attribute(const std::string& Text, const std::string& Name) {
  // The leading space keeps a short name from matching the tail of a longer one, such as Number
  // inside CheckNumber. For ShiftState the lead is 13 characters, so the value starts 13 after the
  // match and runs to the next quote. Only the first occurrence is read.
  const std::string lead = " " + Name + "=\"";
  const size_t at = Text.find(lead);
  if (at == std::string::npos) return "";
  const size_t from = at + lead.size();
  return Text.substr(from, Text.find('"', from) - from);
}

// Follows one shift through three records that have to agree: the XML answers the script saved,
// the documents in the emulated FN and the marking codes in the raw commands.
TEST(AddinScript, TheReadmeInterface30ShiftRunsAgainstTheEmulator) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "end to end in the release build";
  ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
  const std::string script = AddinReadmeScript("Addin.Velkor1C30");
  ASSERT_NE(script.find("ПодключитьОборудование("), std::string::npos) << script;
  const auto scripts = std::filesystem::path(VELKOR_README).parent_path() / "scripts";
  EXPECT_EQ(FileText(scripts / "demo-1c30.vks"), script);

  // Protocol 2, its FN at FFD 1.2 from the start.
  velkor::emu::Emulator emulator(2);
  const std::string folder = velkor::testing::MakeTempDir("addin-shift30");
  // This run uses COM 2, the number the mapping has to share with the script.
  const auto run = RunInFolder(script, "Addin.Velkor1C30", emulator, 2, folder);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  // Every call of the script answered true.
  int calls = 0;
  for (const std::string& l : Lines(run.out)) {
    const size_t colon = l.find(": ");
    // Skips what is not a call's answer: blank lines, indented out values, lines of XML and text
    // without ": ". What remains has the form "name: result".
    if (l.empty() || l[0] == ' ' || l[0] == '<' || colon == std::string::npos) continue;
    ++calls;
    EXPECT_EQ(l.substr(colon + 2), "true") << l;
  }
  // Ties the answers to the script's lines, one call on each, so a call that printed nothing is
  // noticed too.
  EXPECT_EQ(calls, static_cast<int>(Lines(script).size())) << run.out;

  for (const char* file :
       {"kkt30.xml", "open-shift30.xml", "requestkm-result.xml", "processingkm.xml",
        "processingkm-osu.xml", "sale30-output.xml", "return30-output.xml",
        "correction30-output.xml", "settlements30.xml", "close-shift30.xml"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(std::filesystem::exists(folder + "/" + file));
    EXPECT_EQ(LayoutErrors(folder + "/" + file), "");
  }
  // The state has to read 2 after opening and 1 after closing.
  EXPECT_EQ(Attribute(FileText(folder + "/open-shift30.xml"), "ShiftState"), "2");
  EXPECT_EQ(Attribute(FileText(folder + "/close-shift30.xml"), "ShiftState"), "1");

  // The FN's documents of the shift, in order; each receipt's answer
  // names its number and fiscal sign.
  const velkor::emu::DeviceState state = emulator.Device().State();
  // The opening document's number marks where this shift begins; FN documents with lower numbers
  // are skipped below. If the attribute is absent, stoul throws on the empty text and the test
  // fails.
  const uint32_t opening = static_cast<uint32_t>(
      std::stoul(Attribute(FileText(folder + "/open-shift30.xml"), "CheckNumber")));
  std::vector<int> types;
  std::map<uint32_t, uint32_t> signs;
  // The shift's closing names the cashier's INN of the input document (1203).
  const std::string inn = std::string("\xB3\x04\x0C\x00", 4) + "500100732259";
  for (const velkor::emu::FNDocument& d : state.fn.documents) {
    if (d.number < opening) continue;
    types.push_back(d.type);
    signs[d.number] = d.fiscalSign;
    // The bytes sought are a whole tagged value: 1203 is 0x04B3, sent low byte first as B3 04,
    // then the length 12 as 0C 00, then the twelve digits. The explicit size 4 keeps the zero byte
    // in the string.
    if (d.type == velkor::emu::kDocSessionClose) {
      EXPECT_NE(d.tags.find(inn), std::string::npos);
    }
  }
  // The full list is compared, so an extra or misplaced document fails. The two receipts are the
  // sale and the return.
  EXPECT_EQ(types, (std::vector<int>{velkor::emu::kDocSessionOpen, velkor::emu::kDocReceipt,
                                     velkor::emu::kDocReceipt, velkor::emu::kDocCorrection,
                                     velkor::emu::kDocSettlement, velkor::emu::kDocSessionClose}));
  // Raised before each comparison: if the shift opened as document 10, the sale has to be 11, the
  // return 12 and the correction 13.
  uint32_t expected = opening;
  for (const char* file : {"sale30-output.xml", "return30-output.xml", "correction30-output.xml"}) {
    SCOPED_TRACE(file);
    const std::string text = FileText(folder + "/" + file);
    const uint32_t number = static_cast<uint32_t>(std::stoul(Attribute(text, "CheckNumber")));
    EXPECT_EQ(number, ++expected);
    // A number the FN doesn't hold gives 0 from the map, which then differs from the sign in the
    // file.
    EXPECT_EQ(Attribute(text, "FiscalSign"), std::to_string(signs[number]));
  }

  // The sale bound both codes: the checked one as it is, the OSU one with
  // its OSU byte after the code.
  const std::string code =
      "0104601234567890215ABCDEFGHIJKL\x1D"
      "93TEST";
  // The literal is split after \x1D because a hex escape takes in all hex digits that follow, and
  // the 93 would become part of it.
  const std::string osu =
      "0104601234567891215OSUOSUOSUOSU\x1D"
      "93TEST";
  std::vector<std::string> bindings;
  // Picks the commands that start with FF 67 and drops their first six bytes. The size test comes
  // first so that both code bytes and the cut are within the string.
  for (const std::string& c : emulator.Device().Received())
    if (c.size() > 7 && static_cast<uint8_t>(c[0]) == 0xFF && static_cast<uint8_t>(c[1]) == 0x67)
      bindings.push_back(c.substr(6));
  ASSERT_EQ(bindings.size(), 2u);
  // The code follows a byte with its length: 31 characters, the separator and six more make 38.
  EXPECT_EQ(bindings[0], std::string(1, static_cast<char>(code.size())) + code);
  // The final FF comes after the code and is not counted in the length byte, which is 38 here as
  // well.
  EXPECT_EQ(bindings[1], std::string(1, static_cast<char>(osu.size())) + osu + "\xFF");
}

// A line that does not fit the member stops the script with status 2; a
// false result prints the add-in's error and stops with status 1.
TEST(AddinScript, LineErrorsAndFalseResults) {
  // No emulator is started, since the lines used here need no device.
  ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
  const std::string folder = velkor::testing::MakeTempDir("addin-errors");
  const auto run = [&](const std::string& Text, bool KeepGoing = false) {
    // Opening the file again empties it, so each run sees only its own text.
    std::ofstream(folder + "/s.vks") << Text;
    std::vector<std::string> args{VELKOR_SCRIPT, "--addin", "--progid", "Addin.Velkor1C11"};
    if (KeepGoing) args.push_back("--keep-going");
    args.push_back(folder + "/s.vks");
    return Capture(args, 60000);
  };
  // The count of arguments is checked against the member, so the error names the line and both
  // counts.
  auto r = run("GetLineLength(\"2\")\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "line 1: GetLineLength takes 2 argument(s), 1 given\n");
  r = run("NoSuchMember()\n");
  EXPECT_EQ(r.status, 2);
  r = run("Close(\"abc\")\nGetVersion()\n");
  EXPECT_EQ(r.status, 1);
  // The output has to be these two lines and nothing else, which shows that GetVersion was not
  // reached.
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{
                "Close: false", "  FFFFFFF7h, Некорректное значение параметра \"DeviceID\""}));
  // With --keep-going the second line runs after the failed one, yet the status stays 1. The >path
  // argument sends that out place to a file, here the fourth of seven.
  r = run("Close(\"abc\")\nGetDescription(_, _, _, >" + folder + "/rev.txt, _, _, _)\n", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("  InterfaceRevision = 1005"), std::string::npos) << r.out;
  std::ifstream rev(folder + "/rev.txt");
  std::string value;
  std::getline(rev, value);
  EXPECT_EQ(value, "1005");
}

}  // namespace
