// The background OFD exchange against the emulator's FN over a pty and the
// OFD server stand-in on loopback: passes run by hand where the bytes
// matter, and the real thread where timing, cancelling and locking matter.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorFN.h"
#include "emulator/EmulatorFNExchange.h"
#include "emulator/OFDServer.h"
#include "emulator/tests/OFDTestFrames.h"
#include "engine/OFDClient.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/BinUtils.h"
#include "foundation/LogFile.h"

namespace {

using enginetest::Count;
using enginetest::WaitFor;
using velkor::emu::DeviceState;
using velkor::emu::OFDServer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Concat(const std::vector<std::string>& Parts) {
  std::string s;
  for (const auto& p : Parts) s += p;
  return s;
}

class OFDExchangeTest : public enginetest::TProtocolTest {
 protected:
  void SetUp() override { port = server.Start(); }
  void TearDown() override {
    // The exchange thread ends before the server and the emulator go.
    P.Disconnect();
    server.Stop();
  }

  // Connected, the OFD table pointing at the stand-in, EoD announced. By
  // hand: the thread is started and ends at once, so passes run only when a
  // test calls OFDExchange.
  void ConnectOFD(bool ByHand, const std::function<void(DeviceState&)>& Setup = {}) {
    if (ByHand) P.SetOFDThreadProc([](TNotifyThread&) {});
    P.OFDReadTimeout = 2000;
    // Held back until the test has set the stage: the next successful
    // command starts the thread.
    P.Set_OFDExchangeSuspended(true);
    Connect([&](DeviceState& s) {
      velkor::emu::PointOFDAt(s, port);
      if (Setup) Setup(s);
    });
    P.Set_OFDExchangeSuspended(false);
  }
  // The thread's pass has its message out at an OFD that never answers.
  void PassOutAtASilentOFD(int32_t ReadTimeout) {
    ConnectOFD(false, [&](DeviceState& s) { Unsent(s); });
    P.OFDReadTimeout = ReadTimeout;
    OFDServer::Behaviour silent;
    silent.silent = true;
    server.SetBehaviour(silent);
    ASSERT_EQ(P.Beep(), 0);
    ASSERT_TRUE(P.GetOFDStarted());
    ASSERT_TRUE(server.WaitMessages(1, 5000));
  }
  // A document without a ticket; its number.
  uint32_t Unsent(DeviceState& s) {
    return velkor::emu::FormFNDocument(s, velkor::emu::kDocReceipt, std::string(6, '\1'),
                                       velkor::emu::FNTlv(1020, "\x10"));
  }
  std::string Message() { return velkor::emu::FNOutgoingMessage(emu.Device().State()); }
  std::vector<std::string> Written() {
    std::vector<std::string> blocks;
    for (const auto& c : Sent(0xFF))
      if (static_cast<uint8_t>(c[1]) == 0x33) blocks.push_back(c.substr(9));
    return blocks;
  }
  std::vector<std::string> SentFN(uint8_t Sub) {
    std::vector<std::string> out;
    for (const auto& c : Sent(0xFF))
      if (static_cast<uint8_t>(c[1]) == Sub) out.push_back(c);
    return out;
  }
  std::string Log() { return AnsiToUnicode(enginetest::ReadFile(logPath), LogFileCodePage()); }

  void SetUpLog() {
    logPath = velkor::testing::MakeTempDir("log") + "/ofd.log";
    Logger()->SetFileName(logPath);
    Logger()->SetEnabled(true);
  }

  OFDServer server;
  uint16_t port = 0;
  std::string logPath;
};

INSTANTIATE_TEST_SUITE_P(Protocols, OFDExchangeTest, ::testing::Values(1, 2),
                         [](const auto& Info) { return "Protocol" + std::to_string(Info.param); });

TEST_P(OFDExchangeTest, MessageGoesOutInBlocksAndTheAnswerBecomesTheTicket) {
  uint32_t doc = 0;
  // A document whose message is 1000 bytes: 30 of session header, 32 of
  // container header, its TLV (4 + 46 common + 880 own) and 8 of sign.
  ConnectOFD(true, [&](DeviceState& s) {
    doc = velkor::emu::FormFNDocument(s, velkor::emu::kDocReceipt, std::string(6, '\1'),
                                      velkor::emu::FNTlv(1192, std::string(876, 'm')));
    s.fn.exchange.readBlockSize = 240;
    s.fn.exchange.writeBlockSize = 20;
  });
  const std::string message = Message();
  ASSERT_EQ(message.size(), 1000u);
  OFDServer::Behaviour b;
  b.body = "SIGN-OF-OFD!";
  server.SetBehaviour(b);
  ASSERT_EQ(P.OFDExchange(), 0);

  std::vector<std::pair<int, int>> reads;
  for (const auto& c : SentFN(0x31))
    reads.push_back({static_cast<int>(velkor::emu::Le(c, 6, 2)), velkor::emu::At(c, 8)});
  EXPECT_EQ(reads, (std::vector<std::pair<int, int>>{
                       {0, 240}, {240, 240}, {480, 240}, {720, 240}, {960, 40}}));
  ASSERT_EQ(server.Messages(), std::vector<std::string>{message});
  // The ticket as the server sent it, 20 bytes a block.
  const std::vector<std::string> answers = emu.Device().State().fn.exchange.answers;
  ASSERT_EQ(answers.size(), 1u);
  const size_t size = 30 + 32 + 4 + 16 + 20 + 8 + 8 + 9 + 4 + 12;
  ASSERT_EQ(answers[0].size(), size);
  ASSERT_EQ(SentFN(0x32).size(), 1u);
  EXPECT_EQ(velkor::emu::Le(SentFN(0x32)[0], 6, 2), size);
  const std::vector<std::string> written = Written();
  EXPECT_EQ(written.size(), (size + 19) / 20);
  EXPECT_EQ(written.back().size(), size % 20);
  EXPECT_EQ(Concat(written), answers[0]);

  ASSERT_EQ(P.FNGetInfoExchangeStatus(), 0);
  EXPECT_EQ(P.MessageCount, 0);
  P.DocumentNumber = static_cast<int32_t>(doc);
  ASSERT_EQ(P.FNFindDocument(), 0);
  EXPECT_TRUE(P.OFDTicketReceived);
  P.DocumentNumber = static_cast<int32_t>(doc);
  ASSERT_EQ(P.FNGetOFDTicketByDocNumber(), 0);
  EXPECT_EQ(P.FiscalSignOFD, std::string("SIGN-OF-OFD!") + std::string(6, '\0'));
  // The exchange leaves the caller's result alone.
  EXPECT_EQ(P.ResultCode, 0);
}

// The FN refuses a ticket with one field wrong (20h, the reason kept) and
// the next pass sends the same message again; the stand-in refuses a bad
// message and the FN gets nothing.
TEST_P(OFDExchangeTest, TheFNChecksTheTicketAndTheServerTheMessage) {
  uint32_t doc = 0;
  ConnectOFD(true, [&](DeviceState& s) { doc = Unsent(s); });
  const std::string message = Message();
  using Spoil = OFDServer::Behaviour::Spoil;
  const std::pair<Spoil, uint8_t> spoils[] = {{Spoil::Crc, velkor::emu::kTicketBadCrc},
                                              {Spoil::Document, velkor::emu::kTicketBadDocument},
                                              {Spoil::FN, velkor::emu::kTicketBadFN},
                                              {Spoil::Signature, velkor::emu::kTicketBadFormat}};
  size_t sent = 0;
  for (const auto& [spoil, reason] : spoils) {
    SCOPED_TRACE(static_cast<int>(reason));
    OFDServer::Behaviour b;
    b.spoil = spoil;
    server.SetBehaviour(b);
    emu.Device().ClearReceived();
    ASSERT_EQ(P.OFDExchange(), 0);
    ASSERT_EQ(server.Messages().size(), ++sent);
    EXPECT_EQ(server.Messages().back(), message);
    EXPECT_EQ(SentFN(0x32).size(), 1u);
    EXPECT_EQ(emu.Device().State().fn.exchange.refusal, reason);
    ASSERT_EQ(P.FNGetInfoExchangeStatus(), 0);
    EXPECT_EQ(P.MessageCount, 1);
  }
  server.SetBehaviour({});
  ASSERT_EQ(P.OFDExchange(), 0);
  ASSERT_EQ(P.FNGetInfoExchangeStatus(), 0);
  EXPECT_EQ(P.MessageCount, 0);
  P.DocumentNumber = static_cast<int32_t>(doc);
  ASSERT_EQ(P.FNGetOFDTicketByDocNumber(), 0);
  EXPECT_EQ(P.FiscalSignOFD, "OFD-SIGN-000000005");
  // The date and time are the ticket's 1012 (after 1017, 1041 and 1040).
  const std::string ticket = emu.Device().State().fn.exchange.answers.back();
  const auto when = static_cast<time_t>(velkor::emu::Le(ticket, 66 + 44 + 4, 4));
  std::tm tm{};
  gmtime_r(&when, &tm);
  EXPECT_EQ(P.FECRDate, EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
  EXPECT_DOUBLE_EQ(P.FECRTime, EncodeTime(tm.tm_hour, tm.tm_min, 0, 0));

  // A ticket without the operator's sign confirms: 18 zero bytes.
  const uint32_t next = [&] {
    uint32_t n = 0;
    emu.Device().WithState([&](DeviceState& s) { n = Unsent(s); });
    return n;
  }();
  OFDServer::Behaviour unsigned_;
  unsigned_.body = std::string();
  server.SetBehaviour(unsigned_);
  ASSERT_EQ(P.OFDExchange(), 0);
  P.DocumentNumber = static_cast<int32_t>(next);
  ASSERT_EQ(P.FNGetOFDTicketByDocNumber(), 0);
  EXPECT_EQ(P.FiscalSignOFD, std::string(18, '\0'));

  // Messages the server refuses: no answer, the reason logged.
  namespace o = velkor::emu::ofdtest;
  std::string badCrc = o::DocumentMessage(3, 9, "");
  badCrc[32] = static_cast<char>(badCrc[32] ^ 0x01);
  std::string badVersion = o::DocumentMessage(3, 9, "", std::string("\x01\x20", 2));
  P.OFDReadTimeout = 300;
  for (const std::string& bad : {badCrc, badVersion}) {
    emu.Device().WithState([&](DeviceState& s) { s.fn.exchange.rawMessages.push_back(bad); });
    emu.Device().ClearReceived();
    ASSERT_EQ(P.OFDExchange(), 0);
    EXPECT_EQ(server.Messages().back(), bad);
    EXPECT_TRUE(SentFN(0x32).empty());
    emu.Device().WithState([](DeviceState& s) { s.fn.exchange.rawMessages.clear(); });
  }
  const std::vector<std::string> lines = server.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2],
            "OFD: refused message " + std::to_string(lines.size() - 1) + ": bad CRC");
  EXPECT_EQ(lines.back(), "OFD: refused message " + std::to_string(lines.size()) +
                              ": unknown A-protocol version 01 20");
}

TEST_P(OFDExchangeTest, AnyWellBehavedPeerCompletesThePass) {
  struct Case {
    const char* name;
    std::function<void(OFDServer::Behaviour&)> set;
  };
  const Case cases[] = {
      {"byte by byte", [](OFDServer::Behaviour& b) { b.byteByByte = true; }},
      {"kept open", [](OFDServer::Behaviour& b) { b.keepOpen = true; }},
      {"late", [](OFDServer::Behaviour& b) { b.delayMs = 300; }},
  };
  std::vector<uint32_t> docs;
  ConnectOFD(true, [&](DeviceState& s) {
    for (size_t i = 0; i < std::size(cases); ++i) docs.push_back(Unsent(s));
  });
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    OFDServer::Behaviour b;
    cases[i].set(b);
    server.SetBehaviour(b);
    const std::string expected = Message();
    auto start = Clock::now();
    ASSERT_EQ(P.OFDExchange(), 0);
    EXPECT_LT(Clock::now() - start, 1500ms);
    ASSERT_EQ(server.Messages().size(), i + 1);
    // Oldest first, each exactly as the FN gave it.
    EXPECT_EQ(server.Messages()[i], expected);
    DeviceState s = emu.Device().State();
    for (size_t k = 0; k < docs.size(); ++k)
      EXPECT_EQ(s.fn.documents[docs[k] - 1].ticket, k <= i) << "document " << docs[k];
    EXPECT_EQ(s.fn.documents[docs[i] - 1].ticketSign.substr(0, 9), "OFD-SIGN-");
  }
}

TEST_P(OFDExchangeTest, BrokenAnswersWriteNothing) {
  struct Case {
    const char* name;
    OFDServer::Behaviour behaviour;
  };
  OFDServer::Behaviour shortBody;
  shortBody.announce = 400;
  OFDServer::Behaviour halfHeader;
  halfHeader.sendBytes = 20;
  OFDServer::Behaviour silent;
  silent.silent = true;
  const Case cases[] = {{"400 announced, fewer sent", shortBody},
                        {"closed after 20 header bytes", halfHeader},
                        {"silent", silent}};
  SetUpLog();
  ConnectOFD(true, [&](DeviceState& s) { Unsent(s); });
  P.OFDReadTimeout = 300;
  const std::string message = Message();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetBehaviour(c.behaviour);
    emu.Device().ClearReceived();
    const size_t before = server.Messages().size();
    ASSERT_EQ(P.OFDExchange(), 0);
    ASSERT_TRUE(server.WaitMessages(before + 1, 1000));
    EXPECT_EQ(server.Messages().back(), message);
    EXPECT_TRUE(SentFN(0x32).empty());
    EXPECT_TRUE(emu.Device().State().fn.exchange.answers.empty());
  }
  EXPECT_EQ(Count(Log(), "OFDExchange: No answer from server"), 1u);
}

TEST_P(OFDExchangeTest, PassesThatEndEarly) {
  SetUpLog();
  ConnectOFD(true, [&](DeviceState& s) {
    Unsent(s);
    // The first three block reads: the third fails.
    s.fn.exchange.readBlockSize = 16;
    s.fn.exchange.failBlock = 2;
  });
  // A failing third block: the server is not contacted, the next pass
  // starts over from FF30h and goes through.
  ASSERT_EQ(P.OFDExchange(), 0);
  EXPECT_EQ(SentFN(0x31).size(), 3u);
  EXPECT_EQ(server.Connections(), 0);
  emu.Device().ClearReceived();
  ASSERT_EQ(P.OFDExchange(), 0);
  ASSERT_FALSE(SentFN(0x30).empty());
  EXPECT_EQ(velkor::emu::Le(SentFN(0x31)[0], 6, 2), 0u);
  EXPECT_EQ(server.Messages().size(), 1u);
  EXPECT_EQ(emu.Device().State().fn.exchange.answers.size(), 1u);

  // Nothing left to send: no connection at all.
  emu.Device().ClearReceived();
  ASSERT_EQ(P.OFDExchange(), 0);
  EXPECT_EQ(SentFN(0x30).size(), 1u);
  EXPECT_TRUE(SentFN(0x31).empty());
  EXPECT_EQ(server.Connections(), 1);

  // An address the table gives that cannot be right: no connection, logged.
  struct Address {
    const char* host;
    uint16_t port;
    const char* logged;
  };
  for (const Address& a : {Address{"", port, "OFDExchange: OFD server address is empty"},
                           Address{"127.0.0.1", 0, "OFDExchange: Invalid OFD server port 0"}}) {
    SCOPED_TRACE(a.logged);
    emu.Device().WithState([&](DeviceState& s) {
      Unsent(s);
      s.SetTableText(velkor::emu::kOFDTable, 1, 1, a.host);
      s.tableValues[{velkor::emu::kOFDTable, 1, 2}] = velkor::emu::LeBytes(a.port, 2);
    });
    ASSERT_EQ(P.OFDExchange(), 0);
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(Count(Log(), a.logged), 1u);
  }
}

TEST_P(OFDExchangeTest, TheFNJudgesTheAnswer) {
  ConnectOFD(true, [&](DeviceState& s) { Unsent(s); });
  const std::string message = Message();
  // Written through the properties: 42 announced, a header saying 13.
  const std::string wrong = message.substr(0, 24) + velkor::emu::LeBytes(13, 2) +
                            std::string(4, '\0') + std::string(12, 's');
  P.DataLength = 42;
  ASSERT_EQ(P.FNStartWriteBufferData(), 0);
  P.DataBlockNumber = 0;
  P.DataLength = 42;
  P.DataBlock = wrong;
  EXPECT_EQ(P.FNWriteBufferDataBlock(), velkor::emu::kErrFNAnswer);
  EXPECT_EQ(emu.Device().State().fn.exchange.refusal, velkor::emu::kTicketBadFormat);
  ASSERT_EQ(P.FNGetInfoExchangeStatus(), 0);
  EXPECT_EQ(P.MessageCount, 1);
  // The same message goes out on the next pass; a header announcing no body
  // is written as its 30 bytes alone, and refused by the FN.
  OFDServer::Behaviour empty;
  empty.raw = message.substr(0, 24) + std::string(6, '\0');
  server.SetBehaviour(empty);
  emu.Device().ClearReceived();
  ASSERT_EQ(P.OFDExchange(), 0);
  ASSERT_EQ(server.Messages(), std::vector<std::string>{message});
  ASSERT_EQ(SentFN(0x32).size(), 1u);
  EXPECT_EQ(velkor::emu::Le(SentFN(0x32)[0], 6, 2), 30u);
  EXPECT_EQ(Concat(Written()).size(), 30u);
  ASSERT_EQ(P.FNGetInfoExchangeStatus(), 0);
  EXPECT_EQ(P.MessageCount, 1);
  // A ticket on the next pass confirms it.
  server.SetBehaviour({});
  ASSERT_EQ(P.OFDExchange(), 0);
  EXPECT_EQ(server.Messages(), std::vector<std::string>(2, message));
  ASSERT_EQ(P.FNGetInfoExchangeStatus(), 0);
  EXPECT_EQ(P.MessageCount, 0);

  // The engine's own reading and writing raise the FN's refusal.
  emu.Device().WithState([&](DeviceState& s) { Unsent(s); });
  EXPECT_EQ(P.ReadOFDData(), Message());
  EXPECT_THROW(P.WriteOFDData(std::string(29, 'x')), EDriverError);
}

TEST_P(OFDExchangeTest, WhereTheAddressComesFromAndWhenNoPassRuns) {
  ConnectOFD(true, [&](DeviceState& s) {
    Unsent(s);
    s.model = 19;
    using F = DeviceState::TableField;
    s.fields[{15, 1}] = F{"Сервер", true, 64, 0, 0};
    s.fields[{15, 2}] = F{"Порт", false, 2, 0, 65535};
    s.SetTableText(15, 1, 1, "127.0.0.1");
    s.tableValues[{15, 1, 2}] = velkor::emu::LeBytes(port, 2);
    s.SetTableText(velkor::emu::kOFDTable, 1, 1, "");
  });
  ASSERT_EQ(P.OFDExchange(), 0);
  EXPECT_EQ(server.Messages().size(), 1u);

  // Over the sharing server by TCP a pass sends nothing.
  emu.Device().WithState([&](DeviceState& s) { Unsent(s); });
  emu.Device().ClearReceived();
  P.ConnectionType = 1;
  EXPECT_EQ(P.OFDExchange(), 0);
  P.ConnectionType = 0;
  EXPECT_TRUE(emu.Device().Received().empty());
}

TEST_P(OFDExchangeTest, TheThreadPassesOnItsOwnAndTheCallerIsNotHeldUp) {
  ConnectOFD(false, [&](DeviceState& s) { Unsent(s); });
  P.OFDPollPeriod = 1;
  OFDServer::Behaviour late;
  late.delayMs = 2000;
  server.SetBehaviour(late);
  emu.Device().ClearReceived();
  ASSERT_EQ(P.Beep(), 0);
  ASSERT_TRUE(P.GetOFDStarted());
  ASSERT_TRUE(server.WaitMessages(1, 5000));
  auto start = Clock::now();
  ASSERT_EQ(P.Beep(), 0);
  EXPECT_LT(Clock::now() - start, 1000ms);
  ASSERT_TRUE(WaitFor([&] { return !emu.Device().State().fn.exchange.answers.empty(); }));
  // The caller's command reached the device between the pass's read and
  // its write.
  std::vector<uint16_t> order;
  for (const auto& c : emu.Device().Received()) {
    uint16_t code = velkor::emu::EmulatorDevice::CodeOf(c);
    if (code == 0xFF31 || code == 0x13 || code == 0xFF32) order.push_back(code);
  }
  ASSERT_GE(order.size(), 3u);
  auto beep = std::find(order.begin(), order.end(), 0x13);
  auto second = std::find(beep + 1, order.end(), 0x13);
  ASSERT_NE(second, order.end());
  EXPECT_NE(std::find(order.begin(), second, 0xFF31), second);
  EXPECT_NE(std::find(second, order.end(), 0xFF32), order.end());
  EXPECT_EQ(std::find(order.begin(), second, 0xFF32), second);
}

TEST_P(OFDExchangeTest, SuspendingEndsTheServerWaitAndTheThread) {
  SetUpLog();
  ASSERT_NO_FATAL_FAILURE(PassOutAtASilentOFD(10000));
  std::this_thread::sleep_for(50ms);
  auto start = Clock::now();
  P.Set_OFDExchangeSuspended(true);
  ASSERT_TRUE(WaitFor([&] { return !P.GetOFDStarted(); }, 5s));
  EXPECT_LT(Clock::now() - start, 3000ms);
  EXPECT_EQ(Count(Log(), "OFDExchange: TCP transfer cancelled"), 1u);
  EXPECT_TRUE(SentFN(0x32).empty());
  // Cleared: the next successful command starts it again.
  P.Set_OFDExchangeSuspended(false);
  server.SetBehaviour({});
  ASSERT_EQ(P.Beep(), 0);
  EXPECT_TRUE(P.GetOFDStarted());
  EXPECT_TRUE(WaitFor([&] { return !emu.Device().State().fn.exchange.answers.empty(); }));
}

TEST_P(OFDExchangeTest, AStopEndsTheWaitForASlowServersNextByte) {
  SetUpLog();
  ConnectOFD(false, [&](DeviceState& s) { Unsent(s); });
  // Each byte well within the read timeout, but 3 s after the one before.
  P.OFDReadTimeout = 10000;
  OFDServer::Behaviour slow;
  slow.byteByByte = true;
  slow.byteGapMs = 3000;
  server.SetBehaviour(slow);
  for (const bool disconnect : {false, true}) {
    SCOPED_TRACE(disconnect ? "Disconnect" : "suspended");
    const size_t before = server.Messages().size();
    ASSERT_EQ(P.Beep(), 0);
    ASSERT_TRUE(P.GetOFDStarted());
    ASSERT_TRUE(server.WaitMessages(before + 1, 5000));
    // The first byte has come; the second is 3 s away.
    std::this_thread::sleep_for(300ms);
    const auto start = Clock::now();
    if (disconnect) {
      // The server has the message: the disconnect waits for the ticket as
      // long as the answer time-out it finds, here shorter than the pass's.
      P.OFDReadTimeout = 1000;
      EXPECT_EQ(P.Disconnect(), 0);
      EXPECT_FALSE(P.GetOFDStarted());
      EXPECT_GE(Clock::now() - start, 1000ms);
      EXPECT_LT(Clock::now() - start, 4000ms);
      P.OFDReadTimeout = 10000;
    } else {
      P.Set_OFDExchangeSuspended(true);
      ASSERT_TRUE(WaitFor([&] { return !P.GetOFDStarted(); }, 5s));
      EXPECT_LT(Clock::now() - start, 100ms);
    }
    EXPECT_TRUE(SentFN(0x32).empty());
    if (!disconnect) {
      // A fresh server: the old one still waits to send its next byte.
      server.Stop();
      ASSERT_EQ(server.Start(port), port);
      server.SetBehaviour(slow);
      P.Set_OFDExchangeSuspended(false);
    }
  }
  EXPECT_EQ(Count(Log(), "OFDExchange: TCP transfer cancelled"), 2u);
}

// A short connection (connect, a command, disconnect) while the OFD has the
// message and its ticket is on the way: the disconnect waits for the ticket
// and the pass writes it, so that no later connection sends the message
// again. The stand-in holds its answer until the disconnect has begun.
TEST_P(OFDExchangeTest, ADisconnectTakesTheTicketOfAMessageAlreadyOut) {
  SetUpLog();
  ConnectOFD(false, [&](DeviceState& s) { Unsent(s); });
  P.OFDReadTimeout = 10000;
  server.HoldAnswers(true);
  ASSERT_EQ(P.Beep(), 0);
  ASSERT_TRUE(P.GetOFDStarted());
  ASSERT_TRUE(WaitFor([&] { return server.Holding(); }));
  int32_t r = -100;
  std::thread disconnect([&] { r = P.Disconnect(); });
  EXPECT_TRUE(WaitFor([&] { return Count(Log(), "OFDStopPoll") == 1; }));
  server.ReleaseAnswer();
  disconnect.join();
  EXPECT_EQ(r, 0);
  EXPECT_FALSE(P.GetOFDStarted());
  EXPECT_FALSE(P.FConnected);
  EXPECT_FALSE(P.HasDriver());
  EXPECT_EQ(Count(Log(), "TCP transfer cancelled"), 0u);
  EXPECT_EQ(emu.Device().State().fn.exchange.answers.size(), 1u);
  EXPECT_FALSE(SentFN(0x32).empty());

  // The next connection finds nothing left to send.
  server.HoldAnswers(false);
  ASSERT_EQ(P.Connect(), 0) << P.ResultCodeDescription;
  ASSERT_EQ(P.FNGetInfoExchangeStatus(), 0);
  EXPECT_EQ(P.MessageCount, 0);
  EXPECT_EQ(P.Disconnect(), 0);
  EXPECT_EQ(server.Messages().size(), 1u);
}

// Against a silent OFD and an answer time-out far above the disconnect's
// cap, the disconnect gives the ticket its cap and not the whole time-out.
TEST_P(OFDExchangeTest, ADisconnectGivesATicketItsCapAtMost) {
  if (GetParam() != 1) GTEST_SKIP() << "the wait does not depend on the frame protocol";
  ASSERT_NO_FATAL_FAILURE(PassOutAtASilentOFD(60000));
  const auto start = Clock::now();
  EXPECT_EQ(P.Disconnect(), 0);
  // Its cap is 5 s: room for a loaded machine, and far from the 60 s.
  EXPECT_LT(Clock::now() - start, 30s);
  EXPECT_FALSE(P.GetOFDStarted());
  EXPECT_TRUE(SentFN(0x32).empty());
}

// A server whose accept queue is full never completes the connection: the
// connect waits in steps too, so the stop does not wait for its time-out.
TEST_P(OFDExchangeTest, AStopEndsAConnectTheServerNeverCompletes) {
  SetUpLog();
  server.Stop();
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  // One connection nobody accepts fills the queue; later handshakes hang.
  std::vector<int> fillers;
  for (int i = 0; i < 2; ++i) {
    const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(f);
  }
  std::this_thread::sleep_for(100ms);
  ConnectOFD(false, [&](DeviceState& s) { Unsent(s); });
  ASSERT_EQ(P.Beep(), 0);
  ASSERT_TRUE(P.GetOFDStarted());
  ASSERT_TRUE(WaitFor([&] { return Log().find("SendData 127.0.0.1") != std::string::npos; }, 5s));
  std::this_thread::sleep_for(300ms);
  const auto start = Clock::now();
  EXPECT_EQ(P.Disconnect(), 0);
  EXPECT_FALSE(P.GetOFDStarted());
  // The connect's own time-out is 5 s.
  EXPECT_LT(Clock::now() - start, 1000ms);
  EXPECT_EQ(Count(Log(), "OFDExchange: TCP transfer cancelled"), 1u);
  for (const int f : fillers) ::close(f);
  ::close(listener);
}

TEST_P(OFDExchangeTest, AnAnswerLongerThanTheFNTakesIsNotWritten) {
  SetUpLog();
  ConnectOFD(true, [&](DeviceState& s) { Unsent(s); });
  // The longest a header can announce: 30 + 65,535 bytes.
  OFDServer::Behaviour huge;
  huge.raw = Message().substr(0, 24) + velkor::emu::LeBytes(65535, 2) + std::string(4, '\0') +
             std::string(65535, 'b');
  server.SetBehaviour(huge);
  ASSERT_EQ(P.OFDExchange(), 0);
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_TRUE(SentFN(0x32).empty());
  EXPECT_TRUE(SentFN(0x33).empty());
  const std::string log = Log();
  const size_t at = log.find("OFD answer of 65565 bytes");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(log.rfind("[ERROR]", at), std::string::npos);
  EXPECT_GT(log.rfind("[ERROR]", at), log.rfind('\n', at));
  ASSERT_EQ(P.FNGetInfoExchangeStatus(), 0);
  EXPECT_EQ(P.MessageCount, 1);

  // 65,535 bytes fit: FF32h announces them all, and the FN takes them (a
  // ticket of 131 bytes around its sign).
  OFDServer::Behaviour largest;
  largest.body = std::string(65535 - 131, 'b');
  server.SetBehaviour(largest);
  emu.Device().ClearReceived();
  ASSERT_EQ(P.OFDExchange(), 0);
  ASSERT_EQ(SentFN(0x32).size(), 1u);
  EXPECT_EQ(velkor::emu::Le(SentFN(0x32)[0], 6, 2), 65535u);
  EXPECT_EQ(Concat(Written()).size(), 65535u);
  ASSERT_EQ(P.FNGetInfoExchangeStatus(), 0);
  EXPECT_EQ(P.MessageCount, 0);
}

TEST_P(OFDExchangeTest, AVeryLongPollPeriodStillPauses) {
  ConnectOFD(false, [&](DeviceState& s) {
    Unsent(s);
    Unsent(s);
  });
  // 2,147,484 s in milliseconds is past 2^31.
  P.OFDPollPeriod = 2147484;
  ASSERT_EQ(P.Beep(), 0);
  ASSERT_TRUE(server.WaitMessages(1, 5000));
  // The second document waits for the next pass.
  EXPECT_FALSE(server.WaitMessages(2, 500));
  EXPECT_TRUE(P.GetOFDStarted());
}

// A period of none would run pass after pass: it counts as the default.
TEST_P(OFDExchangeTest, APeriodOfNoneStillPauses) {
  ConnectOFD(false, [&](DeviceState& s) {
    for (int i = 0; i < 4; ++i) Unsent(s);
  });
  for (int32_t period : {0, -1}) {
    SCOPED_TRACE(period);
    // Counted with no exchange thread running: a pass of the connection
    // before would otherwise be counted as this one's.
    P.Disconnect();
    P.OFDPollPeriod = period;
    const size_t before = server.Messages().size();
    ASSERT_EQ(P.Connect(), 0);
    ASSERT_EQ(P.Beep(), 0);
    ASSERT_TRUE(server.WaitMessages(before + 1, 5000));
    EXPECT_FALSE(server.WaitMessages(before + 2, 500));
  }
}

TEST_P(OFDExchangeTest, AnIdleDisconnectWhileNoThreadRanKeepsNoneAway) {
  ConnectOFD(false, [&](DeviceState& s) { Unsent(s); });
  P.Set_OFDExchangeSuspended(true);
  P.DisconnectOnIdle = true;
  P.DisconnectOnIdleTimeout = 100;
  ASSERT_EQ(P.Beep(), 0);
  EXPECT_FALSE(P.GetOFDStarted());
  ASSERT_TRUE(WaitFor([&] { return P.GetOFDStopFlag(); }, 3s));
  P.DisconnectOnIdle = false;
  P.Set_OFDExchangeSuspended(false);
  ASSERT_EQ(P.Beep(), 0);
  EXPECT_TRUE(P.GetOFDStarted());
  EXPECT_TRUE(server.WaitMessages(1, 5000));
}

TEST_P(OFDExchangeTest, StoppingUnderTheLockOnlyAsks) {
  ConnectOFD(false, [&](DeviceState& s) { Unsent(s); });
  OFDServer::Behaviour silent;
  silent.silent = true;
  server.SetBehaviour(silent);
  ASSERT_EQ(P.Beep(), 0);
  ASSERT_TRUE(server.WaitMessages(1, 5000));
  P.Lock();
  auto start = Clock::now();
  P.OFDStopPoll();
  EXPECT_LT(Clock::now() - start, 1000ms);
  EXPECT_TRUE(P.GetOFDStopFlag());
  P.Unlock();
  ASSERT_TRUE(WaitFor([&] { return !P.GetOFDStarted(); }, 2s));
  EXPECT_FALSE(P.GetOFDStopFlag());
}

TEST_P(OFDExchangeTest, PassesCallsAndDisconnectsRunTogether) {
  // The registration, confirmed long ago: its text does not change.
  const uint32_t first = 1;
  ConnectOFD(false, [&](DeviceState& s) {
    for (int i = 0; i < 60; ++i) Unsent(s);
  });
  P.DocumentNumber = static_cast<int32_t>(first);
  ASSERT_EQ(P.FNGetDocumentAsString(), 0);
  const std::string text = P.StringForPrinting;
  P.OFDPollPeriod = 1;
  P.DisconnectOnIdle = true;
  P.DisconnectOnIdleTimeout = 150;
  auto until = Clock::now() + 3s;
  int round = 0;
  while (Clock::now() < until) {
    ++round;
    EXPECT_EQ(P.Beep(), 0);
    P.DocumentNumber = static_cast<int32_t>(first);
    ASSERT_EQ(P.FNGetDocumentAsString(), 0);
    EXPECT_EQ(P.StringForPrinting, text);
    if (round % 5 == 0) {
      EXPECT_EQ(P.Disconnect(), 0);
      EXPECT_EQ(P.Connect(), 0);
    }
    if (round % 7 == 0) std::this_thread::sleep_for(200ms);  // the idle disconnect
  }
  P.Disconnect();
  // Every ticket came from a whole answer of the server.
  DeviceState s = emu.Device().State();
  EXPECT_FALSE(s.fn.exchange.answers.empty());
  for (const auto& d : s.fn.documents)
    if (d.ticket && d.number > 1) {
      EXPECT_EQ(d.ticketSign.substr(0, 9), "OFD-SIGN-") << d.number;
    }
  for (const auto& a : s.fn.exchange.answers) EXPECT_EQ(a.size(), 149u);
}

TEST_P(OFDExchangeTest, TheAdministratorPasswordTravelsButIsNeverLogged) {
  SetUpLog();
  constexpr uint32_t kPassword = 0x5A3C1E27;
  ConnectOFD(true, [&](DeviceState& s) {
    s.passwords.insert(kPassword);
    Unsent(s);
  });
  P.SysAdminPassword = static_cast<int32_t>(kPassword);
  emu.Device().ClearReceived();
  ASSERT_EQ(P.OFDExchange(), 0);
  ASSERT_EQ(SentFN(0x33).size(), 1u);
  for (uint8_t sub : {0x30, 0x31, 0x32, 0x33})
    for (const auto& c : SentFN(sub)) EXPECT_EQ(velkor::emu::Le(c, 2, 4), kPassword);
  const std::string log = Log();
  EXPECT_EQ(log.find("27 1E 3C 5A"), std::string::npos);
  EXPECT_EQ(log.find("271E3C5A"), std::string::npos);
  EXPECT_EQ(log.find(std::to_string(kPassword)), std::string::npos);
}

TEST_P(OFDExchangeTest, ConnectionSharingCheckOnlyRemembersThenLogs) {
  SetUpLog();
  ConnectOFD(true, [&](DeviceState& s) { Unsent(s); });
  EXPECT_EQ(P.ICSReset(), 0);
  EXPECT_EQ(Count(Log(), "ICSReset.begin"), 0u);
  P.SetICSEnabled(true);
  EXPECT_EQ(P.ICSReset(), 0);
  EXPECT_EQ(P.ICSReset(), 0);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "ICSReset.begin"), 2u);
  EXPECT_EQ(Count(log, "DoICSReset"), 1u);
}

}  // namespace

namespace {

// The caller's commands and a pass that never pauses share one line: every
// preparation of a shift opening must get its own answers. The time-zone
// write is the witness: a status read that got the pass's answer leaves the
// zone unwritten.
TEST_P(OFDExchangeTest, EveryExchangeOfAShiftOpeningIsWholeWhileAPassRuns) {
  ConnectOFD(false, [&](DeviceState& s) {
    for (int i = 0; i < 40; ++i) Unsent(s);
    s.fn.exchange.readBlockSize = 16;
  });
  P.SetOFDThreadProc([this](TNotifyThread& Thread) {
    // A breath between passes, or the caller would hardly ever get the line.
    while (!Thread.Terminated() && !P.GetOFDStopFlag()) {
      P.OFDExchange();
      std::this_thread::sleep_for(1ms);
    }
  });
  P.TimeZoneAutoSetup = 1;
  P.TimeZoneAutoSetupValue = 5;
  ASSERT_EQ(P.Beep(), 0);
  ASSERT_TRUE(P.GetOFDStarted());
  ASSERT_TRUE(server.WaitMessages(1, 5000));
  int unwritten = 0;
  for (int i = 0; i < 25; ++i) {
    emu.Device().WithState([](DeviceState& s) {
      s.mode = 4;
      s.tableValues[{18, 1, 25}] = std::string(1, '\x09');
    });
    EXPECT_EQ(P.OpenSession(), 0) << i << ": " << P.ResultCodeDescription;
    if (emu.Device().State().tableValues[{18, 1, 25}] != std::string(1, '\x05')) ++unwritten;
  }
  EXPECT_EQ(unwritten, 0);
  P.Disconnect();
  for (const auto& a : emu.Device().State().fn.exchange.answers) EXPECT_EQ(a.size(), 149u);
}

// A pass made to start while a command of the shift opening awaits its
// answer, if the line lets it: its command reaches the device before that
// answer goes out. The line is the command's until its answer came, so the
// pass waits and both exchanges are whole.
TEST_P(OFDExchangeTest, APassTriedWhileATypedCommandAwaitsItsAnswerWaitsForIt) {
  ConnectOFD(true, [&](DeviceState& s) {
    for (int i = 0; i < 4; ++i) Unsent(s);
    s.fn.exchange.readBlockSize = 16;
  });
  TCriticalSection& line = P.*(&enginetest::TTestPrinter::FLock);
  std::atomic<bool> tried{false};
  std::atomic<int32_t> passResult{-100};
  std::thread pass;
  // Every command the device answers is looked at.
  for (uint32_t code = 0; code <= 0xFFFF; code = code == 0xFE ? 0xFF00 : code + 1) {
    const auto own = emu.Device().OwnHandler(static_cast<uint16_t>(code));
    if (!own) continue;
    emu.Device().SetHandler(static_cast<uint16_t>(code), [&, own](const std::string& c,
                                                                   DeviceState& s) {
      if (!tried && line.TryEnter()) {
        // Nobody holds the line while this command awaits its answer.
        line.Leave();
        tried = true;
        pass = std::thread([&] { passResult = P.OFDExchange(); });
        WaitFor([&] { return emu.PendingInput() > 0; }, 20s);
      }
      return own(c, s);
    });
  }
  P.TimeZoneAutoSetup = 1;
  P.TimeZoneAutoSetupValue = 5;
  emu.Device().WithState([](DeviceState& s) {
    s.mode = 4;
    s.tableValues[{18, 1, 25}] = std::string(1, '\x09');
  });
  EXPECT_EQ(P.OpenSession(), 0) << P.ResultCodeDescription;
  if (pass.joinable()) pass.join();
  EXPECT_FALSE(tried) << "a command was exchanged with the line free";
  const std::string zone = emu.Device().State().tableValues[{18, 1, 25}];
  EXPECT_EQ(zone, std::string(1, '\x05'));
  if (passResult == -100) passResult = P.OFDExchange();
  EXPECT_EQ(passResult, 0) << P.ResultCodeDescription;
  EXPECT_TRUE(server.WaitMessages(1, 5000));
  for (const auto& a : emu.Device().State().fn.exchange.answers) EXPECT_EQ(a.size(), 149u);
}

}  // namespace
