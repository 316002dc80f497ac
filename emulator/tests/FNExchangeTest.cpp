// The FN's side of the OFD exchange (FF30h-FF33h), the OFD server stand-in
// spoken to from a bare socket, and the program started with --ofd.

#include "emulator/EmulatorFNExchange.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/OFDServer.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "emulator/tests/FNTestSupport.h"
#include "platform/net/TcpSocket.h"
#include "platform/testing/TestSupport.h"

extern char** environ;

namespace velkor::emu {
namespace {

uint32_t Unsent(EmulatorDevice& dev) {
  uint32_t n = 0;
  dev.WithState(
      [&](DeviceState& s) { n = FormFNDocument(s, kDocReceipt, Z(6), FNTlv(1020, "\x01")); });
  return n;
}

// An answer in the server's framing: a header giving the body's length.
std::string Answer(const std::string& body, size_t announce) {
  return std::string(8, 'H') + "9999078900012345" + Le(announce, 2) + Z(4) + body;
}

TEST(FNExchange, TheOldestUnsentDocumentIsTheMessageReadInBlocks) {
  EmulatorDevice dev;
  EXPECT_EQ(dev.Execute(Fn(0x30)), B({0xFF, 0x30, 0, 0, 0, 240}));
  const uint32_t first = Unsent(dev);
  Unsent(dev);
  dev.WithState([](DeviceState& s) { s.fn.exchange.readBlockSize = 16; });
  const DeviceState s = dev.State();
  const std::string message = FNOutgoingMessage(s);
  const std::string body = FNDocumentBody(s.fn, s.fn.documents[first - 1]);
  ASSERT_EQ(message.size(), kOFDHeaderSize + body.size());
  EXPECT_EQ(message.substr(kOFDNumberOffset, 16), "9999078900012345");
  EXPECT_EQ(LeAt(message, kOFDLengthOffset, 2), body.size());
  EXPECT_EQ(message.substr(kOFDHeaderSize), body);

  const std::string a = dev.Execute(Fn(0x30));
  ASSERT_EQ(Error(a), 0);
  EXPECT_EQ(LeAt(a, 3, 2), message.size());
  EXPECT_EQ(static_cast<uint8_t>(a[5]), 16);
  std::string read;
  for (size_t at = 0; at < message.size(); at += 16) {
    const size_t n = std::min<size_t>(16, message.size() - at);
    const std::string block = dev.Execute(Fn(0x31, Le(at, 2) + Le(n, 1)));
    ASSERT_EQ(Error(block), 0);
    read += block.substr(3);
  }
  EXPECT_EQ(read, message);

  struct Bad {
    const char* name;
    size_t offset, length;
  };
  for (Bad b : {Bad{"past the end", message.size() - 4, 8}, Bad{"longer than a block", 0, 17},
                Bad{"empty", 0, 0}}) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(Error(dev.Execute(Fn(0x31, Le(b.offset, 2) + Le(b.length, 1)))), kErrFNBadValue);
  }
  // A queued message goes first; the wrong password reads nothing.
  dev.WithState([](DeviceState& s) { s.fn.exchange.rawMessages.push_back("raw"); });
  EXPECT_EQ(LeAt(dev.Execute(Fn(0x30)), 3, 2), 3u);
  EXPECT_EQ(Error(dev.Execute(B({0xFF, 0x30, 99, 0, 0, 0}))), kErrBadPassword);
}

TEST(FNExchange, AnAnswerIsATicketOnlyWholeInOrderAndAgreeingWithItsHeader) {
  EmulatorDevice dev;
  const uint32_t doc = Unsent(dev);
  dev.WithState([](DeviceState& s) {
    s.fn.exchange.writeBlockSize = 10;
    s.date[0] = 3, s.date[1] = 4, s.date[2] = 27;  // day, month, year
    s.time[0] = 8, s.time[1] = 30;
  });
  const std::string good = Answer("SIGN", 4);
  EXPECT_EQ(Error(dev.Execute(Fn(0x33, Le(0, 2) + Le(4, 1) + "abcd"))), kErrFNState);

  struct Bad {
    const char* name;
    std::vector<std::pair<size_t, std::string>> blocks;  // offset, bytes
    size_t announced;
  };
  const Bad bad[] = {
      {"out of order", {{10, good.substr(10, 10)}}, good.size()},
      {"longer than a block", {{0, good.substr(0, 11)}}, good.size()},
      {"past the announced length",
       {{0, good.substr(0, 10)},
        {10, good.substr(10, 10)},
        {20, good.substr(20, 10)},
        {30, good.substr(30)}},
       good.size() - 1},
      {"length disagrees with the header",
       {{0, Answer("SIG", 4).substr(0, 10)},
        {10, Answer("SIG", 4).substr(10, 10)},
        {20, Answer("SIG", 4).substr(20, 10)},
        {30, Answer("SIG", 4).substr(30)}},
       33},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    ASSERT_EQ(dev.Execute(Fn(0x32, Le(b.announced, 2))), B({0xFF, 0x32, 0, 10}));
    uint8_t last = 0;
    for (const auto& [offset, bytes] : b.blocks) {
      last = Error(dev.Execute(Fn(0x33, Le(offset, 2) + Le(bytes.size(), 1) + bytes)));
      if (last != 0) break;
    }
    EXPECT_EQ(last, kErrFNBadValue);
    EXPECT_FALSE(dev.State().fn.documents[doc - 1].ticket);
  }

  ASSERT_EQ(Error(dev.Execute(Fn(0x32, Le(good.size(), 2)))), 0);
  for (size_t at = 0; at < good.size(); at += 10) {
    const std::string bytes = good.substr(at, 10);
    ASSERT_EQ(Error(dev.Execute(Fn(0x33, Le(at, 2) + Le(bytes.size(), 1) + bytes))), 0) << at;
  }
  // The ticket: the write's time, the body's first 18 bytes zero-filled.
  const std::string t = dev.Execute(Fn(0x3C, Le(doc, 4)));
  ASSERT_EQ(Error(t), 0);
  EXPECT_EQ(t.substr(3), B({27, 4, 3, 8, 30}) + "SIGN" + Z(14) + Le(doc, 4));
  EXPECT_EQ(LeAt(dev.Execute(Fn(0x3F)), 3, 2), 0u);
  EXPECT_EQ(dev.State().fn.exchange.answers, std::vector<std::string>{good});
  // Nothing left to confirm: a whole answer is refused.
  const std::string bare = Answer("", 0);
  ASSERT_EQ(Error(dev.Execute(Fn(0x32, Le(bare.size(), 2)))), 0);
  for (size_t at = 0; at < 20; at += 10)
    ASSERT_EQ(Error(dev.Execute(Fn(0x33, Le(at, 2) + Le(10, 1) + bare.substr(at, 10)))), 0);
  EXPECT_EQ(Error(dev.Execute(Fn(0x33, Le(20, 2) + Le(10, 1) + bare.substr(20)))), kErrFNState);
}

TEST(FNExchange, TheOFDTableIsWritable) {
  EmulatorDevice dev;
  std::string host = "::1";
  host.resize(64, '\0');
  EXPECT_EQ(dev.Execute(B({0x1E}) + kPw + B({kOFDTable, 1, 0, 1}) + host), B({0x1E, 0}));
  EXPECT_EQ(dev.Execute(B({0x1E}) + kPw + B({kOFDTable, 1, 0, 2}) + Le(12345, 2)), B({0x1E, 0}));
  EXPECT_EQ(dev.Execute(B({0x1F}) + kPw + B({kOFDTable, 1, 0, 1})).substr(2), host);
  EXPECT_EQ(dev.Execute(B({0x1F}) + kPw + B({kOFDTable, 1, 0, 2})).substr(2), Le(12345, 2));
  // The device announces no EoD unless it is asked to.
  EXPECT_FALSE(dev.State().ModelFlag(44));
}

// A client from a bare socket: the message, then the answer as it comes.
std::string Exchange(uint16_t port, const std::string& message, const char* address = "127.0.0.1") {
  velkor::net::TcpClient c;
  c.Connect(address, port, 1000, velkor::net::Family::Any);
  c.SetReadTimeout(500);
  c.Write(message);
  std::string got;
  try {
    for (;;) got += static_cast<char>(c.ReadByte());
  } catch (const velkor::net::NetError&) {
  }
  return got;
}

TEST(OFDServerStandIn, AnswersEachMessageAsItsBehaviourSays) {
  OFDServer server;
  const uint16_t port = server.Start();
  const std::string message = Answer("hello", 5);
  const std::string sign1 = "OFD-SIGN-000000001";
  const std::string reply = Exchange(port, message);
  ASSERT_EQ(reply.size(), 48u);
  EXPECT_EQ(reply.substr(8, 16), "9999078900012345");
  EXPECT_EQ(LeAt(reply, 24, 2), 18u);
  EXPECT_EQ(reply.substr(30), sign1);
  EXPECT_EQ(Exchange(port, message, "::1").substr(30), "OFD-SIGN-000000002");

  struct Case {
    const char* name;
    OFDServer::Behaviour b;
    size_t size;  // bytes the client gets
  };
  OFDServer::Behaviour shortBody;
  shortBody.announce = 40;
  shortBody.body = "0123456789";
  OFDServer::Behaviour half;
  half.sendBytes = 20;
  OFDServer::Behaviour silent;
  silent.silent = true;
  OFDServer::Behaviour slow;
  slow.byteByByte = true;
  slow.delayMs = 50;
  for (const Case& c :
       {Case{"announces 40, sends 10", shortBody, 40}, Case{"closes after 20", half, 20},
        Case{"silent", silent, 0}, Case{"late, byte by byte", slow, 48}}) {
    SCOPED_TRACE(c.name);
    server.SetBehaviour(c.b);
    EXPECT_EQ(Exchange(port, message).size(), c.size);
  }
  EXPECT_EQ(server.Messages(), std::vector<std::string>(6, message));
  ASSERT_EQ(server.Lines().size(), 6u);
  EXPECT_EQ(server.Lines()[0], "OFD: message 1 from FN 9999078900012345, 35 bytes");
  server.Stop();
}

TEST(FNExchange, TheProgramWithOfdPointsTheTableAtItsStandIn) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, out[1], 1);
  posix_spawn_file_actions_addclose(&files, out[0]);
  std::string program = velkor::testing::ProgramDir() + "/velkor-emulator";
  std::vector<std::string> args{program, "--pty", "--protocol", "1", "--ofd"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&files);
  ::close(out[1]);
  std::string line;
  char c;
  pollfd p{out[0], POLLIN, 0};
  while (::poll(&p, 1, 5000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ASSERT_EQ(line.rfind("/dev/pts/", 0), 0u) << line;
  // Frame protocol 1: STX, length, data, the XOR of length and data; the
  // device acknowledges and answers in the same frame.
  auto ask = [&](TPtyHost& host, const std::string& data) {
    std::string frame = B({0x02, static_cast<int>(data.size())}) + data;
    uint8_t x = static_cast<uint8_t>(data.size());
    for (char d : data) x ^= static_cast<uint8_t>(d);
    frame += static_cast<char>(x);
    std::string got = host.Ask(frame, 1000, 300);
    host.Ask(B({0x06}), 0, 0);
    // ACK, STX, length, then the answer.
    return got.size() > 3 ? got.substr(3, static_cast<uint8_t>(got[2])) : std::string();
  };
  uint16_t port = 0;
  {
    TPtyHost host(line, B4800);
    const std::string hostField = ask(host, B({0x1F}) + kPw + B({kOFDTable, 1, 0, 1}));
    EXPECT_EQ(hostField.substr(2, 10), std::string("127.0.0.1") + '\0');
    const std::string portField = ask(host, B({0x1F}) + kPw + B({kOFDTable, 1, 0, 2}));
    ASSERT_EQ(portField.size(), 4u);
    port = static_cast<uint16_t>(LeAt(portField, 2, 2));
    const std::string params = ask(host, B({0xF7, 0x01}));
    ASSERT_GT(params.size(), 7u);
    EXPECT_NE(static_cast<uint8_t>(params[2 + 5]) & 0x10, 0);  // EoD: flag 44
  }
  EXPECT_EQ(Exchange(port, Answer("m", 1)).size(), 48u);
  ::kill(pid, SIGTERM);
  std::string rest;
  while (::poll(&p, 1, 5000) > 0 && ::read(out[0], &c, 1) == 1) rest += c;
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(rest.find("OFD: message 1 from FN 9999078900012345, 31 bytes\n"), std::string::npos)
      << rest;
}

}  // namespace
}  // namespace velkor::emu
