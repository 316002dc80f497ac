// The event-driven serial port over a pty pair mapped to COM3: the edge cases
// of reads, writes and a closed port, the line settings as the line holds
// them, and the events a pty can raise.

#include "firmware/AsyncSerialPort.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "link/tests/LinkTestSupport.h"
#include "link/tests/SearchTestSupport.h"

namespace {

constexpr int kWaitMs = 10000;

class AsyncSerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    linktest::ClearComMap();
    linktest::MapCom(3, pty.slavePath);
    port.SetPortName("COM3");
    port.SetReadTimeout(100);
  }
  void TearDown() override {
    port.Close();
    ::close(pty.master);
  }
  void FromDevice(const std::string& Data) {
    ASSERT_EQ(::write(pty.master, Data.data(), Data.size()), static_cast<ssize_t>(Data.size()));
  }
  termios Line() {
    termios tio{};
    EXPECT_EQ(::tcgetattr(port.GetHandle(), &tio), 0);
    return tio;
  }
  static bool Raises(const std::function<void()>& F) {
    try {
      F();
    } catch (const std::exception&) {
      return true;
    }
    return false;
  }

  velkor::serial::PtyPair pty = velkor::serial::OpenPty();
  TAsyncSerialPort port;
};

TEST_F(AsyncSerialPortTest, AClosedPortAndEmptyReadsAndWrites) {
  EXPECT_EQ(port.Read(0), "");
  port.Write("");
  EXPECT_FALSE(port.GetEnabled());  // not even opened
  EXPECT_EQ(port.InQueCount(), -1);
  EXPECT_EQ(port.OutQueCount(), -1);
  EXPECT_TRUE(Raises([&] { port.Read(1); }));  // Read does not open
  port.PurgeIn();
  port.PurgeOut();
  port.SetDTRState(true);
  port.SetBREAKState(true);
  port.SetXONState(false);
  EXPECT_FALSE(port.GetCTS() || port.GetDSR() || port.GetRING() || port.GetRLSD());
  EXPECT_FALSE(port.GetCtsHold() || port.GetDsrHold() || port.GetRlsdHold() || port.GetXoffHold() ||
               port.GetXOffSent());

  // Write opens the port; Read(0) and Write("") leave an open line alone.
  port.Write("ab");
  EXPECT_TRUE(port.GetEnabled());
  FromDevice("xyz");
  ASSERT_TRUE(linktest::WaitUntil([&] { return port.InQueCount() == 3; }, kWaitMs));
  EXPECT_EQ(port.Read(0), "");
  port.Write("");
  EXPECT_EQ(port.InQueCount(), 3);
  EXPECT_EQ(port.Read(2), "xy");
  EXPECT_EQ(port.Read(5), "z");
  EXPECT_EQ(port.Read(5), "");  // nothing within the read time-out
  char got[8] = {};
  ASSERT_EQ(::read(pty.master, got, sizeof got), 2);
  EXPECT_EQ(std::string(got, 2), "ab");

  // A break purges what came.
  FromDevice("123");
  ASSERT_TRUE(linktest::WaitUntil([&] { return port.InQueCount() == 3; }, kWaitMs));
  port.SetBREAKState(true);
  port.SetBREAKState(false);
  EXPECT_EQ(port.InQueCount(), 0);

  port.SetPortName("COM4");
  EXPECT_FALSE(port.GetEnabled());
  EXPECT_EQ(port.InQueCount(), -1);
}

TEST_F(AsyncSerialPortTest, AnUnopenablePortFailsAfterThreeAttempts) {
  port.SetPortName("COM9");
  const auto start = std::chrono::steady_clock::now();
  try {
    port.Open();
    FAIL() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Ошибка открытия порта COM9. No such file or directory");
  }
  // Two pauses of 100 ms between the three attempts.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_FALSE(port.GetEnabled());
}

TEST_F(AsyncSerialPortTest, LineSettingsAsTheLineHoldsThem) {
  // Stored while closed, applied at Open.
  port.SetBaudRate(19200);
  port.SetStopbits(2);
  port.SetOptions({coParityCheck, coIgnoreXOff});
  port.Open();
  termios tio = Line();
  EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B19200));
  EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
  EXPECT_NE(tio.c_iflag & INPCK, 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);

  port.EventChars().SetXonChar('\x11');
  port.EventChars().SetXoffChar('\x13');
  port.SetFlowControl(fcSoftware);
  tio = Line();
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  EXPECT_EQ(tio.c_cc[VSTART], 0x11);
  EXPECT_EQ(tio.c_cc[VSTOP], 0x13);
  port.EventChars().SetXonChar('Q');  // a character changed rebuilds the line at once
  EXPECT_EQ(Line().c_cc[VSTART], 'Q');
  port.SetFlowControl(fcCTS);
  tio = Line();
  EXPECT_NE(tio.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
  port.SetFlowControl(fcDefault);
  EXPECT_EQ(Line().c_cflag & CRTSCTS, 0u);

  // What the line cannot take raises; a pty keeps 8 data bits and no parity.
  const struct {
    const char* name;
    std::function<void()> set;
  } refused[] = {
      {"DTR/DSR handshake", [&] { port.SetFlowControl(fcDTR); }},
      {"null stripping", [&] { port.SetOptions({coNullStrip}); }},
      {"DSR sensitivity", [&] { port.SetOptions({coDsrSensitivity}); }},
      {"error character", [&] { port.SetOptions({coErrorChar}); }},
      {"7 data bits on a pty", [&] { port.SetDatabits(7); }},
      {"even parity on a pty", [&] { port.SetParity(2); }},
      {"speed", [&] { port.SetBaudRate(12345); }},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(Raises(r.set));
  }
  // Nothing refused was kept: the line still takes a change.
  EXPECT_EQ(port.GetFlowControl(), fcDefault);
  EXPECT_EQ(port.GetDatabits(), 8);
  EXPECT_EQ(port.GetOptions(), (TCommOptions{coParityCheck, coIgnoreXOff}));
  port.SetBaudRate(9600);
  EXPECT_EQ(::cfgetospeed(&(tio = Line())), static_cast<speed_t>(B9600));
  // XON and XOFF alike cannot be told apart.
  port.SetFlowControl(fcSoftware);
  EXPECT_TRUE(Raises([&] { port.EventChars().SetXonChar('\x13'); }));

  TCommEventChars copy(nullptr);
  copy.Assign(port.EventChars());
  EXPECT_EQ(copy.GetXonChar(), 'Q');
  EXPECT_EQ(copy.GetXoffChar(), '\x13');
  EXPECT_EQ(copy.GetEvtChar(), '\0');
}

// The pty master in packet mode hears the slave's output stopped and started.
TEST_F(AsyncSerialPortTest, SetXONStateStopsAndRestartsSending) {
  int one = 1;
  ASSERT_EQ(::ioctl(pty.master, TIOCPKT, &one), 0);
  port.Open();
  auto status = [&] {
    pollfd p{pty.master, POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) != 1) return -1;
    char packet[16] = {};
    return ::read(pty.master, packet, sizeof packet) >= 1 ? packet[0] & 0xFF : -1;
  };
  port.SetXONState(false);
  EXPECT_NE(status() & TIOCPKT_STOP, 0);
  port.SetXONState(true);
  EXPECT_NE(status() & TIOCPKT_START, 0);
}

// A pty has no modem lines and keeps no line counters: the events of breaks,
// line errors, CTS, DSR, ring and carrier cannot be raised on it and none is
// made up; the received bytes, the event character and the emptied output
// are.
TEST_F(AsyncSerialPortTest, APtyRaisesRxFlagAndTxEmptyButNoRingCarrierOrOtherLineEvent) {
  std::atomic<int> rxChars{0}, rxFlags{0}, txEmpty{0}, lineEvents{0}, lastCount{0};
  port.SetOnRxChar([&](TCustomComm&, int Count) {
    lastCount = Count;
    ++rxChars;
  });
  port.SetOnRxFlag([&](TCustomComm&) { ++rxFlags; });
  port.SetOnTxEmpty([&](TCustomComm&) { ++txEmpty; });
  auto line = [&](TCustomComm&) { ++lineEvents; };
  port.SetOnBreak(line);
  port.SetOnCts(line);
  port.SetOnDsr(line);
  port.SetOnRing(line);
  port.SetOnRlsd(line);
  port.SetOnError([&](TCustomComm&, uint32_t) { ++lineEvents; });
  port.EventChars().SetEvtChar('\n');
  port.Open();

  FromDevice("ab");
  ASSERT_TRUE(linktest::WaitUntil([&] { return lastCount == 2; }, kWaitMs));
  EXPECT_EQ(rxFlags, 0);
  FromDevice("c\n");
  ASSERT_TRUE(linktest::WaitUntil([&] { return rxFlags == 1; }, kWaitMs));
  EXPECT_EQ(lastCount, 4);
  EXPECT_EQ(port.Read(10), "abc\n");

  port.Write("out");
  ASSERT_TRUE(linktest::WaitUntil([&] { return txEmpty == 1; }, kWaitMs));
  char got[8] = {};
  ASSERT_EQ(::read(pty.master, got, sizeof got), 3);
  EXPECT_EQ(lineEvents, 0);
  EXPECT_FALSE(port.GetCTS() || port.GetDSR() || port.GetRING() || port.GetRLSD());
}

// OnRxChar tells of the waiting bytes whatever event woke the thread; the
// bytes alone wake nobody when the mask leaves them out.
TEST_F(AsyncSerialPortTest, RxCharFiresWithTheWaitingBytesWhenAnotherEventWoke) {
  std::atomic<int> rxChars{0}, lastCount{0}, txEmpty{0};
  port.SetMonitorEvents(EV_TXEMPTY);
  port.SetOnRxChar([&](TCustomComm&, int Count) {
    lastCount = Count;
    ++rxChars;
  });
  port.SetOnTxEmpty([&](TCustomComm&) { ++txEmpty; });
  port.Open();
  FromDevice("abc");
  ASSERT_TRUE(linktest::WaitUntil([&] { return port.InQueCount() == 3; }, kWaitMs));
  EXPECT_EQ(rxChars, 0);
  port.Write("x");
  ASSERT_TRUE(linktest::WaitUntil([&] { return txEmpty == 1; }, kWaitMs));
  EXPECT_EQ(rxChars, 1);
  EXPECT_EQ(lastCount, 3);
}

// A handler reads on the event thread itself, as the XMODEM sender's does.
TEST_F(AsyncSerialPortTest, AHandlerReadsWhatCame) {
  std::string taken;
  std::atomic<bool> done{false};
  port.SetOnRxChar([&](TCustomComm& Sender, int Count) {
    if (done) return;
    taken += Sender.Read(Count);
    if (taken.size() >= 5) done = true;
  });
  port.Open();
  FromDevice("12");
  FromDevice("345");
  ASSERT_TRUE(linktest::WaitUntil([&] { return done.load(); }, kWaitMs));
  EXPECT_EQ(taken, "12345");
  EXPECT_EQ(port.InQueCount(), 0);
}

}  // namespace
