// The remaining FN members through the automation interface: tag values and
// TLV data as text, the firmware-update status that logs nothing, the
// non-resettable totals refused before anything is sent, and the members
// that reach the device each with its own command. The registered driver
// runs by velkor-script against the emulator over a pty.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "emulator/Emulator.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "library/tests/ScriptTestSupport.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"

namespace {

using librarytest::Capture;
using librarytest::Lines;
using librarytest::Outcome;
using velkor::emu::DeviceState;

Outcome RunScriptWithoutLeakCheck(const std::string& Script) {
  // The sanitizer build's leak checker itself crashes at the exit of these
  // scripts (its thread tracer, not a leak found); the other script tests
  // keep it.
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string saved = options != nullptr ? options : "";
  setenv("ASAN_OPTIONS", (saved + ":detect_leaks=0").c_str(), 1);
  Outcome run = librarytest::RunScript(Script);
  if (options != nullptr)
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
  else
    unsetenv("ASAN_OPTIONS");
  return run;
}

const std::string kConnect =
    "ConnectionType = 0\nProtocolType = 1\nComNumber = 1\nBaudRate = 6\nTimeout = 500\n"
    "Password = 30\nConnect\n";

std::string Bytes(std::initializer_list<int> List) {
  std::string s;
  for (int b : List) s += static_cast<char>(b);
  return s;
}

const std::string kPw = Bytes({30, 0, 0, 0});

class FNMembersScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
    linktest::MapCom(1, emu.StartPty());
  }
  void TearDown() override { emu.Stop(); }

  // What the device received from the script on.
  std::vector<std::string> ReceivedSince(size_t Before) {
    std::vector<std::string> r = emu.Device().Received();
    r.erase(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(std::min(Before, r.size())));
    return r;
  }

  velkor::emu::Emulator emu{2};
};

// A VLN text becomes the eight bytes of the number; text that is no number
// is kept, in the ANSI code page, and changes no bytes. Hexadecimal TLV text gives the bytes that
// go to the FN and reads back in pairs; a lone digit is a byte, and the first group that is no
// number ends the bytes.
TEST_F(FNMembersScriptTest, TagValuesAndTlvDataAsText) {
  emu.Device().WithState([](DeviceState& s) { s.fn.pendingTags.clear(); });
  // The FN has begun a document (the session's opening): the tags go into it.
  ASSERT_EQ(emu.Device().Execute(Bytes({0xFF, 0x41, 30, 0, 0, 0})), Bytes({0xFF, 0x41, 0}));
  const Outcome run = RunScriptWithoutLeakCheck(
      kConnect +
      "TagValueVLN = 300\nTagValueBinHex\nTagValueVLN\n"
      "TagValueVLN = 30x\nTagValueBinHex\nTagValueVLN\nTagValueVLN = 3Ωё\nTagValueVLN\n"
      "TLVDataHex = 0A 1B2 C zz 44\nTLVDataHex\n"
      "TLVDataHex = A8 0401 00 2C\nTLVDataHex\nFNSendTLV\nDisconnect\n");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                "Connect: 0 Ошибок нет",
                                "TagValueBinHex = 2C 01 00 00 00 00 00 00",
                                "TagValueVLN = 300",
                                "TagValueBinHex = 2C 01 00 00 00 00 00 00",
                                "TagValueVLN = 30x",
                                "TagValueVLN = 3?ё",
                                "TLVDataHex = 0A 1B 02 0C",
                                "TLVDataHex = A8 04 01 00 2C",
                                "FNSendTLV: 0 Ошибок нет",
                                "Disconnect: 0 Ошибок нет",
                            }));
  emu.Device().WithState([](DeviceState& s) {
    EXPECT_EQ(s.fn.pendingTags, Bytes({0xA8, 0x04, 0x01, 0x00, 0x2C}));
  });
}

// The update pages poll the status every 300 ms: none of it reaches the log,
// while the members around it do. A receipt type out of range is refused
// before anything goes to the device.
TEST_F(FNMembersScriptTest, FirmwareStatusLogsNothingAndTotalsRefuseTheType) {
  const std::string log = velkor::testing::MakeTempDir("log") + "/driver.log";
  std::string script = fmt::format("ComLogFile = {}\nLogOn = TRUE\n", log) + kConnect;
  for (int i = 0; i < 5; ++i) script += "UpdateFirmwareStatus\nUpdateFirmwareStatusMessage\n";
  script += "CheckType = 6\nFNGetNonClearableSummEx\nCheckType = 2\nFNGetNonClearableSummEx\n";
  const size_t before = emu.Device().Received().size();
  const Outcome run = RunScriptWithoutLeakCheck(script + "Disconnect\n");
  emu.Stop();
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 14u) << run.out;
  EXPECT_EQ(lines[1], "UpdateFirmwareStatus = 0");
  EXPECT_EQ(lines[10], "UpdateFirmwareStatusMessage = ");
  EXPECT_EQ(lines[11], "FNGetNonClearableSummEx: -9 Неверное значение свойства CheckType.");
  EXPECT_EQ(lines[12], "FNGetNonClearableSummEx: 0 Ошибок нет");

  std::vector<std::string> totals;
  for (const std::string& c : ReceivedSince(before))
    if (c.compare(0, 2, Bytes({0xFE, 0xF4})) == 0) totals.push_back(c);
  EXPECT_EQ(totals, (std::vector<std::string>{Bytes({0xFE, 0xF4, 2, 0, 0, 0})}));

  const std::string text = linktest::ReadFile(log);
  EXPECT_NE(text.find("CheckType"), std::string::npos) << text;
  EXPECT_NE(text.find("FNGetNonClearableSummEx"), std::string::npos);
  EXPECT_EQ(text.find("UpdateFirmwareStatus"), std::string::npos);
}

// Each member reaches the device with its own command and fields.
TEST_F(FNMembersScriptTest, MembersSendTheirCommands) {
  struct Case {
    const char* Lines;
    std::string Command;
  };
  const Case cases[] = {
      {"ReadLoaderVersion", Bytes({0xFE, 0xEC, 0, 0, 0, 0})},
      {"FNCountersSync", Bytes({0xFF, 0x62}) + kPw},
      {"FNGetFreeMemoryResource", Bytes({0xFF, 0x63}) + kPw},
      {"FNGetMarkingCodeWorkStatus", Bytes({0xFF, 0x70}) + kPw},
      {"FNAcceptMarkingCode", Bytes({0xFF, 0x69}) + kPw + Bytes({1})},
      {"FNMarkingClearBuffer", Bytes({0xFF, 0x69}) + kPw + Bytes({2})},
      {"RegistrationNumber = 1\nTagNumber = 1017\nFNRequestRegistrationTLV",
       Bytes({0xFF, 0x0E}) + kPw + Bytes({1, 0xF9, 0x03})},
      {"SymbolCode = 65\nSymbolWidth = 8\nSymbolHeight = 2\nBlockData = ABC\nLoadFontSymbol",
       Bytes({0xFE, 0x03, 65, 8, 0, 2, 0, 'A', 'B'})},
      {"FileType = 1\nBlockNumber = 3\nBlockData = xyz\nLoadBlockOnSDCard",
       Bytes({0xFF, 0x4E}) + kPw + Bytes({1, 3, 0, 'x', 'y', 'z'})},
      {"NotificationNumber = 258\nCheckSum = 4660\nFNConfirmNotificationRead",
       Bytes({0xFF, 0x73}) + kPw + Bytes({2, 1, 0, 0, 0x34, 0x12})},
  };
  std::string script = kConnect;
  for (const Case& c : cases) script += std::string(c.Lines) + "\n";
  const size_t before = emu.Device().Received().size();
  const Outcome run = RunScriptWithoutLeakCheck(
      script +
      "TagNumber = 1008\nTagType = 7\nTagValueStr = a@b\nGetTagAsTLV\nTLVDataHex\n"
      "ReadLoaderVersion\nLoaderVersion\nFNGetFreeMemoryResource\nFN5YearResource\n"
      "FN30DayResource\nDisconnect\n");
  const std::vector<std::string> lines = Lines(run.out);
  std::vector<std::string> received = ReceivedSince(before);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Lines);
    EXPECT_NE(std::find(received.begin(), received.end(), c.Command), received.end()) << run.out;
  }
  for (const char* value : {"TLVDataHex = F0 03 03 00 61 40 62", "LoaderVersion = 12",
                            "FN5YearResource = 1825", "FN30DayResource = 30"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), value), lines.end()) << value << run.out;
}

// The firmware-update delays and time-outs, the wait after a disconnect and
// the FFD 1.2 settings are saved with the settings and come back in the next
// process.
TEST_F(FNMembersScriptTest, UpdateDelaysAreKeptWithTheSettings) {
  const std::pair<const char*, int> values[] = {
      {"FWUpdateSearchTimeout", 31001},  {"FWUpdWriteTimeout", 21002},
      {"FWUpdDelayAfterReboot", 15003},  {"FWUpdDelayBeforeWrite", 3004},
      {"FWUpdDelayBeforeSearch", 30005}, {"DelayOnDisconnect", 305},
      {"FWUpdateFFDParams", 7},          {"FWUpdateFFDWaitInterval", 9},
  };
  std::string write, read;
  std::vector<std::string> expected;
  for (const auto& [name, value] : values) {
    write += fmt::format("{} = {}\n", name, value);
    read += std::string(name) + "\n";
    expected.push_back(fmt::format("{} = {}", name, value));
  }
  Outcome run = RunScriptWithoutLeakCheck(write + "SaveParams\n");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  run = RunScriptWithoutLeakCheck(read);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Lines(run.out), expected);
}

// An item with the user requisite's value as tag 1191 and its marking code,
// and the closing with the requisite itself: the receipt the FN forms carries
// them.
TEST_F(FNMembersScriptTest, ReceiptWithTheUserRequisite) {
  const std::string value(70, 'v');
  const std::string code = "0104600439931256215Z2Sv9q";
  const Outcome run = RunScriptWithoutLeakCheck(
      kConnect + fmt::format("CheckType = 1\nStringForPrinting = Item\nPrice = 10\nQuantity = 1\n"
                             "Tax1 = 1\nDepartment = 1\nUserAttributeName = Card\n"
                             "UserAttributeValue = {}\nBarCode = {}\nFNOperationMdlp\n"
                             "TagNumber\nTagValueStr\nSumm1 = 10\nFNCloseCheckMdlp\nDisconnect\n",
                             value, code));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 6u) << run.out;
  EXPECT_EQ(lines[1], "FNOperationMdlp: 0 Ошибок нет");
  EXPECT_EQ(lines[2], "TagNumber = 1191");
  EXPECT_EQ(lines[3], "TagValueStr = " + value.substr(0, 64));
  EXPECT_EQ(lines[4], "FNCloseCheckMdlp: 0 Ошибок нет");
  auto tlv = [](int Tag, const std::string& Value) {
    return Bytes({Tag & 0xFF, Tag >> 8, static_cast<int>(Value.size() & 0xFF),
                  static_cast<int>(Value.size() >> 8)}) +
           Value;
  };
  emu.Device().WithState([&](DeviceState& s) {
    EXPECT_EQ(s.fn.marking.lastSent, code);
    ASSERT_FALSE(s.fn.documents.empty());
    const velkor::emu::FNDocument& receipt = s.fn.documents.back();
    EXPECT_EQ(receipt.type, velkor::emu::kDocReceipt);
    EXPECT_NE(receipt.tags.find(tlv(1191, value.substr(0, 64))), std::string::npos);
    EXPECT_NE(receipt.tags.find(tlv(1084, tlv(1085, "Card") + tlv(1086, value))),
              std::string::npos);
  });
}

}  // namespace
