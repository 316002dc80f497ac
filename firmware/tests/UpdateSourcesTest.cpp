// The update sources against real folders and a python3 update server, the
// signature rule, and the poll service's thread.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "firmware/FirmwareSignature.h"
#include "firmware/FirmwareUpdateParams.h"
#include "firmware/UpdateServerClient.h"
#include "firmware/tests/UpdateTestSupport.h"
#include "foundation/BinUtils.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "link/tests/LinkTestSupport.h"
#include "link/tests/SearchTestSupport.h"
#include "platform/net/HttpClient.h"

namespace fs = std::filesystem;

namespace {

using updtest::ReadAll;
using updtest::WriteAll;
using velkor::testing::Raised;

class UpdateSources : public ::testing::Test {
 protected:
  void SetUp() override {
    FLog = linktest::StartLog();
    Root = velkor::testing::MakeTempDir("upd");
    ::chmod(Root.c_str(), 0755);
    updtest::TrustTestKey();
    updtest::AllowUnsigned(false);
  }
  std::string Log() const { return AnsiToUnicode(linktest::ReadFile(FLog), LogFileCodePage()); }
  std::string Release(const std::string& Name, bool WithImage = true, bool Critical = false) {
    const std::string dir = Root + "/" + Name;
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0755);
    if (WithImage) WriteAll(dir + "/upd_app.bin", "image " + Name);
    if (Critical) WriteAll(dir + "/critical.ini", "");
    return dir;
  }

  std::string FLog;
  std::string Root;
};

TEST_F(UpdateSources, TheNewestValidReleaseFolderIsOfferedWhenNewerThanTheDevice) {
  Release("20231231");
  Release("20240110");
  Release("2024011");
  Release("20241340");
  WriteAll(Root + "/20250101", "a file, not a folder");
  TLocalFolderUpdateRec r = LocalFolderCheckForUpdate(Root, EncodeDate(2024, 1, 9), true);
  EXPECT_TRUE(r.UpdateAvailable);
  EXPECT_FALSE(r.Critical);
  EXPECT_EQ(r.Version, EncodeDate(2024, 1, 10));
  EXPECT_EQ(r.FileName, Root + "/20240110/upd_app.bin");

  // The same date: none, with the version found.
  r = LocalFolderCheckForUpdate(Root, EncodeDate(2024, 1, 10), true);
  EXPECT_FALSE(r.UpdateAvailable);
  EXPECT_EQ(r.Version, EncodeDate(2024, 1, 10));
  EXPECT_EQ(r.FileName, "");
  EXPECT_NE(Log().find("Local folder update: No update needed: Last found ver: 10.01.2024. KKT "
                       "ver: 10.01.2024"),
            std::string::npos);

  // The newest has no image for devices without keys; an older one would.
  WriteAll(Root + "/20231231/upd_app_for_old_frs.bin", "old");
  r = LocalFolderCheckForUpdate(Root, EncodeDate(2023, 1, 1), false);
  EXPECT_FALSE(r.UpdateAvailable);
  EXPECT_NE(Log().find("Local folder update: Cannot find firmware file " + Root +
                       "/20240110/upd_app_for_old_frs.bin"),
            std::string::npos);
}

TEST_F(UpdateSources, AnEmptyCriticalMarkerMakesTheReleaseCritical) {
  Release("20240110", true, true);
  const TLocalFolderUpdateRec r = LocalFolderCheckForUpdate(Root, EncodeDate(2024, 1, 1), true);
  EXPECT_TRUE(r.UpdateAvailable);
  EXPECT_TRUE(r.Critical);
}

TEST_F(UpdateSources, FoldersWithoutReleasesOrThatOthersMayWriteGiveNothing) {
  TLocalFolderUpdateRec r = LocalFolderCheckForUpdate(Root + "/missing", 0, true);
  EXPECT_FALSE(r.UpdateAvailable);
  EXPECT_EQ(r.Version, 0);
  r = LocalFolderCheckForUpdate(Root, 0, true);
  EXPECT_FALSE(r.UpdateAvailable);
  EXPECT_EQ(r.Version, 0);
  EXPECT_NE(Log().find("Cannot find folders with firmware in " + Root), std::string::npos);

  const std::string dir = Release("20240110");
  for (const std::string& path : {dir, dir + "/upd_app.bin", Root}) {
    SCOPED_TRACE(path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    ::chmod(path.c_str(), st.st_mode | S_IWOTH);
    r = LocalFolderCheckForUpdate(Root, EncodeDate(2024, 1, 1), true);
    EXPECT_FALSE(r.UpdateAvailable);
    EXPECT_NE(Log().find(path + " may be written by others"), std::string::npos) << Log();
    ::chmod(path.c_str(), st.st_mode);
  }
  ::chown(dir.c_str(), 4321, 4321);
  r = LocalFolderCheckForUpdate(Root, EncodeDate(2024, 1, 1), true);
  EXPECT_FALSE(r.UpdateAvailable);
  EXPECT_NE(Log().find(dir + " belongs to another user"), std::string::npos);
}

TEST_F(UpdateSources, TheSignatureRuleRefusesWhatIsNotSignedWithTheInstallationsKey) {
  const std::string image = Root + "/image.bin";
  WriteAll(image, std::string("firmware\0bytes", 14));
  // Unsigned: refused, unless the administrator allows it.
  TFirmwareCheck c = CheckFirmwareFile(image);
  EXPECT_FALSE(c.Allowed);
  EXPECT_EQ(c.Reason, "the image has no signature");
  updtest::AllowUnsigned(true);
  c = CheckFirmwareFile(image);
  EXPECT_TRUE(c.Allowed);
  EXPECT_TRUE(c.Unsigned);

  updtest::Keys().Sign(image);
  c = CheckFirmwareFile(image);
  EXPECT_TRUE(c.Allowed);
  EXPECT_FALSE(c.Unsigned);
  // Altered after signing: refused even with unsigned images allowed.
  WriteAll(image, std::string("firmware\0byteS", 14));
  c = CheckFirmwareFile(image);
  EXPECT_FALSE(c.Allowed);
  EXPECT_EQ(c.Reason, "the signature does not match the image");
  // No key, or a key that is no PEM.
  updtest::AllowUnsigned(false);
  WriteAll(image, std::string("firmware\0bytes", 14));
  updtest::SetInstallValue(kFirmwarePublicKeyValue, nullptr, nullptr);
  EXPECT_FALSE(CheckFirmwareFile(image).Allowed);
  const std::string junk = "not a key";
  updtest::SetInstallValue(kFirmwarePublicKeyValue, &junk, nullptr);
  c = CheckFirmwareFile(image);
  EXPECT_FALSE(c.Allowed);
  EXPECT_NE(c.Reason.find("cannot be read"), std::string::npos);
  // The switch is an integer 1 in the machine hive only.
  updtest::TrustTestKey();
  const std::string one = "1";
  updtest::SetInstallValue(kFirmwareUnsignedAllowedValue, &one, nullptr);
  EXPECT_FALSE(GetFirmwareUnsignedAllowed());
}

// A FIFO as the image or as its signature is refused without waiting for a
// writer. The check runs on a thread of its own: one that waits fails the
// test, and a writer that comes and goes then lets it end.
TEST_F(UpdateSources, AFIFOAsTheImageOrItsSignatureIsRefusedWithoutWaiting) {
  updtest::AllowUnsigned(true);
  const std::string dir = velkor::testing::MakeTempDir("fifo");
  const std::string fifoImage = dir + "/fifo.bin";
  ASSERT_EQ(::mkfifo(fifoImage.c_str(), 0600), 0);
  const std::string image = dir + "/image.bin";
  WriteAll(image, "firmware");
  const std::string fifoSig = image + kSignatureSuffix;
  ASSERT_EQ(::mkfifo(fifoSig.c_str(), 0600), 0);
  const struct {
    std::string Image;
    std::string Fifo;
    std::string Reason;
  } cases[] = {
      {fifoImage, fifoImage, "the image cannot be read: " + fifoImage},
      {image, fifoSig, "the signature cannot be read: " + fifoSig},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Image);
    auto check = std::async(std::launch::async, [&] { return CheckFirmwareFile(c.Image); });
    auto copy = std::async(std::launch::async, [&] {
      bool unsignedImage = false;
      return Raised([&] { CopyVerifiedFirmware(c.Image, dir + "/copy", unsignedImage); });
    });
    const bool answered = check.wait_for(std::chrono::seconds(30)) == std::future_status::ready &&
                          copy.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the check waits for a writer";
    while (check.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready ||
           copy.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
      ::close(::open(c.Fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    const TFirmwareCheck result = check.get();
    EXPECT_FALSE(result.Allowed);
    EXPECT_EQ(result.Reason, c.Reason);
    EXPECT_EQ(copy.get(), std::string(kSignatureFailedText) + c.Reason);
  }
}

TEST(UpdateServerJson, AnswersDecodeAsTheServerMeansThem) {
  TUpdateServerRec r = ParseJson(R"({"update_available":false,"version":7})");
  EXPECT_FALSE(r.UpdateAvailable);
  EXPECT_EQ(r.Version, 0);
  r = ParseJson(R"({"update_available":true,"url":"https://h/a.bin"})");
  EXPECT_TRUE(r.UpdateAvailable);
  EXPECT_EQ(r.Version, 0);
  EXPECT_FALSE(r.Critical);
  EXPECT_EQ(r.DownloadUrl, "https://h/a.bin");
  EXPECT_EQ(r.DownloadUrlOld, "");
  r = ParseJson(
      R"({"update_available":true,"critical":null,"version":20240110,"description":"fix","url_old_frs":"u"})");
  EXPECT_FALSE(r.Critical);
  EXPECT_EQ(r.Version, 20240110);
  EXPECT_EQ(r.Description, "fix");
  EXPECT_EQ(r.DownloadUrlOld, "u");
  for (const char* none : {"", "[]", "true", "{", R"({"update_available":null})"})
    EXPECT_FALSE(ParseJson(none).UpdateAvailable) << none;
  EXPECT_NE(Raised([] { ParseJson(R"({"update_available":true,"version":[1]})"); }), "");
  EXPECT_EQ(USRequestBody("0012345678", EncodeDate(2024, 3, 5)),
            R"({"build_date":"05.03.2024","serial":"0012345678"})");
}

TEST(UpdateServerUrls, OnlyHttpsOrLoopbackHttpIsAsked) {
  struct {
    const char* Url;
    bool Allowed;
  } cases[] = {
      {"http://localhost:8888/check_firmware", true},
      {"http://127.0.0.1:1/c", true},
      {"http://[::1]:1/c", true},
      {"https://updates.example/check", true},
      {"http://updates.example/check", false},
      {"http://10.0.0.1/check", false},
      {"ftp://localhost/f", false},
      {"file:///etc/passwd", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_EQ(THttpClient::UrlAllowed(c.Url, reason), c.Allowed) << c.Url;
  }
  EXPECT_NE(Raised([] { HttpDownloadFile("http://updates.example/a.bin", "/tmp/never"); }), "");
  EXPECT_FALSE(fs::exists("/tmp/never"));
}

TEST(UpdateServerUrls, TheUserInfoOfALoggedUrlIsMasked) {
  struct {
    const char* Url;
    const char* Logged;
  } cases[] = {
      {"https://user:s3cret@updates.example/check", "https://***@updates.example/check"},
      {"http://u:p@[::1]:8080/c?x=1", "http://***@[::1]:8080/c?x=1"},
      {"https://u:a:b@h", "https://***@h"},
      {"https://u:p%40q@h/", "https://***@h/"},
      {"u:p@h/x", "***@h/x"},
      // A token alone, and an empty user info.
      {"https://T0KEN@h/c", "https://***@h/c"},
      {"http://T0KEN@127.0.0.1:8888/check_firmware", "http://***@127.0.0.1:8888/check_firmware"},
      {"https://@h/c", "https://***@h/c"},
      {"https://h:8443/c?mail=a@b:c", "https://h:8443/c?mail=a@b:c"},
      {"https://h/c#a:b@c", "https://h/c#a:b@c"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlForLog(c.Url), c.Logged) << c.Url;
  // Every address in a text, wherever its authority ends.
  EXPECT_EQ(UrlsForLog(R"({"url":"https://a:b@h/x","old":"http://c:d@[::1]:1"} ftp://e:f@g)"),
            R"({"url":"https://***@h/x","old":"http://***@[::1]:1"} ftp://***@g)");
  EXPECT_EQ(UrlsForLog(R"({"url":"https://T0KEN@h/x"})"), R"({"url":"https://***@h/x"})");
  EXPECT_EQ(UrlsForLog("no address: a:b@c"), "no address: a:b@c");
}

class UpdateServer : public UpdateSources {
 protected:
  void Answer(int Status, const std::string& Body) {
    WriteAll(Server->Dir + "/answer", std::to_string(Status) + "\n" + Body);
  }
  void Serve(const std::string& Name, const std::string& Data) {
    fs::create_directories(Server->Dir + "/files");
    WriteAll(Server->Dir + "/files/" + Name, Data);
  }
  std::string Url(const std::string& Path, const char* Scheme = "http") const {
    return std::string(Scheme) + "://127.0.0.1:" + std::to_string(Server->Port) + Path;
  }
  std::vector<nlohmann::json> Requests() const {
    std::vector<nlohmann::json> out;
    std::istringstream in(ReadAll(Server->Dir + "/requests"));
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  void StartServer(std::vector<std::string> Args = {}) {
    Server = std::make_unique<updtest::TPeer>(updtest::kUpdateServer, std::move(Args));
  }
  std::unique_ptr<updtest::TPeer> Server;
};

TEST_F(UpdateServer, TheCheckPostsTheDeviceAndDecodesEachAnswer) {
  StartServer();
  Answer(200, R"({"update_available":true,"version":3,"url":"x"})");
  const TUpdateServerRec r =
      USCheckForUpdate(Url("/check_firmware"), "0012345678", EncodeDate(2024, 3, 5));
  EXPECT_TRUE(r.UpdateAvailable);
  EXPECT_EQ(r.Version, 3);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["path"], "/check_firmware");
  EXPECT_EQ(requests[0]["body"], R"({"build_date":"05.03.2024","serial":"0012345678"})");
  EXPECT_EQ(requests[0]["type"], "application/json; charset=utf-8");

  Answer(200, "");
  EXPECT_FALSE(USCheckForUpdate(Url("/check_firmware"), "1", 0).UpdateAvailable);
  Answer(503, "busy");
  EXPECT_EQ(Raised([&] { USCheckForUpdate(Url("/check_firmware"), "1", 0); }),
            "Update Server check firmware Invalid server response code: 503 Service Unavailable");
}

// A check's answer is a small object: a long one is refused before it costs
// memory, and the log shows the start of any answer only.
TEST_F(UpdateServer, TheCheckTakesABoundedAnswerAndLogsItsStartOnly) {
  StartServer();
  const std::string description(60000, 'd');
  const std::string answer =
      R"({"update_available":true,"version":3,"description":")" + description + R"("})";
  Answer(200, answer);
  size_t before = Log().size();
  EXPECT_EQ(USCheckForUpdate(Url("/check_firmware"), "1", 0).Description, description);
  EXPECT_NE(Log().find("Update Server check firmware Response: 200"), std::string::npos);
  EXPECT_NE(Log().find("... (" + std::to_string(answer.size()) + " bytes)"), std::string::npos);
  EXPECT_LT(Log().size() - before, 4096u);

  Answer(200, std::string(8 << 20, ' ') + "{}");
  before = Log().size();
  EXPECT_EQ(Raised([&] { USCheckForUpdate(Url("/check_firmware"), "1", 0); }),
            "Response body too large");
  EXPECT_LT(Log().size() - before, 4096u);
}

// The user info in the server's or the image's address, a password or a
// token alone, reaches no log line.
TEST_F(UpdateServer, TheUserInfoInTheAddressesIsInNoLog) {
  StartServer();
  for (const char* user : {"updater:s3cret", "T0KEN5ECRET"}) {
    SCOPED_TRACE(user);
    const std::string base =
        std::string("http://") + user + "@127.0.0.1:" + std::to_string(Server->Port);
    Answer(200, R"({"update_available":true,"version":5,"url":")" + base + R"(/files/none.bin"})");
    const size_t before = Log().size();
    const size_t asked = Requests().size();
    TUpdateService s;
    s.ServerURL = base + "/check_firmware";
    s.DownloadPath = velkor::testing::MakeTempDir("dl");
    s.Serial = "0012345678";
    s.CheckUpdateServer();
    EXPECT_EQ(Requests().size(), asked + 2);
    const std::string log = Log().substr(before);
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
    EXPECT_EQ(log.find("updater"), std::string::npos) << log;
    EXPECT_EQ(log.find("T0KEN"), std::string::npos) << log;
    EXPECT_NE(log.find("Check for server update: http://***@127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("HTTP download failed: 404 http://***@127.0.0.1:"), std::string::npos)
        << log;
  }
}

TEST_F(UpdateServer, HttpsWorksWithTheTestCAAndAWronglyNamedCertificateFails) {
  const auto& k = updtest::Certificates();
  {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kHttpsCAPathKey, true));
    reg.WriteString(kHttpsCAPathValue, k.Dir + "/ca.pem");
  }
  StartServer({k.Dir + "/good.pem", k.Dir + "/good.key"});
  Answer(200, R"({"update_available":true,"critical":true})");
  EXPECT_TRUE(USCheckForUpdate(Url("/check_firmware", "https"), "1", 0).Critical);
  Server.reset();
  StartServer({k.Dir + "/wrong.pem", k.Dir + "/wrong.key"});
  Answer(200, R"({"update_available":true})");
  EXPECT_NE(Raised([&] { USCheckForUpdate(Url("/check_firmware", "https"), "1", 0); }), "");
}

TEST_F(UpdateServer, ADownloadIsRenamedWhenWholeAndAFailureLeavesNoFile) {
  StartServer();
  const std::string image = velkor::testing::MakeTempDir("img") + "/upd_app.bin";
  Serve("a.bin", std::string(100000, 'x'));
  HttpDownloadFile(Url("/files/a.bin"), image);
  EXPECT_EQ(ReadAll(image), std::string(100000, 'x'));
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(image).parent_path()),
                          fs::directory_iterator()),
            1);
  EXPECT_FALSE(HttpDownloadSignature(Url("/files/a.bin"), image));
  EXPECT_FALSE(fs::exists(image + ".sig"));

  const std::string missing = fs::path(image).parent_path() / "missing.bin";
  EXPECT_EQ(Raised([&] { HttpDownloadFile(Url("/files/none.bin"), missing); }),
            "HTTP download failed: 404 " + Url("/files/none.bin"));
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(image).parent_path()),
                          fs::directory_iterator()),
            1);
}

TEST_F(UpdateServer, AStopDuringAStalledDownloadEndsItSoonAndLeavesNoFile) {
  StartServer();
  Serve("big.bin", std::string(200000, 'y'));
  const std::string dir = velkor::testing::MakeTempDir("img");
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Raised([&] {
              HttpDownloadFile(Url("/stall/big.bin"), dir + "/upd_app.bin",
                               [&] { return stop.load(); });
            }),
            "Aborted");
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_TRUE(fs::is_empty(dir));
}

// An image that drips in has a bound: too slow a line over the stall time,
// or a whole transfer beyond its limit, ends it and leaves no file. The
// limits are shortened here; the drip would take 20 s.
TEST_F(UpdateServer, ADrippingDownloadEndsAtItsLimitsAndLeavesNoFile) {
  StartServer();
  Serve("slow.bin", std::string(80, 'z'));
  TDownloadLimits& limits = DownloadLimits();
  const long stall = limits.StallMs, low = limits.LowSpeedBytes, total = limits.TotalMs;
  const struct {
    const char* name;
    long stall, low, total;
    const char* error;
  } cases[] = {
      {"too slow", 1000, 100, 600000, "Operation too slow"},
      {"too long", 60000, 1, 2000, "Operation timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    limits.StallMs = c.stall;
    limits.LowSpeedBytes = c.low;
    limits.TotalMs = c.total;
    const std::string dir = velkor::testing::MakeTempDir("img");
    const auto start = std::chrono::steady_clock::now();
    const std::string error =
        Raised([&] { HttpDownloadFile(Url("/drip/slow.bin"), dir + "/upd_app.bin"); });
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_TRUE(fs::is_empty(dir));
  }
  limits.StallMs = stall;
  limits.LowSpeedBytes = low;
  limits.TotalMs = total;
}

TEST_F(UpdateServer, ThePollServiceMarksAnUpdateOnlyOnceItsSignatureVerifies) {
  StartServer();
  const std::string download = velkor::testing::MakeTempDir("dl");
  Serve("fw.bin", "signed firmware");
  const std::string served = Server->Dir + "/files/fw.bin";
  Answer(200, R"({"update_available":true,"version":20990101,"critical":true,"url":")" +
                  Url("/files/fw.bin") + R"("})");
  TUpdateService s;
  s.ServerURL = Url("/check_firmware");
  s.DownloadPath = download;
  s.Serial = "0012345678";
  // Unsigned: downloaded, not offered, and not kept.
  s.CheckUpdateServer();
  const std::string file = download + "/20990101/upd_app.bin";
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(s.GetUpdateAvailable());
  EXPECT_NE(Log().find("Firmware signature check failed: the image has no signature"),
            std::string::npos);
  // The signature comes later: the next check fetches both again.
  updtest::Keys().Sign(served);
  s.CheckUpdateServer();
  TUpdateService::TState st = s.GetState();
  EXPECT_TRUE(st.UpdateAvailable);
  EXPECT_TRUE(st.Critical);
  EXPECT_EQ(st.FileName, file);
  // An answer without an update clears it; the file stays.
  Answer(200, R"({"update_available":false})");
  s.CheckUpdateServer();
  EXPECT_FALSE(s.GetUpdateAvailable());
  EXPECT_TRUE(fs::exists(file));
}

// The server first has a wrong image beside the right image's signature,
// then the right pair: the refused image is not kept, so the next check
// fetches the right one; an image that passed is taken from the cache.
TEST_F(UpdateServer, ARefusedImageIsDeletedAndTheNextCheckFetchesItAgain) {
  StartServer();
  const std::string download = velkor::testing::MakeTempDir("dl");
  const std::string served = Server->Dir + "/files/fw.bin";
  Serve("fw.bin", "right firmware");
  updtest::Keys().Sign(served);
  Serve("fw.bin", "tampered firmware");
  Answer(200,
         R"({"update_available":true,"version":20990101,"url":")" + Url("/files/fw.bin") + R"("})");
  TUpdateService s;
  s.ServerURL = Url("/check_firmware");
  s.DownloadPath = download;
  s.Serial = "0012345678";
  const std::string file = download + "/20990101/upd_app.bin";
  auto imageGets = [&] {
    size_t n = 0;
    for (const nlohmann::json& r : Requests()) n += r["path"] == "/files/fw.bin" ? 1 : 0;
    return n;
  };

  s.CheckUpdateServer();
  EXPECT_FALSE(s.GetUpdateAvailable());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(file + ".sig"));
  EXPECT_NE(Log().find("Refused image deleted: " + file), std::string::npos);

  Serve("fw.bin", "right firmware");
  s.CheckUpdateServer();
  EXPECT_TRUE(s.GetUpdateAvailable());
  EXPECT_EQ(ReadAll(file), "right firmware");
  EXPECT_EQ(imageGets(), 2u);

  s.CheckUpdateServer();
  EXPECT_TRUE(s.GetUpdateAvailable());
  EXPECT_EQ(imageGets(), 2u);
  EXPECT_NE(Log().find("Files already exists"), std::string::npos);
}

class PollService : public UpdateSources {};

TEST_F(PollService, TheFirstCheckRunsAtOnceAStopEndsTheWaitAndStartTwiceMakesOneThread) {
  Release("20990101");
  updtest::Keys().Sign(Root + "/20990101/upd_app.bin");
  TUpdateService s;
  s.UpdateSource = fwsLocalFolder;
  s.LocalPath = Root;
  s.PollInterval = 0;  // counts as one unit of 30 s
  s.SetKKTFirmwareVersion(EncodeDate(2024, 1, 1));
  s.Start();
  s.Start();
  ASSERT_TRUE(linktest::WaitUntil([&] { return s.GetUpdateAvailable(); }, 5000));
  EXPECT_EQ(s.GetFileName(), Root + "/20990101/upd_app.bin");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string log = Log();
  size_t checks = 0;
  for (size_t p = 0; (p = log.find("Check for local folder update", p)) != std::string::npos; ++p)
    ++checks;
  EXPECT_EQ(checks, 1u);
  const auto start = std::chrono::steady_clock::now();
  s.Stop();
  // The wait is 30 s: a stop that ends it is far below; 40 ms failed a loaded sanitizer run.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_FALSE(s.Started());

  // Another firmware date clears the offer; the same keeps it.
  s.SetKKTFirmwareVersion(EncodeDate(2024, 1, 1));
  EXPECT_TRUE(s.GetUpdateAvailable());
  s.SetKKTFirmwareVersion(EncodeDate(2024, 1, 2));
  EXPECT_FALSE(s.GetUpdateAvailable());
}

}  // namespace
