// The TCP socket port and driver against the emulator on 127.0.0.1 and ::1,
// and TLS through socat in front of it with certificates made here.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "emulator/Emulator.h"
#include "foundation/DriverError.h"
#include "link/NLDIPTypes.h"
#include "link/PrinterProtocol.h"
#include "link/TCPSocketDriver.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/net/TcpSocket.h"

// Handed to posix_spawnp in StartSocat, so that socat runs with the environment of the test.
extern char** environ;

using linktest::Bytes;
using linktest::Hex;

namespace {

// The request the tests send: Code and Command hold the same byte, FC, once as a number and once
// as the data to send. Its good answer starts with FC 00.
TCommandRec Metrics() {
  TCommandRec rec;
  rec.Code = 0xFC;
  rec.Command = Bytes("FC");
  rec.Timeout = 500;
  return rec;
}

TEST(IPAddressFormat, ChoosesTheFamily) {
  struct Case {
    const char* text;
    // 1 is IPv4, 2 is IPv6 and 0 is text that is neither, such as a host name.
    int format;
  };
  for (Case c :
       {Case{"192.168.0.10", 1}, Case{"fe80::1", 2}, Case{"::ffff:192.168.0.10", 2}, Case{"::1", 2},
        Case{"1:2:3:4:5:6:7:8", 2}, Case{"1:2:3:4:5:6:7:8:9", 0}, Case{"kkt.local", 0},
        Case{"1::2::3", 0}, Case{"::gggg", 0}, Case{"::ffff:300.1.1.1", 1}}) {
    EXPECT_EQ(GetIPAddressFormat(c.text), c.format) << c.text;
  }
  // The result is eight 16-bit groups, the leftmost first. The dotted tail fills the last two: 192
  // and 168 are C0 and A8, which make 0xC0A8, and 0 and 10 make 0x000A.
  auto v6 = StrToIPv6("::ffff:192.168.0.10");
  EXPECT_EQ(v6[5], 0xFFFF);
  EXPECT_EQ(v6[6], 0xC0A8);
  EXPECT_EQ(v6[7], 0x000A);
  // The "::" stands for five zero groups here, so fe80 is group 0 while 1 and 2 land in groups 6
  // and 7.
  auto c = StrToIPv6("fe80::1:2");
  EXPECT_EQ(c[0], 0xFE80);
  EXPECT_EQ(c[6], 1);
  EXPECT_EQ(c[7], 2);
  EXPECT_THROW(StrToIPv4("10.0.1"), EIPv4Error);
  TConnectionParams p;
  p.IPAddress = "::1";
  p.UseIPAddress = true;
  EXPECT_TRUE(TTCPSocketPort(p).IsIPv6());
  p.IPAddress = "127.0.0.1";
  EXPECT_FALSE(TTCPSocketPort(p).IsIPv6());
}

class TcpTest : public ::testing::Test {
 protected:
  // Sets the address, port and time-out and leaves the other parameters alone. A test that changes
  // the protocol, the retry count or the plain transfer mode sets those itself.
  void Use(const std::string& address, int port) {
    params.UseIPAddress = true;
    params.IPAddress = address;
    params.TCPPort = port;
    params.Timeout = 300;
    params.UseTCP = true;
  }
  TConnectionParams params;
};

TEST_F(TcpTest, BothProtocolsOverIPv4AndIPv6) {
  for (int protocol : {1, 2}) {
    velkor::emu::Emulator emu(protocol);
    int port = emu.StartTcp();
    for (const char* address : {"127.0.0.1", "::1"}) {
      SCOPED_TRACE(testing::Message() << protocol << " " << address);
      Use(address, port);
      // The emulator numbers its protocols 1 and 2, the parameter 0 and 1.
      params.ProtocolType = protocol == 2 ? 1 : 0;
      TTCPSocketDriver driver(params);
      driver.OpenPort();
      EXPECT_TRUE(driver.GetPortOpened());
      auto rec = Metrics();
      driver.Send(rec);
      EXPECT_EQ(Hex(rec.Answer.substr(0, 2)), "FC 00");
      driver.ClosePort();
      EXPECT_FALSE(driver.GetPortOpened());
    }
    // The emulator is new for each protocol, so the count covers one connection for each of the
    // two addresses.
    EXPECT_EQ(emu.Connections(), 2);
  }
}

TEST_F(TcpTest, PlainTransferIsSwitchedOncePerConnection) {
  velkor::emu::Emulator emu(1);
  Use("127.0.0.1", emu.StartTcp());
  params.PlainTransferMode = 1;
  TTCPSocketDriver driver(params);
  // Counts the requests to switch to plain transfer among the commands the emulator received.
  auto switches = [&] {
    size_t n = 0;
    for (const auto& c : emu.Device().Received()) n += c == Bytes("FE 05 00 00 00 00");
    return n;
  };
  // The mode belongs to the connection: three requests on one connection share a single switch,
  // and after ClosePort and OpenPort it has to be sent again.
  for (int connection = 1; connection <= 2; ++connection) {
    driver.OpenPort();
    for (int i = 0; i < 3; ++i) {
      auto rec = Metrics();
      driver.Send(rec);
      EXPECT_EQ(Hex(rec.TxData), "01 FC");  // plain: length and data only
      EXPECT_EQ(Hex(rec.Answer.substr(0, 2)), "FC 00");
      // In plain transfer the first byte received is the length of the answer. The cast keeps a
      // length above 127 from being read as negative.
      EXPECT_EQ(static_cast<uint8_t>(rec.RxData[0]), rec.Answer.size());
    }
    EXPECT_EQ(switches(), static_cast<size_t>(connection));
    driver.ClosePort();
  }
  // Two connections, each with one switch and three requests: 2 * (1 + 3) = 8.
  EXPECT_EQ(emu.Device().Received().size(), 8u);
}

TEST_F(TcpTest, FailedExchangeResetsPlainTransfer) {
  velkor::emu::Emulator emu(1);
  Use("127.0.0.1", emu.StartTcp());
  params.PlainTransferMode = 1;
  TTCPSocketDriver driver(params);
  // The mode flag is reached through the concrete protocol class; a null result would mean that
  // the driver chose another protocol.
  auto* proto = dynamic_cast<TPrinterProtocol*>(driver.GetProtocol());
  ASSERT_NE(proto, nullptr);
  // One read, or one read and the re-read: either way no empty success.
  for (int maxAns : {1, 4}) {
    params.MaxAnsCount = maxAns;
    driver.OpenPort();
    auto rec = Metrics();
    driver.Send(rec);
    EXPECT_TRUE(proto->GetPlainTransferMode());
    // The emulator swallows the next frame, so the request below gets no answer and must run into
    // its time-out.
    emu.IgnoreNextFrames(1);
    auto lost = Metrics();
    lost.Timeout = 100;
    EXPECT_THROW(driver.Send(lost), EDriverError);
    EXPECT_TRUE(lost.Answer.empty());
    // After a lost answer the driver cannot count on the mode still being in force, so the flag is
    // dropped. The second pass of the loop shows that the next connection switches again.
    EXPECT_FALSE(proto->GetPlainTransferMode());
    driver.ClosePort();  // as the engine does after a failed exchange over TCP
  }
}

TEST_F(TcpTest, ConnectAttemptsAndTheirLogLines) {
  struct Case {
    int retryCount;
    size_t attempts;
  };
  // The parameter counts all attempts, not the extra ones, and at least one is made: 3 gives three
  // attempts, while 0 and -2 give one.
  for (Case c : {Case{3, 3}, Case{1, 1}, Case{0, 1}, Case{-2, 1}}) {
    SCOPED_TRACE(c.retryCount);
    std::string log = linktest::StartLog();
    // Nothing listens on a port just found free, so the attempts fail and the number of log lines
    // depends on the retry count alone.
    Use("127.0.0.1", linktest::FreeTcpPort());
    params.CommandRetryCount = c.retryCount;
    TTCPSocketDriver driver(params);
    EXPECT_THROW(driver.OpenPort(), velkor::net::NetError);
    EXPECT_FALSE(driver.GetPortOpened());
    Logger()->SetEnabled(false);
    std::string text = linktest::ReadFile(log);
    EXPECT_EQ(linktest::Count(text, "TTCPSocketPort.Open: 127.0.0.1:"), c.attempts);
    // The repeat line is logged before each attempt after the first, so three attempts give 1/3
    // and 2/3 but no 3/3.
    EXPECT_EQ(linktest::Count(text, "Repeat connect: "), c.attempts - 1);
    if (c.retryCount == 3) {
      EXPECT_NE(text.find("Repeat connect: 1/3"), std::string::npos);
      EXPECT_NE(text.find("Repeat connect: 2/3"), std::string::npos);
    }
  }
}

TEST_F(TcpTest, APortOutsideTheRangeIsNeverDialled) {
  // The emulator listens where each port cut to 16 bits would lead.
  velkor::emu::Emulator emu(1);
  const int port = emu.StartTcp();
  // With the emulator on port 40000, for example, these are 105536, -25536 and 0. The first two,
  // cut to 16 bits, are 40000 again and would reach it.
  for (int value : {port + 65536, port - 65536, 0}) {
    SCOPED_TRACE(value);
    Use("127.0.0.1", value);
    params.CommandRetryCount = 3;
    TTCPSocketDriver driver(params);
    try {
      driver.OpenPort();
      // Needed because a try block by itself would let an OpenPort that does not throw pass
      // unnoticed.
      ADD_FAILURE() << "opened";
    } catch (const velkor::net::NetError& e) {
      EXPECT_EQ(e.kind(), velkor::net::NetError::Kind::Connect);
      EXPECT_EQ(std::string(e.what()),
                "Cannot connect to 127.0.0.1:" + std::to_string(value) + ": no such port");
    }
    EXPECT_FALSE(driver.GetPortOpened());
  }
  // The error text alone would not show whether a connection was made first; the emulator's count
  // does.
  EXPECT_EQ(emu.Connections(), 0);
}

TEST_F(TcpTest, PurgeDropsWaitingBytes) {
  velkor::emu::Emulator emu(1);
  Use("127.0.0.1", emu.StartTcp());
  TTCPSocketDriver driver(params);
  driver.OpenPort();
  // More stray bytes after the NAK than the acknowledgement reads would skip.
  emu.Expect(Bytes("05"), Bytes("15") + std::string(15, '\xAA'));
  // The request is 02, the length 01, the data FC and the checksum 01 xor FC = FD. The answer is
  // the acknowledgement 06 and a frame with length 03, data FC 00 01 and the checksum 03 xor FC
  // xor 00 xor 01 = FE.
  emu.Expect(Bytes("02 01 FC FD"), Bytes("06 02 03 FC 00 01 FE"));
  // The driver confirms the answer with 06, and the emulator sends nothing back.
  emu.Expect(Bytes("06"), "");
  auto rec = Metrics();
  // The AA bytes have to be dropped before the request goes out. Left waiting, they would be read
  // where the acknowledgement 06 is expected.
  driver.Send(rec);
  EXPECT_EQ(Hex(rec.Answer), "FC 00 01");
  EXPECT_EQ(emu.ScriptErrors(), std::vector<std::string>{});
}

TEST_F(TcpTest, ReadExWaitsByTheByteTimeOutNotTheLimit) {
  int listener = velkor::net::Listen("127.0.0.1", 0);
  Use("127.0.0.1", velkor::net::LocalPort(listener));
  TTCPSocketPort port(params);
  port.Open();
  int peer = velkor::net::Accept(listener, 1000);
  ASSERT_GE(peer, 0);
  // The bytes come about 50 ms from now, well inside the 500 ms set below, so ReadEx has to wait
  // for them although its second argument is 0.
  std::thread late([peer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    [[maybe_unused]] auto n = ::write(peer, "abc", 3);
  });
  port.SetCmdTimeout(500);
  EXPECT_EQ(port.ReadEx(3, 0), "abc");  // a serial port would give up at once
  // The thread must be joined before it is destroyed, and before the peer socket it writes to is
  // closed.
  late.join();
  // The peer is still connected but sends nothing more, so the next read fails by its time-out and
  // not because the other side closed.
  port.SetCmdTimeout(50);
  EXPECT_THROW(port.Read(1), velkor::net::NetError);
  EXPECT_FALSE(port.GetOpened());  // a failed read closes the connection
  ::close(peer);
  ::close(listener);
}

// ---- TLS ----

class TlsTest : public TcpTest {
 protected:
  // Makes an authority (ca.pem), a server certificate signed by it and an unrelated authority
  // (other.pem), then puts socat with that certificate in front of the emulator. The commands are
  // joined with &&, so one failed step fails the whole line.
  void SetUp() override {
    dir = velkor::testing::MakeTempDir("tls");
    std::ofstream(dir + "/ext.cnf")
        << "subjectAltName=DNS:kkt.test,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
    std::string d = dir;
    std::string cmd = "cd " + d +
                      " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                      "-nodes -keyout ca.key -out ca.pem"
                      " -days 2 -subj /CN=Velkor-Test-CA"
                      " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                      "-nodes -keyout other.key"
                      " -out other.pem -days 2 -subj /CN=Other-CA"
                      " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                      "-keyout srv.key -out srv.csr"
                      " -subj /CN=kkt.test"
                      " && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                      "-out srv.pem -days 2"
                      " -extfile ext.cnf) >/dev/null 2>&1";
    // Together with the closing bracket this makes one group, so the redirection covers the output
    // of all the commands and not just the last.
    cmd.insert(0, "(");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // StartSocat forwards to this port, so the emulator has to be started first.
    emuPort = emu.StartTcp();
    // A port chosen free may be taken by another program (another test's
    // socat) before socat binds it: socat then ends, and a probe would reach
    // the other one. The test waits until the port's listening socket is
    // socat's own, and tries another port when socat ended.
    for (int attempt = 0; attempt < 5 && socat <= 0; ++attempt) StartSocat();
    ASSERT_GT(socat, 0) << "socat did not listen";
  }
  // Stores the process in socat once it is seen listening. On the other ways out socat stays at
  // -1, and SetUp tries again with a new port.
  void StartSocat() {
    tlsPort = linktest::FreeTcpPort();
    // With fork, socat serves each connection in a child and goes on listening, as a test may
    // connect more than once. With verify=0 it asks the client for no certificate.
    std::string listen = "OPENSSL-LISTEN:" + std::to_string(tlsPort) +
                         ",bind=127.0.0.1,reuseaddr,fork,cert=" + dir + "/srv.pem,key=" + dir +
                         "/srv.key,verify=0";
    std::string target = "TCP:127.0.0.1:" + std::to_string(emuPort);
    std::vector<std::string> args{"socat", listen, target};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 puts socat at the head of a process group of its own. A kill with the negative pid
    // then also reaches the children it forked, and not the test itself.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "socat", &files, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) return;
    // 1000 rounds of 10 ms give socat about ten seconds to start listening.
    for (int i = 0; i < 1000; ++i) {
      if (Listens(pid, tlsPort)) {
        socat = pid;
        return;
      }
      // WNOHANG returns the pid once socat has ended, for instance because it could not bind the
      // port. The process is collected by this call, so nothing is left to kill.
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  // Whether the process holds the socket listening on 127.0.0.1:Port.
  static bool Listens(pid_t Pid, int Port) {
    for (const linktest::TTcpListener& l : linktest::TcpListeners(Port)) {
      if (l.Address != "0100007F") continue;
      // The links in a process's fd folder name a socket by its inode. A match therefore proves
      // that the listener belongs to this process and not to another program on the same port.
      const std::string socket = "socket:[" + l.Inode + "]";
      // With error codes, a folder that cannot be opened or a link that cannot be read counts as
      // no match and does not throw.
      std::error_code error;
      for (const auto& fd :
           std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/fd", error)) {
        std::error_code readError;
        if (std::filesystem::read_symlink(fd.path(), readError).string() == socket) return true;
      }
    }
    return false;
  }
  void TearDown() override {
    // The test matters, because with socat still at -1 the kill below would be aimed at process 1.
    if (socat > 0) {
      ::kill(-socat, SIGTERM);
      ::waitpid(socat, nullptr, 0);
    }
  }

  // Opens a TLS connection and makes one exchange. The result is empty on success, otherwise the
  // text of the exception or "bad answer" with the bytes, so callers can compare it directly.
  std::string ErrorOf(const std::string& host, bool useAddress, const std::string& ca) {
    params.TCPPort = tlsPort;
    // The handshake gets more time than the 300 ms of the plain tests.
    params.Timeout = 2000;
    params.UseIPAddress = useAddress;
    params.IPAddress = host;
    params.ComputerName = host;
    params.TLSMode = 1;
    params.TLSCAPath = ca;
    // One attempt, so that an expected failure is not repeated.
    params.CommandRetryCount = 1;
    TTCPSocketDriver driver(params);
    try {
      driver.OpenPort();
      auto rec = Metrics();
      driver.Send(rec);
      if (Hex(rec.Answer.substr(0, 2)) != "FC 00") return "bad answer " + Hex(rec.Answer);
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  std::string dir;
  velkor::emu::Emulator emu{1};
  int emuPort = 0;
  int tlsPort = 0;
  // Process id of socat and, as it leads its own group, the group id too. Above 0 only after socat
  // was seen listening.
  pid_t socat = -1;
};

TEST_F(TlsTest, TrustedCertificateWorksAndIsLogged) {
  std::string log = linktest::StartLog();
  EXPECT_EQ(ErrorOf("127.0.0.1", true, dir + "/ca.pem"), "");
  // A folder of hashed certificates serves as well.
  ASSERT_EQ(std::system(("mkdir -p " + dir + "/cas && cp " + dir + "/ca.pem " + dir +
                         "/cas/ && openssl rehash " + dir + "/cas >/dev/null 2>&1")
                            .c_str()),
            0);
  // OpenSSL finds an authority in a folder by a file name made from the hash of its subject, so
  // the copied ca.pem needed the rehash above.
  EXPECT_EQ(ErrorOf("127.0.0.1", true, dir + "/cas"), "");
  Logger()->SetEnabled(false);
  EXPECT_NE(linktest::ReadFile(log).find("TTCPSocketPort.Open: [TLS] 127.0.0.1:"),
            std::string::npos);
  // One command from each of the two calls, so both really went through to the emulator.
  EXPECT_EQ(emu.Device().Received().size(), 2u);
}

TEST_F(TlsTest, UntrustedOrMisnamedCertificateFails) {
  struct Case {
    const char* host;
    bool useAddress;
    const char* ca;
    const char* reason;
  };
  // In the first row the server's authority is not in the file given. In the second the authority
  // is right, but the certificate does not name localhost. In the third the file does not exist,
  // so the failure comes from loading it.
  for (Case c :
       {Case{"127.0.0.1", true, "/other.pem", "certificate verification failed"},
        Case{"localhost", false, "/ca.pem", "certificate verification failed"},
        Case{"127.0.0.1", true, "/missing.pem", "cannot load the certificate authorities"}}) {
    SCOPED_TRACE(c.host + std::string(" ") + c.ca);
    std::string error = ErrorOf(c.host, c.useAddress, dir + c.ca);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // No command may go out over a connection whose certificate was refused.
  EXPECT_TRUE(emu.Device().Received().empty());
}

TEST_F(TlsTest, PurgeDropsWhatTheTlsLayerHolds) {
  // The stray bytes come in the record of the NAK, so they sit decrypted in
  // the TLS layer, not in the socket.
  emu.Expect(Bytes("05"), Bytes("15") + std::string(15, '\xAA'));
  emu.Expect(Bytes("02 01 FC FD"), Bytes("06 02 03 FC 00 01 FE"));
  emu.Expect(Bytes("06"), "");
  // ErrorOf opens the port and sends by itself, so the whole script has to be queued before it.
  EXPECT_EQ(ErrorOf("127.0.0.1", true, dir + "/ca.pem"), "");
  EXPECT_EQ(emu.ScriptErrors(), std::vector<std::string>{});
}

}  // namespace
