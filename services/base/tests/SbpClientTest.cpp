// The gateway client against a stand-in written from the gateway's side: a
// python3 HTTPS server on 127.0.0.1 with a certificate of a CA the test
// makes, trusted through HttpsCAPath.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/LogFile.h"
#include "platform/net/HttpClient.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestPeers.h"
#include "platform/testing/TestSupport.h"
#include "services/base/SbpClient.h"

namespace {

using velkor::testing::Raised;

// Each SbpGateway test runs this script as a child server, points a client at it and checks both
// ends: what the client returned or raised, and the requests the script logged. The Login value in
// an authorization request picks the answer, so a test chooses a failure by its user name. The
// script records a request before it answers, so the entry is in the log once the client has its
// reply. The port number is written under a temporary name and then renamed, so a reader never
// finds it half written. The last two tests need no server.
const char* const kStandIn = R"PY(
import http.server, json, os, ssl, sys
port_file, cert, key, log = sys.argv[1:5]

class Gateway(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def record(self, body):
        with open(log, "a") as f:
            f.write(json.dumps({"method": self.command, "path": self.path, "body": body,
                                "agent": self.headers.get("User-Agent", ""),
                                "type": self.headers.get("Content-Type", "")}) + "\n")
    def answer(self, code, text, body):
        data = body.encode()
        self.send_response(code, text)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def do_GET(self):
        self.record("")
        self.answer(200, "OK", '{"processingInfos":[{"name":"P","settings":[{"settingTypeEnum":2,"options":["a","b"]}]}]}')
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode()
        self.record(body)
        req = json.loads(body)
        if self.path.endswith("/AuthorizeByLogin"):
            login = req.get("Login")
            if login == "refused":
                return self.answer(401, "Unauthorized", json.dumps(
                    {"message": "denied", "token": "leaked-token",
                     "echo": {"Password": req.get("Password")}}))
            if login == "created":
                return self.answer(201, "Created", "{}")
            if login == "gateway":
                return self.answer(200, "OK", '{"errorCode":3,"errorMessage":"bad login"}')
            if login == "nomessage":
                return self.answer(200, "OK", '{"errorCode":3}')
            if login == "truncated":
                return self.answer(200, "OK", '{"token":"tok-1","tokenExpir')
            return self.answer(200, "OK", '{"token":"tok-123","tokenExpirationDate":"2027-01-01T00:00:00","errorCode":0}')
        if self.path.endswith("/GetPayStatus"):
            return self.answer(200, "OK", '{"status":4,"isStatusFinal":true,'
                               '"additionalProcessingInfo":[{"name":"n"},{"value":"v"}]}')
        self.answer(404, "Not Found", "")

ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Gateway)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
)PY";

using velkor::testing::ReadWholeFile;

// The CA and two server certificates, one for 127.0.0.1 and one for another
// name, made once for the suite.
velkor::testing::TTestCertificates& Certificates() {
  static velkor::testing::TTestCertificates c;
  return c;
}

// One stand-in serving a certificate; its requests go to a log, one JSON
// object a line.
class TStandIn {
 public:
  // Members are initialized in the order of their declaration, not of this list: the log path,
  // then the peer that is given it, then the port read from the running peer. Port must therefore
  // stay declared below FPeer. Cert is the base name shared by a .pem and a .key file, "good" or
  // "wrong" in these tests.
  explicit TStandIn(const std::string& Cert)
      : FLog(velkor::testing::MakeTempDir("gateway") + "/requests.log"),
        FPeer(kStandIn, {Certificates().Dir + "/" + Cert + ".pem",
                         Certificates().Dir + "/" + Cert + ".key", FLog}),
        Port(FPeer.Port) {}
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(Port) + "/"; }
  // Reads the whole log again at each call, so the list grows as the client sends more. The tests
  // also call it when no request arrived and the script has made no log yet, and count on an empty
  // list then.
  std::vector<nlohmann::json> Requests() const {
    std::vector<nlohmann::json> out;
    std::istringstream in(ReadWholeFile(FLog));
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

 private:
  std::string FLog;
  velkor::testing::TPythonPeer FPeer;

 public:
  int Port = 0;
};

// Each test gets a log file of its own, so a search for a secret sees just the lines of that test.
// The logger and the registry value outlive the fixture object, which is why SetUp sets both again
// every time.
class SbpGateway : public ::testing::Test {
 protected:
  void SetUp() override {
    FLogPath = velkor::testing::MakeTempDir("log") + "/gateway.log";
    Logger()->SetFileName(FLogPath);
    Logger()->SetEnabled(true);
    TrustTestCA();
  }
  // One of the tests overwrites this value, so it has to be written before each. The method
  // returns void because ASSERT_TRUE needs that; a failed assertion leaves this method alone, not
  // SetUp.
  void TrustTestCA() {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kHttpsCAPathKey, true));
    reg.WriteString(kHttpsCAPathValue, Certificates().Dir + "/ca.pem");
  }
  std::string Log() { return ReadWholeFile(FLogPath); }
  std::string FLogPath;
};


TEST_F(SbpGateway, LoginSendsItsBodyKeepsTheTokenAndLogsNoSecret) {
  TStandIn gateway("good");
  TTessalClient client;
  client.SetBaseUrl(gateway.Url());
  // The login keeps the token in the client; GetPayStatus is given none, and the body checked
  // below shows that it sends the kept one.
  client.AuthorizeSbp({"user", "p@ss-Пароль", "7700000000"});
  EXPECT_EQ(client.Token(), "tok-123");
  EXPECT_EQ(client.AuthorizeResult().tokenExpirationDate.DefValue({}), "2027-01-01T00:00:00");
  const TSbpGetPayStatusResp status = client.GetPayStatus("req-1", "pay-1");
  EXPECT_EQ(status.StatusDesc(), "успешно выполнен");
  ASSERT_TRUE(status.additionalProcessingInfo.HasValue);
  ASSERT_EQ(status.additionalProcessingInfo.Value.size(), 2u);
  EXPECT_EQ(status.additionalProcessingInfo.Value[0].name, "n");
  // Each of the two list entries lacks one member. Inside an entry that is no error: the member
  // reads as a plain empty text.
  EXPECT_EQ(status.additionalProcessingInfo.Value[0].value, "");
  EXPECT_EQ(status.additionalProcessingInfo.Value[1].name, "");

  const auto requests = gateway.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/api/v1/AuthorizeByLogin");
  EXPECT_EQ(
      requests[0]["body"],
      R"({"processingName":"NSPK_SBP_Login","Login":"user","Password":"p@ss-Пароль","INN":"7700000000"})");
  EXPECT_EQ(requests[0]["agent"], "client/1.0");
  EXPECT_EQ(requests[0]["type"], "application/json");
  EXPECT_EQ(
      requests[1]["body"],
      R"({"processingName":"NSPK_SBP_Login","requestId":"req-1","token":"tok-123","clientPaymentId":"pay-1"})");

  const std::string log = Log();
  // These two lines prove that the exchange was logged at all; without them the searches for
  // secrets below would also pass on an empty log.
  EXPECT_NE(log.find("POST: " + gateway.Url() + "api/v1/AuthorizeByLogin"), std::string::npos);
  EXPECT_NE(log.find("Resp status code: 200"), std::string::npos);
  EXPECT_EQ(log.find("p@ss"), std::string::npos);
  EXPECT_EQ(log.find("tok-123"), std::string::npos);
}

TEST_F(SbpGateway, RefusedLoginsAndGatewayErrors) {
  TStandIn gateway("good");
  // The status code is judged before the body: 201 is an error although it is a success code in
  // HTTP, and only 200 goes on to the errorCode member. An errorCode of 3 without a message raises
  // the error of the empty optional instead. The truncated answer is not well-formed, so its token
  // is not picked up although the text holds it in full.
  const struct {
    const char* Login;
    const char* Message;  // the whole message, or its start when it ends with "; "
  } cases[] = {
      {"refused", "Authorize error:401, Unauthorized; "},
      {"created", "Authorize error:201, Created; {}"},
      {"gateway", "Authorize error: 3, bad login"},
      {"nomessage", "Optional value is Empty"},
      {"truncated", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Login);
    TTessalClient client;
    client.SetBaseUrl(gateway.Url());
    const std::string message = Raised([&] { client.AuthorizeSbp({c.Login, "secret-pw", "1"}); });
    const std::string expected = c.Message;
    // The refusal's message goes on with the server's body, so its expectation ends with "; " and
    // only the start is compared. The 201 case ends with "{}" and is compared whole. The length
    // test comes first because size() - 2 would wrap round for a shorter text and substr would
    // throw.
    if (expected.size() > 2 && expected.substr(expected.size() - 2) == "; ")
      EXPECT_EQ(message.substr(0, expected.size()), expected);
    else
      EXPECT_EQ(message, expected);
    EXPECT_EQ(message.find("secret-pw"), std::string::npos);
    EXPECT_EQ(message.find("leaked-token"), std::string::npos);
    EXPECT_EQ(client.Token(), "");
  }
  // The refusal's body reaches the message, its secrets masked.
  TTessalClient client;
  client.SetBaseUrl(gateway.Url());
  const std::string message = Raised([&] { client.AuthorizeSbp({"refused", "secret-pw", "1"}); });
  EXPECT_NE(message.find("\"message\":\"denied\""), std::string::npos) << message;
  EXPECT_NE(message.find("\"token\":\"***\""), std::string::npos) << message;
  // The password sits one level down, in the "echo" object, so masking has to reach nested
  // members.
  EXPECT_NE(message.find("\"Password\":\"***\""), std::string::npos) << message;
  const std::string log = Log();
  EXPECT_EQ(log.find("secret-pw"), std::string::npos);
  EXPECT_EQ(log.find("leaked-token"), std::string::npos);
}

TEST_F(SbpGateway, ACertificateForAnotherNameOrAnUntrustedCAFails) {
  TStandIn wrong("wrong");
  TTessalClient client;
  client.SetBaseUrl(wrong.Url());
  EXPECT_THROW(client.AuthorizeSbp({"user", "pw", "1"}), EHttpError);
  // The handshake fails before any HTTP request is sent, so the login and password never reach a
  // server with the wrong name.
  EXPECT_TRUE(wrong.Requests().empty());

  TStandIn good("good");
  TRegistry reg(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(kHttpsCAPathKey, true));
  // The path changes while the client already exists, and the same client is used again below. It
  // has to notice the new value: with the test CA still trusted, the login to the "good" server
  // would succeed.
  reg.WriteString(kHttpsCAPathValue, "");
  client.SetBaseUrl(good.Url());
  EXPECT_THROW(client.AuthorizeSbp({"user", "pw", "1"}), EHttpError);
  EXPECT_TRUE(good.Requests().empty());
}

TEST_F(SbpGateway, GetsListTheProcessingsAndPercentEncodeTheTestRunsId) {
  TStandIn gateway("good");
  TTessalClient client;
  // Without a final "/" the URLs are the same.
  client.SetBaseUrl(gateway.Url().substr(0, gateway.Url().size() - 1));
  const TSbpGetProcessingInfos infos = client.GetProcessingInfos();
  ASSERT_TRUE(infos.processingInfos.HasValue);
  // ASSERT, not EXPECT, guards the size and the presence of values here, because the next lines
  // index into them and must not run on an empty list.
  ASSERT_EQ(infos.processingInfos.Value.size(), 1u);
  const auto& settings = infos.processingInfos.Value[0].settings;
  ASSERT_TRUE(settings.HasValue);
  EXPECT_EQ(settings.Value.at(0).SettingTypeAsString(), "целое число");
  EXPECT_EQ(settings.Value.at(0).options.Value, (std::vector<std::string>{"a", "b"}));
  // Left as it is, the "&userQR=x" inside the id would start a parameter of its own. Encoded, the
  // space becomes %20, "&" %26, "=" %3D, "/" %2F, and "é" its two UTF-8 bytes, %C3%A9.
  client.TestRun("id 1&userQR=x/é");
  const auto requests = gateway.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/api/v1/GetProcessingInfos");
  EXPECT_EQ(requests[1]["path"],
            "/nspk/test/run/?testNum=10001&userQR=id%201%26userQR%3Dx%2F%C3%A9");
}

TEST(HttpClient, PlainHttpGoesOnlyToThisComputer) {
  const struct {
    const char* Url;
    bool Allowed;
  } cases[] = {
      {"https://pay.example.test/api", true},
      {"HTTPS://pay.example.test/", true},
      {"http://localhost:8080/", true},
      {"http://LOCALHOST/", true},
      {"http://127.0.0.1/", true},
      {"http://127.200.3.4:99/x", true},
      {"http://[::1]:8080/", true},
      {"http://pay.example.test/", false},
      {"http://128.0.0.1/", false},
      {"http://10.0.0.1/", false},
      {"http://[::2]/", false},
      {"http://localhost.example.test/", false},
      {"http://127.0.0.1.example.test/", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"gopher://localhost/", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Url);
    std::string reason;
    EXPECT_EQ(THttpClient::UrlAllowed(c.Url, reason), c.Allowed) << reason;
  }
  // A refused URL is refused before any connection.
  THttpClient client;
  THttpResponse response;
  EXPECT_THROW(client.Get("http://192.0.2.1:9/", response), EHttpError);
}

TEST(SbpIds, GuidsAreVersion4HexAndUniqueIdsSixteenDigits) {
  // Thirty-two hex digits in capitals without dashes: 12 + 1 + 3 + 1 + 15. The 13th digit is the
  // version, 4, and the 17th holds the variant bits, which leaves it 8, 9, A or B.
  const std::regex guid("[0-9A-F]{12}4[0-9A-F]{3}[89AB][0-9A-F]{15}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string g = TTessalClient::CreateGUID();
    EXPECT_TRUE(std::regex_match(g, guid)) << g;
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 100u);
  const std::regex unique("[0-9]{16}");
  std::set<std::string> randomParts;
  for (int i = 0; i < 200; ++i) {
    const std::string id = TTessalClient::CreateUniqueID();
    ASSERT_TRUE(std::regex_match(id, unique)) << id;
    // The first three of the sixteen digits are the random part, 000 to 998; stoi reads them as
    // decimal despite leading zeros.
    EXPECT_LT(std::stoi(id.substr(0, 3)), 999);
    randomParts.insert(id.substr(0, 3));
  }
  // Ids made within one millisecond differ in their random part.
  EXPECT_GT(randomParts.size(), 100u);
}

}  // namespace
