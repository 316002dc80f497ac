// The remote connection drivers against a stand-in sharing server served by
// the remote-dispatch protocol in this process, over TCP and the local
// endpoint, forwarding to the emulator on a pty.

#include <gtest/gtest.h>
#include <unistd.h>

#include "emulator/Emulator.h"
#include "foundation/DriverError.h"
#include "foundation/FileUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/untUtil.h"
#include "link/TCPDriver.h"
#include "link/tests/LinkTestSupport.h"
#include "link/tests/SharingServerStandIn.h"
#include "platform/com/RemoteClient.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestRelay.h"

using linktest::Bytes;
using linktest::CodeOf;
using linktest::Hex;

namespace {

// The command the sending tests share. Its code repeats the first command byte, the server
// receives it as the text 111e000000, and the four bytes after the code are the ones the log test
// expects to be masked.
TCommandRec Status() {
  TCommandRec rec;
  rec.Code = 0x11;
  rec.Command = Bytes("11 1E 00 00 00");
  rec.Timeout = 500;
  return rec;
}

class RemoteDriverTest : public ::testing::Test {
 protected:
  // Drivers are built from params inside the tests, so a test can still change a field first. The
  // timeout of 300 differs from the 500 of Status(), so recorded calls show which one was passed.
  void SetUp() override {
    params.UseIPAddress = true;
    params.IPAddress = "127.0.0.1";
    params.TCPPort = standIn.Port();
    params.ComNumber = 3;
    params.BaudRate = 6;
    params.Timeout = 300;
  }
  linktest::TStandIn standIn;
  TConnectionParams params;
};

// Text made from bytes is lower case without blanks. Text read back may mix cases, and an odd last
// digit is dropped: abc gives the single byte AB, and 7 gives nothing.
TEST(RemoteHexText, BothWays) {
  EXPECT_EQ(DataToHexText(Bytes("02 1F 00")), "021f00");
  EXPECT_EQ(DataToHexText(Bytes("AB FF")), "abff");
  EXPECT_EQ(DataToHexText(""), "");
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {{"0A0b", Bytes("0A 0B")},
               {"abc", Bytes("AB")},
               {"11002A", Bytes("11 00 2A")},
               {"", ""},
               {"7", ""}};
  for (const auto& c : cases) EXPECT_EQ(HexTextToData(c.text), c.bytes) << c.text;
  for (const char* bad : {"1G", "0x11", " 1", "11 22", "ЖЖ"}) {
    SCOPED_TRACE(bad);
    try {
      HexTextToData(bad);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Неверный формат данных");
    }
  }
}

TEST_F(RemoteDriverTest, CommandsReachTheDeviceThroughTheServerInBothProtocols) {
  for (int protocol : {0, 1}) {
    SCOPED_TRACE(protocol);
    // The emulator's number is one above the driver's: protocol 0 needs 1 and protocol 1 needs 2.
    // Each round has a new pty, so COM3 is mapped again.
    velkor::emu::Emulator emu(protocol == 1 ? 2 : 1);
    linktest::ClearComMap();
    linktest::MapCom(3, emu.StartPty());
    params.ProtocolType = protocol;
    TTCPDriver driver(params);
    driver.Connect();
    driver.OpenPort();
    EXPECT_TRUE(driver.GetPortOpened());
    TCommandRec rec = Status();
    driver.Send(rec);
    ASSERT_GE(rec.Answer.size(), 2u);
    EXPECT_EQ(Hex(rec.Answer.substr(0, 2)), "11 00");
    // The raw frames the server exchanged come back too.
    ASSERT_FALSE(rec.TxData.empty());
    // The first byte sent tells the protocols apart, 0x02 for 0 and 0x8F for 1. Without the cast a
    // signed char would turn 0x8F into -113 and the comparison would fail.
    EXPECT_EQ(static_cast<uint8_t>(rec.TxData[0]), protocol == 1 ? 0x8F : 0x02);
    EXPECT_FALSE(rec.RxData.empty());
    ASSERT_EQ(emu.Device().Received().size(), 1u);
    EXPECT_EQ(Hex(emu.Device().Received()[0]), "11 1E 00 00 00");
  }
  // Both rounds are recorded in one list, as their connections share the state. The first four
  // entries belong to protocol 0, and the size is asserted to keep the indexing below in range.
  const std::vector<std::string> calls = standIn.State->Calls;
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], fmt::format("Connect {} {} {}", getpid(), GetAppName(), GetCompName()));
  EXPECT_EQ(calls[1], "ProtocolType 0");
  EXPECT_EQ(calls[2], "OpenPort 3 6 300");
  EXPECT_EQ(calls[3], "SendData 500 111e000000");
  EXPECT_EQ(standIn.State->Named("ProtocolType").back(), "ProtocolType 1");
}

// Asking for the version must not open a connection: an unconnected driver returns the
// placeholder, and the server sees neither a connection nor a FileVersion call.
TEST_F(RemoteDriverTest, ServerVersionBeforeAnyConnectionConnectsNothing) {
  TTCPDriver driver(params);
  EXPECT_EQ(driver.ServerVersion(), "недоступна");
  EXPECT_EQ(standIn.Server->ConnectionCount(), 0u);
  EXPECT_TRUE(standIn.State->Calls.empty());
  driver.Connect();
  EXPECT_EQ(driver.ServerVersion(), "5.17.0.42");
  EXPECT_EQ(driver.GetPortName(), "COM3:115200");
  EXPECT_EQ(driver.GetPortNames(), "");
}

// Each row scripts one member to fail. Where raises is true, the driver must throw the server's
// code with the server's text; for ClosePort, OpenCheck and CloseCheck it must swallow the
// failure.
TEST_F(RemoteDriverTest, NonZeroResultsRaiseWithTheServersText) {
  const std::string locked = "Порт заблокирован PC.4242.'app'";
  const struct {
    const char* member;
    int32_t code;
    std::function<void(TTCPDriver&)> call;
    bool raises;
  } cases[] = {
      {"Connect", -3, [](TTCPDriver& d) { d.Connect(); }, true},
      {"LockPort", -18, [](TTCPDriver& d) { d.LockPort(); }, true},
      {"UnlockPort", -18, [](TTCPDriver& d) { d.UnlockPort(); }, true},
      {"AdminUnlockPort", -18, [](TTCPDriver& d) { d.AdminUnlockPort(3); }, true},
      {"AdminUnlockPorts", -18, [](TTCPDriver& d) { d.AdminUnlockPorts(); }, true},
      {"OpenPort", -2, [](TTCPDriver& d) { d.OpenPort(); }, true},
      {"ClosePort", -1, [](TTCPDriver& d) { d.ClosePort(); }, false},
      {"OpenCheck", -1, [](TTCPDriver& d) { d.OpenCheck(3, 30); }, false},
      {"CloseCheck", -1, [](TTCPDriver& d) { d.CloseCheck(3); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    standIn.State->Results = {{c.member, {c.code, locked}}};
    TTCPDriver driver(params);
    // The Connect row has to skip this: with Connect scripted to fail, it would throw here,
    // outside CodeOf.
    if (std::string(c.member) != "Connect") driver.Connect();
    std::string text;
    EXPECT_EQ(CodeOf([&] { c.call(driver); }, &text), c.raises ? c.code : 0);
    if (c.raises) {
      EXPECT_EQ(text, locked);
    }
    EXPECT_FALSE(driver.GetPortLocked());
    EXPECT_FALSE(driver.GetPortOpened());
  }
  // A successful lock is kept until an unlock succeeds.
  standIn.State->Results.clear();
  TTCPDriver driver(params);
  driver.LockPort();
  EXPECT_TRUE(driver.GetPortLocked());
  standIn.State->Results = {{"UnlockPort", {-18, locked}}};
  // A failed unlock leaves the lock with this client, so the driver must go on reporting it.
  EXPECT_EQ(CodeOf([&] { driver.UnlockPort(); }), -18);
  EXPECT_TRUE(driver.GetPortLocked());
  standIn.State->Results.clear();
  driver.AdminUnlockPort(3);
  EXPECT_FALSE(driver.GetPortLocked());
  EXPECT_EQ(standIn.State->Named("AdminUnlockPort").back(), "AdminUnlockPort 3");
}

// The record is filled before the exception leaves Send, so a caller that catches 0x4F can still
// read the answer and both raw frames.
TEST_F(RemoteDriverTest, AnExchangeTheServerFailsFillsTheAnswerFirst) {
  standIn.State->Answers = {{"111e000000", "11002A"}};
  standIn.State->RawAnswer = "0203114F5D";
  standIn.State->RawTxData = "0205111E0000000A";
  standIn.State->Results = {{"SendData", {0x4F, ""}}};
  TTCPDriver driver(params);
  TCommandRec rec = Status();
  EXPECT_EQ(CodeOf([&] { driver.Send(rec); }), 0x4F);
  EXPECT_EQ(Hex(rec.Answer), "11 00 2A");
  EXPECT_EQ(Hex(rec.RxData), "02 03 11 4F 5D");
  EXPECT_EQ(Hex(rec.TxData), "02 05 11 1E 00 00 00 0A");

  // With the failure gone the server reports 0, so the throw below comes from the answer: 11 00
  // holds a blank, which HexTextToData refuses.
  standIn.State->Results.clear();
  standIn.State->Answers = {{"111e000000", "11 00"}};
  EXPECT_THROW(driver.Send(rec), std::runtime_error);
}

// The link breaks after the server's failed result came and before its
// text is read: the text is not that of another connection's object ("Ошибок
// нет"), and nothing is asked of a connection made for it.
TEST_F(RemoteDriverTest, AFailedResultWhoseTextCannotBeReadIsNoSuccessText) {
  // The driver talks to the relay instead of the server, so the link can be cut while the server
  // and its call record live on.
  velkor::testing::TTestRelay relay(standIn.Port());
  params.TCPPort = relay.Port();
  standIn.State->Answers = {{"111e000000", "11"}};
  standIn.State->Results = {{"SendData", {-1, "Нет связи: COM3"}}};
  // The driver asks for RawAnswer after SendData has returned -1, so cutting here hits the gap
  // before the description is read.
  standIn.State->BeforeRawAnswer = [&] { relay.ResetAll(); };
  TTCPDriver driver(params);
  driver.Connect();
  TCommandRec rec = Status();
  std::string text;
  EXPECT_EQ(CodeOf([&] { driver.Send(rec); }, &text), -1);
  // A new object's Connect leaves this text as its description, so finding it would mean the text
  // came from the wrong connection.
  EXPECT_EQ(text.find("Ошибок нет"), std::string::npos) << text;
  EXPECT_NE(text.find("Нет связи"), std::string::npos) << text;
  EXPECT_EQ(standIn.State->Named("Connect").size(), 1u) << "connected again for the text";
}

// The same for a holder's command the server refused as its lock taken
// back: the link is seen down once the refusal came (as the connection's
// end reaches the till right after the answer), and the refusal's text is
// not asked of a connection made for it, whose object knows no refusal.
TEST_F(RemoteDriverTest, ALockTakenBackWhoseTextCannotBeReadIsNoSuccessText) {
  // The proxy's view of the link, put down at a known point.
  struct TSeenDown : TTCPDriver {
    using TTCPDriver::TTCPDriver;
    bool Down = false;
    bool Connected() override { return !Down && TTCPDriver::Connected(); }
    // A reconnection would be recorded as a second Connect, which the count at the end looks for.
    // The flag is cleared first so that Connected() reports the real state during the base call.
    void Connect() override {
      Down = false;
      TTCPDriver::Connect();
    }
  };
  standIn.State->Answers = {{"111e000000", "11"}};
  standIn.State->Results = {{"SendData", {-18, "Порт не заблокирован: сервер снял блокировку"}}};
  TSeenDown driver(params);
  driver.Connect();
  driver.LockPort();
  // Set after LockPort, and run while Send waits for RawAnswer: the refusal -18 has arrived by
  // then, its text has not.
  standIn.State->BeforeRawAnswer = [&] { driver.Down = true; };
  TCommandRec rec = Status();
  std::string text;
  EXPECT_EQ(CodeOf([&] { driver.Send(rec); }, &text), -18);
  EXPECT_EQ(text.find("Ошибок нет"), std::string::npos) << text;
  EXPECT_NE(text.find("сервер снял блокировку"), std::string::npos) << text;
  EXPECT_EQ(standIn.State->Named("Connect").size(), 1u) << "connected again for the text";
  // Unlike a failed UnlockPort with the same -18, a refused command on a held lock clears the
  // driver's flag.
  EXPECT_FALSE(driver.GetPortLocked());
}

TEST_F(RemoteDriverTest, ThePortStaysOpenAfterClosePortAndNotAfterTheLinkDrops) {
  standIn.State->Results = {{"OpenPort", {0, ""}}};
  TTCPDriver driver(params);
  driver.OpenPort();
  driver.ClosePort();
  EXPECT_TRUE(driver.GetPortOpened());
  EXPECT_EQ(standIn.State->Named("Connect").size(), 1u);

  const int port = standIn.Port();
  standIn.Server->Stop();
  EXPECT_FALSE(driver.Connected());
  EXPECT_FALSE(driver.GetPortOpened());
  EXPECT_EQ(driver.ServerVersion(), "недоступна");
  // The next call connects again and says Connect again.
  linktest::TStandIn again({}, port);
  EXPECT_EQ(CodeOf([&] { driver.LockPort(); }), 0);
  EXPECT_EQ(again.State->Named("Connect").size(), 1u);
  EXPECT_EQ(again.State->Named("LockPort"), std::vector<std::string>{"LockPort 3"});
  EXPECT_FALSE(driver.GetPortOpened());
}

TEST_F(RemoteDriverTest, NoServerIsAnOleError) {
  const int port = standIn.Port();
  standIn.Server->Stop();
  params.TCPPort = port;
  TTCPDriver driver(params);
  try {
    driver.Connect();
    ADD_FAILURE() << "connected";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Не удалось подключиться к 127.0.0.1:" + std::to_string(port) +
                  ": в соединении отказано");
    EXPECT_EQ(e.ErrorCode, RPC_E_DISCONNECTED);
  }
  EXPECT_THROW(driver.LockPort(), EOleSysError);
}

// The COM layer's English failure texts of a connect, in Russian by default
// and in English with the English catalogue; another text stays as it is.
TEST(RemoteConnectionTexts, TheUsersLanguage) {
  // The fixed words are translated, while names, addresses and unknown system reasons such as
  // Permission denied are carried over. The last row shows that even a known reason, Connection
  // refused, stays untranslated behind an unknown opening.
  const struct {
    const char* From;
    const char* Russian;
    const char* English;  // nullptr: the text it came as
  } cases[] = {
      {"Cannot connect to 10.0.0.5:211: Connection timed out",
       "Не удалось подключиться к 10.0.0.5:211: время ожидания соединения истекло", nullptr},
      {"Cannot connect to 10.0.0.5:211: Permission denied",
       "Не удалось подключиться к 10.0.0.5:211: Permission denied", nullptr},
      {"Cannot resolve kassa: Name or service not known",
       "Не удалось найти адрес kassa: Name or service not known", nullptr},
      {"TLS: handshake with kassa failed (certificate verify failed)",
       "TLS: не удалось установить защищенное соединение с kassa (certificate verify failed)",
       nullptr},
      {"TLS: handshake with kassa timed out",
       "TLS: защищенное соединение с kassa не установлено за отведенное время", nullptr},
      {"The server admits this computer only with the shared secret, and there is none",
       "Сервер допускает этот компьютер только с общим секретом, а его нет (файл /h/velhost.secret)",
       "The server admits this computer only with the shared secret, and there is none (the file "
       "/h/velhost.secret)"},
      {"The server admits this computer only with the shared secret, which is not used: "
       "/h/velhost.secret is refused: group or others may read it (chmod 600)",
       "Сервер допускает этот компьютер только с общим секретом, а он не используется: файл "
       "/h/velhost.secret могут читать группа или другие пользователи (chmod 600)",
       "The server admits this computer only with the shared secret, which is not used: group or "
       "others may read the file /h/velhost.secret (chmod 600)"},
      {"The server on 127.0.0.1 port 2117 runs as the user nobody (uid 65534), not as root, "
       "velhost or this program's user: it is not taken for the sharing server",
       "Сервер 127.0.0.1, порт 2117, работает от пользователя nobody (uid 65534), а не от root, "
       "velhost или пользователя этой программы: он не принимается за сервер общего доступа",
       nullptr},
      {"The listener on 127.0.0.1 port 7777: its user cannot be found, so it is not taken for the "
       "PPP service",
       "Слушатель 127.0.0.1, порт 7777: его пользователь не найден, поэтому он не принимается за "
       "службу PPP",
       nullptr},
      {"The server does not admit the user nobody (uid 65534): it admits root, its own user "
       "velhost and the members of its group velkor",
       "Сервер не допускает пользователя nobody (uid 65534): он допускает root, своего "
       "пользователя velhost и членов своей группы velkor",
       nullptr},
      {"The server on 10.0.0.5 port 211 closed the connection without answering the hello: from "
       "another computer it admits only TLS (TLSMode 1), and only the addresses it allows",
       "Сервер 10.0.0.5, порт 211, закрыл соединение, не ответив на приветствие: с другого "
       "компьютера он допускает только TLS (TLSMode 1) и только разрешенные адреса",
       nullptr},
      {"Something else: Connection refused", "Something else: Connection refused", nullptr},
  };
  for (const char* lang : {"RU", "EN"}) {
    SetProcessLanguage(lang, GetModulePath() + "locale");
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(lang) + " " + c.From);
      // English is filled in for the rows where the secret's path is worked into the sentence,
      // which changes the English text too; otherwise the incoming text must come back unchanged.
      const std::string want =
          std::string(lang) == "RU" ? c.Russian : (c.English ? c.English : c.From);
      EXPECT_EQ(ConnectionFailureText(c.From, "/h/velhost.secret"), want);
    }
  }
  // The language holds for the whole process, so it is put back for tests that run after this one.
  SetProcessLanguage("RU", GetModulePath() + "locale");
}

TEST_F(RemoteDriverTest, TheHexLinesOfTheLogHideThePassword) {
  const std::string log = linktest::StartLog();
  standIn.State->Answers = {{"111e000000", "11001E000000"}};
  TTCPDriver driver(params);
  TCommandRec rec = Status();
  driver.Send(rec);
  Logger()->SetEnabled(false);
  const std::string text = linktest::ReadFile(log);
  // The code stays readable and each hidden byte becomes two stars: four bytes give eight.
  EXPECT_NE(text.find("-> (11********)"), std::string::npos) << text;
  EXPECT_EQ(text.find("111e000000"), std::string::npos) << text;
  EXPECT_EQ(text.find("1E 00 00 00"), std::string::npos) << text;
}

TEST(RemoteDriverHost, TheHostEachTypeReaches) {
  const std::string self = GetCompName();
  // The address counts only with useIP; otherwise the name decides, and an empty name or this
  // computer's own name means localhost. Loopback names keep their text for TCP, yet still select
  // the local server for TDCOMDriver.
  const struct {
    bool useIP;
    const char* ip;
    std::string name;
    const char* tcpHost;
    bool localServer;
  } cases[] = {
      {true, "192.0.2.5", "far-host", "192.0.2.5", false},
      {false, "192.0.2.5", "", "localhost", true},
      {false, "", self, "localhost", true},
      {false, "", "far-host", "far-host", false},
      {false, "", "localhost", "localhost", true},
      {false, "", "127.0.0.1", "127.0.0.1", true},
      {false, "", "::1", "::1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TConnectionParams p;
    p.UseIPAddress = c.useIP;
    p.IPAddress = c.ip;
    p.ComputerName = c.name;
    EXPECT_EQ(TTCPDriver(p).Host(), c.tcpHost);
    EXPECT_EQ(TDCOMDriver(p).UsesLocalServer(), c.localServer);
  }
}

TEST(RemoteDCOMDriver, ThisComputerIsReachedOnTheLocalEndpoint) {
  // Velhost's class registered as a local server; it answers, so nothing is started.
  {
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(
        "Software\\Classes\\CLSID\\" + GUIDToString(CLSID_Velhost) + "\\LocalServer32", true));
    reg.WriteString("", velkor::testing::Root() + "/bin/velhost");
  }
  linktest::TStandIn standIn(velkor::com::LocalEndpointPath("velhost"));
  TConnectionParams p;
  p.ComputerName = GetCompName();
  p.ComNumber = 4;
  TDCOMDriver driver(p);
  EXPECT_EQ(driver.ServerVersion(), "недоступна");
  driver.LockPort();
  EXPECT_EQ(driver.ServerVersion(), "5.17.0.42");
  std::vector<velkor::com::TRemotePeer> peers = standIn.Server->Connections();
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_TRUE(peers[0].Local);
  EXPECT_EQ(standIn.State->Named("LockPort"), std::vector<std::string>{"LockPort 4"});
  driver.Disconnect();
  EXPECT_FALSE(driver.Connected());
}

// Without the class registered, the failure says how to register it.
TEST(RemoteDCOMDriver, AnUnregisteredServerSaysHowToRegisterIt) {
  TConnectionParams p;
  TDCOMDriver driver(p);
  try {
    driver.Connect();
    ADD_FAILURE() << "connected";
  } catch (const EOleSysError& e) {
    // A missing registration has its own code, unlike the RPC_E_DISCONNECTED of a server that
    // cannot be reached.
    EXPECT_EQ(e.ErrorCode, REGDB_E_CLASSNOTREG);
    EXPECT_NE(std::string(e.what()).find("velhost -RegServerPerUser"), std::string::npos)
        << e.what();
  }
}

}  // namespace
