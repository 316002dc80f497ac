// The Quenda client against a python3 server written from the server's side
// (AES-128-CBC through python3-cryptography): the request bytes, a download
// over several connections, the answer codes, a cancel, and answers that do
// not fit the request.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "firmware/QuendaClient.h"
#include "firmware/UpdateServerClient.h"
#include "firmware/cipher/AESUtils.h"
#include "firmware/tests/UpdateTestSupport.h"
#include "foundation/BinUtils.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "link/tests/LinkTestSupport.h"

namespace fs = std::filesystem;

namespace {

using updtest::Hex;
using updtest::ReadAll;
using updtest::WriteAll;
using velkor::testing::Raised;

const std::string kMasterKey = "QuendaTestMaster";

class Quenda : public ::testing::Test {
 protected:
  void SetUp() override {
    FLog = linktest::StartLog();
    updtest::SetQuendaMasterKey(kMasterKey);
    const TAESBuffer iv = GetUpdateServerIV();
    Server = std::make_unique<updtest::TPeer>(
        updtest::kQuendaServer,
        std::vector<std::string>{Hex(kMasterKey), Hex(std::string(iv.begin(), iv.end()))});
    Download = velkor::testing::MakeTempDir("quenda");
  }
  void Script(const nlohmann::json& S) { WriteAll(Server->Dir + "/script", S.dump()); }
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    std::istringstream in(ReadAll(Server->Dir + "/requests"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::unique_ptr<TQuendaClient> Client() const {
    auto c = std::make_unique<TQuendaClient>("127.0.0.1", Server->Port);
    c->SetFilePath(Download);
    return c;
  }
  std::string Log() const { return AnsiToUnicode(linktest::ReadFile(FLog), LogFileCodePage()); }
  bool TmpLeft() const {
    for (const auto& e : fs::recursive_directory_iterator(Download))
      if (e.path().extension() == ".tmp") return true;
    return false;
  }

  // 10 January 2024 12:00 and 20 January 2024 08:00 as Unix time.
  static constexpr int64_t kJan10 = 1704888000;
  static constexpr int64_t kJan20 = 1705737600;
  std::unique_ptr<updtest::TPeer> Server;
  std::string Download;
  std::string FLog;
};

TEST_F(Quenda, TheRequestIsTheFixedHeaderAndTheEncryptedContainer) {
  Script({{"version", kJan20}, {"parts", {"aa"}}});
  auto client = Client();
  TQuendaClient& c = *client;
  const TQuendaAnswerRec a = c.CheckForUpdate("12345", true, EncodeDate(2024, 1, 1));
  EXPECT_EQ(a.ErrorCode, 0);
  EXPECT_EQ(a.PartCount, 1);
  EXPECT_EQ(a.FirmwareData, "\xaa");
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string packet = HexToStr(requests[0].substr(0, requests[0].find(' ')));
  // Part 1 for serial 12345 with keys, byte for byte: the identification is
  // four blanks and the 16 digits, the UIN 30000000000012345; the last 32
  // bytes are the container under the device key of the test's master key,
  // as the openssl command line encrypts it.
  const std::string kPartOne =
      "06df0942"
      "20202020"
      "30303030303030303030303132333435"  // identification
      "30313031"
      "30313031"
      "2000"
      "3930434fd7946a00"
      "402c"
      "0000"
      "8069d85a85bbabbb59f982244f4b70e3"
      "76216aacb280e9b71f3e3a4e245ec515";
  ASSERT_EQ(packet.size(), 78u);
  EXPECT_EQ(Hex(packet), kPartOne);
  // The server's decryption gives the 25-byte container, padded.
  const std::string plain = HexToStr(requests[0].substr(requests[0].find(' ') + 1));
  const std::string container =
      std::string("\x43\x1F\x15\x00", 4) + std::string("\x58\x1B\x04\x00\x58\x8A\xE2\x67", 8) +
      std::string("\x1B\x20\x04\x00\x00\x00\x00\x00", 8) + std::string("\x1C\x20\x01\x00\x01", 5);
  EXPECT_EQ(Hex(plain), Hex(container + std::string(7, '\x07')));
  // No key reaches the log.
  const std::string log = linktest::ReadFile(FLog);
  EXPECT_EQ(log.find(kMasterKey), std::string::npos);
  EXPECT_EQ(log.find(StrToHex(c.GetKey("12345"))), std::string::npos);
  EXPECT_EQ(log.find(StrToHex(kMasterKey)), std::string::npos);
}

TEST_F(Quenda, ThreePartsOverThreeConnectionsMakeOneFile) {
  Script({{"version", kJan20}, {"parts", {"010203", "0405", "06"}}, {"nested", true}});
  auto client = Client();
  TQuendaClient& c = *client;
  std::string name;
  TDateTime version = EncodeDate(2024, 1, 1);
  c.GetFirmware("12345", true, name, version);
  EXPECT_EQ(name, Download + "/20240120/upd_app.bin");
  EXPECT_EQ(Hex(ReadAll(name)), "010203040506");
  EXPECT_EQ(Requests().size(), 3u);
  EXPECT_FALSE(TmpLeft());
  // The file exists: only part 1 is asked again.
  version = EncodeDate(2024, 1, 1);
  c.GetFirmware("12345", true, name, version);
  EXPECT_EQ(Requests().size(), 4u);
  EXPECT_EQ(name, Download + "/20240120/upd_app.bin");
}

TEST_F(Quenda, CodesTheSameDayAndMismatchedPartsGiveNoFile) {
  auto client = Client();
  TQuendaClient& c = *client;
  std::string name = "x";
  TDateTime version = EncodeDate(2024, 1, 1);
  Script({{"version", kJan20}, {"code", 21}});
  EXPECT_EQ(Raised([&] { c.GetFirmware("12345", true, name, version); }),
            "Quenda server error: 21, Нет обновлений");
  EXPECT_EQ(c.CheckForUpdate("12345", true, 0).ErrorCode, 21);

  // The same day at another hour: nothing to fetch.
  Script({{"version", kJan10}, {"parts", {"01"}}});
  version = EncodeDate(2024, 1, 10) + 0.9;
  c.GetFirmware("12345", false, name, version);
  EXPECT_EQ(name, "");
  EXPECT_TRUE(fs::is_empty(Download));

  // Part 3 answering for part 2, or more parts than a byte numbers.
  Script({{"version", kJan20}, {"parts", {"01", "02", "03"}}, {"answer_part", {{"2", 3}}}});
  version = 0;
  EXPECT_EQ(Raised([&] { c.GetFirmware("12345", false, name, version); }),
            "Quenda: part 3 answered for part 2");
  EXPECT_FALSE(TmpLeft());
  Script({{"version", kJan20}, {"parts", {"01"}}, {"part_count", 300}});
  version = 0;
  EXPECT_EQ(Raised([&] { c.GetFirmware("12345", false, name, version); }),
            "Quenda: invalid part count 300");
  EXPECT_FALSE(TmpLeft());
  EXPECT_FALSE(fs::exists(Download + "/20240120/upd_app_for_old_frs.bin"));
}

TEST_F(Quenda, ACancelDuringPartTwoAbortsAndLeavesNoTemporaryFile) {
  Script({{"version", kJan20}, {"parts", {"01", "02"}}, {"delay_part", 2}, {"delay", 3}});
  auto client = Client();
  TQuendaClient& c = *client;
  std::atomic<bool> cancel{false};
  c.SetCancelled([&] {
    if (Requests().size() == 2) cancel = true;
    return cancel.load();
  });
  std::string name;
  TDateTime version = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Raised([&] { c.GetFirmware("12345", true, name, version); }), "Aborted");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_FALSE(TmpLeft());
  EXPECT_FALSE(fs::exists(Download + "/20240120/upd_app.bin"));
}

TEST_F(Quenda, WithoutTheKeysOrWithABadSerialNothingIsSent) {
  Script({{"version", kJan20}, {"parts", {"01"}}});
  auto client = Client();
  TQuendaClient& c = *client;
  for (const char* serial : {"12a45", "", "12345678901234567", "-1"})
    EXPECT_NE(Raised([&] { c.CheckForUpdate(serial, true, 0); }).find("Invalid serial number"),
              std::string::npos)
        << serial;
  updtest::SetQuendaMasterKey("");
  EXPECT_EQ(Raised([&] { c.CheckForUpdate("12345", true, 0); }),
            "Quenda master key is not set (installation value QuendaMasterKey, 16 bytes)");
  updtest::SetQuendaMasterKey("short");
  EXPECT_NE(Raised([&] { c.CheckForUpdate("12345", true, 0); }), "");
  EXPECT_TRUE(Requests().empty());
  // The poll service logs it and goes on.
  TUpdateService s;
  s.DownloadPath = Download;
  s.Serial = "12345";
  s.CheckQuenda("127.0.0.1", Server->Port);
  EXPECT_NE(Log().find("Quenda master key is not set"), std::string::npos);
  EXPECT_TRUE(Requests().empty());
}

TEST(QuendaTLV, NestedAndFlatAnswersFillTheSameRecordAndShortOnesFail) {
  auto item = [](int Tag, const std::string& V) {
    return std::string{static_cast<char>(Tag & 0xFF), static_cast<char>(Tag >> 8),
                       static_cast<char>(V.size() & 0xFF), static_cast<char>(V.size() >> 8)} +
           V;
  };
  const std::string fields = item(8213, "\x05") + item(8221, "\x02") + item(8220, "\x01") +
                             item(8200, std::string("\x10\x00\x00\x00", 4)) + item(8222, "data") +
                             item(9999, "skipped");
  const TQuendaTLVParser parser;
  TQuendaAnswerRec flat, nested;
  parser.ParseTLV(fields, flat);
  parser.ParseTLV(item(8101, item(8103, fields)) + std::string(3, '\x03'), nested);
  for (const TQuendaAnswerRec* r : {&flat, &nested}) {
    EXPECT_EQ(r->ErrorCode, 5);
    EXPECT_EQ(r->PartCount, 2);
    EXPECT_EQ(r->PartNumber, 1);
    EXPECT_EQ(r->KKMDocNumber, 16);
    EXPECT_EQ(r->FirmwareData, "data");
  }
  TQuendaAnswerRec r;
  EXPECT_EQ(Raised([&] { parser.ParseTLV("abc", r); }), "TLV length error");
  // A value past the end ends the parsing.
  parser.ParseTLV(item(8213, "\x07") + item(8222, "data").substr(0, 6), r);
  EXPECT_EQ(r.ErrorCode, 7);
  EXPECT_EQ(r.FirmwareData, "");
  EXPECT_EQ(QuendaErrorToStr(44), "Принят запрос на начальную регистрацию. Пакет АРМИ поврежден..");
  EXPECT_EQ(QuendaErrorToStr(99), "Неизвестная ошибка");
}

}  // namespace
