// The FN's side of the OFD exchange (FF30h-FF33h), the OFD server stand-in
// spoken to from a bare socket, and the program started with --ofd.

#include "emulator/EmulatorFNExchange.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorDeviceSetup.h"
#include "emulator/EmulatorFN.h"
#include "emulator/OFDServer.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "emulator/tests/FNTestSupport.h"
#include "emulator/tests/OFDTestFrames.h"
#include "platform/net/TcpSocket.h"
#include "platform/testing/ProgramLines.h"
#include "platform/testing/TestSupport.h"

namespace velkor::emu {
namespace {

namespace o = ofdtest;

// Forms the receipt straight in the device's state, with no session or payment commands, and hands
// back the document's number. Numbers run from 1, so the tests find the document at documents[n -
// 1].
uint32_t Unsent(EmulatorDevice& dev) {
  uint32_t n = 0;
  dev.WithState(
      [&](DeviceState& s) { n = FormFNDocument(s, kDocReceipt, Z(6), FNTlv(1020, "\x01")); });
  return n;
}

// Writes a whole answer in blocks of the FN's; the error byte of the last
// block written.
uint8_t WriteWhole(EmulatorDevice& dev, const std::string& answer) {
  // The length goes out in two bytes, and the FN names its block size in the byte after the error.
  // A refused announcement ends the write here, so callers see its error as they would a block's.
  const std::string start = dev.Execute(Fn(0x32, Le(answer.size(), 2)));
  if (Error(start) != 0) return Error(start);
  // The cast matters where char is signed: the default block size of 240 would otherwise turn
  // negative and become a huge step.
  const size_t block = static_cast<uint8_t>(start[3]);
  // Stays FFh when the answer is empty and no block goes out, so that case never passes for
  // success.
  uint8_t last = 0xFF;
  for (size_t at = 0; at < answer.size(); at += block) {
    // substr clips at the end, so the last block may be shorter. With blocks of 10, an answer of
    // 25 bytes goes as 10, 10 and 5 at offsets 0, 10 and 20.
    const std::string bytes = answer.substr(at, block);
    last = Error(dev.Execute(Fn(0x33, Le(at, 2) + Le(bytes.size(), 1) + bytes)));
    // Stops at the first refusal, which makes the returned error that of the block refused. When
    // all are taken, it is the last block's, where the FN judges the whole answer.
    if (last != 0) break;
  }
  return last;
}

// Reads the two-byte count that follows the error byte of FF3Fh's answer. It falls to 0 when the
// last waiting document gets its ticket.
uint64_t Unconfirmed(EmulatorDevice& dev) {
  return LeAt(dev.Execute(Fn(0x3F)), 3, 2);
}

// 2027-04-03 08:30 UTC.
constexpr uint32_t kTicketTime = 1806741000;

// Checks the helpers against fixed bytes first, since the tests below build and judge messages
// with them. An error there could otherwise hide the same error in the device.
TEST(OFDFraming, TheTestsOwnCrcAndContainerMatchTheExample) {
  // 29B1h is the well-known check value of the CRC-16 with polynomial 1021h and initial value
  // FFFFh.
  EXPECT_EQ(o::Crc("123456789"), 0x29B1);
  // Length 32, A5h, type 7, version 1, the FN in BCD, document 3, no data.
  const std::string example = B({0x20, 0x00, 0x04, 0x54, 0xA5, 0x07, 0x01, 0x00, 0x00, 0x99,
                                 0x99, 0x07, 0x89, 0x00, 0x01, 0x23, 0x45, 0x00, 0x00, 0x03}) +
                              Z(12);
  // The CRC covers the two length bytes and everything after the CRC itself, so bytes 2 and 3 are
  // cut out. They hold 04h 54h, that is 5404h with the low byte first.
  EXPECT_EQ(o::Crc(example.substr(0, 2) + example.substr(4)), 0x5404);
  // With no data the container is its 32-byte header alone, hence the length 20h. The length goes
  // low byte first, but the document's number goes high byte first, as 00 00 03.
  EXPECT_EQ(o::Container(7, 3, ""), example);
}

TEST(FNExchange, TheMessageIsTheOldestUnsentDocumentInItsContainer) {
  EmulatorDevice dev;
  // With nothing to send the command still succeeds: length 0, then the default block size.
  EXPECT_EQ(dev.Execute(Fn(0x30)), B({0xFF, 0x30, 0, 0, 0, 240}));
  // Receipt 3 after two confirmed documents.
  dev.WithState([](DeviceState& s) {
    for (int i = 0; i < 3; ++i) FormFNDocument(s, kDocReceipt, Z(6), FNTlv(1020, "\x01"));
    SetFNBacklog(s, 2);
    SetModelFFDVersion(s, 2);
  });
  // One more receipt behind the awaited one, so that a message built from the newest document
  // instead of the oldest would fail the checks on documents[2].
  Unsent(dev);
  const DeviceState s = dev.State();
  const std::string body = FNDocumentBody(s.fn, s.fn.documents[2]);
  const std::string message = FNOutgoingMessage(s);
  // The container's own header of 32, the document's tag and length of 4, its body, and 8 bytes
  // that close the data. The session header of 30 comes on top and is not counted in the length it
  // carries.
  const size_t length = 32 + 4 + body.size() + 8;
  ASSERT_EQ(message.size(), 30 + length);
  // The session header: signature, S-protocol version and A-protocol version in 8 bytes, the FN as
  // 16 digits of text, the container's length in 2, then 4 bytes of flags and CRC.
  EXPECT_EQ(message.substr(0, 30), B({0x2A, 0x08, 0x41, 0x0A, 0x81, 0xA2, 0x01, 0x05}) +
                                       "9999078900012345" + Le(length, 2) + B({0x14, 0, 0, 0}));
  // The container repeats the length at its own start, and counts these two bytes in it.
  EXPECT_EQ(message.substr(30, 2), Le(length, 2));
  EXPECT_EQ(LeAt(message, 32, 2), o::Crc(message.substr(30, 2) + message.substr(34)));
  // The 16 header bytes after the CRC carry the document type, the FN packed two digits to a byte
  // and the number 3. With the 12 zeros they end at offset 62, where the data starts.
  EXPECT_EQ(message.substr(34, 28), B({0xA5, 0x03, 0x01, 0x00, 0x00, 0x99, 0x99, 0x07, 0x89, 0x00,
                                       0x01, 0x23, 0x45, 0x00, 0x00, 0x03}) +
                                        Z(12));
  EXPECT_EQ(message.substr(62, 4 + body.size()), B({0x03, 0x00}) + Le(body.size(), 2) + body);
  // The sign is the same at every read.
  EXPECT_EQ(FNOutgoingMessage(dev.State()), message);

  // The A-protocol version by the FFD version; 1.2 goes as 1.1.
  for (const auto& [ffd, version] : std::vector<std::pair<uint8_t, std::string>>{
           {1, B({0x01, 0x00})}, {3, B({0x01, 0x10})}, {4, B({0x01, 0x10})}}) {
    SCOPED_TRACE(ffd);
    // The init capture copies ffd because a structured binding can't be named in a plain capture
    // before C++20.
    dev.WithState([ffd = ffd](DeviceState& st) { SetModelFFDVersion(st, ffd); });
    EXPECT_EQ(FNOutgoingMessage(dev.State()).substr(6, 2), version);
  }

  // Read in blocks.
  dev.WithState([](DeviceState& st) { st.fn.exchange.readBlockSize = 16; });
  // Taken afresh, since the loop above left the FFD version at 4 and the header no longer matches
  // the earlier message.
  const std::string now = FNOutgoingMessage(dev.State());
  const std::string a = dev.Execute(Fn(0x30));
  ASSERT_EQ(Error(a), 0);
  EXPECT_EQ(LeAt(a, 3, 2), now.size());
  EXPECT_EQ(static_cast<uint8_t>(a[5]), 16);
  std::string read;
  for (size_t at = 0; at < now.size(); at += 16) {
    // The last request is cut to what remains, because a read running past the end is refused, as
    // the cases below show.
    const size_t n = std::min<size_t>(16, now.size() - at);
    const std::string block = dev.Execute(Fn(0x31, Le(at, 2) + Le(n, 1)));
    ASSERT_EQ(Error(block), 0);
    read += block.substr(3);
  }
  EXPECT_EQ(read, now);

  struct Bad {
    const char* name;
    size_t offset, length;
  };
  // The first case starts 4 bytes before the end and asks for 8. The second asks for one byte more
  // than the block size of 16 set above.
  for (Bad b : {Bad{"past the end", now.size() - 4, 8}, Bad{"longer than a block", 0, 17},
                Bad{"empty", 0, 0}}) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(Error(dev.Execute(Fn(0x31, Le(b.offset, 2) + Le(b.length, 1)))), kErrFNBadValue);
  }
  // A queued message goes first; the wrong password reads nothing.
  dev.WithState([](DeviceState& st) { st.fn.exchange.rawMessages.push_back("raw"); });
  // The length is that of the three letters queued, although receipts are still waiting behind
  // them.
  EXPECT_EQ(LeAt(dev.Execute(Fn(0x30)), 3, 2), 3u);
  // The password field holds 99 in place of 30.
  EXPECT_EQ(Error(dev.Execute(B({0xFF, 0x30, 99, 0, 0, 0}))), kErrBadPassword);
}

TEST(FNExchange, AnAnswerIsWrittenWholeInOrderAndTheTicketTaken) {
  EmulatorDevice dev;
  const uint32_t doc = Unsent(dev);
  dev.WithState([](DeviceState& s) {
    // A small block makes the ticket take many writes, so order and size can be broken one at a
    // time.
    s.fn.exchange.writeBlockSize = 10;
    SetModelFFDVersion(s, 2);
  });
  const std::string good = o::Ticket(doc, o::TicketTags(doc, kTicketTime, "SIGN"));
  // A block without a length announced by FF32h before it is refused for the state, not for its
  // value.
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
       {{0, good.substr(0, 10)}, {10, good.substr(10, 10)}, {20, good.substr(20)}},
       25},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    // Each case announces anew after the last one's refused write, so this also shows that a
    // broken write doesn't block the next announcement. The last byte is the block size of 10.
    ASSERT_EQ(dev.Execute(Fn(0x32, Le(b.announced, 2))), B({0xFF, 0x32, 0, 10}));
    uint8_t last = 0;
    for (const auto& [offset, bytes] : b.blocks) {
      last = Error(dev.Execute(Fn(0x33, Le(offset, 2) + Le(bytes.size(), 1) + bytes)));
      if (last != 0) break;
    }
    EXPECT_EQ(last, kErrFNBadValue);
    // A refused block must leave the document without a ticket.
    EXPECT_FALSE(dev.State().fn.documents[doc - 1].ticket);
  }

  // Announced at FFD 1.05, answered after a switch to 1.2: the version sent
  // is the one echoed.
  ASSERT_EQ(Error(dev.Execute(Fn(0x30))), 0);
  dev.WithState([](DeviceState& s) { SetModelFFDVersion(s, 4); });
  ASSERT_EQ(WriteWhole(dev, good), 0);
  // The ticket: its 1012's time, its 1078 zero-filled to 18.
  const std::string t = dev.Execute(Fn(0x3C, Le(doc, 4)));
  ASSERT_EQ(Error(t), 0);
  // Year, month, day, hour and minute come first. SIGN has 4 letters, so 14 zeros fill the sign to
  // 18, and the document's number closes the answer.
  EXPECT_EQ(t.substr(3), B({27, 4, 3, 8, 30}) + "SIGN" + Z(14) + Le(doc, 4));
  EXPECT_EQ(Unconfirmed(dev), 0u);
  // The accepted answer is kept byte for byte; the blocks refused above left nothing in the list.
  EXPECT_EQ(dev.State().fn.exchange.answers, std::vector<std::string>{good});
  // The ten digits are padded with spaces to the tag's width of 12.
  EXPECT_EQ(dev.State().fn.documents[doc - 1].ticketInn, "7700000000  ");
  // Nothing left to confirm: a whole answer is refused.
  EXPECT_EQ(WriteWhole(dev, good), kErrFNState);
}

// A ticket with one field made wrong, and the reason the FN keeps.
TEST(FNExchange, AnAnswerThatIsNotTheTicketIsRefusedWithItsReason) {
  EmulatorDevice dev;
  // Version 2 goes out as A-protocol 01 05, the version the tickets below carry, so each case
  // differs from what the FN awaits in its own field alone.
  dev.WithState([](DeviceState& s) { SetModelFFDVersion(s, 2); });
  const uint32_t doc = Unsent(dev);
  const std::string tags = o::TicketTags(doc, kTicketTime, "SIGN");
  const std::string good = o::Ticket(doc, tags);
  // Used for the session header, bytes 0 to 29, which the container's CRC does not cover.
  auto with = [&](size_t at, const std::string& bytes) { return o::With(good, at, bytes); };
  // Used for bytes from 30 on. There the CRC has to be made anew, or a stale one could be the
  // reason for the refusal instead of the field under test.
  auto resealed = [&](size_t at, const std::string& bytes) { return o::Resealed(good, at, bytes); };
  std::string noise(80, '\0');
  // Fixed bytes rather than random ones, so a failure repeats. 37 is odd, so no two of the 80 are
  // equal: 11, 48, 85 and so on.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 37 + 11);
  std::string crcFlipped = good;
  // Byte 32 is the low byte of the container's CRC; the data stays intact.
  crcFlipped[32] = static_cast<char>(crcFlipped[32] ^ 0x10);
  const std::string otherFN = "9999078900012346";
  struct Case {
    const char* name;
    std::string answer;
    uint8_t reason;
  };
  // Some sizes are at the edge. 30 + 31 = 61 bytes is one short of the two headers, and size - 31
  // makes the container's length one less than the size - 30 that the session header gives. Offset
  // 39 is the first byte of the packed FN.
  const Case cases[] = {
      {"30 + n random bytes, n at 24", with(0, std::string(24, 'r') + Le(80, 2) + Z(4)) + noise,
       kTicketBadFormat},
      {"shorter than 62", good.substr(0, 30) + Z(31), kTicketBadFormat},
      {"a bit of the CRC", crcFlipped, kTicketBadCrc},
      {"another document's 1040", o::Ticket(doc, o::TicketTags(doc + 1, kTicketTime, "SIGN")),
       kTicketBadDocument},
      {"no 1040", o::Ticket(doc, o::Tlv(1041, o::kFN)), kTicketBadDocument},
      {"another 1041", o::Ticket(doc, o::TicketTags(doc, kTicketTime, "SIGN", otherFN)),
       kTicketBadFN},
      {"another FN in the session header", o::Message(o::kFFD105, good.substr(30), otherFN),
       kTicketBadFN},
      {"another FN in the container", resealed(39, B({0x99, 0x98})), kTicketBadFN},
      {"signature", with(0, B({0x2A, 0x08, 0x41, 0x0B})), kTicketBadFormat},
      {"S-protocol version", with(4, B({0x81, 0xA3})), kTicketBadFormat},
      {"another A-protocol version", with(6, B({0x01, 0x10})), kTicketBadFormat},
      {"no container flag", with(26, B({0x10})), kTicketBadFormat},
      {"container length other than 24's", resealed(30, Le(good.size() - 31, 2)), kTicketBadFormat},
      {"message type", resealed(34, B({0xA4})), kTicketBadFormat},
      {"not the operator's confirmation", resealed(35, B({0x03})), kTicketBadFormat},
      {"container version", resealed(36, B({0x02})), kTicketBadFormat},
      {"no tag 7 first", o::Message(o::kFFD105, o::Container(7, doc, o::Tlv(3, tags))),
       kTicketBadFormat},
      {"tag 7 longer than the data",
       o::Message(o::kFFD105, o::Container(7, doc, o::Tlv(7, tags).substr(0, 20))),
       kTicketBadFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that a reason left by the case before can't satisfy the check.
    dev.WithState([](DeviceState& s) { s.fn.exchange.refusal = 0; });
    // A refused answer must change nothing: the same document still waits and the same message
    // goes out again, byte for byte.
    const std::string before = FNOutgoingMessage(dev.State());
    EXPECT_EQ(WriteWhole(dev, c.answer), kErrFNAnswer);
    EXPECT_EQ(dev.State().fn.exchange.refusal, c.reason);
    EXPECT_EQ(Unconfirmed(dev), 1u);
    EXPECT_EQ(FNOutgoingMessage(dev.State()), before);
  }
  // None of the refused answers was kept, although their blocks were written.
  EXPECT_TRUE(dev.State().fn.exchange.answers.empty());

  // Other flag bits and the session CRC are not read; a ticket without 1012
  // or 1078 takes the FN's clock and a zero sign.
  dev.WithState([](DeviceState& s) {
    s.date[0] = 3, s.date[1] = 4, s.date[2] = 27;  // day, month, year
    s.time[0] = 9, s.time[1] = 15;
  });
  std::string bare = o::Ticket(doc, o::Tlv(1040, Le(doc, 4)) + o::Tlv(1041, o::kFN));
  // Flags 14h become 05h, which share just bit 04h, the container flag; 10h alone was refused
  // above. The other bits, the second flag byte and the CRC are arbitrary and must be ignored.
  bare.replace(26, 4, B({0x05, 0x80, 0xAB, 0xCD}));
  ASSERT_EQ(WriteWhole(dev, bare), 0);
  EXPECT_EQ(dev.State().fn.exchange.refusal, 0);
  // The clock set above, 09:15 on 3 April 2027, now year first, and 18 zero bytes for the missing
  // sign.
  EXPECT_EQ(dev.Execute(Fn(0x3C, Le(doc, 4))).substr(3), B({27, 4, 3, 9, 15}) + Z(18) + Le(doc, 4));

  // A queued message is no document: any whole answer clears it.
  const uint32_t next = Unsent(dev);
  dev.WithState([](DeviceState& s) { s.fn.exchange.rawMessages.push_back("raw"); });
  // The first 24 bytes of a ticket, a true length of 3 and three letters: no container at all, yet
  // accepted, because the raw message was the one being answered.
  EXPECT_EQ(WriteWhole(dev, good.substr(0, 24) + Le(3, 2) + Z(4) + "abc"), 0);
  EXPECT_TRUE(dev.State().fn.exchange.rawMessages.empty());
  // The receipt formed beside the raw message must not take that answer for its ticket.
  EXPECT_FALSE(dev.State().fn.documents[next - 1].ticket);
}

TEST(FNExchange, TheOFDTableIsWritable) {
  EmulatorDevice dev;
  std::string host = "::1";
  // Filled with zeros to the field's full width, because the read below returns all 64 bytes and
  // not just the text.
  host.resize(64, '\0');
  // After the password come the table, the row in two bytes with the low one first, and the field:
  // 1 is the host, 2 the port.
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
  // This wait also bounds the exchange: a server that holds the line open without sending costs
  // half a second, not a hang.
  c.SetReadTimeout(500);
  c.Write(message);
  std::string got;
  try {
    // The loop has no exit but the NetError thrown when no byte can be read. What came before it
    // is the result, empty if the server sent nothing.
    for (;;) got += static_cast<char>(c.ReadByte());
  } catch (const velkor::net::NetError&) {
  }
  return got;
}

// A receipt's message as an FN sends it, with service data 12 34.
std::string ReceiptMessage(uint32_t number, const std::string& aVersion = o::kFFD105) {
  // The number goes in twice, in the container's header and in tag 1040. The document takes 4 + 5
  // + 8 = 17 bytes, and with the 8 zeros and both headers the message is 87 bytes long.
  return o::Message(
      aVersion,
      o::Container(3, number,
                   o::Tlv(3, o::Tlv(1020, "\x10") + o::Tlv(1040, o::Le(number, 4))) + Z(8),
                   o::kFNBcd, B({0x12, 0x34})));
}

// The tags of a ticket's tag 7; fails the test when the ticket is not
// framed as the message was.
Items TicketItems(const std::string& t, const std::string& message) {
  EXPECT_GE(t.size(), 66u);
  // 66 is the two headers, 30 + 32, and tag 7's own 4 bytes. A shorter ticket must leave here, as
  // substr would throw; ASSERT can't be used in a function that returns a value.
  if (t.size() < 66) return {};
  EXPECT_EQ(t.substr(0, 24), message.substr(0, 24));
  EXPECT_EQ(LeAt(t, 24, 2), t.size() - 30);
  EXPECT_EQ(t.substr(26, 4), B({0x14, 0, 0, 0}));
  EXPECT_EQ(LeAt(t, 30, 2), t.size() - 30);
  EXPECT_EQ(LeAt(t, 32, 2), o::Crc(t.substr(30, 2) + t.substr(34)));
  // A5h, type 7, version 1, service data 1 and the FN as sent, the
  // document's number.
  EXPECT_EQ(t.substr(34, 3), B({0xA5, 0x07, 0x01}));
  // Two bytes of service data, eight of the FN and three of the number, offsets 37 to 49.
  EXPECT_EQ(t.substr(37, 13), message.substr(37, 13));
  EXPECT_EQ(t.substr(50, 12), Z(12));
  EXPECT_EQ(LeAt(t, 62, 2), 7u);
  EXPECT_EQ(LeAt(t, 64, 2), t.size() - 66);
  return ParseTlv(t.substr(66));
}

TEST(OFDServerStandIn, AnswersAGoodMessageWithItsTicket) {
  OFDServer server;
  const uint16_t port = server.Start();
  OFDServer::Behaviour b;
  b.inn = "123456789012";
  server.SetBehaviour(b);
  const std::string message = ReceiptMessage(0x010203);
  // The server stamps the ticket from the clock, so the time in 1012 is checked to lie between
  // readings taken before and after the exchange.
  const auto before = static_cast<uint32_t>(std::time(nullptr));
  const std::string reply = Exchange(port, message);
  const auto after = static_cast<uint32_t>(std::time(nullptr));
  const Items items = TicketItems(reply, message);
  ASSERT_EQ(Tags(items), (std::vector<int>{1017, 1041, 1040, 1012, 1068, 1078}));
  EXPECT_EQ(items[0].second, "123456789012");
  EXPECT_EQ(items[1].second, "9999078900012345");
  EXPECT_EQ(items[2].second, Le(0x010203, 4));
  EXPECT_GE(LeAt(items[3].second, 0, 4), before);
  EXPECT_LE(LeAt(items[3].second, 0, 4), after);
  EXPECT_EQ(items[4].second, B({0xFE, 0x03, 0x01, 0x00, 0x00}));
  EXPECT_EQ(items[5].second, "OFD-SIGN-000000001");
  // The container has the number high byte first, while tag 1040 above has it low byte first.
  EXPECT_EQ(reply.substr(47, 3), B({0x01, 0x02, 0x03}));
  // Every A-protocol version the server knows, over both loopbacks.
  const std::string versions[] = {B({0x00, 0x01}), B({0x00, 0x02}), B({0x01, 0x00}),
                                  B({0x01, 0x05}), B({0x01, 0x10})};
  for (const std::string& v : versions) {
    SCOPED_TRACE(LeAt(v, 0, 2));
    const std::string m = ReceiptMessage(7, v);
    EXPECT_EQ(Tags(TicketItems(Exchange(port, m, "::1"), m)).size(), 6u);
  }
  // One line for the first message and one for each of the five versions.
  ASSERT_EQ(server.Lines().size(), 6u);
  // The number is logged in decimal: 010203h is 66051.
  EXPECT_EQ(server.Lines()[0],
            "OFD: message 1 from FN 9999078900012345, document 3 number 66051, " +
                std::to_string(message.size()) + " bytes");
  // Without a sign of its own, no 1078.
  b.body = std::string();
  server.SetBehaviour(b);
  EXPECT_EQ(Tags(TicketItems(Exchange(port, message), message)),
            (std::vector<int>{1017, 1041, 1040, 1012, 1068}));
}

TEST(OFDServerStandIn, RefusesABadMessageWithoutAnAnswer) {
  OFDServer server;
  const uint16_t port = server.Start();
  const std::string good = ReceiptMessage(5);
  auto with = [&](size_t at, const std::string& bytes) { return o::With(good, at, bytes); };
  auto resealed = [&](size_t at, const std::string& bytes) { return o::Resealed(good, at, bytes); };
  std::string crcFlipped = good;
  // Byte 33 is the high byte of the CRC.
  crcFlipped[33] = static_cast<char>(crcFlipped[33] ^ 0x80);
  struct Case {
    const char* name;
    std::string message;
    const char* why;
  };
  // size - 29 makes the container's length 58 where the session header says 57. Offset 62 is the
  // document's tag, changed to 5 while the container still says 3.
  const Case cases[] = {
      {"a bit of the CRC", crcFlipped, "bad CRC"},
      {"A-protocol version 01 20", with(6, B({0x01, 0x20})), "unknown A-protocol version 01 20"},
      {"signature", with(2, B({0x40})), "bad signature"},
      {"S-protocol version", with(5, B({0xA1})), "bad S-protocol version"},
      {"no container flag", with(26, B({0x10})), "no container"},
      {"container length", resealed(30, Le(good.size() - 29, 2)),
       "container length disagrees with the header"},
      {"message type", resealed(34, B({0xA6})), "not a fiscal data message"},
      {"container version", resealed(36, B({0x02})), "unknown container version"},
      {"document of another type", resealed(62, B({0x05})), "no document of the container's type"},
      {"no 1040", o::Message(o::kFFD105, o::Container(3, 5, o::Tlv(3, o::Tlv(1020, "\x10")))),
       "no document number"},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    EXPECT_EQ(Exchange(port, c.message), "");
    // Stops before back() if no line was written. Refused messages are counted and logged one by
    // one, so the number in each line is the case's place in the list.
    ASSERT_EQ(server.Lines().size(), n);
    EXPECT_EQ(server.Lines().back(), "OFD: refused message " + std::to_string(n) + ": " + c.why);
  }
  // A refused message is still kept among those received.
  EXPECT_EQ(server.Messages().size(), n);
}

TEST(OFDServerStandIn, MisbehavesAsItsBehaviourSays) {
  OFDServer server;
  const uint16_t port = server.Start();
  const std::string message = ReceiptMessage(5);
  // Both headers and tag 7's header, then the six tags of a ticket, each with 4 bytes of tag and
  // length: 12 digits of INN make 16, 16 of the FN make 20, down to the 18-byte sign that makes
  // 22. In all 149.
  const size_t ticket = 30 + 32 + 4 + 16 + 20 + 8 + 8 + 9 + 22;
  struct Case {
    const char* name;
    std::function<void(OFDServer::Behaviour&)> set;
    size_t size;  // bytes the client gets
  };
  const Case cases[] = {
      {"announces 40", [](OFDServer::Behaviour& b) { b.announce = 40; }, ticket},
      {"closes after 20", [](OFDServer::Behaviour& b) { b.sendBytes = 20; }, 20},
      {"silent", [](OFDServer::Behaviour& b) { b.silent = true; }, 0},
      {"late, byte by byte",
       [](OFDServer::Behaviour& b) {
         b.byteByByte = true;
         // Well under the client's read timeout of 500 ms, so a slow answer still arrives whole.
         b.delayMs = 50;
       },
       ticket},
      {"raw", [](OFDServer::Behaviour& b) { b.raw = "0123456789"; }, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OFDServer::Behaviour b;
    c.set(b);
    server.SetBehaviour(b);
    const std::string reply = Exchange(port, message);
    EXPECT_EQ(reply.size(), c.size);
    // A negative value means no false length. When set to 40, the header lies but all 149 bytes
    // are still sent.
    if (b.announce >= 0) {
      EXPECT_EQ(LeAt(reply, 24, 2), 40u);
    }
  }
  // Every message is kept as it came, even when the server stays silent or cuts its answer short.
  EXPECT_EQ(server.Messages(), std::vector<std::string>(std::size(cases), message));

  // One field of a good ticket spoiled, the rest as it was.
  using Spoil = OFDServer::Behaviour::Spoil;
  // Each check compares a fault with whether it was asked for, so it proves both that the chosen
  // field is wrong and that the other three are right. A ticket with a false FN or number must
  // therefore still have a correct CRC.
  for (const Spoil spoil : {Spoil::Crc, Spoil::Document, Spoil::FN, Spoil::Signature}) {
    SCOPED_TRACE(static_cast<int>(spoil));
    OFDServer::Behaviour b;
    b.spoil = spoil;
    server.SetBehaviour(b);
    std::string t = Exchange(port, message);
    ASSERT_EQ(t.size(), ticket);
    EXPECT_EQ(LeAt(t, 32, 2) != o::Crc(t.substr(30, 2) + t.substr(34)), spoil == Spoil::Crc);
    EXPECT_EQ(t[0] != '\x2A', spoil == Spoil::Signature);
    const Items items = ParseTlv(t.substr(66));
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[1].second != "9999078900012345", spoil == Spoil::FN);
    EXPECT_EQ(items[2].second != Le(5, 4), spoil == Spoil::Document);
  }
  server.Stop();
}

TEST(FNExchange, TheProgramWithOfdPointsTheTableAtItsStandIn) {
  velkor::testing::TProgramLines program(
      {velkor::testing::ProgramDir() + "/velkor-emulator", "--pty", "--protocol", "1", "--ofd"});
  ASSERT_TRUE(program.Started());
  const std::string line = program.ReadLine();
  ASSERT_EQ(line.rfind("/dev/pts/", 0), 0u) << line;
  // Frame protocol 1: STX, length, data, the XOR of length and data; the
  // device acknowledges and answers in the same frame.
  auto ask = [&](TPtyHost& host, const std::string& data) {
    std::string frame = B({0x02, static_cast<int>(data.size())}) + data;
    // The XOR starts from the length and leaves STX out. For the data F7 01 the frame is 02 02 F7
    // 01 F4.
    uint8_t x = static_cast<uint8_t>(data.size());
    for (char d : data) x ^= static_cast<uint8_t>(d);
    frame += static_cast<char>(x);
    // 1000 is more than a frame with a one-byte length can hold, so the read ends on 300 ms of
    // silence.
    std::string got = host.Ask(frame, 1000, 300);
    // Acknowledges the answer; wanting 0 bytes, it returns without reading.
    host.Ask(B({0x06}), 0, 0);
    // ACK, STX, length, then the answer.
    return got.size() > 3 ? got.substr(3, static_cast<uint8_t>(got[2])) : std::string();
  };
  uint16_t port = 0;
  {
    TPtyHost host(line, B4800);
    const std::string hostField = ask(host, B({0x1F}) + kPw + B({kOFDTable, 1, 0, 1}));
    // The field starts after the code and the error byte. The zero appended to the nine characters
    // proves that the text ends there.
    EXPECT_EQ(hostField.substr(2, 10), std::string("127.0.0.1") + '\0');
    const std::string portField = ask(host, B({0x1F}) + kPw + B({kOFDTable, 1, 0, 2}));
    ASSERT_EQ(portField.size(), 4u);
    // The port is learnt from the device's table, as a host would learn it, and the exchange below
    // shows that the server really listens there.
    port = static_cast<uint16_t>(LeAt(portField, 2, 2));
    const std::string params = ask(host, B({0xF7, 0x01}));
    ASSERT_GT(params.size(), 7u);
    // Flags start at byte 2 of the answer, eight to a byte: 44 = 5 * 8 + 4, so byte 5 of them, bit
    // 10h. Without --ofd this flag is off.
    EXPECT_NE(static_cast<uint8_t>(params[2 + 5]) & 0x10, 0);  // EoD: flag 44
  }
  const std::string message = ReceiptMessage(1);
  // The size of a whole ticket, as added up in the test of the server's behaviour.
  EXPECT_EQ(Exchange(port, message).size(), 149u);
  program.Terminate();
  const std::string rest = program.ReadRest();
  EXPECT_TRUE(velkor::testing::EndedWell(program.Wait()));
  EXPECT_NE(rest.find("OFD: message 1 from FN 9999078900012345, document 3 number 1, " +
                      std::to_string(message.size()) + " bytes\n"),
            std::string::npos)
      << rest;
}

}  // namespace
}  // namespace velkor::emu
