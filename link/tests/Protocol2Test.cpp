// Frame protocol 2 against the emulator over a real pty, and the frame bytes
// the protocol builds.

#include <gtest/gtest.h>

#include "emulator/Emulator.h"
#include "foundation/CRC16.h"
#include "foundation/DriverError.h"
#include "link/ComPort.h"
#include "link/LocalDriver.h"
#include "link/PrinterProtocol.h"
#include "link/PrinterProtocol2.h"
#include "link/PrinterProtocolFactory.h"
#include "link/tests/LinkTestSupport.h"

using linktest::Bytes;
using linktest::Hex;

namespace {

TEST(Protocol2Frames, WorkedFramesAndCrc) {
  TConnectionParams p;
  TPrinterProtocol2 proto(std::make_shared<TComPort>(p), p);
  struct Case {
    int frame;
    const char* wire;
  };
  for (Case c : {Case{1, "8F 03 00 01 00 FC 7D E6"}, Case{0x8F, "8F 03 00 9F 81 00 FC 26 C6"},
                 Case{0x9F, "8F 03 00 9F 83 00 FC 45 85"}}) {
    proto.SetFrameNumber(c.frame);
    EXPECT_EQ(Hex(proto.Encode(Bytes("FC"))), c.wire);
  }
  EXPECT_EQ(Hex(proto.Encode("")), "8F 00 00 0F 1D");
  // The length field holds data + 2 in 16 bits: longer data is refused.
  proto.SetFrameNumber(0);
  EXPECT_EQ(proto.Encode(std::string(65533, 'x')).size(), 1u + 2 + 2 + 65533 + 2);
  try {
    proto.Encode(std::string(65534, 'x'));
    ADD_FAILURE() << "encoded";
  } catch (const EDriverError& e) {
    EXPECT_EQ(e.ErrorCode, -9);
  }
  EXPECT_EQ(CRC16CCITT("123456789"), 0x29B1);
  bool lone = false;
  EXPECT_THROW(TPrinterProtocol2::DeStuffing(Bytes("01 9F 22"), lone), std::runtime_error);
  EXPECT_EQ(Hex(TPrinterProtocol2::DeStuffing(Bytes("9F 81 9F 83 9F"), lone)), "8F 9F");
  EXPECT_TRUE(lone);
}

TEST(ProtocolFactory, OnlyTypeOneGivesProtocolTwo) {
  TConnectionParams p;
  auto port = std::make_shared<TComPort>(p);
  for (int type : {-1, 0, 1, 2, 7}) {
    auto proto = ProtocolFactoryClassByType(type).Instance(port, p);
    EXPECT_EQ(dynamic_cast<TPrinterProtocol2*>(proto.get()) != nullptr, type == 1) << type;
    EXPECT_EQ(dynamic_cast<TPrinterProtocol*>(proto.get()) != nullptr, type != 1) << type;
  }
}

TEST(ConnectionParams, HostAndAssign) {
  TConnectionParams a;
  a.ComputerName = "kkt.local";
  a.IPAddress = "10.0.0.5";
  EXPECT_EQ(a.GetHost(), "kkt.local");
  a.UseIPAddress = true;
  EXPECT_EQ(a.GetHost(), "10.0.0.5");
  a.CommandRetryCount = 9;
  a.TLSMode = 1;
  a.TLSCAPath = "/etc/ca.pem";
  TConnectionParams b;
  b.Assign(a);
  EXPECT_EQ(b.CommandRetryCount, 9);
  EXPECT_EQ(b.TLSMode, 1);
  EXPECT_EQ(b.TLSCAPath, "/etc/ca.pem");
  EXPECT_EQ(b.GetHost(), "10.0.0.5");
}

class Protocol2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    linktest::MapCom(4, emu.StartPty());
    params.ComNumber = 4;
    params.BaudRate = 6;
    params.Timeout = 150;
    params.ProtocolType = 1;
    driver = std::make_shared<TLocalDriver>(params);
    driver->OpenPort();
  }

  TCommandRec Cmd(const std::string& bytes, int timeout = 300) {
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

  velkor::emu::Emulator emu{2};
  TConnectionParams params;
  std::shared_ptr<TLocalDriver> driver;
};

TEST_F(Protocol2Test, FirstExchangeSynchronisesThenSendsTheNextNumber) {
  struct Case {
    uint16_t deviceNumber;
    const char* tx;
  };
  for (Case c : {Case{0, "8F 03 00 01 00 FC 7D E6"}, Case{0x8E, "8F 03 00 9F 81 00 FC 26 C6"},
                 Case{0x9E, "8F 03 00 9F 83 00 FC 45 85"}}) {
    SCOPED_TRACE(c.deviceNumber);
    emu.SetFrameNumber(c.deviceNumber);
    driver = std::make_shared<TLocalDriver>(params);  // unsynchronised again
    driver->OpenPort();
    emu.ClearRaw();
    auto rec = Cmd(Bytes("FC"));
    driver->Send(rec);
    EXPECT_EQ(Hex(rec.TxData), c.tx);
    EXPECT_EQ(Hex(emu.WaitRawInput(5 + rec.TxData.size()).substr(5)), c.tx);
    EXPECT_EQ(rec.RxData, emu.RawOutput());
    EXPECT_EQ(Hex(rec.Answer.substr(0, 2)), "FC 00");
  }
}

TEST_F(Protocol2Test, SyncAnswerIsPartOfRxData) {
  emu.SetFrameNumber(0x41);
  auto rec = Cmd(Bytes("FC"));
  driver->Send(rec);
  std::string out = emu.RawOutput();
  // The device's frame-number answer (no data), then the command's answer.
  EXPECT_EQ(Hex(out.substr(0, 5)), "8F 02 00 41 00");
  EXPECT_EQ(rec.RxData, out);
  auto second = Cmd(Bytes("FC"));
  driver->Send(second);
  EXPECT_EQ(Hex(second.TxData.substr(0, 5)), "8F 03 00 43 00");
}

TEST_F(Protocol2Test, FrameNumberWrapsAfterFFFF) {
  emu.SetFrameNumber(0xFFFE);
  auto a = Cmd(Bytes("FC"));
  driver->Send(a);
  EXPECT_EQ(Hex(a.TxData.substr(0, 5)), "8F 03 00 FF FF");
  auto b = Cmd(Bytes("FC"));
  driver->Send(b);
  EXPECT_EQ(Hex(b.TxData.substr(0, 5)), "8F 03 00 00 00");
}

TEST_F(Protocol2Test, AnswerWithThePreviousNumberResynchronises) {
  emu.SetFrameNumber(9);
  auto first = Cmd(Bytes("FC"));
  driver->Send(first);  // frame 10
  emu.ClearRaw();
  emu.Device().ClearReceived();
  emu.WrongFrameNumberNext(1);
  auto rec = Cmd(Bytes("FC"));
  driver->Send(rec);
  // Frame 11 is answered as 10: a new synchronisation, which says the
  // device's last frame is 11, so frame 11 again, whose answer the device
  // gives without carrying the command out once more.
  std::string in = Hex(emu.WaitRawInput(8 + 5 + 8));
  EXPECT_EQ(in.substr(0, 17), "8F 03 00 0B 00 FC");
  EXPECT_EQ(in.substr(24, 14), "8F 00 00 0F 1D");
  EXPECT_EQ(Hex(rec.TxData.substr(0, 6)), "8F 03 00 0B 00 FC");
  EXPECT_EQ(Hex(rec.Answer.substr(0, 2)), "FC 00");
  EXPECT_EQ(emu.Device().Received().size(), 1u);
  // The numbers go on from there.
  auto next = Cmd(Bytes("FC"));
  driver->Send(next);
  EXPECT_EQ(Hex(next.TxData.substr(0, 6)), "8F 03 00 0C 00 FC");
}

TEST_F(Protocol2Test, TooManyMismatchesFail) {
  params.MaxCmdCount = 3;
  emu.WrongFrameNumberNext(3);
  auto rec = Cmd(Bytes("FC"));
  EXPECT_EQ(SendCode(rec), -1);
  emu.WrongFrameNumberNext(2);
  auto ok = Cmd(Bytes("FC"));
  EXPECT_EQ(SendCode(ok), 0);
}

TEST_F(Protocol2Test, EscapesSplitAcrossTheRawBlockAreCompleted) {
  for (const char* data : {"FC 00 8F", "FC 00 9F 8F", "FC 00 8F 8F 8F 9F"}) {
    SCOPED_TRACE(data);
    std::string answer = Bytes(data);
    emu.Device().SetHandler(
        0xFC, [answer](const std::string&, velkor::emu::DeviceState&) { return answer; });
    auto rec = Cmd(Bytes("FC"));
    driver->Send(rec);
    EXPECT_EQ(Hex(rec.Answer), data);
  }
}

TEST_F(Protocol2Test, DamagedAnswerIsAskedForAgainWithTheSameNumber) {
  auto first = Cmd(Bytes("FC"));
  driver->Send(first);
  emu.Device().ClearReceived();
  // The answer frame follows the 7 bytes of the number answer; hit its last CRC byte.
  emu.CorruptNextAnswer(static_cast<int>(first.RxData.size() - 7 - 1));
  auto rec = Cmd(Bytes("FC"));
  driver->Send(rec);
  EXPECT_EQ(rec.Answer, first.Answer);
  // The frame went twice with one number; the device answered the repeat
  // from memory instead of running the command again.
  EXPECT_EQ(emu.Device().Received().size(), 1u);
  EXPECT_EQ(linktest::Count(Hex(emu.RawInput()), Hex(rec.TxData)), 2u);
}

TEST_F(Protocol2Test, MissingAnswersEndAfterMaxAnsCountAttempts) {
  auto first = Cmd(Bytes("FC"));
  driver->Send(first);
  emu.ClearRaw();
  emu.IgnoreNextFrames(4);
  auto rec = Cmd(Bytes("FC"), 80);
  EXPECT_EQ(SendCode(rec), -1);
  EXPECT_EQ(linktest::Count(Hex(emu.WaitRawInput(4 * first.TxData.size())), "8F 03 00"), 4u);
}

// A command whose answers were all lost may have been carried out: the
// next command must not go under its number, which the device answers from
// memory with the lost command's answer instead of carrying the new one out.
TEST_F(Protocol2Test, TheCommandAfterOneWhoseAnswerWasLostIsCarriedOut) {
  params.MaxAnsCount = 1;
  auto first = Cmd(Bytes("FC"));
  driver->Send(first);
  emu.Device().ClearReceived();
  emu.CorruptNextAnswer(static_cast<int>(first.RxData.size() - 7 - 1));
  auto lost = Cmd(Bytes("FC"));
  EXPECT_EQ(SendCode(lost), -1);
  auto next = Cmd(Bytes("11 1E 00 00 00"));
  EXPECT_EQ(SendCode(next), 0);
  EXPECT_EQ(Hex(next.Answer.substr(0, 1)), "11");
  ASSERT_EQ(emu.Device().Received().size(), 2u);
  EXPECT_EQ(Hex(emu.Device().Received()[1].substr(0, 1)), "11");
}

TEST_F(Protocol2Test, AnswersWithoutDataOrWithABadLengthFail) {
  params.MaxAnsCount = 1;
  // Device side by script: its number, then odd answers to the command.
  for (const char* reply : {"8F 02 00 01 00 99 5A", "8F 01 00 01 00 00 00", "8F 00 00 0F 1D"}) {
    SCOPED_TRACE(reply);
    driver = std::make_shared<TLocalDriver>(params);  // unsynchronised again
    driver->OpenPort();
    emu.Expect(Bytes("8F 00 00 0F 1D"), Bytes("8F 02 00 00 00 A8 69"));
    emu.Expect(Bytes("8F 03 00 01 00 FC 7D E6"), Bytes(reply));
    auto rec = Cmd(Bytes("FC"), 100);
    EXPECT_EQ(SendCode(rec), -1);
  }
}

TEST_F(Protocol2Test, NoAnswerCommandLeavesTheProtocolUnsynchronised) {
  auto first = Cmd(Bytes("FC"));
  driver->Send(first);
  auto fb = Cmd(Bytes("FE FB 00 00 00 00"));
  fb.TxData = "old";
  driver->Send(fb);
  EXPECT_EQ(fb.TxData, "old");
  emu.WaitRawInput(5 + 8 + 12);
  emu.ClearRaw();
  auto next = Cmd(Bytes("FC"));
  driver->Send(next);
  EXPECT_EQ(Hex(emu.WaitRawInput(5).substr(0, 5)), "8F 00 00 0F 1D");
}

}  // namespace
