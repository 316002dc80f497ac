// The server's settings, its timers, and the shared ports behind the
// automation object, driven through IDispatch against the emulator on a pty.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "foundation/LogFile.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestPeers.h"
#include "platform/testing/TestSupport.h"
#include "server/PrinterPort.h"
#include "server/ServerSettings.h"
#include "server/tests/VelhostTestSupport.h"
#include "server/untTimer.h"

namespace {

using namespace velhosttest;

// ------------------------------------------------------------------ settings

struct TSettingsCase {
  const char* Name;
  std::vector<std::string> Args;
  std::function<void(TRegistry&)> Stored;  // values in the server's key; none: no key
  int32_t TCPPort;
  bool TCPEnabled;
  bool AutoPortClose;
  bool AutoRecCancel;
  int32_t CloseTimeout;
};

TEST(ServerSettings, CommandLineAndRegistryCases) {
  const auto stored = [](TRegistry& r) {
    r.WriteInteger("AutoRecCancel", 1);
    r.WriteInteger("AutoPortClose", 1);
    r.WriteInteger("CloseTimeout", 5000);
    r.WriteInteger("TCPEnabled", 1);
    r.WriteInteger("TCPPort", 4000);
  };
  const std::vector<TSettingsCase> cases = {
      {"no arguments, no key", {}, nullptr, 211, false, false, false, 10000},
      {"-t2002 -a -p30 -r", {"-t2002", "-a", "-p30", "-r"}, nullptr, 2002, true, true, true, 30000},
      {"-T2002 is no switch", {"-T2002"}, nullptr, 211, false, false, false, 10000},
      {"xt2002: the first character is not looked at",
       {"xt2002"},
       nullptr,
       2002,
       true,
       false,
       false,
       10000},
      {"/p alone", {"/p"}, nullptr, 211, false, false, false, 10000},
      {"-p0 stops the idle timers", {"-p0"}, nullptr, 211, false, false, false, 0},
      {"-t0 keeps the listener off", {"-t0"}, nullptr, 0, false, false, false, 10000},
      {"-tabc: port 211", {"-tabc"}, nullptr, 211, true, false, false, 10000},
      {"a later switch wins", {"-t1", "-t2"}, nullptr, 2, true, false, false, 10000},
      {"seconds beyond 32 bits of ms: the window's limit",
       {"-p3000000"},
       nullptr,
       211,
       false,
       false,
       false,
       32767000},
      {"a one-character argument is no switch", {"t"}, stored, 4000, true, true, true, 5000},
      {"--help keeps the stored values", {"--help"}, stored, 4000, true, true, true, 5000},
      {"-T2002 keeps the stored values", {"-T2002"}, stored, 4000, true, true, true, 5000},
      {"a switch among others replaces them",
       {"--help", "-T2002", "-a"},
       stored,
       211,
       false,
       true,
       false,
       10000},
      {"arguments replace the stored values", {"-a"}, stored, 211, false, true, false, 10000},
      {"the stored values", {}, stored, 4000, true, true, true, 5000},
      {"only TCPEnabled stored",
       {},
       [](TRegistry& r) { r.WriteInteger("TCPEnabled", 1); },
       211,
       true,
       false,
       false,
       10000},
      {"a REG_SZ TCPPort ends the reading there",
       {},
       [](TRegistry& r) {
         r.WriteInteger("AutoPortClose", 1);
         r.WriteInteger("CloseTimeout", 7000);
         r.WriteInteger("TCPEnabled", 1);
         r.WriteString("TCPPort", "2002");
       },
       211,
       true,
       true,
       false,
       7000},
      {"-Embedding keeps the stored values", {"-Embedding"}, stored, 4000, true, true, true, 5000},
      {"/Automation and -regserver too",
       {"/AUTOMATION", "-RegServer"},
       stored,
       4000,
       true,
       true,
       true,
       5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRegistry reg(HKEY_CURRENT_USER);
    reg.DeleteKey(kServerSettingsKey);
    if (c.Stored) {
      ASSERT_TRUE(reg.OpenKey(kServerSettingsKey, true));
      c.Stored(reg);
      reg.CloseKey();
    }
    TServerSettings s;
    s.TCPPort = -1;
    LoadServerSettings(s, c.Args);
    EXPECT_EQ(s.TCPPort, c.TCPPort);
    EXPECT_EQ(s.TCPEnabled, c.TCPEnabled);
    EXPECT_EQ(s.AutoPortClose, c.AutoPortClose);
    EXPECT_EQ(s.AutoRecCancel, c.AutoRecCancel);
    EXPECT_EQ(s.CloseTimeout, c.CloseTimeout);
  }
}

// What the program takes: every form the parser reads stays, a malformed
// value is refused before anything starts.
TEST(ServerSettings, ProgramArgumentsTakenAndRefused) {
  for (const char* ok :
       {"-a", "/a", "-r", "-t", "-t0", "-t1", "-t65535", "/t2002", "-p", "-p0", "-p30", "-p3000000",
        "-RegServer", "/unregserverperuser", "-Embedding", "/AUTOMATION"})
    EXPECT_EQ(ProgramArgError(ok), "") << ok;
  const struct {
    const char* Arg;
    const char* Says;
  } refused[] = {
      {"-tabc", "invalid port"},         {"-t65536", "invalid port"},
      {"-t-1", "invalid port"},          {"-t+5", "invalid port"},
      {"-t2002x", "invalid port"},       {"-t99999999999", "invalid port"},
      {"-pxyz", "invalid time"},         {"-p-5", "invalid time"},
      {"-p10s", "invalid time"},         {"-p99999999999", "invalid time"},
      {"-ax", "unknown option"},         {"-rr", "unknown option"},
      {"-T2002", "unknown option"},      {"-x", "unknown option"},
      {"-", "unknown option"},           {"--tcp", "unknown option"},
      {"xt2002", "unexpected argument"}, {"", "unexpected argument"},
  };
  for (const auto& c : refused) {
    const std::string error = ProgramArgError(c.Arg);
    EXPECT_EQ(error.rfind(c.Says, 0), 0u) << c.Arg << ": " << error;
    EXPECT_NE(error.find(std::string("'") + c.Arg + "'"), std::string::npos) << error;
  }
}

TEST(ServerSettings, WrittenValuesReadBack) {
  TServerSettings s;
  s.TCPPort = 2100;
  s.TCPEnabled = true;
  s.AutoPortClose = true;
  s.AutoRecCancel = true;
  s.CloseTimeout = 42000;
  WriteServerSettings(s);
  TServerSettings back;
  ReadServerSettings(back);
  EXPECT_EQ(back, s);
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kServerSettingsKey));
  // The access values are the administrator's: the server never writes them.
  EXPECT_FALSE(reg.ValueExists("ListenAddress"));
  EXPECT_FALSE(reg.ValueExists("AllowedPeers"));
}

// -------------------------------------------------------------------- timers

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { velkor::ui::testing::TestApplication(); }
};

TEST_F(TimerTest, TicksOnlyWithIntervalEnabledAndHandler) {
  TTimer t;
  int ticks = 0;
  t.SetInterval(0);
  t.SetEnabled(true);
  t.SetOnTimer([&](TTimer*) { ++ticks; });
  PumpFor(60);
  EXPECT_EQ(ticks, 0) << "interval 0 never ticks";
  t.SetInterval(10);
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 2; }));

  TTimer u;
  int uticks = 0;
  u.SetInterval(10);
  u.SetEnabled(true);
  PumpFor(40);
  EXPECT_FALSE(u.Running()) << "no handler: not started";
  u.SetOnTimer([&](TTimer*) { ++uticks; });
  EXPECT_TRUE(PumpUntil([&] { return uticks >= 1; }));
  EXPECT_GT(u.ID(), t.ID());
}

TEST_F(TimerTest, ReenablingRestartsThePeriod) {
  TTimer t;
  QElapsedTimer clock;
  qint64 firstTick = -1;
  t.SetInterval(150);
  t.SetOnTimer([&](TTimer*) {
    if (firstTick < 0) firstTick = clock.elapsed();
  });
  t.SetEnabled(true);
  PumpFor(100);
  clock.start();
  t.SetEnabled(false);
  t.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return firstTick >= 0; }));
  EXPECT_GE(firstTick, 140) << "the tick came a full interval after the enabling";
}

TEST_F(TimerTest, AQuickOnOffPairLeavesItStopped) {
  TTimer t;
  int ticks = 0;
  t.SetInterval(10);
  t.SetOnTimer([&](TTimer*) { ++ticks; });
  t.SetEnabled(true);
  t.SetEnabled(false);  // before the start request was handled
  PumpFor(60);
  EXPECT_EQ(ticks, 0);
  EXPECT_FALSE(t.Running());
}

TEST_F(TimerTest, ADestroyedTimerGetsNoTick) {
  int ticks = 0;
  auto t = std::make_unique<TTimer>();
  t->SetInterval(10);
  t->SetOnTimer([&](TTimer*) { ++ticks; });
  t->SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return t->Running(); }));
  const int id = t->ID();
  t.reset();
  PumpFor(60);
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(Timers().ItemByID(id), nullptr);
}

// --------------------------------------------------- ports through IDispatch

// The emulator on a pty mapped as COM3 (and COM5 mapped to the same line).
class PortTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    velkor::ui::testing::TestApplication();
    linktest::ClearComMap();
    const std::string path = emu.StartPty();
    MapCom(3, path);
    ServerSettings = TServerSettings();
  }
  void TearDown() override { ServerSettings = TServerSettings(); }
  int ProtocolType() const { return GetParam() == 2 ? 1 : 0; }
  // A client connected with its names and the port open.
  std::unique_ptr<TClient> Open(int Pid, const std::string& App, const std::string& Comp,
                                int Port = 3) {
    auto c = std::make_unique<TClient>();
    EXPECT_EQ(c->Call("Connect", {OleVariant(Pid), OleVariant(App), OleVariant(Comp)}), 0);
    c->Object.Set("ProtocolType", OleVariant(ProtocolType()));
    EXPECT_EQ(c->Call("OpenPort", {OleVariant(Port), OleVariant(6), OleVariant(500)}), 0)
        << c->Str("ResultDescription");
    return c;
  }
  // The client locks port 3 and opens a receipt with the item Name, the
  // shift opened first where none is.
  void LockAndSell(TClient& C, const std::string& Name);
  // The idle release with the receipt's cancel, its tick given by hand.
  static void IdleTickByHand() {
    ServerSettings.AutoPortClose = true;
    ServerSettings.AutoRecCancel = true;
    ServerSettings.CloseTimeout = 0;
  }
  // The port object of COM 3, which its clients' links keep.
  static TPrinterPort* Port3() { return TPrinterPortsLink().Ports().ItemByPortNumber(3); }
  std::vector<std::string> Received() {
    std::vector<std::string> out;
    for (const auto& c : emu.Device().Received()) out.push_back(Hex(c));
    return out;
  }

  velkor::emu::Emulator emu{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Protocols, PortTest, ::testing::Values(1, 2));

TEST_P(PortTest, HexTextBothWays) {
  auto c = Open(1, "app", "PC");
  // Not connected to a port yet: nothing happens.
  TClient idle;
  int code = -1;
  EXPECT_EQ(idle.Send("11", &code), "");
  EXPECT_EQ(code, 0);

  emu.Device().ClearReceived();
  EXPECT_EQ(c->Send("1G", &code), "");
  EXPECT_EQ(code, -8);
  EXPECT_EQ(c->Int("ResultCode"), -8);
  EXPECT_EQ(c->Str("ResultDescription"), "Неверный формат данных");
  EXPECT_TRUE(Received().empty());

  emu.Device().SetHandler(
      0x11, [](const std::string&, velkor::emu::DeviceState&) { return Bytes("11 00 2A"); });
  EXPECT_EQ(c->Send("112", &code), "11002A");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Received(), std::vector<std::string>{"11"});
  EXPECT_EQ(c->Str("ResultDescription"), "");
  EXPECT_FALSE(c->Str("RawTxData").empty());
  EXPECT_NE(c->Str("RawAnswer").find("11002A"), std::string::npos) << c->Str("RawAnswer");

  // Lower-case digits are read as well; a failure keeps the last raw bytes.
  const std::string raw = c->Str("RawAnswer");
  emu.Device().ClearReceived();
  c->Send("0a0B");
  EXPECT_EQ(Received(), std::vector<std::string>{"0A 0B"});
  c->Send("zz", &code);
  EXPECT_EQ(code, -8);
  c->Call("OpenCheck", {OleVariant(3), OleVariant(30)});
  EXPECT_EQ(c->Int("ResultCode"), 0) << "the next success clears the code";
  (void)raw;
}

TEST_P(PortTest, ResultCodeOfTheAnswers) {
  auto c = Open(1, "app", "PC");
  const std::vector<std::pair<const char*, int>> cases = {
      {"11 00 01 02", 0}, {"11 4F", 0x4F}, {"11 4F 01", 0},
      {"FF 01 05", 5},    {"FF 01", 0},    {"88", 0},
  };
  for (const auto& [answer, expected] : cases) {
    SCOPED_TRACE(answer);
    const std::string bytes = Bytes(answer);
    emu.Device().SetHandler(
        0x11, [bytes](const std::string&, velkor::emu::DeviceState&) { return bytes; });
    int code = -1;
    EXPECT_EQ(c->Send("11", &code), DataToHex(bytes));
    EXPECT_EQ(code, expected);
    EXPECT_EQ(c->Int("ResultCode"), expected);
  }
}

TEST_P(PortTest, LocksBetweenTwoClients) {
  auto c1 = Open(4242, "app", "PC");
  auto c2 = Open(77, "other", "PC2");
  EXPECT_EQ(c1->Call("LockPort", {OleVariant(3)}), 0);
  EXPECT_EQ(c1->Call("LockPort", {OleVariant(3)}), 0) << "the holder locks again";
  EXPECT_EQ(c2->Call("LockPort", {OleVariant(3)}), -18);
  EXPECT_EQ(c2->Str("ResultDescription"), "Порт заблокирован PC.4242.'app'");
  EXPECT_EQ(c2->Call("UnlockPort"), -18);
  // A read of the other client still goes.
  int code = -1;
  EXPECT_FALSE(c2->Send("111E000000", &code).empty());
  EXPECT_EQ(code, 0);
  EXPECT_EQ(c2->Call("AdminUnlockPort", {OleVariant(3)}), 0);
  EXPECT_EQ(c2->Call("LockPort", {OleVariant(3)}), 0) << "the port is free";
  // A client that goes frees what it held.
  c2.reset();
  EXPECT_EQ(c1->Call("LockPort", {OleVariant(3)}), 0);
}

// The commands of an item and of the opening of a shift, in hex.
const std::string kOpenShift = "E01E000000";
std::string ItemHex(const std::string& Name) {
  // FF46h: password, sale, quantity 1, price 10.00, no sum or tax amount,
  // VAT 2, department 1, full payment, a good.
  return "FF461E0000000140420F000000E803000000FFFFFFFFFFFFFFFFFFFF02010401" + DataToHex(Name);
}

// A thread of its own that runs Body; Started returns once it waits in the
// kernel for a lock (the first lock Body waits for).
class TWaitingThread {
 public:
  explicit TWaitingThread(std::function<void()> Body)
      : FThread([this, Body = std::move(Body)] {
          FTid = static_cast<pid_t>(::syscall(SYS_gettid));
          Body();
        }) {}
  ~TWaitingThread() { Join(); }
  bool Started() {
    return PumpUntil([&] {
      if (FTid == 0) return false;
      std::ifstream in("/proc/self/task/" + std::to_string(FTid) + "/syscall");
      long nr = -1;
      return in >> nr && nr == SYS_futex;
    }, 10000);
  }
  void Join() {
    if (FThread.joinable()) FThread.join();
  }

 private:
  std::atomic<pid_t> FTid{0};
  std::thread FThread;
};

void PortTest::LockAndSell(TClient& C, const std::string& Name) {
  int code = -1;
  C.Send("111E000000", &code);
  if ((emu.Device().State().mode & 0x0F) == 4) {
    C.Send(kOpenShift, &code);
    ASSERT_EQ(code, 0);
  }
  ASSERT_EQ(C.Call("LockPort", {OleVariant(3)}), 0);
  C.Send(ItemHex(Name), &code);
  ASSERT_EQ(code, 0);
}

// While one client holds the lock, another's commands that only read reach
// the register; those that change it are refused with the holder named and
// go nowhere, and its mark of a receipt is not taken. A free port serves
// every client as before.
TEST_P(PortTest, WhileOneClientHoldsTheLockTheOthersOnlyRead) {
  auto holder = Open(4242, "app", "PC");
  auto other = Open(77, "other", "PC2");
  int code = -1;
  holder->Send(kOpenShift, &code);
  ASSERT_EQ(code, 0);
  ASSERT_EQ(holder->Call("LockPort", {OleVariant(3)}), 0);
  holder->Send(ItemHex("A-1"), &code);
  ASSERT_EQ(code, 0);
  const struct {
    const char* Name;
    std::string Hex;
    bool Passes;
  } cases[] = {
      {"status", "111E000000", true},
      {"short status", "101E000000", true},
      {"FN status", "FF011E000000", true},
      {"the FN's make and version", "FF741E000000", true},
      {"a document's summary", "FF0A1E00000001000000", true},
      {"a document's OFD ticket", "FF3C1E00000001000000", true},
      {"table read", "1F1E0000000101", true},
      {"cash register read", "1A1E000000F1", true},
      {"device type", "FC", true},
      {"printer status", "F91E000000", true},
      {"the last online payment's status", "FF51", true},
      {"a requisite of the last online payment", "FF5201", true},
      // The FN keeps one read position: another's would move the holder's.
      {"a document's TLV read", "FF3A1E00000001000000", false},
      {"its next block", "FF3B1E000000", false},
      {"an item", ItemHex("B-1"), false},
      {"the receipt's cancel", "881E000000", false},
      {"a close", "FF451E000000" + std::string(140, '0'), false},
      {"a table write", "1E1E000000010101", false},
      {"cash in", "501E000000E803000000", false},
      {"a beep", "131E000000", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    emu.Device().ClearReceived();
    other->Send(k.Hex, &code);
    if (k.Passes) {
      EXPECT_NE(code, -18);
      EXPECT_EQ(Received().size(), 1u);
    } else {
      EXPECT_EQ(code, -18);
      EXPECT_EQ(other->Int("ResultCode"), -18);
      EXPECT_EQ(other->Str("ResultDescription"), "Порт заблокирован PC.4242.'app'");
      EXPECT_TRUE(Received().empty()) << "sent to the register";
      // Nothing went: the frames of its last exchange are not this one's.
      EXPECT_EQ(other->Str("RawAnswer"), "");
      EXPECT_EQ(other->Str("RawTxData"), "");
    }
  }
  EXPECT_EQ(other->Call("OpenCheck", {OleVariant(3), OleVariant(30)}), 0);
  TPrinterPortsLink link;
  TPrinterPort* port = link.Ports().ItemByPortNumber(3);
  ASSERT_NE(port, nullptr);
  EXPECT_FALSE(port->CheckOpened()) << "the other client's mark of the holder's port";
  EXPECT_EQ(emu.Device().State().cash.receiptTotal, 1000) << "the holder's item alone";
  // Free again: every client's commands go.
  EXPECT_EQ(holder->Call("UnlockPort"), 0);
  other->Send(ItemHex("B-1"), &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(emu.Device().State().cash.receiptTotal, 2000);
}

// A lock the server took back (the idle release, an administrator's unlock
// of another client's lock) refuses its client's every command, reads too,
// with the text that says so, until the client locks again or gives the
// lock up itself (UnlockPort, answered 0 on the free port, -18 while another
// holds it); a client that releases its own lock by the administrator's
// unlock is not refused.
TEST_P(PortTest, ALockTheServerTookBackRefusesItsClientUntilItLocksAgain) {
  ServerSettings.AutoPortClose = true;
  ServerSettings.CloseTimeout = 0;  // the idle tick is given by hand
  enum TThen { kLocks, kUnlocksFree, kUnlocksHeld };
  const struct {
    const char* Name;
    const char* How;  // "idle", "admin", "admins", "own"
    bool TakenBack;
    TThen Then = kLocks;
  } cases[] = {
      {"the idle release", "idle", true},
      {"another client's AdminUnlockPort", "admin", true},
      {"another client's AdminUnlockPorts", "admins", true},
      {"its own AdminUnlockPort", "own", false},
      {"the idle release, then its UnlockPort on the free port", "idle", true, kUnlocksFree},
      {"the idle release, then its UnlockPort while another holds it", "idle", true, kUnlocksHeld},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    auto a = Open(11, "a", "PC1");
    auto b = Open(12, "b", "PC2");
    ASSERT_EQ(a->Call("LockPort", {OleVariant(3)}), 0);
    TPrinterPortsLink link;
    TPrinterPort* port = link.Ports().ItemByPortNumber(3);
    ASSERT_NE(port, nullptr);
    const std::string how = k.How;
    if (how == "idle") {
      port->IdleTimerExpired();
    } else {
      TClient& by = how == "own" ? *a : *b;
      EXPECT_EQ(how == "admins" ? by.Call("AdminUnlockPorts")
                                : by.Call("AdminUnlockPort", {OleVariant(3)}),
                0);
    }
    ASSERT_FALSE(port->Locked());
    emu.Device().ClearReceived();
    int code = -1;
    a->Send("111E000000", &code);
    if (!k.TakenBack) {
      EXPECT_EQ(code, 0);
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      a->Send(i == 0 ? "111E000000" : ItemHex("A-2"), &code);
      EXPECT_EQ(code, -18);
      EXPECT_EQ(a->Str("ResultDescription"),
                "Порт не заблокирован: сервер снял блокировку этого клиента (простой порта или "
                "администратор); команда не отправлена, заблокируйте порт снова");
    }
    EXPECT_TRUE(Received().empty()) << "sent to the register";
    if (k.Then != kLocks) {
      // It counts on no lock now: served as any client without it.
      if (k.Then == kUnlocksHeld) {
        ASSERT_EQ(b->Call("LockPort", {OleVariant(3)}), 0);
      }
      EXPECT_EQ(a->Call("UnlockPort"), k.Then == kUnlocksHeld ? -18 : 0);
      a->Send("111E000000", &code);
      EXPECT_EQ(code, 0) << a->Str("ResultDescription");
      EXPECT_EQ(Received().size(), 1u);
      if (k.Then == kUnlocksHeld) {
        a->Send(ItemHex("A-2"), &code);
        EXPECT_EQ(code, -18);
        EXPECT_EQ(a->Str("ResultDescription"), "Порт заблокирован PC2.12.'b'");
        EXPECT_EQ(b->Call("UnlockPort"), 0);
      }
      continue;
    }
    // Another client's lock and release do not end it; its own lock does.
    EXPECT_EQ(b->Call("LockPort", {OleVariant(3)}), 0);
    EXPECT_EQ(b->Call("UnlockPort"), 0);
    a->Send("111E000000", &code);
    EXPECT_EQ(code, -18);
    EXPECT_EQ(a->Call("LockPort", {OleVariant(3)}), 0);
    a->Send("111E000000", &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(a->Call("UnlockPort"), 0);
  }
}

// The holder reads a document block by block while another client, which
// holds no lock, tries to begin reading another: the FN has one read
// position, so the holder's blocks stay its document's.
TEST_P(PortTest, AnotherClientsDocumentReadLeavesTheHoldersReadWhereItWas) {
  auto holder = Open(4242, "app", "PC");
  auto other = Open(77, "other", "PC2");
  int code = -1;
  holder->Send(kOpenShift, &code);
  ASSERT_EQ(code, 0);
  const auto firstBlock = [&](const std::string& Number) {
    holder->Send("FF3A1E000000" + Number, &code);
    EXPECT_EQ(code, 0);
    return holder->Send("FF3B1E000000", &code);
  };
  const std::string one = firstBlock("01000000"), two = firstBlock("02000000");
  ASSERT_NE(one, two);
  ASSERT_EQ(holder->Call("LockPort", {OleVariant(3)}), 0);
  holder->Send("FF3A1E00000001000000", &code);
  ASSERT_EQ(code, 0);
  other->Send("FF3A1E00000002000000", &code);
  EXPECT_EQ(code, -18);
  other->Send("FF3B1E000000", &code);
  EXPECT_EQ(code, -18);
  EXPECT_EQ(holder->Send("FF3B1E000000", &code), one) << "another document's block";
  EXPECT_EQ(code, 0);
}

// The holder's receipt is cancelled at its end and at its idle release
// though its mark never came (the till went between the item's answer and
// the mark); the cancel takes the item's password.
TEST_P(PortTest, AHoldersReceiptGoesWithItsLockWithoutItsMark) {
  const struct {
    const char* Name;
    bool End;  // the holder's end, else the idle release
    bool AutoRecCancel;
  } cases[] = {
      {"the holder's end", true, true},
      {"the idle release", false, true},
      {"the holder's end, AutoRecCancel off", true, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    ServerSettings.AutoPortClose = true;
    ServerSettings.AutoRecCancel = k.AutoRecCancel;
    ServerSettings.CloseTimeout = 0;  // the idle tick is given by hand
    auto a = Open(11, "a", "PC1");
    int code = -1;
    ASSERT_NO_FATAL_FAILURE(LockAndSell(*a, "A-1"));
    ASSERT_EQ(emu.Device().State().mode & 0x0F, 8);
    if (k.End) {
      a.reset();
    } else {
      TPrinterPortsLink link;
      link.Ports().ItemByPortNumber(3)->IdleTimerExpired();
    }
    EXPECT_EQ((emu.Device().State().mode & 0x0F) == 8, !k.AutoRecCancel);
    if ((emu.Device().State().mode & 0x0F) == 8) {
      TClient c;
      c.Object.Set("ProtocolType", OleVariant(ProtocolType()));
      ASSERT_EQ(c.Call("OpenPort", {OleVariant(3), OleVariant(6), OleVariant(500)}), 0);
      c.Send("881E000000", &code);
      EXPECT_EQ(code, 0);
    }
  }
}

// Till A's close held in the network while the idle release cancels A's
// receipt and gives the port to till B, then let through on A's old
// connection: it reaches nothing, and B's receipt stays open with B's item.
TEST_P(PortTest, AHeldCloseOfATillWhoseLockWentLeavesTheNextTillsReceipt) {
  ServerSettings.AutoPortClose = true;
  ServerSettings.AutoRecCancel = true;
  ServerSettings.CloseTimeout = 0;  // the idle tick is given by hand
  auto a = Open(11, "a", "PC1");
  auto b = Open(12, "b", "PC2");
  int code = -1;
  ASSERT_NO_FATAL_FAILURE(LockAndSell(*a, "A-1"));
  TPrinterPortsLink link;
  link.Ports().ItemByPortNumber(3)->IdleTimerExpired();
  ASSERT_EQ(b->Call("LockPort", {OleVariant(3)}), 0);
  b->Send(ItemHex("B-1"), &code);
  ASSERT_EQ(code, 0);
  emu.Device().ClearReceived();
  // FF45h: password, cash 100.00, nothing else.
  a->Send("FF451E00000010270000" + std::string(2 * 70, '0'), &code);
  EXPECT_EQ(code, -18);
  EXPECT_TRUE(Received().empty()) << "A's close reached the register";
  EXPECT_EQ(emu.Device().State().mode & 0x0F, 8);
  EXPECT_EQ(emu.Device().State().cash.receiptTotal, 1000) << "B's item alone";
}

// The idle release's cancel waits for an exchange under way: it would use
// the line under that exchange.
TEST_P(PortTest, TheIdleReleasesCancelWaitsForTheExchangeUnderWay) {
  ServerSettings.AutoPortClose = true;
  ServerSettings.AutoRecCancel = true;
  ServerSettings.CloseTimeout = 0;  // the idle tick is given by hand
  auto a = Open(11, "a", "PC1");
  ASSERT_EQ(a->Call("LockPort", {OleVariant(3)}), 0);
  ASSERT_EQ(a->Call("OpenCheck", {OleVariant(3), OleVariant(30)}), 0);
  emu.Device().WithState([](velkor::emu::DeviceState& s) { s.mode = 0x18; });
  emu.Device().ClearReceived();
  TPrinterPortsLink link;
  TPrinterPort* port = link.Ports().ItemByPortNumber(3);
  ASSERT_NE(port, nullptr);
  port->Lock();  // an exchange under way
  std::thread tick([port] { port->IdleTimerExpired(); });
  EXPECT_FALSE(PumpUntil([&] { return !emu.Device().Received().empty(); }, 300))
      << "the cancel used the line under an exchange";
  port->Unlock();
  tick.join();
  std::vector<std::string> firsts;
  for (const auto& r : emu.Device().Received()) firsts.push_back(Hex(r.substr(0, 1)));
  EXPECT_EQ(firsts, (std::vector<std::string>{"11", "88"}));
  EXPECT_FALSE(port->Locked());
}

// The idle release judged the holder silent and waits for the exchange
// under way; meanwhile the holder gives the lock up and another client takes
// it. The new holder keeps its lock, and its commands are not refused.
TEST_P(PortTest, TheIdleReleaseTakesOnlyTheLockOfTheHolderItJudgedSilent) {
  IdleTickByHand();
  auto a = Open(11, "a", "PC1");
  auto b = Open(12, "b", "PC2");
  ASSERT_EQ(a->Call("LockPort", {OleVariant(3)}), 0);
  TPrinterPort* port = Port3();
  ASSERT_NE(port, nullptr);
  port->Lock();  // an exchange under way
  TWaitingThread tick([port] { port->IdleTimerExpired(); });
  EXPECT_TRUE(tick.Started()) << "the tick does not wait for the exchange";
  EXPECT_EQ(a->Call("UnlockPort"), 0);
  EXPECT_EQ(b->Call("LockPort", {OleVariant(3)}), 0);
  port->Unlock();
  tick.Join();
  EXPECT_TRUE(port->Locked()) << "the new holder's lock went";
  int code = -1;
  b->Send("111E000000", &code);
  EXPECT_EQ(code, 0) << b->Str("ResultDescription");
  a->Send(ItemHex("A-1"), &code);
  EXPECT_EQ(code, -18);
  EXPECT_EQ(a->Str("ResultDescription"), "Порт заблокирован PC2.12.'b'");
  EXPECT_EQ(b->Call("UnlockPort"), 0);
}

// A silent holder that closed its line: the idle release opens it for the
// cancel under the exchange lock alone, and closes only what it opened
// itself, not the line another client's exchange opened meanwhile.
TEST_P(PortTest, TheIdleReleaseTouchesTheLineOnlyUnderTheExchangeLock) {
  IdleTickByHand();
  auto a = Open(11, "a", "PC1");
  auto d = Open(13, "d", "PC3");
  ASSERT_EQ(a->Call("LockPort", {OleVariant(3)}), 0);
  ASSERT_EQ(a->Call("OpenCheck", {OleVariant(3), OleVariant(30)}), 0);
  emu.Device().WithState([](velkor::emu::DeviceState& s) { s.mode = 0x18; });
  // Another client's close leaves the holder's line: only the holder's own
  // closes it.
  ASSERT_EQ(d->Call("ClosePort"), 0);
  TPrinterPort* port = Port3();
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(port->Opened());
  ASSERT_EQ(a->Call("ClosePort"), 0);
  ASSERT_FALSE(port->Opened());
  emu.Device().ClearReceived();
  port->Lock();  // d's exchange: this thread's calls take the lock again
  TWaitingThread tick([port] { port->IdleTimerExpired(); });
  EXPECT_TRUE(tick.Started()) << "the tick does not wait for the exchange";
  EXPECT_FALSE(port->Opened()) << "the line opened outside the exchange lock";
  int code = -1;
  d->Send("111E000000", &code);  // opens the line
  EXPECT_EQ(code, 0);
  port->Unlock();
  tick.Join();
  EXPECT_TRUE(port->Opened()) << "the line d's exchange opened was closed";
  std::vector<std::string> firsts;
  for (const auto& r : emu.Device().Received()) firsts.push_back(Hex(r.substr(0, 1)));
  EXPECT_EQ(firsts, (std::vector<std::string>{"11", "11", "88"}));
  EXPECT_FALSE(port->Locked());
}

// The administrator's unlock of another client's lock, with AutoRecCancel
// (and AutoPortClose): the receipt left open is cancelled as the idle
// release cancels it, so the next till that locks finds none. Without
// AutoRecCancel, and for the client's own lock, the receipt stays.
TEST_P(PortTest, TheAdministratorsUnlockCancelsTheReceiptOfTheLockItTakesBack) {
  const struct {
    const char* Name;
    const char* How;  // "admin", "admins", "own"
    bool AutoRecCancel;
    bool Cancelled;
  } cases[] = {
      {"AdminUnlockPort", "admin", true, true},
      {"AdminUnlockPorts", "admins", true, true},
      {"AutoRecCancel off", "admin", false, false},
      {"its own AdminUnlockPort", "own", true, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    ServerSettings.AutoPortClose = true;
    ServerSettings.AutoRecCancel = k.AutoRecCancel;
    ServerSettings.CloseTimeout = 0;  // no idle tick meanwhile
    auto a = Open(11, "a", "PC1");
    auto b = Open(12, "b", "PC2");
    ASSERT_NO_FATAL_FAILURE(LockAndSell(*a, "A-1"));
    ASSERT_EQ(emu.Device().State().mode & 0x0F, 8);
    const std::string how = k.How;
    TClient& by = how == "own" ? *a : *b;
    EXPECT_EQ(how == "admins" ? by.Call("AdminUnlockPorts")
                              : by.Call("AdminUnlockPort", {OleVariant(3)}),
              0);
    EXPECT_EQ((emu.Device().State().mode & 0x0F) == 8, !k.Cancelled);
    ASSERT_EQ(b->Call("LockPort", {OleVariant(3)}), 0);
    int code = -1;
    if ((emu.Device().State().mode & 0x0F) == 8) {
      b->Send("881E000000", &code);
      EXPECT_EQ(code, 0);
    }
    EXPECT_EQ(b->Call("UnlockPort"), 0);
  }
}

// The log says when the server takes a lock back and cancels a receipt, and
// when it refuses a client's command.
TEST_P(PortTest, TheLogSaysWhatTheServerTookRefusedAndCancelled) {
  const std::string logPath = velkor::testing::MakeTempDir("velhost-log") + "/velhost.log";
  Logger()->SetFileName(logPath);
  Logger()->SetEnabled(true);
  IdleTickByHand();
  auto a = Open(11, "a", "PC1");
  auto b = Open(12, "b", "PC2");
  TPrinterPort* port = Port3();
  ASSERT_NE(port, nullptr);
  int code = -1;
  ASSERT_NO_FATAL_FAILURE(LockAndSell(*a, "A-1"));
  b->Send(ItemHex("B-1"), &code);
  EXPECT_EQ(code, -18);
  port->IdleTimerExpired();
  a->Send(ItemHex("A-2"), &code);
  EXPECT_EQ(code, -18);
  ASSERT_NO_FATAL_FAILURE(LockAndSell(*a, "A-3"));
  EXPECT_EQ(b->Call("AdminUnlockPort", {OleVariant(3)}), 0);
  FlushLog();
  const std::string log = velkor::testing::ReadWholeFile(logPath);
  Logger()->SetEnabled(false);
  for (const char* said : {
           "command FF46h on COM3 refused: the port is locked by client",
           "COM3: idle, the lock of client",
           "released, the receipt it left open cancelled",
           "command FF46h on COM3 refused: the server took its lock back",
           "the administrator's unlock of COM3: the lock of client",
       })
    EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
}

// A released lock goes to the client that has waited longest for it (asked
// at least twice, the last time within the wait time): else a holder that
// takes it again right after its UnlockPort always wins against a till in
// LockPortTimeout. A single refusal is no waiting, and a waiter that went or
// stopped asking keeps the port from nobody.
TEST_P(PortTest, AReleasedLockGoesToTheClientThatWaitedLongest) {
  struct TStep {
    int Who;                        // client 1, 2 or 3
    const char* What;               // "lock", "unlock", "admin", "end", "pause"
    int Expected = 0;               // the result of a lock
    const char* Blocker = nullptr;  // the application named in a refusal
  };
  struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
  };
  const int pause = kLockWaitMs + 300;
  const std::vector<TCase> cases = {
      {"the waiter before the holder that takes it again",
       {{1, "lock"},
        {2, "lock", -18, "a"},
        {2, "lock", -18},
        {1, "unlock"},
        {1, "lock", -18, "b"},
        {2, "lock"},
        {1, "lock", -18, "b"}}},
      {"a single refusal is no waiting",
       {{1, "lock"}, {2, "lock", -18}, {1, "unlock"}, {1, "lock"}}},
      {"the one that waited longest first",
       {{1, "lock"},
        {2, "lock", -18},
        {3, "lock", -18},
        {3, "lock", -18},
        {2, "lock", -18},
        {1, "unlock"},
        {3, "lock", -18, "b"},
        {1, "lock", -18, "b"},
        {2, "lock"},
        {2, "unlock"},
        {1, "lock", -18, "c"},
        {3, "lock"}}},
      {"a release by the administrator",
       {{1, "lock"},
        {2, "lock", -18},
        {2, "lock", -18},
        {3, "admin"},
        {3, "lock", -18, "b"},
        {2, "lock"}}},
      {"a waiter that went",
       {{1, "lock"}, {2, "lock", -18}, {2, "lock", -18}, {2, "end"}, {1, "unlock"}, {3, "lock"}}},
      {"a waiter that stopped asking",
       {{1, "lock"}, {2, "lock", -18}, {2, "lock", -18}, {1, "unlock"}, {1, "pause"}, {3, "lock"}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    std::unique_ptr<TClient> c[] = {Open(11, "a", "PC1"), Open(12, "b", "PC2"),
                                    Open(13, "c", "PC3")};
    for (size_t i = 0; i < k.Steps.size(); ++i) {
      const TStep& step = k.Steps[i];
      SCOPED_TRACE(i);
      TClient& who = *c[step.Who - 1];
      const std::string what = step.What;
      if (what == "lock") {
        EXPECT_EQ(who.Call("LockPort", {OleVariant(3)}), step.Expected);
        if (step.Blocker) {
          const int n = step.Blocker[0] - 'a' + 1;
          EXPECT_EQ(who.Str("ResultDescription"), "Порт заблокирован PC" + std::to_string(n) +
                                                      ".1" + std::to_string(n) + ".'" +
                                                      step.Blocker + "'");
        }
      } else if (what == "unlock") {
        EXPECT_EQ(who.Call("UnlockPort"), 0);
      } else if (what == "admin") {
        EXPECT_EQ(who.Call("AdminUnlockPort", {OleVariant(3)}), 0);
      } else if (what == "end") {
        c[step.Who - 1].reset();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
      }
    }
  }
}

// The idle release is for a holder gone silent: another client's status
// reads are no sign of the holder, and the lock goes while they go on, from
// a client that stays or from one client after another, each connecting
// for one read and going (its end closes the port).
TEST_P(PortTest, AnotherClientsExchangesLeaveTheHoldersIdleTimeRunning) {
  ServerSettings.AutoPortClose = true;
  ServerSettings.CloseTimeout = 300;
  for (const bool onePerRead : {false, true}) {
    SCOPED_TRACE(onePerRead ? "a client for each read" : "one client reading");
    auto holder = Open(1, "a", "PC");
    auto poller = Open(2, "b", "PC");
    EXPECT_EQ(holder->Call("LockPort", {OleVariant(3)}), 0);
    TPrinterPortsLink link;
    TPrinterPort* port = link.Ports().ItemByPortNumber(3);
    ASSERT_NE(port, nullptr);
    int code = -1;
    EXPECT_TRUE(PumpUntil(
        [&] {
          if (onePerRead) {
            auto once = Open(3, "c", "PC");
            once->Send("111E000000", &code);
          } else {
            poller->Send("111E000000", &code);
          }
          return !port->Locked();
        },
        10000))
        << "the other clients' exchanges kept the silent holder's lock";
    EXPECT_EQ(code, 0);
  }
}

TEST_P(PortTest, PortObjectsFollowTheirClients) {
  TPrinterPortsLink link;
  TPrinterPorts& ports = link.Ports();
  {
    auto c1 = Open(1, "a", "PC");  // the test's protocol type
    auto c2 = std::make_unique<TClient>();
    c2->Object.Set("ProtocolType", OleVariant(ProtocolType() == 1 ? 0 : 1));
    EXPECT_EQ(c2->Call("OpenPort", {OleVariant(3), OleVariant(6), OleVariant(500)}), 0);
    ASSERT_EQ(ports.Count(), 1);
    EXPECT_EQ(ports.GetItem(0)->ProtocolType(), ProtocolType()) << "the first client's";
    // A member with another number moves the client; COM 3 stays for c1.
    EXPECT_EQ(c2->Call("OpenCheck", {OleVariant(5), OleVariant(30)}), 0);
    EXPECT_EQ(ports.Count(), 2);
    c1.reset();
    ASSERT_EQ(ports.Count(), 1);
    EXPECT_EQ(ports.GetItem(0)->PortNumber(), 5);
    // The administrator's unlock of a number nobody uses makes no port.
    EXPECT_EQ(c2->Call("AdminUnlockPort", {OleVariant(9)}), 0);
    EXPECT_EQ(ports.ItemByPortNumber(9), nullptr);
  }
  EXPECT_EQ(ports.Count(), 0);
  auto c3 = std::make_unique<TClient>();
  c3->Object.Set("ProtocolType", OleVariant(ProtocolType() == 1 ? 0 : 1));
  c3->Call("LockPort", {OleVariant(3)});
  ASSERT_EQ(ports.Count(), 1);
  EXPECT_EQ(ports.GetItem(0)->ProtocolType(), ProtocolType() == 1 ? 0 : 1) << "a new port";
}

TEST_P(PortTest, OpenPortFailureIsTheDriverError) {
  TClient c;
  EXPECT_EQ(c.Call("OpenPort", {OleVariant(8), OleVariant(6), OleVariant(500)}), -2);
  EXPECT_EQ(c.Int("ResultCode"), -2);
  EXPECT_FALSE(c.Str("ResultDescription").empty());
  EXPECT_LE(c.Object.Call("GetComputerName").AsString().size(), 15u);
  EXPECT_EQ(c.Str("FileVersion").find_first_not_of("0123456789."), std::string::npos);
}

// A holder gone silent: its receipt is cancelled before the lock goes, or
// the next till sells into it; another client that read the status and went
// meanwhile leaves the holder's line open.
TEST_P(PortTest, IdleTimerCancelsAForgottenReceiptAndFreesTheLock) {
  struct TCase {
    const char* Name;
    bool AutoPortClose;
    uint8_t Mode;
    std::vector<std::string> Sent;  // the commands' first bytes
    bool MarkKept;
    bool OtherWent = false;  // another client read the status and went
  };
  const std::vector<TCase> cases = {
      {"an open document: status, then cancel", true, 0x18, {"11", "88"}, false},
      {"no open document: status only", true, 0x14, {"11"}, true},
      {"AutoPortClose off: nothing", false, 0x18, {}, true},
      {"another client's end meanwhile", true, 0x18, {"11", "88"}, false, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    ServerSettings.AutoPortClose = k.AutoPortClose;
    ServerSettings.AutoRecCancel = true;
    ServerSettings.CloseTimeout = 100;
    auto c = Open(1, "app", "PC");
    EXPECT_EQ(c->Call("LockPort", {OleVariant(3)}), 0);
    EXPECT_EQ(c->Call("OpenCheck", {OleVariant(3), OleVariant(30)}), 0);
    emu.Device().WithState([&](velkor::emu::DeviceState& s) { s.mode = k.Mode; });
    TPrinterPortsLink link;
    TPrinterPort* port = link.Ports().ItemByPortNumber(3);
    ASSERT_NE(port, nullptr);
    if (k.OtherWent) {
      auto other = Open(2, "poll", "PC");
      int code = -1;
      other->Send("111E000000", &code);
      EXPECT_EQ(code, 0);
      other.reset();
      ASSERT_TRUE(port->Opened()) << "the holder's line";
    }
    emu.Device().ClearReceived();
    if (k.AutoPortClose) {
      EXPECT_TRUE(PumpUntil([&] { return !port->Locked(); })) << "the idle cut frees the lock";
    }
    PumpFor(250);
    std::vector<std::string> firsts;
    for (const auto& r : emu.Device().Received()) {
      firsts.push_back(Hex(r.substr(0, 1)));
      EXPECT_EQ(Hex(r.substr(1)), "1E 00 00 00") << "the password given with the mark";
      if (firsts.size() == k.Sent.size()) break;
    }
    EXPECT_EQ(firsts, k.Sent);
    EXPECT_EQ(port->CheckOpened(), k.MarkKept);
    EXPECT_TRUE(port->Opened()) << "the line as its holder left it";
    if (!k.AutoPortClose) {
      EXPECT_TRUE(port->Locked());
    }
    c.reset();
  }
}

// A client that goes (its connection ended or broke) with a receipt open:
// the next client would sell into it. It is cancelled when the client held
// the lock, or marked it while nobody held the lock; never another client's.
TEST_P(PortTest, AClientsEndCancelsTheReceiptItLeftOpen) {
  enum TWho { kNobody, kGoing, kOther };
  struct TCase {
    const char* Name;
    bool AutoRecCancel;
    bool AutoPortClose;
    TWho Locker;
    TWho Marker;
    uint8_t Mode;
    std::vector<std::string> Sent;  // the commands' first bytes at the end
    bool Marked = true;             // the mark taken
  };
  const std::vector<TCase> cases = {
      {"the holder goes with its receipt open", true, true, kGoing, kGoing, 0x18, {"11", "88"}},
      {"the holder goes, the receipt closed meanwhile", true, true, kGoing, kGoing, 0x14, {"11"}},
      {"AutoRecCancel off", false, true, kGoing, kGoing, 0x18, {}},
      {"AutoPortClose off", true, false, kGoing, kGoing, 0x18, {}},
      {"no lock, its own mark", true, true, kNobody, kGoing, 0x18, {"11", "88"}},
      {"no lock, another client's mark", true, true, kNobody, kOther, 0x18, {}},
      {"another client holds the lock: its mark not taken",
       true,
       true,
       kOther,
       kGoing,
       0x18,
       {},
       false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    ServerSettings.AutoRecCancel = k.AutoRecCancel;
    ServerSettings.AutoPortClose = k.AutoPortClose;
    ServerSettings.CloseTimeout = 0;  // no idle tick meanwhile
    auto going = Open(1, "till-a", "PC");
    auto other = Open(2, "till-b", "PC");
    auto by = [&](TWho Who) { return Who == kGoing ? going.get() : other.get(); };
    if (k.Locker != kNobody) {
      EXPECT_EQ(by(k.Locker)->Call("LockPort", {OleVariant(3)}), 0);
    }
    EXPECT_EQ(by(k.Marker)->Call("OpenCheck", {OleVariant(3), OleVariant(30)}), 0);
    // The client closed its port before it went.
    EXPECT_EQ(going->Call("ClosePort"), 0);
    emu.Device().WithState([&](velkor::emu::DeviceState& s) { s.mode = k.Mode; });
    emu.Device().ClearReceived();
    going.reset();
    std::vector<std::string> firsts;
    for (const auto& r : emu.Device().Received()) {
      firsts.push_back(Hex(r.substr(0, 1)));
      EXPECT_EQ(Hex(r.substr(1)), "1E 00 00 00") << "the password given with the mark";
    }
    EXPECT_EQ(firsts, k.Sent);
    TPrinterPortsLink link;
    TPrinterPort* port = link.Ports().ItemByPortNumber(3);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->CheckOpened(), k.Marked && k.Sent.size() != 2)
        << "the mark goes with the cancel";
    EXPECT_EQ(port->Locked(), k.Locker == kOther) << "the going client's lock went with it";
    other.reset();
  }
}

// A message of the FN waiting for the OFD, so that FF31h reads a block.
void PutOFDMessage(velkor::emu::Emulator& Emu) {
  Emu.Device().WithState([](velkor::emu::DeviceState& s) {
    s.fn.exchange.rawMessages.clear();
    s.fn.exchange.rawMessages.push_back(std::string(64, 'm'));
  });
}

// An OFD pass holds the lock from the read of the FN's message (FF31h) to
// the writing of its ticket (FF32h) and waits for the OFD between them: the
// idle release leaves that lock alone, or another client's pass sends the
// message again. Only the holder's own read counts, and only one the
// register answered. Any other lock is released as before.
TEST_P(PortTest, TheIdleReleaseLeavesAWaitingPassItsLock) {
  const std::string read = "FF311E00000000000A";
  const std::string refused = "FF311E0000000000FF";  // a block longer than the FN gives
  const std::string ticket = "FF321E0000000A00";
  struct TCase {
    const char* Name;
    std::vector<std::pair<int, std::string>> Steps;  // client 1 or 2: "lock", "unlock", or hex
    int KeptBy;                                      // the holder after the tick, 0 none
  };
  const std::vector<TCase> cases = {
      {"the message read, no ticket yet", {{1, "lock"}, {1, read}}, 1},
      {"the ticket written", {{1, "lock"}, {1, read}, {1, ticket}}, 0},
      {"other commands while the pass waits", {{1, "lock"}, {1, read}, {1, "111E000000"}}, 1},
      {"a read with no lock held, then a till's lock", {{1, read}, {2, "lock"}}, 0},
      {"the pass's lock given back, another's taken",
       {{1, "lock"}, {1, read}, {1, "unlock"}, {2, "lock"}},
       0},
      {"a new pass begun after one without its ticket",
       {{1, "lock"}, {1, read}, {1, "FF301E000000"}},
       0},
      {"a read the register refused", {{1, "lock"}, {1, refused}}, 0},
      {"a read refused after one answered", {{1, "lock"}, {1, read}, {1, refused}}, 0},
      {"another client's read under the holder's lock", {{1, "lock"}, {2, read}}, 0},
      {"another client's commands while the holder's pass waits",
       {{1, "lock"}, {1, read}, {2, "FF301E000000"}, {2, ticket}},
       1},
  };
  ServerSettings.AutoPortClose = true;
  ServerSettings.CloseTimeout = 0;  // the tick is given by hand
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    PutOFDMessage(emu);
    auto c1 = Open(1, "a", "PC");
    auto c2 = Open(2, "b", "PC");
    for (const auto& [who, step] : k.Steps) {
      TClient& c = who == 1 ? *c1 : *c2;
      if (step == "lock")
        EXPECT_EQ(c.Call("LockPort", {OleVariant(3)}), 0);
      else if (step == "unlock")
        EXPECT_EQ(c.Call("UnlockPort"), 0);
      else
        c.Send(step);
    }
    TPrinterPortsLink link;
    TPrinterPort* port = link.Ports().ItemByPortNumber(3);
    ASSERT_NE(port, nullptr);
    port->IdleTimerExpired();
    EXPECT_EQ(port->Locked(), k.KeptBy != 0);
    if (k.KeptBy != 0) {
      EXPECT_EQ(c2->Call("LockPort", {OleVariant(3)}), -18);
      // Its ticket written, the next idle tick releases it.
      c1->Send(ticket);
      port->IdleTimerExpired();
      EXPECT_FALSE(port->Locked());
    }
  }
}

// A pass that ended without its ticket under its till's own lock, or a
// holder that hung after the read, would keep the lock from every other
// client: the idle release keeps it for 30 s of idle ticks at most, however
// long the idle period, and says so when it gives it up.
TEST_P(PortTest, APassWithoutItsTicketKeepsTheLockHalfAMinuteAtMost) {
  const std::string read = "FF311E00000000000A";
  const std::string logPath = velkor::testing::MakeTempDir("velhost-log") + "/velhost.log";
  Logger()->SetFileName(logPath);
  Logger()->SetEnabled(true);
  const struct {
    int32_t CloseTimeout;
    int KeptTicks;
  } cases[] = {{10000, 2}, {7000, 4}, {30000, 0}, {60000, 0}};
  ServerSettings.AutoPortClose = true;
  PutOFDMessage(emu);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.CloseTimeout);
    ServerSettings.CloseTimeout = 0;  // no timer runs: the ticks are given by hand
    auto c1 = Open(1, "a", "PC");
    auto c2 = Open(2, "b", "PC");
    EXPECT_EQ(c1->Call("LockPort", {OleVariant(3)}), 0);
    c1->Send(read);
    TPrinterPortsLink link;
    TPrinterPort* port = link.Ports().ItemByPortNumber(3);
    ASSERT_NE(port, nullptr);
    ServerSettings.CloseTimeout = k.CloseTimeout;  // the period each tick stands for
    for (int i = 0; i < k.KeptTicks; ++i) {
      port->IdleTimerExpired();
      EXPECT_TRUE(port->Locked()) << "tick " << i + 1;
    }
    port->IdleTimerExpired();
    EXPECT_FALSE(port->Locked());
    EXPECT_EQ(c2->Call("LockPort", {OleVariant(3)}), 0);
  }
  FlushLog();
  const std::string log = velkor::testing::ReadWholeFile(logPath);
  Logger()->SetEnabled(false);
  size_t released = 0;
  for (size_t at = 0;
       (at = log.find("released: its OFD pass wrote no ticket in 30 s", at)) != std::string::npos;
       ++at)
    ++released;
  EXPECT_EQ(released, std::size(cases)) << log;
}

// The end of a client that held the lock with a receipt open waits for an
// exchange under way, then looks again: meanwhile the idle release may have
// freed the lock and another client opened a receipt of its own, which is
// left alone; nor is the line opened again under that exchange.
TEST_P(PortTest, AGoneClientsCancelWaitsForTheExchangeAndLooksAgain) {
  ServerSettings.AutoRecCancel = true;
  ServerSettings.AutoPortClose = true;
  ServerSettings.CloseTimeout = 0;  // the idle release is made by hand
  auto going = Open(1, "till-a", "PC");
  auto other = Open(2, "till-b", "PC");
  EXPECT_EQ(going->Call("LockPort", {OleVariant(3)}), 0);
  EXPECT_EQ(going->Call("OpenCheck", {OleVariant(3), OleVariant(30)}), 0);
  EXPECT_EQ(going->Call("ClosePort"), 0);
  emu.Device().WithState([](velkor::emu::DeviceState& s) { s.mode = 0x18; });
  emu.Device().ClearReceived();
  TPrinterPortsLink link;
  TPrinterPort* port = link.Ports().ItemByPortNumber(3);
  ASSERT_NE(port, nullptr);
  port->Lock();  // an exchange under way
  std::thread end([&going] { going.reset(); });
  // Nothing to wait for when it waits as it should: a while to show a
  // port opened under the exchange.
  EXPECT_FALSE(PumpUntil([&] { return port->Opened(); }, 300)) << "opened under an exchange";
  port->UnlockPort(0);  // the idle release
  EXPECT_EQ(other->Call("LockPort", {OleVariant(3)}), 0);
  EXPECT_EQ(other->Call("OpenCheck", {OleVariant(3), OleVariant(30)}), 0);
  port->Unlock();
  end.join();
  EXPECT_TRUE(emu.Device().Received().empty()) << "the other client's receipt was touched";
  EXPECT_TRUE(port->CheckOpened());
  EXPECT_TRUE(port->Locked()) << "the other client's lock stays";
}

}  // namespace
