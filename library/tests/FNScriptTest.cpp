// The FN members through the automation interface as a client uses them: the
// registered driver run by velkor-script against the emulator's FN over a
// pty, in frame protocols 1 and 2; the slip intervals; and a member log that
// keeps the secret members' values out.

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "emulator/Emulator.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "emulator/EmulatorScanner.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "library/tests/ScriptTestSupport.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"

namespace {

using librarytest::Capture;
using librarytest::ConnectLines;
using librarytest::Lines;
using librarytest::Outcome;
using librarytest::RunScript;
using velkor::emu::DeviceState;

void Register() {
  ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
}

class FNScriptTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    Register();
    linktest::MapCom(1, emu.StartPty());
  }
  void TearDown() override { emu.Stop(); }

  velkor::emu::Emulator emu{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Protocols, FNScriptTest, ::testing::Values(1, 2),
                         [](const auto& Info) { return "Protocol" + std::to_string(Info.param); });

TEST_P(FNScriptTest, StatusFillsEveryPropertyOrNone) {
  uint32_t last = 0;
  emu.Device().WithState([&](DeviceState& s) {
    s.date[0] = 17, s.date[1] = 11, s.date[2] = 26;
    s.time[0] = 9, s.time[1] = 41, s.time[2] = 0;
    s.documentNumber = 1234;  // the register's own count, not the FN's
    s.fn.serial = "9999078900054321";
    // A document signed with the largest sign, and the last one after it.
    // FF0Ah's fields of the session reports: the session number.
    velkor::emu::FormFNDocument(s, velkor::emu::kDocSessionOpen, velkor::emu::Le(1, 2), "");
    s.fn.documents.back().fiscalSign = 0xFFFFFFFF;
    last = velkor::emu::FormFNDocument(s, velkor::emu::kDocSessionClose, velkor::emu::Le(1, 2), "");
    s.fn.openDocument = 0x08;
    s.fn.pendingTags = velkor::emu::FNTlv(1192, "AB12");
    s.fn.sessionOpen = true;
    s.fn.warningFlags = 0x05;
  });
  ASSERT_EQ(last, 3u);
  const std::string reads =
      "FNLifeState\nFNCurrentDocument\nFNDocumentData\nFNSessionState\nFNWarningFlags\nDate\n"
      "Time\nSerialNumber\nDocumentNumber\n";
  Outcome run = RunScript(ConnectLines(GetParam()) + "FNGetStatus\n" + reads +
                          "DocumentNumber = 2\nFNFindDocument\nDocumentType\nFiscalSign\n"
                          "FiscalSignAsString\nDisconnect\n");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                "Connect: 0 Ошибок нет",
                                "FNGetStatus: 0 Ошибок нет",
                                "FNLifeState = 3",
                                "FNCurrentDocument = 8",
                                "FNDocumentData = 1",
                                "FNSessionState = 1",
                                "FNWarningFlags = 5",
                                "Date = 17.11.2026",
                                "Time = 9:41:00",
                                "SerialNumber = 9999078900054321",
                                "DocumentNumber = 3",
                                "FNFindDocument: 0 Ошибок нет",
                                "DocumentType = 2",
                                "FiscalSign = -1",
                                "FiscalSignAsString = 4294967295",
                                "Disconnect: 0 Ошибок нет",
                            }));

  // A status a byte short: nothing of it is taken.
  emu.Device().WithState([](DeviceState& s) { s.fn.faults[0xFF01].shortBy = 1; });
  run = RunScript(ConnectLines(GetParam()) +
                  "SerialNumber = 0000000000000001\nDocumentNumber = 77\nFNGetStatus\n" + reads);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 11u) << run.out;
  EXPECT_EQ(lines[1], "FNGetStatus: -7 Неверная длина ответа");
  EXPECT_EQ(lines[9], "SerialNumber = 0000000000000001");
  EXPECT_EQ(lines[10], "DocumentNumber = 77");
}

TEST(FNScriptIntervals, RefusalsLeaveTheTableAndOneIntervalFillsIt) {
  Register();
  std::string script =
      "IntervalNumber = 5\nIntervalValue = 77\nSetInterval\n"
      "IntervalNumber = 0\nSetInterval\n"
      "IntervalNumber = 200\nSetInterval\n"
      "IntervalNumber = 5\nIntervalValue = 256\nSetInterval\n"
      "IntervalValue = 0\nGetInterval\nIntervalValue\n"
      "SlipStringInterval = 300\n";
  const int entries[] = {1, 5, 100, 199};
  for (int n : entries)
    script +=
        fmt::format("IntervalNumber = {}\nIntervalValue = 0\nGetInterval\nIntervalValue\n", n);
  const Outcome run = RunScript(script);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> expected = {
      "SetInterval: 0 Ошибок нет",
      "SetInterval: -9 Неверное значение свойства IntervalNumber.",
      "SetInterval: -9 Неверное значение свойства IntervalNumber.",
      "SetInterval: -9 Неверное значение свойства IntervalValue.",
      "GetInterval: 0 Ошибок нет",
      "IntervalValue = 77",
  };
  for (size_t i = 0; i < std::size(entries); ++i) {
    expected.push_back("GetInterval: 0 Ошибок нет");
    expected.push_back("IntervalValue = 44");
  }
  EXPECT_EQ(Lines(run.out), expected);
}

// Operator 5's password (table 2, field 1), its bytes plain to see.
constexpr uint32_t kPassword = 0x5A3C7E91;

// What a client's run puts in the log: the members, never the values of
// the secret ones nor the password on the wire.
TEST(FNScriptLog, SecretMembersStayOutOfTheLog) {
  Register();
  velkor::emu::Emulator emu(2);
  linktest::MapCom(1, emu.StartPty());
  emu.Device().WithState([](DeviceState& s) {
    s.passwords.insert(kPassword);
    s.tableValues[{2, 5, 1}] = velkor::emu::Le(kPassword, 4);
  });
  const std::string log = velkor::testing::MakeTempDir("log") + "/driver.log";
  const std::string input = "C1 D2 E3 F4 05 16 27 38";
  const std::string output = "9A 8B 7C 6D 5E 4F 30 21";
  const std::string token = "TKNQZJXBVM";
  const Outcome run =
      RunScript(fmt::format("ComLogFile = {}\nLogOn = TRUE\n", log) + ConnectLines(2, kPassword) +
                fmt::format("FNGetStatus\nInputDataHex = {}\nInputDataHex\nOutputDataHex = {}\n"
                            "OutputDataHex\nToken = {}\nToken\nDisconnect\n",
                            input, output, token));
  emu.Stop();
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("InputDataHex = " + input), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Token = " + token), std::string::npos) << run.out;

  const std::string text = linktest::ReadFile(log);
  // The members are there, and the FN command with its password masked.
  for (const char* member : {"FNGetStatus", "InputDataHex", "OutputDataHex", "Token"})
    EXPECT_NE(text.find(member), std::string::npos) << member;
  EXPECT_NE(text.find("FF 01 ** ** ** **"), std::string::npos) << text;
  for (const std::string& secret : {std::to_string(kPassword), std::string("91 7E 3C 5A"), input,
                                    output, token, std::string("C1D2E3"), std::string("9A8B7C")})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

}  // namespace

namespace {

// Commands with this FN code the device received.
size_t CountFN(const std::vector<std::string>& Received, uint8_t Sub) {
  size_t n = 0;
  for (const std::string& c : Received)
    if (c.size() >= 2 && static_cast<uint8_t>(c[0]) == 0xFF && static_cast<uint8_t>(c[1]) == Sub)
      ++n;
  return n;
}

// Document data of 249 bytes goes in FF0Ch; 250 go through the block buffer
// and FF64h on frame protocol 1 only. The FN's 51 to tag 1119 is no error;
// to any other tag it is. An unknown tag's description keeps TagType.
TEST_P(FNScriptTest, DocumentDataAndTags) {
  // The FN has begun a document (the session's opening): the data go into it.
  const std::string begin("\xFF\x41\x1E\0\0\0", 6);
  ASSERT_EQ(emu.Device().Execute(begin), std::string("\xFF\x41\0", 3));
  // One tag (256, of no rule) whose value is the bytes 4, 5, 6 ...
  auto byteAt = [](size_t i, size_t size) -> uint8_t {
    const uint8_t header[] = {0x00, 0x01, static_cast<uint8_t>(size - 4),
                              static_cast<uint8_t>((size - 4) >> 8)};
    return i < 4 ? header[i] : static_cast<uint8_t>(i & 0xFF);
  };
  for (size_t size : {249u, 250u}) {
    std::string hex;
    for (size_t i = 0; i < size; ++i) hex += fmt::format("{:02X} ", byteAt(i, size));
    emu.Device().WithState([](DeviceState& s) { s.fn.pendingTags.clear(); });
    const size_t before = emu.Device().Received().size();
    const Outcome run =
        RunScript(ConnectLines(GetParam()) + "TLVDataHex = " + hex + "\nFNSendTLV\nDisconnect\n");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("FNSendTLV: 0 Ошибок нет"), std::string::npos) << run.out;
    std::string sent;
    emu.Device().WithState([&](DeviceState& s) { sent = s.fn.pendingTags; });
    ASSERT_EQ(sent.size(), size);
    for (size_t i = 0; i < size; ++i)
      ASSERT_EQ(static_cast<uint8_t>(sent[i]), byteAt(i, size)) << i;
    std::vector<std::string> received = emu.Device().Received();
    received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(before));
    const bool buffered = size == 250 && GetParam() == 1;
    EXPECT_EQ(CountFN(received, 0x64), buffered ? 1u : 0u) << size;
    EXPECT_EQ(CountFN(received, 0x0C), buffered ? 0u : 1u) << size;
  }

  emu.Device().WithState([](DeviceState& s) {
    s.fn.faults[0xFF0C].errorCount = 2;
    s.fn.faults[0xFF0C].error = 51;
  });
  const Outcome run = RunScript(ConnectLines(GetParam()) +
                                "TagType = 0\nTagValueInt = 1\nTagNumber = 1119\nFNSendTag\n"
                                "ResultCode\nTagNumber = 1212\nFNSendTag\n"
                                "TagNumber = 65000\nTagType = 5\nFNGetTagDescription\nTagType\n"
                                "Disconnect\n");
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 7u) << run.out << run.err;
  EXPECT_EQ(lines[1], "FNSendTag: 0 Ошибок нет");
  EXPECT_EQ(lines[2], "ResultCode = 0");
  EXPECT_EQ(lines[3].rfind("FNSendTag: 51 ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], "FNGetTagDescription: -39 Неизвестный тег");
  EXPECT_EQ(lines[5], "TagType = 5");
}

// An invalid tax is the item's result, as a rate of 7 to 10 is on a discount,
// and the script runs on; a negative annulment sum fails the member call
// itself and the script stops there. The device never sees the command.
TEST_P(FNScriptTest, InvalidItemTaxAndAnnulmentSumSendNothing) {
  struct TCase {
    const char* Lines;
    const char* Error;
    bool Result;   // the method's result, not a failed call
    uint8_t Code;  // the command that must not go
    uint8_t Sub;   // its FN sub-code, 0 for none
  };
  const TCase cases[] = {
      {"CheckType = 1\nQuantity = 1\nPrice = 10\nTax1 = 300\nDepartment = 1\n"
       "StringForPrinting = \"Хлеб\"\nFNOperation\n",
       "FNOperation: -9 Неверное значение свойства Tax1.", true, 0xFF, 0x46},
      {"DocumentNumber = 1\nSumm1 = -5\nAnnulment\n",
       "Annulment: Неверное значение свойства Summ1.", false, 0x55, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Error);
    emu.Device().ClearReceived();
    const Outcome run = RunScript(ConnectLines(GetParam()) + c.Lines + "Disconnect\n");
    EXPECT_EQ(run.status, c.Result ? 1 : 2) << run.out << run.err;
    EXPECT_NE((c.Result ? run.out : run.err).find(c.Error), std::string::npos)
        << run.out << run.err;
    EXPECT_EQ(run.out.find("Disconnect") != std::string::npos, c.Result) << run.out;
    for (const std::string& command : emu.Device().Received()) {
      ASSERT_FALSE(command.empty());
      const bool same =
          static_cast<uint8_t>(command[0]) == c.Code &&
          (c.Sub == 0 || (command.size() > 1 && static_cast<uint8_t>(command[1]) == c.Sub));
      EXPECT_FALSE(same) << linktest::Hex(command);
    }
  }
}

// The scanner members as a client reaches them, over the driver's own serial
// scanner link to the scanner stand-in mapped as COM5.
TEST(FNScriptScanner, IdentitySearchAndStatus) {
  Register();
  linktest::ClearComMap();
  velkor::emu::ScannerEmulator scanner;
  linktest::MapCom(5, scanner.StartPty());
  const Outcome run = RunScript(
      "MCScannerComNumber = 2\nMCScannerSearchDevice\nMCScannerComNumber\nMCScannerDeviceName\n"
      "MCScannerFirmwareVersion\nMCScannerHardwareVersion\nMCScannerDeviceType\n"
      "MCScannerStatusHex = \"10 20\"\nMCScannerSendMCStatus\n");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{
                "MCScannerSearchDevice: 0 Ошибок нет", "MCScannerComNumber = 5",
                "MCScannerDeviceName = burstscan_hd", "MCScannerFirmwareVersion = 4660",
                "MCScannerHardwareVersion = 2", "MCScannerDeviceType = 151",
                "MCScannerSendMCStatus: 0 Ошибок нет"}));
  EXPECT_EQ(scanner.Statuses(), std::vector<std::string>{std::string("\x10\x20", 2)});

  scanner.SetErrorCode(0x02);
  const Outcome busy = RunScript("MCScannerComNumber = 5\nMCScannerReadKey\n");
  EXPECT_EQ(Lines(busy.out),
            std::vector<std::string>{
                "MCScannerReadKey: -50 VMC Scanner Error: Error: 0x02, Сканер занят"});
}

// Root's receipt makes the shared log and journal; a second user of the
// computer then sells on the same register: its log and journal are files of
// its own, its standard error gets a line or two, and its receipt is found.
TEST(FNScriptSecondUser, ASecondUsersReceiptIsLoggedAndJournaledInFilesOfItsOwn) {
  namespace fs = std::filesystem;
  if (geteuid() != 0) GTEST_SKIP() << "needs root to be a second user";
  if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to be a second user";
  Register();
  const std::string root = velkor::testing::Root();
  const std::string common = root + "/data/common/Korvath/Ostvel";
  // The package's shared folders as a member of its group meets them (here
  // open to every user, sticky), the rest of the root open to the second user.
  for (const char* folder : {"/Logs", "/Documents/DB", "/Documents/TXT"})
    fs::create_directories(common + folder);
  for (const std::string& folder : {root + "/data/user", root + "/run"})
    fs::create_directories(folder);
  for (const std::string& folder :
       {common, common + "/Logs", common + "/Documents", common + "/Documents/DB",
        common + "/Documents/TXT", root + "/data/user", root + "/run"})
    fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
  for (const std::string& folder :
       {root, root + "/data", root + "/data/common", root + "/data/common/Korvath"})
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  // The registration, which the second user reads.
  for (const char* hive : {"/config", "/machine"}) {
    if (!fs::exists(root + hive)) continue;
    fs::permissions(root + hive, fs::perms::all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(root + hive))
      fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
  }
  velkor::emu::Emulator emu(1);
  const int port = emu.StartTcp();
  const std::string connect = fmt::format(
      "ConnectionType = 6\nIPAddress = 127.0.0.1\nTCPPort = {}\nProtocolType = 0\nTimeout = "
      "500\nPassword = 30\nConnect\n",
      port);
  const std::string sale =
      "CheckType = 1\nQuantity = 1\nPrice = 10\nTax1 = 1\nDepartment = 1\nPaymentTypeSign = 4\n"
      "PaymentItemSign = 1\nStringForPrinting = \"Хлеб\"\nFNOperation\nSumm1 = 10\n"
      "StringForPrinting = \"\"\nFNCloseCheckEx\nFNGetStatus\nDBFindDocument\nDisconnect\n";
  const std::string scripts = velkor::testing::MakeTempDir("script");
  fs::permissions(scripts, fs::perms::all);
  // The second user must reach the programs, the driver and the root: a
  // checkout or a TMPDIR closed to other users (0700) leaves this test out.
  const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
  const auto reaches = [&](std::vector<std::string> Args) {
    Args.insert(Args.begin(), asNobody.begin(), asNobody.end());
    return Capture(Args, 60000).status == 0;
  };
  if (!reaches({VELKOR_SCRIPT, "--help"}) || !reaches({"/usr/bin/test", "-r", VELKOR_LIBRARY}) ||
      !reaches({"/usr/bin/test", "-w", common + "/Logs"}) ||
      !reaches({"/usr/bin/test", "-r", scripts}))
    GTEST_SKIP() << "uid 65534 cannot reach the build's programs or the test's root";
  const auto run = [&](const std::string& Script, bool Second) {
    const std::string path = scripts + (Second ? "/second.vks" : "/first.vks");
    std::ofstream(path) << Script;
    fs::permissions(path, fs::perms::owner_all | fs::perms::others_read);
    std::vector<std::string> args = {VELKOR_SCRIPT, "--progid", "Addin.Velkor", path};
    if (Second) args.insert(args.begin(), asNobody.begin(), asNobody.end());
    return Capture(args, 120000);
  };
  const Outcome first = run(connect + "OpenSession\n" + sale, false);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const std::string db = common + "/Documents/DB/FS" + emu.Device().State().fn.serial + ".db";
  ASSERT_TRUE(fs::exists(common + "/Logs/Ostvel.log"));
  ASSERT_TRUE(fs::exists(db));

  const Outcome second = run(connect + sale, true);
  EXPECT_EQ(second.status, 0) << second.out << second.err.substr(0, 2000);
  EXPECT_NE(second.out.find("DBFindDocument: 0"), std::string::npos) << second.out;
  EXPECT_LT(Lines(second.err).size(), 50u) << second.err.substr(0, 2000);
  const passwd* nobody = getpwuid(65534);
  const std::string name = nobody ? nobody->pw_name : "65534";
  struct stat st {};
  ASSERT_EQ(stat((common + "/Logs/Ostvel." + name + ".log").c_str(), &st), 0) << second.err;
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_GT(st.st_size, 0);
  ASSERT_EQ(stat((db.substr(0, db.size() - 3) + "." + name + ".db").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
}

}  // namespace
