// Frame protocol 1 against the emulator over a real pty.

#include <gtest/gtest.h>

#include <functional>

#include "emulator/Emulator.h"
#include "foundation/DriverError.h"
#include "link/ComPort.h"
#include "link/LocalDriver.h"
#include "link/PrinterProtocol.h"
#include "link/tests/LinkTestSupport.h"

using linktest::Bytes;
using linktest::Hex;

namespace {

class Protocol1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    logPath = linktest::StartLog();
    linktest::MapCom(3, emu.StartPty());
    params.ComNumber = 3;
    params.BaudRate = 6;
    params.Timeout = 150;
    driver = std::make_shared<TLocalDriver>(params);
    driver->OpenPort();
  }

  TCommandRec Cmd(const std::string& bytes, int timeout = 500) {
    TCommandRec rec;
    rec.Command = bytes;
    rec.Code = static_cast<uint8_t>(bytes[0]);
    rec.Timeout = timeout;
    return rec;
  }

  int SendCode(TCommandRec& rec) {
    try {
      driver->Send(rec);
      return 0;
    } catch (const EDriverError& e) {
      return e.ErrorCode;
    }
  }

  void TearDown() override {
    if (HasFailure() && getenv("LINKTEST_LOG"))
      fprintf(stderr, "%s\n", linktest::ReadFile(logPath).c_str());
  }

  std::string logPath;
  velkor::emu::Emulator emu{1};
  TConnectionParams params;
  std::shared_ptr<TLocalDriver> driver;
};

const std::string kPassword = Bytes("1E 00 00 00");

TEST_F(Protocol1Test, OneByteCommandTravelsWithHandshakeAndExactFrames) {
  auto rec = Cmd(Bytes("FC"));
  driver->Send(rec);
  EXPECT_EQ(Hex(rec.TxData), "02 01 FC FD");
  // The host probed, sent the frame, acknowledged the answer.
  EXPECT_EQ(Hex(emu.WaitRawInput(6)), "05 02 01 FC FD 06");
  // The device said "idle", took the frame, then sent the answer frame.
  std::string out = emu.RawOutput();
  ASSERT_GT(out.size(), 2u);
  EXPECT_EQ(Hex(out.substr(0, 2)), "15 06");
  EXPECT_EQ(rec.RxData, out.substr(2));
  EXPECT_EQ(rec.Answer, rec.RxData.substr(2, rec.RxData.size() - 3));
  EXPECT_EQ(Hex(rec.Answer.substr(0, 2)), "FC 00");
  EXPECT_TRUE(params.ENQSent);
}

TEST_F(Protocol1Test, StaleAnswerIsReadAndDroppedBeforeTheCommand) {
  emu.LeaveStaleAnswer(Bytes("13 00 1E"));
  auto rec = Cmd(Bytes("13") + kPassword);
  driver->Send(rec);
  EXPECT_EQ(Hex(rec.Answer), "13 00 1E");
  // ENQ, ACK of the stale answer, ENQ again, then the command.
  std::string in = emu.WaitRawInput(11);
  EXPECT_EQ(Hex(in.substr(0, 3)), "05 06 05");
  EXPECT_EQ(Hex(in.substr(3, 8)), "02 05 13 1E 00 00 00 08");
  ASSERT_EQ(emu.Device().Received().size(), 1u);  // the stale one was never a command
}

TEST_F(Protocol1Test, NakToTheProbeForALostAnswerFails) {
  // Scripted device: idle, takes the frame, never answers, then says it has nothing.
  emu.Expect(Bytes("05"), Bytes("15"));
  emu.Expect(Bytes("02 01 FC FD"), Bytes("06"));
  emu.Expect(Bytes("05"), Bytes("15"));
  auto rec = Cmd(Bytes("FC"), 200);
  EXPECT_EQ(SendCode(rec), -1);
  EXPECT_TRUE(emu.ScriptDone());
  EXPECT_EQ(emu.ScriptErrors(), std::vector<std::string>{});
  EXPECT_FALSE(params.ENQSent);
}

TEST_F(Protocol1Test, NakedFramesAreResentUpToTheRetryCount) {
  struct Case {
    int naks;
    int expectCode;
    size_t frameWrites;
  };
  for (Case c : {Case{3, 0, 4}, Case{4, -1, 4}, Case{0, 0, 1}}) {
    SCOPED_TRACE(c.naks);
    emu.ClearRaw();
    params.CommandRetryCount = 4;
    int before = params.NakCount;
    emu.NakNextFrames(c.naks);
    auto rec = Cmd(Bytes("FC"));
    EXPECT_EQ(SendCode(rec), c.expectCode);
    EXPECT_EQ(linktest::Count(Hex(emu.RawInput()), "02 01 FC FD"), c.frameWrites);
    EXPECT_EQ(params.NakCount - before, std::min(c.naks, 4));
  }
}

TEST_F(Protocol1Test, NoAckAwaitedWhenMaxAnsCountBelowOne) {
  params.MaxAnsCount = 0;
  auto rec = Cmd(Bytes("FC"));
  EXPECT_EQ(SendCode(rec), -1);
  EXPECT_TRUE(emu.Device().Received().size() <= 1u);
}

TEST_F(Protocol1Test, NoAnswerCommandReturnsAfterTheAckAndKeepsTheRecord) {
  auto rec = Cmd(Bytes("FE FB 00 00 00 00"));
  rec.Answer = "old answer";
  rec.TxData = "old tx";
  rec.RxData = "old rx";
  driver->Send(rec);
  EXPECT_EQ(rec.Answer, "old answer");
  EXPECT_EQ(rec.TxData, "old tx");
  EXPECT_EQ(rec.RxData, "old rx");
  // Nothing was read for it: the next command finds the device idle.
  auto next = Cmd(Bytes("FC"));
  driver->Send(next);
  EXPECT_EQ(Hex(next.Answer.substr(0, 2)), "FC 00");
  EXPECT_EQ(Hex(emu.WaitRawInput(16)), "05 02 06 FE FB 00 00 00 00 03 05 02 01 FC FD 06");
}

TEST_F(Protocol1Test, AnswerWithWrongChecksumIsFetchedAgainNotDelivered) {
  // Flip the checksum byte of the next answer frame (after STX, LEN and 8 data bytes).
  auto probe = Cmd(Bytes("FC"));
  driver->Send(probe);
  size_t crcAt = probe.RxData.size() - 1;
  emu.CorruptNextAnswer(static_cast<int>(crcAt));
  auto rec = Cmd(Bytes("FC"));
  driver->Send(rec);
  EXPECT_EQ(rec.Answer, probe.Answer);
  // The host refused the damaged frame and asked for the answer again.
  std::string in = Hex(emu.WaitRawInput(14));
  EXPECT_NE(in.find("02 01 FC FD 15 05 06"), std::string::npos) << in;
  EXPECT_EQ(emu.Device().Received().size(), 2u);
}

TEST_F(Protocol1Test, DamagedAnswerFramesAreFetchedAgain) {
  auto probe = Cmd(Bytes("FC"));
  driver->Send(probe);
  struct Fault {
    const char* name;
    std::function<void()> inject;
  };
  const Fault faults[] = {
      {"drop", [&] { emu.DropNextAnswerByte(3); }},
      {"duplicate", [&] { emu.DuplicateNextAnswerByte(3); }},
      {"corrupt data", [&] { emu.CorruptNextAnswer(4); }},
      {"late", [&] { emu.DelayNextAnswer(100); }},  // within the command's time-out
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    emu.Device().ClearReceived();
    f.inject();
    auto rec = Cmd(Bytes("FC"), 400);
    driver->Send(rec);
    EXPECT_EQ(rec.Answer, probe.Answer);
    EXPECT_EQ(emu.Device().Received().size(), 1u);  // taken once, given twice
  }
}

TEST_F(Protocol1Test, MissingAnswerIsNeverAnEmptySuccess) {
  struct Case {
    bool doNotSendEnq;
    int maxAns;
  };
  for (Case c : {Case{true, 4}, Case{false, 4}, Case{false, 1}}) {
    SCOPED_TRACE(c.doNotSendEnq);
    params.DoNotSendENQ = c.doNotSendEnq;
    params.MaxAnsCount = c.maxAns;
    auto ok = Cmd(Bytes("FC"));
    driver->Send(ok);  // ENQSent now true
    emu.IgnoreNextFrames(1);
    emu.StopAnswering(false);
    // The device ACKs nothing and answers nothing for this one.
    auto rec = Cmd(Bytes("FC"), 100);
    EXPECT_EQ(SendCode(rec), -1);
    EXPECT_TRUE(rec.Answer.empty());
  }
}

TEST_F(Protocol1Test, WrongPasswordGetsTheDeviceError) {
  auto good = Cmd(Bytes("13") + kPassword);
  driver->Send(good);
  EXPECT_EQ(Hex(good.Answer), "13 00 1E");
  auto bad = Cmd(Bytes("13 63 00 00 00"));
  driver->Send(bad);
  EXPECT_EQ(Hex(bad.Answer), "13 4F");
}

TEST_F(Protocol1Test, OverlongCommandIsRefusedBeforeAnythingIsSent) {
  auto rec = Cmd(std::string(1, '\x1E') + std::string(255, 'x'));
  try {
    driver->Send(rec);
    FAIL() << "sent";
  } catch (const EDriverError& e) {
    EXPECT_EQ(e.ErrorCode, -9);
    EXPECT_NE(std::string(e.what()).find("256"), std::string::npos);
  }
  EXPECT_TRUE(emu.RawInput().empty());
  // 255 bytes still fit the length byte.
  TConnectionParams p;
  TPrinterProtocol proto(std::make_shared<TComPort>(p), p);
  EXPECT_EQ(proto.Encode(std::string(255, 'x')).substr(0, 2), Bytes("02 FF"));
}

// A reply that comes after its wait ran out is the reply to the next
// question: a NAK taken for the frame's would have the frame sent again, a
// late ACK would fail a command the device carried out.
TEST_F(Protocol1Test, ALateReplyNeverHasATakenFrameSentAgain) {
  struct Case {
    const char* name;
    std::function<void()> fault;
  };
  const Case cases[] = {
      // The probe's first NAK comes during its second wait, the second one
      // while the frame's ACK is awaited.
      {"late NAKs to the probe", [&] { emu.DelayNextHandshakes(2, 80); }},
      {"late ACK of the frame",
       [&] {
         params.DoNotSendENQ = true;  // no probe: the frame's ACK is the next reply
         emu.DelayNextHandshakes(1, 250);
       }},
      {"answer stalled mid-frame", [&] { emu.StallNextAnswer(4, 150); }},
  };
  params.Timeout = 50;
  auto first = Cmd(Bytes("13") + kPassword);
  driver->Send(first);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emu.Device().ClearReceived();
    c.fault();
    auto rec = Cmd(Bytes("13") + kPassword, 2000);
    EXPECT_EQ(SendCode(rec), 0);
    EXPECT_EQ(Hex(rec.Answer), "13 00 1E");
    EXPECT_EQ(emu.Device().Received().size(), 1u) << "the device took it once";
    params.DoNotSendENQ = false;
    // What the faults left on the line goes with the next exchange.
    auto next = Cmd(Bytes("FC"));
    EXPECT_EQ(SendCode(next), 0);
    EXPECT_EQ(Hex(next.Answer.substr(0, 2)), "FC 00");
  }
}

// A time-out shorter than the line needs for an answer at its speed is
// raised to that: the answer is read whole, not asked for again.
TEST_F(Protocol1Test, EveryWaitLastsAtLeastWhatItsBytesTakeAtTheLinesSpeed) {
  params.BaudRate = 0;  // 2400 bit/s: the status answer's 48 bytes take 200 ms
  params.Timeout = 1;
  driver = std::make_shared<TLocalDriver>(params);
  driver->OpenPort();
  auto status = Cmd(Bytes("11") + kPassword, 2000);
  driver->Send(status);
  ASSERT_GT(status.Answer.size(), 40u);
  emu.WaitRawInput(10);  // its ACK too
  emu.ClearRaw();
  emu.StallNextAnswer(4, 40);
  auto rec = Cmd(Bytes("11") + kPassword, 2000);
  EXPECT_EQ(SendCode(rec), 0);
  EXPECT_EQ(rec.Answer, status.Answer);
  EXPECT_EQ(Hex(emu.WaitRawInput(10)), "05 02 05 11 1E 00 00 00 0A 06") << "asked once";
}

TEST_F(Protocol1Test, StrayEnqFromTheDeviceIsDrainedAndRetried) {
  emu.Expect(Bytes("05"), Bytes("05 AA BB"));
  emu.Expect(Bytes("05"), Bytes("15"));
  emu.Expect(Bytes("02 01 FC FD"), Bytes("06 02 03 FC 00 01 FE"));
  emu.Expect(Bytes("06"), "");
  auto rec = Cmd(Bytes("FC"));
  driver->Send(rec);
  EXPECT_EQ(Hex(rec.Answer), "FC 00 01");
  EXPECT_EQ(Hex(rec.RxData), "02 03 FC 00 01 FE");
  EXPECT_EQ(emu.ScriptErrors(), std::vector<std::string>{});
}

}  // namespace
