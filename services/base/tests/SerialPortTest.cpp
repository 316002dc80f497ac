// The serial port wrapper over pty pairs mapped to COM numbers.

#include "services/base/SerialPort.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "link/tests/LinkTestSupport.h"

namespace {

// Each test holds the master end of a pty pair, while TSerialPort opens the slave end through the
// COM number that SetUp maps to it. Bytes written on one side are checked on the other, and the
// tests look at the line's real settings through the port's own handle, not just at the values the
// wrapper stores. Failures are compared by the kind that Kind takes from the exception. In the
// fixture the pty is declared before the port, so the port is destroyed first and the master
// closes after it.
struct Pty {
  Pty() : pair(velkor::serial::OpenPty()) {}
  ~Pty() { ::close(pair.master); }
  velkor::serial::PtyPair pair;
};

// The kind raised, or -1 when nothing was.
int Kind(const std::function<void()>& f) {
  // Only ECommError is turned into a number; another exception passes through and fails the test.
  try {
    f();
  } catch (const ECommError& e) {
    return e.Error;
  }
  return -1;
}

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    linktest::ClearComMap();
    linktest::MapCom(4, pty.pair.slavePath);
    port.SetPortName("\\\\.\\COM4");
  }
  termios Line() {
    termios tio{};
    // EXPECT is used because ASSERT needs a function returning void; after a failure the zeroed
    // settings are returned.
    EXPECT_EQ(::tcgetattr(port.GetHandle(), &tio), 0);
    return tio;
  }
  speed_t Speed() {
    termios tio = Line();
    return ::cfgetospeed(&tio);
  }
  Pty pty;
  TSerialPort port{200, 200};
};

TEST_F(SerialPortTest, AnUnmappedPortFailsToOpenWithTheSystemText) {
  TSerialPort com9(100, 100);
  com9.SetPortName("\\\\.\\COM9");
  try {
    com9.Open();
    FAIL() << "opened";
  } catch (const ECommError& e) {
    EXPECT_STREQ(e.what(),
                 "Serial port \"\\\\.\\COM9\" failed with code 8, OPEN_ERROR: No such file or "
                 "directory");
    EXPECT_EQ(e.Error, ECommError::OPEN_ERROR);
    EXPECT_EQ(e.Errno, static_cast<uint32_t>(ENOENT));
  }
  EXPECT_FALSE(com9.GetConnected());
  // A device path is no port name: only mapped numbers open.
  com9.SetPortName(pty.pair.slavePath);
  EXPECT_EQ(Kind([&] { com9.Open(); }), ECommError::OPEN_ERROR);
}

TEST_F(SerialPortTest, OpenReadWriteAndTheirErrors) {
  EXPECT_EQ(Kind([&] { port.WriteBuffer("ab", 2); }), ECommError::PORT_NOT_OPEN);
  EXPECT_EQ(Kind([&] { port.ReadByte(); }), ECommError::PORT_NOT_OPEN);
  port.Open();
  port.Open();  // already open: nothing
  EXPECT_TRUE(port.GetConnected());
  // The name is fixed while the port is open, and the refused call leaves the old one; after
  // Close, at the end of this test, the same call succeeds.
  EXPECT_EQ(Kind([&] { port.SetPortName("\\\\.\\COM5"); }), ECommError::PORT_ALREADY_OPEN);
  EXPECT_EQ(port.GetPortName(), "\\\\.\\COM4");

  // A count of 0 writes nothing, and a count of 4 takes only "abcd" from the next buffer, so with
  // the single byte the master must see exactly five.
  port.WriteBuffer("xyz", 0);
  port.WriteBuffer("abcdef", 4);
  port.PutByte(0x7F);
  port.Flush();
  // The two writes may reach the master as two reads.
  std::string got;
  // Each poll waits up to 100 ms, so a lost byte ends the loop after about ten seconds instead of
  // hanging the test.
  for (int i = 0; i < 100 && got.size() < 5; ++i) {
    pollfd p{pty.pair.master, POLLIN, 0};
    char chunk[8];
    ssize_t n = ::poll(&p, 1, 100) == 1 ? ::read(pty.pair.master, chunk, sizeof chunk) : 0;
    if (n > 0) got.append(chunk, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "abcd\x7F");

  ASSERT_EQ(::write(pty.pair.master, "123", 3), 3);
  std::string buf = "old";
  // Asking for 0 bytes clears the caller's buffer and leaves "123" waiting in the port.
  port.ReadBytes(buf, 0);
  EXPECT_EQ(buf, "");
  // Five bytes are asked for and three are there, so the read runs out of time. It still uses up
  // those three: after the next write 4 bytes are available, not 7.
  EXPECT_EQ(Kind([&] { port.ReadBytes(buf, 5); }), ECommError::READ_ERROR);

  ASSERT_EQ(::write(pty.pair.master, "4567", 4), 4);
  ::usleep(20000);
  EXPECT_EQ(port.BytesAvailable(), 4u);
  EXPECT_EQ(port.ReadString(2), "45");
  EXPECT_EQ(port.ReadByte(), '6');
  // One byte, the "7", is still unread here; Purge drops it.
  port.Purge();
  EXPECT_EQ(port.BytesAvailable(), 0u);

  port.Close();
  port.Close();
  EXPECT_FALSE(port.GetConnected());
  port.SetPortName("\\\\.\\COM5");
}

TEST_F(SerialPortTest, LineSettingsOnAnOpenPort) {
  port.Open();
  EXPECT_EQ(port.GetBaudRate(), 115200u);
  EXPECT_EQ(Speed(), static_cast<speed_t>(B115200));
  // The mask covers data bits, parity, stop bits and hardware flow control, so equality with CS8
  // means 8 data bits and the other three off.
  EXPECT_EQ(Line().c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));

  port.SetBaudRate(9600);
  // The argument is a code, not a count: 0 is one stop bit, 1 is one and a half, 2 is two.
  port.SetStopBits(2);
  port.SetRTS(RTSMode::HANDSHAKE);
  termios tio = Line();
  EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B9600));
  EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
  EXPECT_NE(tio.c_cflag & CRTSCTS, 0u);
  port.SetStopBits(0);
  EXPECT_EQ(Line().c_cflag & CSTOPB, 0u);

  // Values the line cannot take: the kind of each setter, the old value kept.
  // A pty keeps 8 data bits and no parity whatever it is asked.
  struct Case {
    const char* name;
    std::function<void()> set;
    ECommError::ErrorType kind;
  };
  const Case cases[] = {
      {"speed", [&] { port.SetBaudRate(12345); }, ECommError::BAD_BAUD_RATE},
      {"9 bits", [&] { port.SetByteSize(9); }, ECommError::BAD_BYTESIZE},
      {"7 bits on a pty", [&] { port.SetByteSize(7); }, ECommError::BAD_BYTESIZE},
      {"parity 5", [&] { port.SetParity(5); }, ECommError::BAD_PARITY},
      {"even parity on a pty", [&] { port.SetParity(2); }, ECommError::BAD_PARITY},
      {"1.5 stop bits", [&] { port.SetStopBits(1); }, ECommError::BAD_STOP_BITS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Kind(c.set), c.kind);
  }
  // Both sides are checked after the refusals: the stored values here and the line itself below. A
  // setter that stored a value before the line refused it would fail the first group.
  EXPECT_EQ(port.GetBaudRate(), 9600u);
  EXPECT_EQ(port.GetByteSize(), 8);
  EXPECT_EQ(port.GetParity(), 0);
  EXPECT_EQ(port.GetStopBits(), 0);
  tio = Line();
  EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B9600));
  EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));

  // RTS toggle has no counterpart on this system; the mode stays stored.
  EXPECT_EQ(Kind([&] { port.SetRTS(RTSMode::TOGGLE); }), ECommError::WRITE_ERROR);
  velkor::serial::LineSettings dcb;
  port.GetCommDCBProperties(dcb);
  EXPECT_EQ(dcb.rts, velkor::serial::RtsMode::Toggle);
  // A value outside the enumeration is stored as Disable, and the handshake flag is off on the
  // line afterwards.
  port.SetRTS(static_cast<RTSMode>(9));
  port.GetCommDCBProperties(dcb);
  EXPECT_EQ(dcb.rts, velkor::serial::RtsMode::Disable);
  EXPECT_EQ(Line().c_cflag & CRTSCTS, 0u);
}

TEST_F(SerialPortTest, AClosedPortStoresWhatTheOpeningThenRefuses) {
  port.SetBaudRate(12345);
  EXPECT_EQ(port.GetBaudRate(), 12345u);
  // On a closed port the setter has no line to ask, so the bad speed shows up only when Open
  // applies the settings, and as SET_COMM_STATE, not BAD_BAUD_RATE. The failed opening leaves the
  // port closed, so the speed can be corrected and Open called again.
  EXPECT_EQ(Kind([&] { port.Open(); }), ECommError::SET_COMM_STATE);
  EXPECT_FALSE(port.GetConnected());
  port.SetBaudRate(19200);
  port.Open();
  EXPECT_EQ(Speed(), static_cast<speed_t>(B19200));
}

}  // namespace

namespace {

// A write the line does not take within the write time-out is no success.
TEST_F(SerialPortTest, AWriteThatTimesOutFails) {
  TSerialPort slow(100, 50);
  slow.SetPortName("\\\\.\\COM4");
  slow.Open();
  // A mebibyte is far more than a pty buffers, so with no reader the write stalls part-way and
  // runs into its time-out.
  std::string lots(1 << 20, 'x');  // nobody reads the other end
  EXPECT_EQ(Kind([&] { slow.WriteBuffer(lots, lots.size()); }), ECommError::WRITE_ERROR);
}

}  // namespace

namespace {

// What GetCommProp offers is what the line takes: every speed flag opens at
// its speed, and a pty (8 data bits, no parity, no modem lines) offers no
// more than it keeps.
TEST_F(SerialPortTest, GetCommPropOffersWhatAPtyTakes) {
  COMMPROP prop{};
  EXPECT_EQ(Kind([&] { port.GetCommProp(prop); }), ECommError::PORT_NOT_OPEN);
  port.Open();
  // The structure is filled with a non-zero pattern first, so a field that GetCommProp left
  // unwritten would fail the checks for zero below.
  std::memset(&prop, 0xA5, sizeof prop);
  port.GetCommProp(prop);
  EXPECT_EQ(prop.wPacketLength, 64);
  EXPECT_EQ(prop.dwServiceMask, SP_SERIALCOMM);
  EXPECT_EQ(prop.dwProvSubType, PST_RS232);
  EXPECT_EQ(prop.dwReserved1, 0u);
  EXPECT_EQ(prop.dwProvSpec1, 0u);
  EXPECT_EQ(prop.wcProvChar[0], 0);
  EXPECT_EQ(prop.dwMaxBaud, BAUD_USER);
  EXPECT_EQ(prop.dwCurrentRxQueue, 4096u);
  EXPECT_EQ(prop.dwCurrentTxQueue, 4096u);

  // termios has no 7200, 14400, 56000 or 128000.
  const struct {
    uint32_t flag, bps;
    bool offered;
  } speeds[] = {
      {BAUD_075, 75, true},       {BAUD_110, 110, true},      {BAUD_134_5, 134, true},
      {BAUD_150, 150, true},      {BAUD_300, 300, true},      {BAUD_600, 600, true},
      {BAUD_1200, 1200, true},    {BAUD_1800, 1800, true},    {BAUD_2400, 2400, true},
      {BAUD_4800, 4800, true},    {BAUD_7200, 7200, false},   {BAUD_9600, 9600, true},
      {BAUD_14400, 14400, false}, {BAUD_19200, 19200, true},  {BAUD_38400, 38400, true},
      {BAUD_56K, 56000, false},   {BAUD_57600, 57600, true},  {BAUD_115200, 115200, true},
      {BAUD_128K, 128000, false}, {BAUD_USER, 4000000, true},
  };
  // The offer is checked against the setter on the open port: a flag that is set must go with a
  // speed that is accepted, and a clear one with BAD_BAUD_RATE. For example, 7200 is neither
  // offered nor accepted. BAUD_USER stands for speeds without a flag of their own and is tried
  // with 4000000.
  for (const auto& s : speeds) {
    SCOPED_TRACE(s.bps);
    EXPECT_EQ((prop.dwSettableBaud & s.flag) != 0, s.offered);
    EXPECT_EQ(Kind([&] { port.SetBaudRate(s.bps); }), s.offered ? -1 : ECommError::BAD_BAUD_RATE);
  }

  EXPECT_EQ(prop.wSettableData, DATABITS_8);
  EXPECT_EQ(prop.wSettableStopParity, STOPBITS_10 | STOPBITS_20 | PARITY_NONE);
  EXPECT_EQ(prop.dwSettableParams & (SP_DATABITS | SP_PARITY | SP_RLSD), 0u);
  EXPECT_EQ(prop.dwSettableParams & (SP_BAUD | SP_STOPBITS | SP_HANDSHAKING),
            SP_BAUD | SP_STOPBITS | SP_HANDSHAKING);
  EXPECT_EQ(prop.dwProvCapabilities & (PCF_DTRDSR | PCF_RTSCTS | PCF_RLSD | PCF_16BITMODE), 0u);
  EXPECT_NE(prop.dwProvCapabilities & PCF_XONXOFF, 0u);
  // The setters have to agree with the offer above: 7 data bits and odd parity are not in it and
  // are refused, two stop bits are in it and raise nothing.
  EXPECT_EQ(Kind([&] { port.SetByteSize(7); }), ECommError::BAD_BYTESIZE);
  EXPECT_EQ(Kind([&] { port.SetParity(1); }), ECommError::BAD_PARITY);
  EXPECT_EQ(Kind([&] { port.SetStopBits(2); }), -1);
}

}  // namespace
