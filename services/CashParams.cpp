/*
 * Keeps the export settings as a binary component stream behind a resource header, and carries
 * texts to a peer over TCP or UDP. Load sets the defaults, then parses the file into a temporary
 * list that replaces the current one after the whole stream has proved good; Save builds the same
 * bytes with the writer. The TCP stream queues texts in FBuffer, and Write and EndBatch check the
 * connection before Flush empties the queue. FSentOfFirst belongs to the current connection, so
 * closing that connection has to zero it. The UDP stream has no queue and sends each text as it
 * comes.
 */
#include "services/CashParams.h"

#include <netdb.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "foundation/DriverError.h"
#include "foundation/DriverTypes.h"
#include "foundation/FileUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/PrinterModels.h"
#include "foundation/TextCase.h"
#include "foundation/TextEncoding.h"
#include "foundation/untLogger.h"
#include "platform/net/TcpSocket.h"
#include "platform/net/UdpSocket.h"
#include "platform/text/Utf8.h"

namespace {

// The logger is built on first use, so it does not depend on the order in which static objects of
// the program are initialised.
const TLogger& Log() {
  static const TLogger logger("TCashParams");
  return logger;
}

// --- The component stream of the settings file ---

// Value kinds of the stream, as the class library numbers them.
enum : uint8_t {
  // The same zero byte is the length of an empty name. That is how it ends a property list, which
  // reads names, as well as a list of children.
  vaNull = 0,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  // The string kinds differ in their length field: one byte here, four bytes for vaLString and
  // vaUTF8String, and for vaWString a four-byte count of 16-bit units, not bytes.
  vaString = 6,
  vaIdent = 7,
  vaFalse = 8,
  vaTrue = 9,
  vaLString = 12,
  vaWString = 18,
  vaUTF8String = 20,
};

constexpr uint16_t kResourceType = 10;
// Written on saving; loading reads past the flags without comparing them.
constexpr uint16_t kResourceFlags = 0x1030;
// Loading compares both class names with the file, so changing either constant makes existing
// settings files unreadable.
constexpr const char* kListClass = "TCashParams";
constexpr const char* kItemClass = "TCashParam";
// More items than this are not a settings file of ours.
constexpr int kMaxItems = 4096;

// Being noreturn, it lets Int and Text of the reader end in a default branch without a return
// value.
[[noreturn]] void BadStream(const std::string& What) {
  throw std::runtime_error("Invalid stream format: " + What);
}

// Builds the stream in FData, low byte first. FData is public so that callers can put raw bytes,
// such as the signature, between the encoded values.
class TStreamWriter {
 public:
  void Byte(uint8_t B) { FData.push_back(static_cast<char>(B)); }
  void U16(uint16_t V) {
    Byte(V & 0xFF);
    Byte(V >> 8);
  }
  void U32(uint32_t V) {
    for (int i = 0; i < 4; ++i) Byte((V >> (8 * i)) & 0xFF);
  }
  // The length has one byte, so S may hold at most 255 bytes. Callers pass class, property and
  // value names, or a text whose size Text has already checked.
  void Short(const std::string& S) {
    Byte(static_cast<uint8_t>(S.size()));
    FData += S;
  }
  // Takes the narrowest kind that holds the value: 30 becomes vaInt8 and 1E, 200 no longer fits a
  // signed byte and becomes vaInt16 and C8 00.
  void Int(const std::string& Name, int32_t V) {
    Short(Name);
    if (V >= -128 && V <= 127) {
      Byte(vaInt8);
      Byte(static_cast<uint8_t>(V));
    } else if (V >= -32768 && V <= 32767) {
      Byte(vaInt16);
      U16(static_cast<uint16_t>(V));
    } else {
      Byte(vaInt32);
      U32(static_cast<uint32_t>(V));
    }
  }
  void Bool(const std::string& Name, bool V) {
    Short(Name);
    Byte(V ? vaTrue : vaFalse);
  }
  void Ident(const std::string& Name, const std::string& V) {
    Short(Name);
    Byte(vaIdent);
    Short(V);
  }
  // Empty texts are not written; ASCII as a short or long string, other
  // texts as UTF-8.
  void Text(const std::string& Name, const std::string& V) {
    // The name is left out too, so on loading the property keeps the value a new item starts with.
    if (V.empty()) return;
    Short(Name);
    // The plain string kinds are read back through the ANSI code page, so a text with other
    // characters needs the UTF-8 kind. "Общие" has 5 letters but 10 bytes, and 10 is the length
    // written.
    bool ascii = true;
    for (unsigned char c : V) ascii = ascii && c < 0x80;
    if (ascii && V.size() <= 255) {
      Byte(vaString);
      Short(V);
      return;
    }
    Byte(ascii ? vaLString : vaUTF8String);
    U32(static_cast<uint32_t>(V.size()));
    FData += V;
  }
  std::string FData;
};

// Reads forward through the data. Each step checks what is left before it moves, so FPos never
// passes the end, and a cut-off file raises instead of reading beyond it.
class TStreamReader {
 public:
  explicit TStreamReader(const std::string& Data) : FData(Data) {}
  bool AtEnd() const { return FPos >= FData.size(); }
  uint8_t Byte() {
    if (FPos >= FData.size()) BadStream("unexpected end");
    return static_cast<uint8_t>(FData[FPos++]);
  }
  // Does not move on, so LoadFromBytes can tell the end of the items from the length byte of the
  // next class name.
  uint8_t Peek() {
    if (FPos >= FData.size()) BadStream("unexpected end");
    return static_cast<uint8_t>(FData[FPos]);
  }
  uint16_t U16() {
    // The low byte is read in a statement of its own because the operands of | have no fixed order
    // of evaluation.
    uint16_t lo = Byte();
    return static_cast<uint16_t>(lo | (Byte() << 8));
  }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
  std::string Bytes(size_t Count) {
    // Compares with the remainder instead of adding Count to FPos, so a huge length from the file
    // cannot wrap round and pass.
    if (Count > FData.size() - FPos) BadStream("length beyond the end");
    std::string s = FData.substr(FPos, Count);
    FPos += Count;
    return s;
  }
  std::string Short() { return Bytes(Byte()); }
  std::string Rest() { return FData.substr(FPos); }

  // Accepts each integer width, whatever the property. The signed casts restore negative values:
  // the byte FF comes back as -1.
  int32_t Int() {
    switch (Byte()) {
      case vaInt8:
        return static_cast<int8_t>(Byte());
      case vaInt16:
        return static_cast<int16_t>(U16());
      case vaInt32:
        return static_cast<int32_t>(U32());
      default:
        BadStream("an integer expected");
    }
  }
  bool Bool() {
    uint8_t t = Byte();
    if (t != vaTrue && t != vaFalse) BadStream("a Boolean expected");
    return t == vaTrue;
  }
  std::string Ident() {
    if (Byte() != vaIdent) BadStream("an identifier expected");
    return Short();
  }
  std::string Text() {
    switch (Byte()) {
      case vaString:
        return AnsiToText(Short());
      case vaLString:
        return AnsiToText(Bytes(U32()));
      case vaUTF8String:
        return Bytes(U32());
      case vaWString: {
        uint32_t n = U32();
        // n counts units of two bytes, so with 7 bytes left at most 3 units pass. The check comes
        // before the loop, which would otherwise build a long text before meeting the end.
        if (n > (FData.size() - FPos) / 2) BadStream("length beyond the end");
        std::string out;
        for (uint32_t i = 0; i < n; ++i) {
          uint32_t c = U16();
          // Surrogates are not combined: each half becomes a question mark, so a character outside
          // the basic plane loads as two of them.
          if (c >= 0xD800 && c <= 0xDFFF) c = '?';
          velkor::AppendUtf8(out, c);
        }
        return out;
      }
      default:
        BadStream("a string expected");
    }
  }

 private:
  static std::string AnsiToText(const std::string& S);

  // A reference, not a copy: the string given to the constructor has to outlive the reader.
  const std::string& FData;
  size_t FPos = 0;
};

}  // namespace

std::string TStreamReader::AnsiToText(const std::string& S) {
  return AnsiToUnicode(S, CP_ACP);
}

namespace {

// Properties may come in any order, and a repeated one takes its last value. Those absent keep
// what D already holds. An error can leave D half filled, which does no harm because LoadFromBytes
// passes an item of its temporary list.
void ReadItem(TStreamReader& R, TCashParamRec& D) {
  for (;;) {
    std::string name = R.Short();
    if (name.empty()) return;
    if (name == "Port") {
      D.Port = R.Text();
    } else if (name == "Host") {
      D.Host = R.Text();
    } else if (name == "Caption") {
      D.Caption = R.Text();
    } else if (name == "Password") {
      D.Password = R.Int();
    } else if (name == "NetProtocol") {
      std::string v = R.Ident();
      if (v == "npUDP")
        D.NetProtocol = TNetProtocol::npUDP;
      else if (v == "npTCP")
        D.NetProtocol = TNetProtocol::npTCP;
      else
        BadStream("NetProtocol " + v);
    } else if (name == "HeaderLineCount") {
      D.HeaderLineCount = R.Int();
    } else if (name == "CashProtocol") {
      // Saved through a signed cast and restored here: 0xFFFFFFFF is written as -1 in a single
      // byte and returns with all its bits.
      D.CashProtocol = static_cast<uint32_t>(R.Int());
    } else if (name == "UseTextAsWareName") {
      D.UseTextAsWareName = R.Bool();
    } else if (name == "WareNameLineNumber") {
      D.WareNameLineNumber = R.Int();
    } else if (name == "PosControlReceiptSeparator") {
      D.PosControlReceiptSeparator = R.Text();
    } else {
      BadStream("property " + name + " does not exist");
    }
  }
}

}  // namespace

// --- Items and the list ---

void TCashParam::SetDefaults() {
  Data.Password = VELKOR_DEFAULT_SYS_PASSWORD;
  Data.Port = "4000";
  Data.Host = "127.0.0.1";
  Data.NetProtocol = TNetProtocol::npTCP;
  Data.CashProtocol = 0;
  Data.PosControlReceiptSeparator.clear();
}

bool TCashParam::IsEqualCaption(const std::string& Text) const {
  return velkor::SameText(Data.Caption, Text);
}

void TCashParams::SetDefaults() {
  Enabled = false;
  Mode = TCashControlMode::cmCommonParams;
  Clear();
  // The common item has to come first, because GetCurrentParam takes index 0 in common mode. With
  // the ports after it, COM3 stands at index 3 and the list has 257 items.
  Add().Data.Caption = "Общие";
  for (int i = 1; i <= kPortCount; ++i) Add().Data.Caption = "COM" + std::to_string(i);
}

// The reference survives further calls of Add, since the vector moves pointers and not the items.
// Clear, or a successful load, ends it.
TCashParam& TCashParams::Add() {
  FItems.push_back(std::make_unique<TCashParam>());
  return *FItems.back();
}

// In port mode the item is found by its caption, so the spelling here has to match SetDefaults.
// With the default list a port number outside 1 to 256 raises.
TCashParam& TCashParams::GetCurrentParam(int32_t PortNumber) {
  if (Mode == TCashControlMode::cmCommonParams) return Items(0);
  return ItemByCaption("COM" + std::to_string(PortNumber));
}

TCashParam& TCashParams::ItemByCaption(const std::string& Caption) {
  for (auto& item : FItems)
    if (item->IsEqualCaption(Caption)) return *item;
  throw std::runtime_error(GetRes("Параметры не найдены") + ", " + Caption + ".");
}

// Source has to be another list, because Clear runs before the items are read. The items are
// copied, so the two lists stay independent.
void TCashParams::Assign(const TCashParams& Source) {
  Clear();
  Mode = Source.Mode;
  Enabled = Source.Enabled;
  for (const auto& item : Source.FItems) Add().Data = item->Data;
}

// The component stream is finished first because the resource header in front of it holds its
// length.
std::string TCashParams::SaveToBytes() const {
  TStreamWriter w;
  w.FData = "TPF0";
  w.Short(kListClass);
  w.Short("");
  w.Ident("Mode", Mode == TCashControlMode::cmPortParams ? "cmPortParams" : "cmCommonParams");
  w.Bool("Enabled", Enabled);
  w.Int("ItemIndex", ItemIndex);
  // Ends the list's own properties; the items follow as its children until the closing zero after
  // the loop.
  w.Byte(vaNull);
  for (const auto& item : FItems) {
    const TCashParamRec& d = item->Data;
    w.Short(kItemClass);
    w.Short("");
    w.Text("Port", d.Port);
    w.Text("Host", d.Host);
    w.Text("Caption", d.Caption);
    w.Int("Password", d.Password);
    w.Ident("NetProtocol", d.NetProtocol == TNetProtocol::npTCP ? "npTCP" : "npUDP");
    w.Int("HeaderLineCount", d.HeaderLineCount);
    w.Int("CashProtocol", static_cast<int32_t>(d.CashProtocol));
    w.Bool("UseTextAsWareName", d.UseTextAsWareName);
    w.Int("WareNameLineNumber", d.WareNameLineNumber);
    w.Text("PosControlReceiptSeparator", d.PosControlReceiptSeparator);
    w.Byte(vaNull);  // end of the item's properties
    w.Byte(vaNull);  // it has no children
  }
  w.Byte(vaNull);
  const std::string stream = w.FData;

  TStreamWriter h;
  h.Byte(0xFF);
  h.U16(kResourceType);
  // This name is raw text ended by a zero, without a length byte. With its 11 letters the header
  // takes 1 + 2 + 11 + 1 + 2 + 4 = 21 bytes, so the signature starts at offset 21.
  h.FData += "TCASHPARAMS";
  h.Byte(0);
  h.U16(kResourceFlags);
  h.U32(static_cast<uint32_t>(stream.size()));
  return h.FData + stream;
}

void TCashParams::LoadFromBytes(const std::string& Data) {
  TStreamReader h(Data);
  // The || operator fixes the order: the marker byte is consumed before the type is read.
  if (h.Byte() != 0xFF || h.U16() != kResourceType) BadStream("no resource header");
  std::string name;
  for (uint8_t c = h.Byte(); c != 0; c = h.Byte()) name += static_cast<char>(c);
  if (name != "TCASHPARAMS") BadStream("resource " + name);
  h.U16();  // flags
  uint32_t length = h.U32();
  // Cuts out exactly the announced length. Less data raises; bytes after it are ignored.
  const std::string stream = h.Bytes(length);

  TStreamReader r(stream);
  if (r.Bytes(4) != "TPF0") BadStream("no signature");
  if (r.Short() != kListClass) BadStream("class of the list");
  r.Short();  // the object's name
  // Parsing fills this list, and the object itself stays as it was if anything below raises.
  TCashParams list;
  for (;;) {
    std::string prop = r.Short();
    if (prop.empty()) break;
    if (prop == "Mode") {
      std::string v = r.Ident();
      if (v == "cmCommonParams")
        list.Mode = TCashControlMode::cmCommonParams;
      else if (v == "cmPortParams")
        list.Mode = TCashControlMode::cmPortParams;
      else
        BadStream("Mode " + v);
    } else if (prop == "Enabled") {
      list.Enabled = r.Bool();
    } else if (prop == "ItemIndex") {
      list.ItemIndex = r.Int();
    } else {
      BadStream("property " + prop + " does not exist");
    }
  }
  while (r.Peek() != vaNull) {
    std::string cls = r.Short();
    if (cls != kItemClass) BadStream("class " + cls + " not found");
    r.Short();
    // Checked before adding, so 4096 items load and one more raises.
    if (list.Count() >= kMaxItems) BadStream("too many items");
    TCashParam& item = list.Add();
    ReadItem(r, item.Data);
    if (r.Byte() != vaNull) BadStream("an item with children");
  }
  r.Byte();
  // From here on nothing can raise, which makes the replacement all or nothing.
  Clear();
  Mode = list.Mode;
  Enabled = list.Enabled;
  ItemIndex = list.ItemIndex;
  FItems = std::move(list.FItems);
}

std::string TCashParams::ReadFileName() {
  return GetSettingsReadFileName(kFileName);
}

std::string TCashParams::WriteFileName() {
  return GetSettingsBrenvikPath() + kFileName;
}

void TCashParams::LoadFromFile(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return;
  std::ostringstream data;
  data << in.rdbuf();
  LoadFromBytes(data.str());
}

void TCashParams::SaveToFile(const std::string& FileName) const {
  WriteFileData(FileName, SaveToBytes(), 0600);
}

void TCashParams::Load() {
  // Needed before reading, because LoadFromFile leaves the list alone when the file is missing.
  SetDefaults();
  try {
    LoadFromFile(ReadFileName());
  } catch (const std::exception& E) {
    Log().Debug(std::string("TCashParams.Load=") + E.what());
    SetDefaults();
  }
}

void TCashParams::Save() const {
  try {
    SaveToFile(WriteFileName());
  } catch (...) {
  }
}

// --- Output streams ---

uint16_t CashPortNumber(const std::string& Port, const char* Protocol) {
  // Service names win over numbers. s_port is in network byte order, hence ntohs, and the value is
  // taken at once because the entry lies in storage that a later lookup may overwrite.
  if (const servent* s = ::getservbyname(Port.c_str(), Protocol))
    return ntohs(static_cast<uint16_t>(s->s_port));
  // These checks keep std::stoul from accepting a sign or leading blanks and from raising its own
  // exceptions. "00080" gives 80; "65536" has five digits but fails the range test.
  bool digits = !Port.empty() && Port.size() <= 5;
  for (char c : Port) digits = digits && c >= '0' && c <= '9';
  if (!digits || std::stoul(Port) > 65535)
    throw EConvertError("'" + Port + "' is not a valid integer value");
  return static_cast<uint16_t>(std::stoul(Port));
}

namespace {

// Handing out a reference to one static value makes SetRetryInterval apply to all TCP streams of
// the process.
int& RetryIntervalMs() {
  static int value = 5000;
  return value;
}

int64_t NowMs() {
  // The steady clock does not jump when the system time is set, so the retry interval keeps its
  // length.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The UDP stream logs through this as well, so its messages carry the TCP class name.
const TLogger& StreamLog() {
  static const TLogger logger("TTCPOutputStream");
  return logger;
}

}  // namespace

using velkor::net::TcpClient;

TTCPOutputStream::TTCPOutputStream(std::string Host, std::string Port)
    : FHost(std::move(Host)), FPort(std::move(Port)), FConnection(std::make_unique<TcpClient>()) {}

// Defined here and not in the header because the unique_ptr needs the complete TcpClient type to
// delete it, and the header has a forward declaration.
TTCPOutputStream::~TTCPOutputStream() = default;

void TTCPOutputStream::SetRetryInterval(int Milliseconds) {
  RetryIntervalMs() = Milliseconds;
}

bool TTCPOutputStream::Connected() const {
  return FConnection->PollConnect() == TcpClient::ConnectState::Connected &&
         FConnection->Connected();
}

uint16_t TTCPOutputStream::PortNumber() {
  // A separate flag, since 0 is a port number the conversion accepts. If the lookup raises, the
  // flag stays false and the next call tries again.
  if (!FPortKnown) {
    FPortNumber = CashPortNumber(FPort, "tcp");
    FPortKnown = true;
  }
  return FPortNumber;
}

bool TTCPOutputStream::CheckConnection() {
  // Comes first so that a bad port raises before the connection or the retry state is touched.
  const uint16_t port = PortNumber();
  auto state = FConnection->PollConnect();
  if (state == TcpClient::ConnectState::Connected) {
    if (FConnection->Connected()) return true;
    // The peer closed: a new attempt at once, the half-sent text again.
    FConnection->Close();
    FSentOfFirst = 0;
    // Clears the way past the interval test below: a lost connection is renewed at once, while a
    // failed attempt has to wait.
    FAttempted = false;
    state = TcpClient::ConnectState::None;
  }
  if (state != TcpClient::ConnectState::None && state != TcpClient::ConnectState::Failed)
    return false;
  // With the interval of 5000 ms, an attempt at 10000 blocks another at 14000 and allows one at
  // 15000.
  if (FAttempted && NowMs() - FLastAttempt < RetryIntervalMs()) return false;
  // Noted before BeginConnect, so an attempt that raises counts too and does not repeat with every
  // write.
  FAttempted = true;
  FLastAttempt = NowMs();
  try {
    FConnection->BeginConnect(FHost, port);
  } catch (const velkor::net::NetError& E) {
    StreamLog().Debug(E.what());
  }
  // The connect may already be complete; if it is still under way this is false, and a later call
  // sees the result.
  return Connected();
}

void TTCPOutputStream::Open() {
  CheckConnection();
}

void TTCPOutputStream::Close() {
  // The queue is kept, and its texts go out after a new connection. Forgetting the port makes the
  // next use look it up again, and zeroing FSentOfFirst sends a partly sent text from its start.
  FConnection->Close();
  FPortKnown = false;
  FSentOfFirst = 0;
  FAttempted = false;
}

void TTCPOutputStream::Write(const std::string& Data) {
  // A batch looks at the connection when it ends; it holds its texts back,
  // but not past a full queue.
  bool connected = false;
  if (!FBatch) {
    // Raises for a bad port before the text is queued.
    connected = CheckConnection();
  } else {
    PortNumber();  // a bad port raises for every text all the same
    if (FBuffer.size() >= kMaxQueue && CheckConnection()) Flush();
  }
  if (FBuffer.size() >= kMaxQueue) {
    // The oldest text goes, unless part of it is on the wire already.
    FBuffer.erase(FBuffer.begin() + (FSentOfFirst > 0 ? 1 : 0));
    // One message per overflow: the flag is reset when Flush has emptied the queue.
    if (!FOverflowLogged)
      StreamLog().Error("Очередь переполнена: старые данные потеряны, " + FHost + ":" + FPort);
    FOverflowLogged = true;
  }
  FBuffer.push_back(Data);
  if (connected) Flush();
}

void TTCPOutputStream::EndBatch() {
  FBatch = false;
  // Nothing was queued unless the port was known, so this raises nothing.
  if (!FBuffer.empty() && FPortKnown && CheckConnection()) Flush();
}

void TTCPOutputStream::Flush() {
  // Up to this many bytes of queued texts go out in one send.
  constexpr size_t kSendChunk = 64 * 1024;
  try {
    std::string chunk;
    while (!FBuffer.empty()) {
      // The rest of the first text and as many whole ones after it as fit.
      chunk.assign(FBuffer.front(), FSentOfFirst);
      size_t texts = 1;
      // The limit governs what is added, so a first text longer than 64 KB is still offered whole.
      while (texts < FBuffer.size() && chunk.size() + FBuffer[texts].size() <= kSendChunk)
        chunk += FBuffer[texts++];
      size_t n = FConnection->TrySend(chunk);
      // The texts sent whole leave the queue; a part sent stays counted.
      size_t done = 0;
      // Say the first text has 5 bytes with 2 sent, and the second has 4. The chunk is 7 bytes; if
      // 4 go out, 3 finish the first text and 1 remains, so done is 1 and FSentOfFirst becomes 1.
      while (done < texts && n >= FBuffer[done].size() - FSentOfFirst) {
        n -= FBuffer[done].size() - FSentOfFirst;
        // The offset concerns the first text alone and has to be gone before the next size is
        // compared.
        FSentOfFirst = 0;
        ++done;
      }
      FBuffer.erase(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(done));
      if (done < texts) {
        // Added, not assigned: if the first text is still unfinished, the earlier part counts as
        // well.
        FSentOfFirst += n;
        return;  // the socket is full
      }
    }
    FOverflowLogged = false;
  } catch (const velkor::net::NetError& E) {
    // The connection broke: the texts wait for the next one.
    StreamLog().Debug(E.what());
    FConnection->Close();
    FSentOfFirst = 0;
    // Lets the next check connect at once instead of waiting for the interval.
    FAttempted = false;
  }
}

TUDPOutputStream::TUDPOutputStream(std::string Host, std::string Port)
    : FHost(std::move(Host)), FPort(std::move(Port)) {}

void TUDPOutputStream::Open() {
  // The port is looked up once until Close. A lookup that raises leaves the stream unopened, so
  // the next write tries again.
  if (FOpened) return;
  FPortNumber = CashPortNumber(FPort, "udp");
  FOpened = true;
}

void TUDPOutputStream::Close() {
  FOpened = false;
}

void TUDPOutputStream::Write(const std::string& Data) {
  // Stands outside the try block, so a bad port reaches the caller while a failed send is just
  // logged.
  Open();
  try {
    velkor::net::UdpSend(FHost, FPortNumber, Data);
  } catch (const velkor::net::NetError& E) {
    // A datagram that cannot be sent is lost.
    StreamLog().Debug(E.what());
  }
}
