#include "link/TCPDriver.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <regex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "foundation/DriverError.h"
#include "foundation/FptrTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/PasswordMask.h"
#include "foundation/PrinterCommand.h"
#include "foundation/ResultCodes.h"
#include "foundation/untUtil.h"
#include "link/FrameLog.h"
#include "platform/com/ComObj.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/TypeInfo.h"

using velkor::com::TLateBound;

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The hex text with the secret bytes' digits as "**".
std::string MaskedHexText(std::string_view Data, const TByteMask& Mask) {
  std::string r = DataToHexText(Data);
  for (size_t i = 0; i < Data.size() && i < Mask.size(); ++i)
    if (Mask[i]) r[2 * i] = r[2 * i + 1] = '*';
  return r;
}

// The text the last failed COM call left in its error information.
std::string ErrorInfoText() {
  std::string text;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info) info->GetDescription(&text);
  return text;
}

// Raises the failure of a COM call with the text its error information gave.
[[noreturn]] void RaiseOle(HRESULT hr) {
  const std::string text = ErrorInfoText();
  throw EOleSysError(text.empty() ? SysErrorMessage(hr) : text, hr);
}

// The driver's own text of a result the server gave without its text.
std::string ResultCodeText(int32_t ResultCode) {
  switch (ResultCode) {
    case E_NOHARDWARE:
      return GetRes(SNoHardware);
    case E_PORTUNAVAILABLE:
      return GetRes(SPortUnavailable);
    case E_PORTBUSY:
      return GetRes(SPortBusy);
    case E_PORTLOCKED:
      return GetRes("Порт заблокирован");
    default:
      return fmt::format("The server answered {}", ResultCode);
  }
}

// Raises a server's non-zero result with its text, as Read gets it; the code
// and the driver's own text of it when that read fails too.
[[noreturn]] void RaiseResult(int32_t ResultCode, const std::function<OleVariant()>& Read) {
  std::string text;
  try {
    text = Read().AsString();
  } catch (const std::exception&) {
  }
  if (text.empty())
    text = ResultCodeText(ResultCode) + " (the server's text of it could not be read)";
  RaiseError(ResultCode, text);
}

// Pattern with "{}" places filled in order.
std::string FillPlaces(std::string Pattern, const std::vector<std::string>& Values) {
  size_t at = 0;
  for (const std::string& v : Values) {
    at = Pattern.find("{}", at);
    if (at == std::string::npos) break;
    Pattern.replace(at, 2, v);
    at += v.size();
  }
  return Pattern;
}

// The system's words for why a connect failed, as the COM layer gives them.
std::string SocketErrorText(const std::string& Text) {
  static const std::pair<const char*, const char*> kErrors[] = {
      {"Connection refused", "в соединении отказано"},
      {"Connection timed out", "время ожидания соединения истекло"},
      {"No route to host", "нет маршрута до узла"},
      {"Network is unreachable", "сеть недоступна"},
      {"Connection reset by peer", "соединение сброшено другой стороной"},
  };
  for (const auto& [english, russian] : kErrors)
    if (Text == english) return GetRes(russian);
  return Text;
}

bool IsLoopbackName(const std::string& Name) {
  const std::string n = velkor::com::FoldName(Name);
  if (n == "localhost" || n == "localhost.localdomain" || n == "ip6-localhost") return true;
  in_addr a4{};
  if (inet_pton(AF_INET, Name.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6{};
  return inet_pton(AF_INET6, Name.c_str(), &a6) == 1 && IN6_IS_ADDR_LOOPBACK(&a6);
}

bool IsThisComputer(const std::string& Name) {
  return Name.empty() || velkor::com::SameName(Name, GetCompName());
}

}  // namespace

std::string ConnectionFailureText(const std::string& Text, const std::string& SecretFile) {
  struct TRule {
    const char* Pattern;  // the COM layer's English
    const char* Russian;  // its text, "{}" for each group
    int Inner;            // the group that is itself a text of the system (1-based), 0 none
  };
  static const TRule kRules[] = {
      {R"(Cannot connect to (.+):(\d+): (.+))", "Не удалось подключиться к {}:{}: {}", 3},
      {R"(Cannot resolve (.+?): (.+))", "Не удалось найти адрес {}: {}", 0},
      {R"(TLS: handshake with (.+?) failed(.*))",
       "TLS: не удалось установить защищенное соединение с {}{}", 0},
      {R"(TLS: handshake with (.+?) timed out(.*))",
       "TLS: защищенное соединение с {} не установлено за отведенное время{}", 0},
      {R"(The server on (.+) port (\d+) closed the connection without answering the hello: from another computer it admits only TLS \(TLSMode 1\), and only the addresses it allows)",
       "Сервер {}, порт {}, закрыл соединение, не ответив на приветствие: с другого компьютера "
       "он допускает только TLS (TLSMode 1) и только разрешенные адреса",
       0},
      {R"(The server asks for the shared secret, which is answered only over TLS)",
       "Сервер запрашивает общий секрет, а он передается только через TLS (TLSMode 1)", 0},
      {R"(The server admits this computer only with the shared secret, and there is none)",
       "Сервер допускает этот компьютер только с общим секретом, а его нет (файл {})", -1},
      {R"(The server admits this computer only with the shared secret, which is not used: (.+) is refused: group or others may read it \(chmod 600\))",
       "Сервер допускает этот компьютер только с общим секретом, а он не используется: файл {} "
       "могут читать группа или другие пользователи (chmod 600)",
       0},
      {R"(The server on (.+) port (\d+): its user cannot be found, so it is not taken for the sharing server)",
       "Сервер {}, порт {}: его пользователь не найден, поэтому он не принимается за сервер общего "
       "доступа",
       0},
      {R"(The server on (.+) port (\d+) runs as the user (.+), not as (.+) or this program's user: it is not taken for the sharing server)",
       "Сервер {}, порт {}, работает от пользователя {}, а не от {} или пользователя этой "
       "программы: он не принимается за сервер общего доступа",
       0},
      {R"(The listener on (.+) port (\d+): its user cannot be found, so it is not taken for the PPP service)",
       "Слушатель {}, порт {}: его пользователь не найден, поэтому он не принимается за службу PPP",
       0},
      {R"(The listener on (.+) port (\d+) runs as the user (.+), not as (.+) or this program's user: it is not taken for the PPP service)",
       "Слушатель {}, порт {}, работает от пользователя {}, а не от {} или пользователя этой "
       "программы: он не принимается за службу PPP",
       0},
      {R"(The server does not admit the user (.+): it admits root, its own user (.+) and the members of its group (.+))",
       "Сервер не допускает пользователя {}: он допускает root, своего пользователя {} и членов "
       "своей группы {}",
       0},
  };
  for (const TRule& rule : kRules) {
    std::smatch m;
    if (!std::regex_match(Text, m, std::regex(rule.Pattern))) continue;
    std::vector<std::string> values;
    if (rule.Inner < 0) values.push_back(SecretFile);
    for (size_t i = 1; i < m.size(); ++i)
      values.push_back(static_cast<int>(i) == rule.Inner ? SocketErrorText(m[i].str()) : m[i].str());
    return FillPlaces(GetRes(rule.Russian), values);
  }
  return Text;
}

std::string DataToHexText(std::string_view Data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string r;
  r.reserve(Data.size() * 2);
  for (char c : Data) {
    const auto b = static_cast<uint8_t>(c);
    r.push_back(kDigits[b >> 4]);
    r.push_back(kDigits[b & 15]);
  }
  return r;
}

std::string HexTextToData(std::string_view Text) {
  std::string r;
  r.reserve(Text.size() / 2);
  for (size_t i = 0; i + 1 < Text.size(); i += 2) {
    const int hi = HexValue(Text[i]);
    const int lo = HexValue(Text[i + 1]);
    if (hi < 0 || lo < 0) throw std::runtime_error(GetRes("Неверный формат данных"));
    r.push_back(static_cast<char>(hi << 4 | lo));
  }
  return r;
}

// ------------------------------------------------------------ TRemoteDriver

TRemoteDriver::TRemoteDriver(TConnectionParams& AParams, std::string AClassName)
    : FParams(AParams), FClassName(std::move(AClassName)) {}

TRemoteDriver::~TRemoteDriver() = default;

TLogger& TRemoteDriver::Logger() {
  if (!FLogger) FLogger = std::make_unique<TLogger>(FClassName);
  return *FLogger;
}

int TRemoteDriver::CallMargin() const {
  return FParams.TCPConnectionTimeout > 0 ? FParams.TCPConnectionTimeout : 10000;
}

ComPtr<IRemoteConnection> TRemoteDriver::Link() const {
  ComPtr<IRemoteConnection> link;
  if (FServer) ComPtr<IDispatch>(FServer->Object()).As(&link);
  return link;
}

bool TRemoteDriver::Connected() {
  if (!FServer) return false;
  ComPtr<IRemoteConnection> link = Link();
  return !link || link->Connected();
}

TLateBound& TRemoteDriver::GetDriver() {
  if (FServer && !Connected()) LinkDown();
  if (!FServer) {
    try {
      Connect();
    } catch (const EOleSysError& e) {
      // Raised as a driver error the engine keeps this object, which knows
      // the lock went.
      if (!FLinkLost) throw;
      RaiseError(E_COMCONNECTION, fmt::format("{} {} ({:x})", GetRes(SConnectionError), e.what(),
                                              static_cast<uint32_t>(e.ErrorCode)));
    }
  }
  return *FServer;
}

void TRemoteDriver::LinkDown() {
  if (FPortLocked || FCheckOpened) {
    // The server released the lock with the connection and may have
    // cancelled the receipt: another till may sell now.
    Logger().Error(FPortLocked ? "The link to the server broke while the port was locked"
                               : "The link to the server broke while a receipt was open");
    LockLost(
        GetRes("Порт не заблокирован: соединение с сервером прервалось, когда порт был "
               "заблокирован или чек открыт; команда не отправлена, заблокируйте порт снова"));
  }
  FPortLocked = false;
  FCheckOpened = false;
  FPortOpened = false;
  FServer.reset();
}

void TRemoteDriver::LockLost(const std::string& Why) {
  FLinkLost = true;
  FLostText = Why;
  // Its items may be cancelled, or in another till's receipt: a new
  // connection must not sell on into whatever receipt is open now.
  if (FCheckOpened) FLostReceipt = Why;
  FPortLocked = false;
  FCheckOpened = false;
}

void TRemoteDriver::LockTakenBack() {
  std::string text;
  try {
    text = CallOnThisLink([](TLateBound& s) { return s.Get("ResultDescription"); }).AsString();
  } catch (const std::exception&) {
  }
  Logger().Error("The server took the port's lock back: " + text);
  LockLost(text.empty() ? GetRes("Порт не заблокирован: сервер снял блокировку; команда не "
                                 "отправлена, заблокируйте порт снова")
                        : text);
  RaiseLinkLost();
}

void TRemoteDriver::Forget() {
  // A receipt lost with the lock stays refused: only LockPort ends that.
  // One still open goes with the connection as well (the server cancels it
  // or leaves it to the next till): the items after it would open another.
  if (FLostReceipt.empty() && FCheckOpened) FLostReceipt = EndedReceiptText();
  FPortLocked = false;
  FCheckOpened = false;
  FLinkLost = false;
}

std::string TRemoteDriver::EndedReceiptText() {
  return GetRes(
      "Порт не заблокирован: соединение с сервером закрыто, когда чек был открыт; команда не "
      "отправлена, заблокируйте порт снова");
}

std::string TRemoteDriver::LostReceipt() const {
  if (!FLostReceipt.empty()) return FLostReceipt;
  // Dropped with its connection while a receipt is open.
  return FCheckOpened ? EndedReceiptText() : std::string();
}

void TRemoteDriver::RaiseLinkLost() {
  RaiseError(E_PORTLOCKED, FLinkLost || FLostReceipt.empty() ? FLostText : FLostReceipt);
}

void TRemoteDriver::Failed(const EOleSysError& E, bool Device) {
  ComPtr<IRemoteConnection> link = Link();
  // The server's other members do nothing a lost answer leaves in doubt.
  const bool answerLost = Device && link && link->AnswerLost();
  if (FServer && !Connected()) LinkDown();
  if (answerLost) {
    // The proxy's own words say what became of the call.
    const std::string text = ErrorInfoText();
    RaiseError(E_NOHARDWARE, GetRes(SNoHardware) + ": " + (text.empty() ? E.what() : text));
  }
  if (FLinkLost) RaiseLinkLost();
  throw E;
}

OleVariant TRemoteDriver::Call(const std::function<OleVariant(TLateBound&)>& What, int TimeoutMs,
                               bool Device) {
  TLateBound& server = GetDriver();
  if (ComPtr<IRemoteConnection> link = Link())
    link->SetCallTimeout(TimeoutMs > 0 ? TimeoutMs : CallMargin());
  try {
    return What(server);
  } catch (const EOleSysError& e) {
    Failed(e, Device);
  }
}

OleVariant TRemoteDriver::CallOnThisLink(const std::function<OleVariant(TLateBound&)>& What) {
  // Another connection's object knows nothing of this one's last call.
  if (!FServer || !Connected()) throw std::runtime_error("the link to the server is down");
  return Call(What);
}

void TRemoteDriver::Check(int32_t ResultCode) {
  if (ResultCode == 0) return;
  RaiseResult(ResultCode, [&] {
    return CallOnThisLink([](TLateBound& s) { return s.Get("ResultDescription"); });
  });
}

int32_t TRemoteDriver::CallInt(const std::string& Name, std::vector<OleVariant> Args) {
  return Call([&](TLateBound& s) { return s.Call(Name, std::move(Args)); }).AsInteger();
}

void TRemoteDriver::Introduce() {
  if (ComPtr<IRemoteConnection> link = Link()) link->SetCallTimeout(CallMargin());
  const int32_t r =
      FServer->Call("Connect", {static_cast<int32_t>(::getpid()), GetAppName(), GetCompName()})
          .AsInteger();
  if (r == 0) return;
  // Not through Call: that would connect again.
  RaiseResult(r, [&] { return FServer->Get("ResultDescription"); });
}

ComPtr<IDispatch> TRemoteDriver::CreateServer(const std::string& Host, bool LocalServer) {
  ComPtr<IDispatch> server;
  if (LocalServer) {
    HRESULT hr = CoCreateInstance(CLSID_Velhost, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                  server.PutVoid());
    if (hr == REGDB_E_CLASSNOTREG)
      throw EOleSysError(SysErrorMessage(hr) +
                             ": Velhost is registered with velhost -RegServerPerUser (for this "
                             "user) or velhost -RegServer (as root, for every user)",
                         hr);
    if (FAILED(hr)) RaiseOle(hr);
    return server;
  }
  velkor::com::TRemoteConnectOptions o;
  o.Host = Host;
  o.Port = FParams.TCPPort;
  o.Tls = FParams.TLSMode != 0;
  o.CAPath = FParams.TLSCAPath;
  if (FParams.TCPConnectionTimeout > 0) o.ConnectTimeoutMs = FParams.TCPConnectionTimeout;
  o.CallTimeoutMs = CallMargin();
  try {
    // Asked for only when the server admits this computer with it.
    o.Secret = velkor::com::ReadSecret(velkor::com::UserSecretFile());
  } catch (const EOleSysError& e) {
    Logger().Error("The shared secret is not used", e);
    o.SecretError = e.what();
  }
  // Anyone may listen on a free loopback port while the server is down.
  o.CheckLoopbackServer = true;
  o.ServiceUsers = {"velhost"};
  HRESULT hr = velkor::com::RemoteCreateInstance(o, CLSID_Velhost, server.ReleaseAndGetAddressOf());
  if (FAILED(hr)) {
    const std::string text = ErrorInfoText();
    throw EOleSysError(text.empty() ? SysErrorMessage(hr)
                                    : ConnectionFailureText(text, velkor::com::UserSecretFile()),
                       hr);
  }
  return server;
}

void TRemoteDriver::Send(TCommandRec& Command) {
  if (FLinkLost) RaiseLinkLost();
  if (!FLostReceipt.empty() && !CommandOnlyReads(CommandCodeOf(Command.Command))) RaiseLinkLost();
  const TByteMask mask = CommandPasswordMask(Command.Command);
  WriteMaskedData(Logger(), "-> ", Command.Command, mask);
  Logger().Debug("-> (" + MaskedHexText(Command.Command, mask) + ")");
  int32_t resultCode = 0;
  // The server's exchange takes the command's own time-out; the margin is
  // for the link and the frame protocol's handshakes around it.
  const std::string answer =
      Call(
          [&](TLateBound& s) {
            return s.Call("SendData", {Command.Timeout, DataToHexText(Command.Command),
                                       OleVariant::ByRef(VT_I4, &resultCode)});
          },
          static_cast<int>(
              std::min<int64_t>(int64_t{std::max(Command.Timeout, 0)} + CallMargin(), INT32_MAX)),
          true)
          .AsString();
  Command.Answer = HexTextToData(answer);
  const TByteMask answerMask = AnswerPasswordMask(Command.Command, Command.Answer);
  Logger().Debug("<- (" + MaskedHexText(Command.Answer, answerMask) + ")");
  try {
    Command.RxData =
        HexTextToData(CallOnThisLink([](TLateBound& s) { return s.Get("RawAnswer"); }).AsString());
    Command.TxData =
        HexTextToData(CallOnThisLink([](TLateBound& s) { return s.Get("RawTxData"); }).AsString());
  } catch (const std::exception& e) {
    // The answer came: the command is done, whatever became of the link
    // after it; the next call finds out.
    Logger().Error("The raw data of the answer is not read: " + std::string(e.what()));
  }
  auto dataMask = [&Command](std::string_view Data) {
    return AnswerPasswordMask(Command.Command, Data);
  };
  WriteMaskedData(Logger(), "<- ", Command.RxData,
                  FParams.ProtocolType == 1 ? Frame2Mask(Command.RxData, dataMask)
                                            : Frame1Mask(Command.RxData, false, dataMask));
  // A holder's command refused: the server took its lock back.
  if (resultCode == E_PORTLOCKED && FPortLocked) LockTakenBack();
  Check(resultCode);
}

std::string TRemoteDriver::ServerVersion() {
  if (!Connected()) return GetRes("недоступна");
  return Call([](TLateBound& s) { return s.Get("FileVersion"); }).AsString();
}

void TRemoteDriver::OpenCheck(int32_t ComNumber, int32_t Password) {
  // Marked on a connection made after the link broke, the receipt of another
  // till would be cancelled when this one ends.
  FCheckOpened = true;
  if (FLinkLost) return;
  if (!Connected()) return LinkDown();
  try {
    Call([&](TLateBound& s) { return s.Call("OpenCheck", {ComNumber, Password}); });
  } catch (const std::exception& e) {
    Logger().Error(std::string("OpenCheck: ") + e.what());
  }
}

void TRemoteDriver::CloseCheck(int32_t ComNumber) {
  FCheckOpened = false;
  if (FLinkLost) return;
  if (!Connected()) return LinkDown();
  try {
    Call([&](TLateBound& s) { return s.Call("CloseCheck", {ComNumber}); });
  } catch (const std::exception& e) {
    Logger().Error(std::string("CloseCheck: ") + e.what());
  }
}

void TRemoteDriver::LockPort() {
  // A lock taken before the port is opened makes the server's port object:
  // it too must be made with our protocol.
  Call([&](TLateBound& s) {
    s.Set("ProtocolType", FParams.ProtocolType);
    return OleVariant();
  });
  Check(CallInt("LockPort", {FParams.ComNumber}));
  FPortLocked = true;
  FLockedPort = FParams.ComNumber;
  FLinkLost = false;
  FLostReceipt.clear();
}

void TRemoteDriver::OpenPort() {
  // Nothing goes to the server until the lock is taken again.
  if (FLinkLost) return;
  // The server makes its port object with the protocol it was told last.
  Call([&](TLateBound& s) {
    s.Set("ProtocolType", FParams.ProtocolType);
    return OleVariant();
  });
  Check(CallInt("OpenPort", {FParams.ComNumber, FParams.BaudRate, FParams.Timeout}));
  FPortOpened = true;
}

void TRemoteDriver::ClosePort() {
  if (!Connected()) return;
  Call([](TLateBound& s) { return s.Call("ClosePort"); });
}

void TRemoteDriver::UnlockPort() {
  const int32_t r = CallInt("UnlockPort");
  // Answered, refused too, the server refuses nothing more for a lock it
  // took back: the caller counts on no lock now. A receipt lost with the
  // lock still refuses its items until LockPort.
  FLinkLost = false;
  Check(r);
  FPortLocked = false;
}

void TRemoteDriver::AdminUnlockPorts() {
  Check(CallInt("AdminUnlockPorts"));
  FPortLocked = false;
}

void TRemoteDriver::AdminUnlockPort(int32_t ComNumber) {
  Check(CallInt("AdminUnlockPort", {ComNumber}));
  // Another port's lock is not this client's.
  if (ComNumber == FLockedPort) FPortLocked = false;
}

bool TRemoteDriver::GetPortLocked() {
  if (FServer && !Connected()) LinkDown();
  return FPortLocked;
}

std::string TRemoteDriver::GetPortName() {
  return fmt::format("COM{}:{}", FParams.ComNumber, BaudRateToStr(FParams.BaudRate));
}

// --------------------------------------------------------------- TTCPDriver

TTCPDriver::TTCPDriver(TConnectionParams& AParams) : TRemoteDriver(AParams, "TTCPDriver") {}

TTCPDriver::~TTCPDriver() = default;

std::string TTCPDriver::Host() const {
  if (FParams.UseIPAddress) return FParams.IPAddress;
  // This computer's own name may resolve to an address nothing listens on.
  if (IsThisComputer(FParams.ComputerName)) return "localhost";
  return FParams.ComputerName;
}

void TTCPDriver::Connect() {
  Logger().Debug("Connect");
  // A connection made again: the server closed our port, and released our
  // lock, with the old one.
  if (FServer) LinkDown();
  FServer = std::make_unique<TLateBound>(CreateServer(Host(), false));
  try {
    Introduce();
  } catch (...) {
    FServer.reset();
    throw;
  }
  FConnected = true;
}

void TTCPDriver::Disconnect() {
  Logger().Debug("Disconnect");
  FServer.reset();
  Forget();
  FConnected = false;
}

bool TTCPDriver::GetPortOpened() {
  if (FPortOpened && FServer && !Connected()) FPortOpened = false;
  return FPortOpened;
}

// -------------------------------------------------------------- TDCOMDriver

TDCOMDriver::TDCOMDriver(TConnectionParams& AParams) : TRemoteDriver(AParams, "TDCOMDriver") {}

TDCOMDriver::~TDCOMDriver() {
  Disconnect();
}

bool TDCOMDriver::UsesLocalServer() const {
  return IsThisComputer(FParams.ComputerName) || IsLoopbackName(FParams.ComputerName);
}

void TDCOMDriver::Connect() {
  if (FServer) LinkDown();
  FServer = std::make_unique<TLateBound>(CreateServer(FParams.ComputerName, UsesLocalServer()));
  try {
    Introduce();
  } catch (...) {
    FServer.reset();
    throw;
  }
  FConnected = true;
}

void TDCOMDriver::Disconnect() {
  FServer.reset();
  Forget();
  FConnected = false;
}
