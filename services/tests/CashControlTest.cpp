// The frames of the Cash Control protocols as the monitoring side reads
// them, "CashControl.cfg" byte for byte, the output streams against
// loopback peers, and what the exporter writes when a write fails.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/DriverTypes.h"
#include "foundation/TextEncoding.h"
#include "services/CashControl.h"
#include "services/CashParams.h"
#include "services/CashProtocol.h"
#include "services/PosControlProtocol.h"
#include "services/tests/CashPeer.h"

namespace {

// Builds one frame from raw fields in the order given. Add takes a field as it stands, so a caller
// that wants a quoted string passes the quotes itself; AddStr, used further down, puts them on.
std::string Frame(const std::vector<std::string>& Fields) {
  TCashControlFrame f;
  for (const auto& s : Fields) f.Add(s);
  return f.Encode();
}

// Holds the 64 letters of one unbroken Unicode block. Ё and ё lie outside that block, so the test
// that uses this adds them separately.
constexpr const char* kAlphabet =
    "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя";

TEST(CashControlFrame, EncodesAsTheMonitoringSideChecksIt) {
  // These two literals pin the separator, the star, the two hex digits and the single line end.
  // The cases below go through ParseCashControl and would not show a change in the raw bytes.
  EXPECT_EQ(Frame({"#CREP", "2", "X"}), "#CREP;2;X*7B\r\n");
  // Я counts with the low byte of its UTF-16 code, and goes as CP866 9Fh.
  EXPECT_EQ(Frame({"#CREP", "Я"}), "#CREP;\x9F*05\r\n");

  // One field of each typed kind: the string is wrapped in quotes and its inner quotes stay as
  // they are, -3 becomes -3.00, a quantity has three decimals (1.000), and the date is day, month,
  // year, hour, minute, second with no separators, so 5 minutes 9 seconds ends in 0509.
  TCashControlFrame quoted;
  quoted.Add("#CREP");
  quoted.AddStr("ООО \"Ромашка\"");
  quoted.AddSumm(-3);
  quoted.AddQuantity(1);
  quoted.AddDate(EncodeDate(2024, 12, 31) + EncodeTime(23, 5, 9, 0));
  const struct {
    const char* Name;
    std::string Bytes;
    std::string Text;
  } cases[] = {
      {"quote kept unescaped", quoted.Encode(),
       "#CREP;\"ООО \"Ромашка\"\";-3.00;1.000;31122024230509"},
      // Neither code page has «: it goes as "?", and is counted as "?".
      {"no such character", Frame({"#CREP", "«Тест»", "1"}), "#CREP;?Тест?;1"},
      // CP1251 has €, CP866 not; a character outside the basic plane and a
      // byte that is no UTF-8 have neither.
      {"every letter, and what has no byte", Frame({"#CREP", kAlphabet, "Ёё№ €😀\xFF"}),
       std::string("#CREP;") + kAlphabet + ";Ёё№ ???"},
      // As the register gets them: a letter typed as its base and a mark is
      // composed, a format character no code page has is dropped.
      {"decomposed letters and format characters",
       Frame({"#CREP", "\uFEFFЧаи\u0306", "Е\u0308лка\u200B", "\uFEFF"}), "#CREP;Чай;Ёлка;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Encode ends a frame with one line end. The second one, appended here, makes the empty line
    // that ExtraLine reports.
    auto frames = cashpeer::ParseCashControl(c.Bytes + "\r\n");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].ChecksumOk);
    EXPECT_TRUE(frames[0].ExtraLine);
    EXPECT_EQ(frames[0].Text, c.Text);
  }
}

TEST(CashControlFrame, DecodesAndRefusesACorruptedFrame) {
  TCashControlFrame f;
  // Decoding takes off only the outer quotes of a field: "a "b" c" keeps the pair around b, which
  // matches AddStr leaving inner quotes unescaped.
  f.Decode(Frame({"#CREP", "2002", "\"Korvath\"", "\"a \"b\" c\"", "Я"}));
  EXPECT_EQ(f.Params(), (std::vector<std::string>{"#CREP", "2002", "Korvath", "a \"b\" c", "Я"}));
  std::string bad = Frame({"#CREP", "2", "X"});
  // Index 7 is the second separator, since #CREP;2 fills 0 to 6. The text becomes #CREP;2YX while
  // the checksum is still 7B, so Decode has to notice the mismatch.
  bad[7] = 'Y';
  try {
    f.Decode(bad);
    // By default FAIL returns from the test instead of throwing, so the catch below sees only what
    // Decode throws.
    FAIL() << "decoded";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Invalid frame CRC.");
  }
  // A star with no text before it and no digits after it must end in an exception too, not in a
  // read past the end.
  EXPECT_THROW(f.Decode("*"), std::exception);
  EXPECT_EQ(TCashControlFrame::DateToCash(TCashControlFrame::CashToDate("31122024230509")),
            "31122024230509");
}

// --- Settings file ---

std::string Short(const std::string& S) {
  // The length is one byte and counts bytes, not characters, so this suits strings of up to 255
  // bytes. An empty string gives a single zero byte, which the golden file uses for the empty
  // component names.
  return std::string(1, static_cast<char>(S.size())) + S;
}
// A property is its name, a type byte and then the value. This form is used for ASCII values only;
// the Cyrillic caption in the golden file has another type byte and a four-byte length.
std::string Str(const std::string& Name, const std::string& V) {
  return Short(Name) + "\x06" + Short(V);
}
// Holds one signed byte, enough for the default password 30. The password 1234 does not fit, so
// the golden file spells out its two-byte form.
std::string Int8(const std::string& Name, int V) {
  return Short(Name) + "\x02" + std::string(1, static_cast<char>(V));
}
// Enumerations are stored by the name of the value, not by its number, so renaming a value changes
// the file format.
std::string Ident(const std::string& Name, const std::string& V) {
  return Short(Name) + "\x07" + Short(V);
}
// The type byte is itself the value: 9 for true, 8 for false, with no byte after it.
std::string Bool(const std::string& Name, bool V) {
  return Short(Name) + (V ? "\x09" : "\x08");
}
// Lowest byte first whatever the host's byte order: U32(10) gives 0A 00 00 00.
std::string U32(uint32_t V) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((V >> (8 * i)) & 0xFF);
  return s;
}

// The shared sample for the file tests: the common item, COM1 and COM2, copied from a full default
// set. Only COM2 differs from the defaults, so a loader that mixes up items or falls back to
// defaults is noticed.
TCashParams ThreeItems() {
  TCashParams full;
  full.SetDefaults();
  TCashParams p;
  for (int i = 0; i < 3; ++i) p.Add().Data = full.Items(i).Data;
  p.Enabled = true;
  p.Mode = TCashControlMode::cmPortParams;
  // Taken after the last Add, so the reference does not depend on whether growing the list moves
  // its items.
  TCashParamRec& com2 = p.Items(2).Data;
  com2.Port = "5000";
  com2.NetProtocol = TNetProtocol::npUDP;
  com2.Password = 1234;
  com2.CashProtocol = 2;
  com2.PosControlReceiptSeparator = "---";
  return p;
}

TEST(CashParams, DefaultsArePortsOneTo256AndTheCommonItem) {
  TCashParams p;
  p.SetDefaults();
  // One common item at index 0 and 256 ports after it, so an item's index is also its COM number.
  ASSERT_EQ(p.Count(), 257);
  EXPECT_EQ(p.Items(0).Data.Caption, "Общие");
  EXPECT_EQ(p.Items(256).Data.Caption, "COM256");
  EXPECT_FALSE(p.Enabled);
  for (int i : {0, 5, 256}) {
    const TCashParamRec& d = p.Items(i).Data;
    EXPECT_EQ(d.Port, "4000");
    EXPECT_EQ(d.Host, "127.0.0.1");
    EXPECT_EQ(d.NetProtocol, TNetProtocol::npTCP);
    EXPECT_EQ(d.CashProtocol, 0u);
    EXPECT_EQ(d.Password, VELKOR_DEFAULT_SYS_PASSWORD);
  }
  // Addresses are compared, because callers must get the stored item and not a copy. In the
  // starting mode port 5 gets the common item; with cmPortParams it gets its own.
  EXPECT_EQ(&p.GetCurrentParam(5), &p.Items(0));
  p.Mode = TCashControlMode::cmPortParams;
  EXPECT_EQ(&p.GetCurrentParam(5), &p.Items(5));
  // The search by caption ignores case: the item is called COM5.
  EXPECT_EQ(&p.ItemByCaption("com5"), &p.Items(5));
}

TEST(CashParams, AThreeItemFileIsTheGoldenBytesAndLoadsBack) {
  TCashParams p = ThreeItems();
  // The caption has five Cyrillic letters of two bytes each in UTF-8, hence the length 10. The
  // properties must stay in this order, since the file is compared byte for byte.
  const std::string common = Str("Port", "4000") + Str("Host", "127.0.0.1") + Short("Caption") +
                             "\x14" + U32(10) + "Общие";
  // The part that the common item and COM1 share. Neither has a receipt separator, and then the
  // property is left out of the file altogether.
  const std::string rest = Int8("Password", 30) + Ident("NetProtocol", "npTCP") +
                           Int8("HeaderLineCount", 0) + Int8("CashProtocol", 0) +
                           Bool("UseTextAsWareName", false) + Int8("WareNameLineNumber", 0);
  // Signature, class name, empty component name and the properties of the whole set. The zero byte
  // at the end closes the property list, and the items follow as children.
  std::string stream = "TPF0" + Short("TCashParams") + Short("") + Ident("Mode", "cmPortParams") +
                       Bool("Enabled", true) + Int8("ItemIndex", 0) + std::string(1, '\0');
  // The two zero bytes after an item close its property list and its own, empty, list of children.
  stream += Short("TCashParam") + Short("") + common + rest + std::string(2, '\0');
  stream += Short("TCashParam") + Short("") + Str("Port", "4000") + Str("Host", "127.0.0.1") +
            Str("Caption", "COM1") + rest + std::string(2, '\0');
  // 1234 is 04D2h, stored after type byte 3 as D2 04. This item also has the separator, which
  // comes last.
  stream += Short("TCashParam") + Short("") + Str("Port", "5000") + Str("Host", "127.0.0.1") +
            Str("Caption", "COM2") + Short("Password") + "\x03\xD2\x04" +
            Ident("NetProtocol", "npUDP") + Int8("HeaderLineCount", 0) + Int8("CashProtocol", 2) +
            Bool("UseTextAsWareName", false) + Int8("WareNameLineNumber", 0) +
            Str("PosControlReceiptSeparator", "---") + std::string(2, '\0');
  // Closes the list of items.
  stream += std::string(1, '\0');
  // The length 17 is given because the literal contains zero bytes and would otherwise end after
  // FF 0A. It covers 3 bytes, the 11 letters of the name and 3 more; the size of the stream
  // follows.
  const std::string golden =
      std::string("\xFF\x0A\x00TCASHPARAMS\x00\x30\x10", 17) + U32(stream.size()) + stream;
  EXPECT_EQ(p.SaveToBytes(), golden);

  // A link planted at the temporary name a save once used takes nothing.
  const std::string file = TCashParams::WriteFileName();
  const std::string victim = file + ".victim";
  { std::ofstream(victim) << "keep me"; }
  ASSERT_EQ(::symlink(victim.c_str(), (file + ".tmp").c_str()), 0);
  p.Save();
  struct stat st {};
  // lstat does not follow links, so a link left at the final name would show up here, where stat
  // would report its target.
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  {
    std::ifstream in(victim);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "keep me");
  }
  TCashParams loaded;
  loaded.Load();
  // Three and not 257: a file that loads replaces the default set and is not merged into it.
  ASSERT_EQ(loaded.Count(), 3);
  EXPECT_TRUE(loaded.Enabled);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(loaded.Items(i).Data, p.Items(i).Data) << i;
  try {
    // The mode came back from the file as cmPortParams and the list ends at COM2. A port without
    // an item is an error; it does not fall back to the common item.
    loaded.GetCurrentParam(4);
    FAIL() << "found";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Параметры не найдены, COM4.");
  }
  ::unlink(file.c_str());
}

TEST(CashParams, ABadFileGivesTheDefaults) {
  const std::string good = ThreeItems().SaveToBytes();
  const std::string file = TCashParams::WriteFileName();
  std::string unknown = good;
  // The wrong name has the same length, so every size in the file still holds and only the
  // property name is bad. It sits in the first item, after Enabled has been read as true, so the
  // check below also proves that values read before the failure are dropped.
  unknown.replace(unknown.find("Caption"), 7, "Captiom");
  for (const std::string& bad : {good.substr(0, good.size() / 2), std::string("TPF0"), unknown,
                                 good.substr(0, 13) + U32(0xFFFFFFF0u) + good.substr(17)}) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Load opens it.
    std::ofstream(file, std::ios::binary) << bad;
    TCashParams p;
    p.Load();
    EXPECT_EQ(p.Count(), 257);
    EXPECT_FALSE(p.Enabled);
  }
  ::unlink(file.c_str());
}

// Root's driver takes the common folder's file only when no other user could
// have written it.
TEST(CashParams, AFileAnotherUserCouldHaveWrittenGivesTheDefaults) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the file is given to uid 65534";
  ThreeItems().Save();
  const std::string file = TCashParams::WriteFileName();
  // The bytes and the mode are the same in both passes; only the owner differs. The pass with
  // owner 0 proves that the file itself is good, so the defaults in the first pass come from the
  // ownership check.
  for (const uid_t owner : {65534u, 0u}) {
    SCOPED_TRACE(owner);
    ASSERT_EQ(::chown(file.c_str(), owner, owner), 0);
    TCashParams p;
    p.Load();
    EXPECT_EQ(p.Count(), owner == 0 ? 3 : 257);
    EXPECT_EQ(p.Enabled, owner == 0);
  }
  ::unlink(file.c_str());
}

TEST(CashParams, APortIsAServiceNameOrADecimalNumber) {
  EXPECT_EQ(CashPortNumber("4000", "tcp"), 4000);
  // 70000 and -1 are numbers but no ports, and they are refused with the same message as text. The
  // empty string gives a message with nothing between the quotes.
  for (const char* bad : {"x1", "", "70000", "-1"}) {
    try {
      CashPortNumber(bad, "tcp");
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.what(), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
}

// --- Streams ---

// A loopback port with nobody listening.
uint16_t ClosedPort() {
  // Port 0 style binding finds a free number and Stop gives it up, so a connect is refused until a
  // test opens its own peer on it.
  cashpeer::TcpPeer probe;
  const uint16_t port = probe.Port();
  probe.Stop();
  return port;
}

// Polls for about three seconds (600 times 5 ms) and looks once more after the last sleep. Done
// may do work as well as test: some callers reopen or write to the stream in it.
bool WaitFor(const std::function<bool()>& Done) {
  for (int i = 0; i < 600; ++i) {
    if (Done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return Done();
}

TEST(CashStreams, WritesWhileConnectingGoOutInOrderBeforeTheNext) {
  // A listener whose backlog is full keeps the connect in progress.
  cashpeer::TcpPeer peer(0, 0);
  // Takes the place in the queue of connections waiting to be accepted. It has to connect before
  // the stream does and stay open meanwhile.
  int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(peer.Port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  TTCPOutputStream stream("127.0.0.1", std::to_string(peer.Port()));
  for (int i = 1; i <= 5; ++i) stream.Write("text" + std::to_string(i) + ";");
  EXPECT_EQ(stream.QueueSize(), 5u);
  EXPECT_FALSE(stream.Connected());
  peer.Start();
  ASSERT_TRUE(WaitFor([&] { return stream.Connected(); }));
  // A connected stream must send what it has queued before a new text, or text6 would overtake the
  // first five.
  stream.Write("text6;");
  EXPECT_EQ(peer.WaitTail("text6;"), "text1;text2;text3;text4;text5;text6;");
  // A batch goes out when it ends.
  stream.BeginBatch();
  // Although the stream is connected, texts inside a batch only gather in the queue; EndBatch
  // sends them.
  for (int i = 7; i <= 9; ++i) stream.Write("text" + std::to_string(i) + ";");
  EXPECT_EQ(stream.QueueSize(), 3u);
  stream.EndBatch();
  EXPECT_EQ(stream.QueueSize(), 0u);
  EXPECT_EQ(peer.WaitTail("text9;"), "text1;text2;text3;text4;text5;text6;text7;text8;text9;");
  ::close(filler);
}

TEST(CashStreams, AFullQueueDropsTheOldestAndALateListenerGetsTheRest) {
  // The interval is static and so holds for other streams too; the last line of the test sets it
  // back. With 0 each attempt may reconnect at once.
  TTCPOutputStream::SetRetryInterval(0);
  const uint16_t port = ClosedPort();
  TTCPOutputStream stream("127.0.0.1", std::to_string(port));
  for (int i = 0; i <= 1000; ++i) stream.Write(std::to_string(i) + ";");
  EXPECT_EQ(stream.QueueSize(), 1000u);  // "0" went
  cashpeer::TcpPeer peer(port);
  peer.Start();
  ASSERT_TRUE(WaitFor([&] {
    // An attempt that was refused is over, so each poll has to start a new one.
    stream.Open();
    return stream.Connected();
  }));
  stream.Write("last;");
  std::string expected;
  // The queue is still full when "last;" is written, so that write pushes out "1" just as "1000;"
  // pushed out "0". That leaves 2 to 1000, 999 texts, and "last;".
  for (int i = 2; i <= 1000; ++i) expected += std::to_string(i) + ";";
  expected += "last;";
  EXPECT_EQ(peer.WaitBytes(expected.size()), expected);
  TTCPOutputStream::SetRetryInterval(5000);
}

TEST(CashStreams, APeerThatStopsReadingGetsWholeTextsLater) {
  // Texts larger than one send, and texts of which several go in one send
  // and the socket takes a part of one.
  for (size_t size : {size_t{64 * 1024}, size_t{9999}}) {
    SCOPED_TRACE(size);
    cashpeer::TcpPeer peer;
    peer.Reading(false);
    peer.Start();
    TTCPOutputStream stream("127.0.0.1", std::to_string(peer.Port()));
    ASSERT_TRUE(WaitFor([&] {
      stream.Open();
      return stream.Connected();
    }));
    std::string expected;
    int n = 0;
    // Writes until the socket buffers are full and three texts stay queued. The limit of 900 ends
    // the loop if that never happens, and the assertion after it then fails.
    while (stream.QueueSize() < 3 && n < 900) {
      std::string text = "<" + std::to_string(n++) + std::string(size, 'x') + ">";
      expected += text;
      stream.Write(text);
    }
    ASSERT_GE(stream.QueueSize(), 3u);
    peer.Reading(true);
    ASSERT_TRUE(WaitFor([&] {
      // An empty write adds nothing to the output but makes the stream try its queue again.
      stream.Write("");
      return stream.QueueSize() == 0;
    }));
    // The numbered texts between angle brackets must arrive once each, whole and in order, even
    // where a send stopped in the middle of one.
    EXPECT_EQ(peer.WaitBytes(expected.size()), expected);
  }
}

TEST(CashStreams, UdpSendsOneDatagramAWrite) {
  cashpeer::UdpPeer peer;
  TUDPOutputStream stream("127.0.0.1", std::to_string(peer.Port()));
  stream.Write("first\r\n");
  stream.Write("second\r\n");
  EXPECT_EQ(peer.Datagrams(), (std::vector<std::string>{"first\r\n", "second\r\n"}));
  // A host name is no address: the datagram is lost, quietly.
  TUDPOutputStream named("localhost", std::to_string(peer.Port()));
  EXPECT_NO_THROW(named.Write("lost"));
  // The port text is not examined until the first Write: the constructor stands outside the check
  // and must not throw.
  TUDPOutputStream badPort("127.0.0.1", "port");
  EXPECT_THROW(badPort.Write("x"), EConvertError);
}

// --- What the exporter writes ---

class TRecordingStream : public IOutputStream {
 public:
  void Open() override {}
  void Close() override {}
  void Write(const std::string& Data) override {
    // Counted before the failure check, so FailAt holds call numbers from 1, and a failed call
    // appears in Calls but not in Written.
    ++Calls;
    if (FailAt.count(Calls)) throw std::runtime_error("write failed");
    Written.push_back(Data);
  }
  std::set<int> FailAt;
  int Calls = 0;
  std::vector<std::string> Written;
};

struct Exporter : ::testing::Test {
  // The engine is never connected; the tests set its properties and call the hook themselves. A
  // result code of 0 makes each command look successful to the exporter.
  Exporter() {
    link.SetEnabled(true);
    link.SetProtocol(1);  // Pos Control: lines without device reads
    link.SetStream(stream);
    P.ResultCode = 0;
  }
  void Lines(const std::vector<std::string>& Texts) {
    for (const auto& t : Texts) {
      P.StringForPrinting = t;
      link.AfterCommand(0x12);
    }
  }
  TFiscalPrinter P;
  // Declared after P, because it is built with a reference to it and must be destroyed first.
  TCashControl link{P};
  std::shared_ptr<TRecordingStream> stream = std::make_shared<TRecordingStream>();
};

// The exporter saves the engine's properties only around the hooks that
// may change them; the others must leave the engine alone.
TEST(CashProtocols, AHookThatNeedsNoSavingSendsAndChangesNothing) {
  TFiscalPrinter P;
  for (uint32_t number : {0u, 1u, 2u}) {
    auto protocol = CreateProtocolObject(number, P);
    // Goes through 0 to 1FFh and then jumps to FF00h to FFFFh: 768 codes for each protocol, hook
    // and result.
    for (int32_t code = 0; code <= 0xFFFF; code = code == 0x1FF ? 0xFF00 : code + 1) {
      for (bool before : {true, false}) {
        for (int32_t result : {0, 5}) {
          P.ResultCode = result;
          P.Summ1 = 12345;
          P.StringForPrinting = "x";
          // Hooks that announce they touch the engine are skipped. The properties are set anew on
          // each pass, so a change can be traced to a single code.
          if (protocol->TouchesDriver(before, code)) continue;
          SCOPED_TRACE(testing::Message() << number << " " << before << " " << code);
          // A command it sent would fail: the engine is not connected.
          EXPECT_NO_THROW(before ? protocol->BeforeCommand(code) : protocol->AfterCommand(code));
          EXPECT_TRUE(protocol->Packets().empty());
          EXPECT_EQ(P.ResultCode, result);
          EXPECT_EQ(P.Summ1, 12345);
          EXPECT_EQ(P.StringForPrinting, "x");
        }
      }
    }
  }
}

TEST_F(Exporter, AFailedWriteSendsOnlyWhatWasNotWritten) {
  // The first line of the command is call 1 and goes out, the amount is call 2 and fails. The next
  // command first writes the amount kept from before (call 3), then its own line (call 4), and the
  // first line is not repeated.
  stream->FailAt = {2};
  P.StringForPrinting = "Скидка";
  P.Summ1 = 5 * kCurrencyScale;
  link.AfterCommand(0x86);  // two lines: the text and the amount
  ASSERT_EQ(stream->Written.size(), 1u);
  Lines({"next"});
  ASSERT_EQ(stream->Written.size(), 3u);
  EXPECT_EQ(stream->Written[0], UnicodeToAnsi("Скидка", 1251) + "\r\n");
  EXPECT_EQ(stream->Written[1].substr(0, 12), UnicodeToAnsi("СКИДКА", 1251) + "      ");
  EXPECT_EQ(stream->Written[2], "next\r\n");
}

TEST_F(Exporter, PacketsThatCannotBeWrittenAreBounded) {
  // 1100 failures outlast the 1001 lines below, so nothing gets out. The limit then drops "0",
  // leaving 1 to 1000.
  for (int i = 1; i <= 1100; ++i) stream->FailAt.insert(i);
  for (int i = 0; i <= 1000; ++i) Lines({std::to_string(i)});
  auto& packets = link.Protocol().Packets();
  ASSERT_EQ(packets.size(), TCashControl::kMaxPackets);
  EXPECT_EQ(packets.front(), "1");
  EXPECT_EQ(packets.back(), "1000");
}

TEST_F(Exporter, NothingIsWrittenWhenDisabledOrAfterADriverError) {
  link.SetEnabled(false);
  Lines({"a"});
  link.SetEnabled(true);
  // A negative result is a driver error. Neither "a" nor "b" is kept for later, so only "c" goes
  // out once both conditions are lifted.
  P.ResultCode = -1;
  Lines({"b"});
  EXPECT_EQ(stream->Calls, 0);
  EXPECT_TRUE(link.Protocol().Packets().empty());
  P.ResultCode = 0;
  Lines({"c"});
  EXPECT_EQ(stream->Written, (std::vector<std::string>{"c\r\n"}));
}

TEST_F(Exporter, APosControlLineLongerThanTheWidthKeepsItsEnd) {
  P.FUModel = 2;  // 40 characters a line
  // 5 + 35 + 5 makes 45 characters for a width of 40, so the first five go. They are ASCII, which
  // is why substr(5), counting bytes, cuts at the right place.
  const std::string line = "12345" + std::string(35, 'a') + "Конец";
  Lines({line});
  ASSERT_EQ(stream->Written.size(), 1u);
  EXPECT_EQ(stream->Written[0], UnicodeToAnsi(line.substr(5), 1251) + "\r\n");
}

TEST_F(Exporter, SettingsAndProtocolSwitch) {
  EXPECT_EQ(link.GetProtocolNames(), "Cash Control 1.31\r\nPos Control\r\nCash Control 2.11");
  Lines({"x"});
  EXPECT_EQ(link.GetCashProtocol(), 1u);
  TCashProtocol* pos = &link.Protocol();
  link.SetCashProtocol(1);
  // Setting the number already in use keeps the protocol object, and with it the packets and state
  // it holds.
  EXPECT_EQ(&link.Protocol(), pos);
  link.SetCashProtocol(7);  // every other number is Pos Control too
  EXPECT_NE(dynamic_cast<TPosControlProtocol*>(&link.Protocol()), nullptr);
  link.SetUseTCP(false);
  EXPECT_FALSE(link.GetUseTCP());
  // Outside the per-port mode the setting lands in the common item.
  EXPECT_EQ(link.Params().Items(0).Data.NetProtocol, TNetProtocol::npUDP);
}

}  // namespace
