/*
 * Runs a firmware update on a worker thread and supplies the steps that the update methods share.
 * Start stores the parameters and launches ThreadBody, which calls the derived class's Execute;
 * that in turn calls Prepare, the backup steps, DiscoverDevice, the restore steps and Complete.
 * Steps report failure by raising, and ThreadBody turns the exception into status 2 and a message.
 * Prepare must come before the steps that talk to the device, because it creates the driver object
 * they use. FStopFlag carries a stop request to the worker, and FError123 makes later steps skip
 * what a device that answered 123 or 56 cannot give.
 */
#include "firmware/FWUpdater.h"

#include "firmware/FWDriver.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <thread>
#include <vector>

#include "foundation/BinUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/FormatSettings.h"
#include "foundation/LogFile.h"
#include "foundation/StringUtils.h"
#include "link/DeviceSearch.h"
#include "link/untVelkor.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/registry/Registry.h"

namespace {

// One registry value that passed ParseServer: its trimmed name is the INN, its data the host and
// port.
struct TKMServer {
  std::string INN;
  std::string Host;
  int32_t Port = 0;
};

// Strips spaces but no tabs; a text of nothing but spaces gives an empty string.
std::string TrimBlanks(const std::string& Text) {
  const size_t first = Text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return Text.substr(first, Text.find_last_not_of(' ') - first + 1);
}

// The device's marking-code server field holds 64 characters; a longer host
// would be stored cut, naming another server.
constexpr size_t kMaxHostLength = 64;

// A host name or address: printable ASCII without blanks.
bool IsHost(const std::string& Host) {
  if (Host.empty() || Host.size() > kMaxHostLength) return false;
  // Bytes above 127 fail whether char is signed or not: they are either negative, so below the
  // blank, or greater than '~'.
  for (char c : Host)
    if (c <= ' ' || c > '~') return false;
  return true;
}

// A registry text as the log may show it: no line breaks or other control
// characters of its own, and not endless.
std::string ForLog(const std::string& Text) {
  // The cut steps back over UTF-8 continuation bytes so that no character is split: with a
  // two-byte letter at bytes 99 and 100, the cut moves from 100 to 99.
  size_t cut = std::min<size_t>(Text.size(), 100);
  while (cut > 0 && cut < Text.size() && (static_cast<unsigned char>(Text[cut]) & 0xC0) == 0x80)
    --cut;
  std::string out = Text.substr(0, cut);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < ' ' || c == '\x7F') c = '?';
  return Text.size() > out.size() ? out + "..." : out;
}

// "host:port" with a port of 1..65535; false for anything else.
bool ParseServer(const std::string& Data, std::string& Host, int32_t& Port) {
  // The last colon separates the port, so a host may contain colons itself: "::1:80" gives "::1"
  // and 80.
  const size_t colon = Data.rfind(':');
  if (colon == std::string::npos || !IsHost(Data.substr(0, colon))) return false;
  const std::string port = Data.substr(colon + 1);
  // Five digits at most keep the value within 99999, so the sum below cannot overflow. Leading
  // zeros pass: "00080" is 80.
  if (port.empty() || port.size() > 5) return false;
  int32_t value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  // The results are written after the last test, so a refused text leaves the caller's values as
  // they were.
  Host = Data.substr(0, colon);
  Port = value;
  return true;
}

// Collects the usable entries and raises nothing for a bad one. A missing key gives an empty list,
// and an error halfway through keeps the entries read so far.
std::vector<TKMServer> ReadKMServers() {
  std::vector<TKMServer> servers;
  try {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(kKMServersKey)) return servers;
    std::vector<std::string> names;
    reg.GetValueNames(names);
    for (const auto& name : names) {
      TKMServer server;
      server.INN = TrimBlanks(name);
      std::string data;
      // The inner handler limits a value of the wrong type to its own entry; without it the outer
      // one would end the whole reading.
      try {
        data = reg.ReadString(name);
      } catch (const ERegistryException&) {
        Logger()->Error(fmt::format("KMServers: {}: not a text value, skipped", ForLog(name)));
        continue;
      }
      if (!ParseServer(data, server.Host, server.Port)) {
        Logger()->Error(fmt::format("KMServers: {}: \"{}\" is no host:port, skipped", ForLog(name),
                                    ForLog(data)));
        continue;
      }
      servers.push_back(std::move(server));
    }
  } catch (const std::exception& e) {
    Logger()->Error("KMServers: " + std::string(e.what()));
  }
  return servers;
}

}  // namespace

// Both results are cleared first, so an unknown INN leaves an empty host and port 0, which
// ChangeFFD takes as nothing to write.
void GetServerKMParams(const std::string& INN, std::string& ServerKM, int32_t& PortKM) {
  Logger()->Debug("Обновление параметров сервера КМ для ИНН ОФД " + INN);
  ServerKM.clear();
  PortKM = 0;
  const std::string inn = TrimBlanks(INN);
  // An empty INN skips the registry; otherwise it would match a value whose name is empty or
  // blank. The loop has no break, so of two names that are equal once trimmed, the one read later
  // wins.
  for (const auto& server : inn.empty() ? std::vector<TKMServer>() : ReadKMServers()) {
    if (server.INN != inn) continue;
    ServerKM = server.Host;
    PortKM = server.Port;
  }
  Logger()->Debug("ServerKM: " + ServerKM);
  Logger()->Debug(fmt::format("PortKM: {}", PortKM));
}

// A code without a name here gives an empty string, not an error.
std::string FFDToStr(int32_t Code) {
  switch (Code) {
    case 2:
      return "ФФД 1.05";
    case 4:
      return "ФФД 1.2";
    default:
      return {};
  }
}

std::string ReadFirmwareImage(const std::string& FileName, size_t MinSize) {
  std::string data;
  if (!ReadRegularFile(FileName, MinSize, kMaxFirmwareFileSize, data))
    throw EFWUpdateError("Invalid file size");
  return data;
}

// One object for the whole process, handed out by reference: a change affects runs already under
// way as well, so make it before Start.
TFWUpdaterTimings& FWUpdaterTimings() {
  static TFWUpdaterTimings timings;
  return timings;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kCashCounterRegister = 241;
constexpr int32_t kFFD12 = 4;
constexpr int32_t kReregistrationMode = 0x200040;

// Errors the device reports until a technological reset: RAM fault, firmware
// replaced, clock fault.
bool NeedsTechReset(int32_t Code) {
  return Code == 116 || Code == 120 || Code == 121;
}

// Measured on the steady clock, so setting the computer's time does not stretch or shorten a wait.
int64_t MsSince(Clock::time_point Start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Start).count();
}

// Unlike TrimBlanks, this also removes tabs; ChangeFFD uses it for the texts it reads from the
// device's table.
std::string Trim(const std::string& Text) {
  const size_t first = Text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return Text.substr(first, Text.find_last_not_of(" \t") - first + 1);
}

// The backup of the tables is named after the serial number: only digits
// make a file name that stays in the backup folder.
bool IsSerialNumber(const std::string& Text) {
  return !Text.empty() && Text.size() <= 32 &&
         std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

TFWUpdater::TFWUpdater(const std::string& ClassName) : FLogger(ClassName) {}

TFWUpdater::~TFWUpdater() {
  Stop();
  FThread.reset();
}

// Does nothing while a run is in progress. The parameters are copied into members before the
// worker exists, so the caller's objects need not outlive the call. The status values are 1 for
// running, 2 for failed and 0 for finished without error.
void TFWUpdater::Start(const std::string& AFileName, int32_t AConnectionType,
                       const TConnectionParams& AConnectionParams, bool ASaveTables,
                       bool ASaveCashCounter, const TFFDUpdateParams& AFFDUpdateParams) {
  if (GetStarted()) return;
  FFileName = AFileName;
  FSaveTables = ASaveTables;
  FSaveCashCounter = ASaveCashCounter;
  FFFDUpdateParams = AFFDUpdateParams;
  FConnectionType = AConnectionType;
  FConnectionParams.Assign(AConnectionParams);
  // Left set by an earlier stop, this flag would abort the new run at its first check.
  FStopFlag = false;
  FError123 = false;
  SetStatus(1);
  SetStatusMessage("Идет обновление прошивки");
  FError = false;
  FThread.reset();
  // The end notification runs on the main thread when one pumps the queue;
  // otherwise on the worker after the body, so that it always comes.
  if (velkor::dispatch::HasMainThread()) {
    FThread =
        AsyncAwait([this](TNotifyThread&) { ThreadBody(); }, [this](TNotifyThread&) { Finish(); });
  } else {
    FThread = AsyncAwait(
        [this](TNotifyThread&) {
          ThreadBody();
          Finish();
        },
        nullptr);
  }
}

// Catches whatever Execute raises, so that the failure ends as a status and a message and not as
// an exception leaving the worker. FError hands the outcome on to Finish.
void TFWUpdater::ThreadBody() {
  try {
    Execute();
  } catch (const std::exception& e) {
    // The text first: a caller that sees the run ended reads its outcome.
    FError = true;
    SetStatusMessage(std::string("Ошибка обновления: ") + e.what());
    SetStatus(2);
    FLogger.Error(std::string("Ошибка обновления: ") + e.what());
  } catch (...) {
    FError = true;
    SetStatusMessage("Ошибка обновления: ");
    SetStatus(2);
    FLogger.Error("Ошибка обновления");
  }
  // The private object goes with the run, on the thread that used it.
  FDriver.reset();
  // Swapping with an empty string gives the image's memory back; clear() could keep it allocated
  // for as long as the updater lives.
  std::string().swap(FImage);
}

void TFWUpdater::Finish() {
  SetStatus(FError ? 2 : 0);
  TFinished handler;
  {
    // The handler is copied under the lock and called outside it, so it may itself call
    // SetOnFinished without blocking on the same mutex.
    std::lock_guard<std::mutex> lock(FFinishLock);
    handler = FOnFinish;
  }
  if (handler) handler(*this);
}

void TFWUpdater::Stop() {
  if (!FThread) return;
  if (GetStarted()) {
    // The flag is set under the lock that Delay waits with. Otherwise it could change between
    // Delay's test and its sleep, the wake-up would be lost and the delay would run to its end.
    std::lock_guard<std::mutex> lock(FStopLock);
    FStopFlag = true;
  }
  FStopWake.notify_all();
  // Returns when the worker is done. A stop takes effect at the next check, so a driver call
  // already under way is finished first.
  FThread->WaitFor();
}

std::string TFWUpdater::GetStatusMessage() {
  std::lock_guard<std::mutex> lock(FMessageLock);
  return FStatusMessage;
}

// The hook runs with FMessageLock held, so it must not call GetStatusMessage, SetStatus or
// SetOnPublished: the mutex is not recursive.
void TFWUpdater::SetStatusMessage(const std::string& Text) {
  std::lock_guard<std::mutex> lock(FMessageLock);
  FStatusMessage = Text;
  if (FOnPublished) FOnPublished(FStatus, FStatusMessage);
}

// Publishes the new status together with the text that stands at that moment, which is why the
// text belonging to a status is set before it.
void TFWUpdater::SetStatus(int Status) {
  std::lock_guard<std::mutex> lock(FMessageLock);
  FStatus = Status;
  if (FOnPublished) FOnPublished(FStatus, FStatusMessage);
}

void TFWUpdater::SetOnPublished(TPublished Hook) {
  // As the hook is called under this same lock, the old one is no longer running once this
  // returns.
  std::lock_guard<std::mutex> lock(FMessageLock);
  FOnPublished = std::move(Hook);
}

void TFWUpdater::SetOnFinished(TFinished Handler) {
  std::lock_guard<std::mutex> lock(FFinishLock);
  FOnFinish = std::move(Handler);
}

// Stopping is cooperative: the run ends where this is called. TFWUpdateSDCard compares this text
// to tell a stop from a failure.
void TFWUpdater::CheckStopFlag() {
  if (FStopFlag) throw EFWUpdateError("Update aborted");
}

// A delay that a stop request cuts short, after which it raises. Negative times count as 0, and
// with 0 the stop flag is still tested.
void TFWUpdater::Delay(int Ms) {
  {
    std::unique_lock<std::mutex> lock(FStopLock);
    FStopWake.wait_for(lock, std::chrono::milliseconds(std::max(Ms, 0)),
                       [this] { return FStopFlag.load(); });
  }
  CheckStopFlag();
}

// The description is fetched from the driver object, so call this directly after the operation it
// judges, before another call can replace it.
void TFWUpdater::Check(int32_t ResultCode) {
  if (ResultCode == 0) return;
  throw EFWUpdateError(
      fmt::format("{}, {}", ResultCode, Drv().Get(&IVelkor49::Get_ResultCodeDescription)));
}

// Returns the device's code where other steps raise, so that DiscoverDevice can go on to its next
// attempt. On 116, 120 or 121 it resets the device, sets date and time and asks once more.
// SerialNumber is left empty when an attempt does not succeed.
int32_t TFWUpdater::ReadSerial(std::string& SerialNumber) {
  SerialNumber.clear();
  TFWDriver& d = Drv();
  int32_t r = d.Call(&IVelkor49::ReadSerialNumber);
  if (r == 0) {
    SerialNumber = d.Get(&IVelkor49::Get_SerialNumber);
    return r;
  }
  if (!NeedsTechReset(r)) return r;
  FLogger.Debug(fmt::format("ReadSerial: error {}, technological reset", r));
  r = d.Call(&IVelkor49::ResetSettings);
  // Code 147 gets one repeat; a second 147 goes back to the caller.
  if (r == 147) r = d.Call(&IVelkor49::ResetSettings);
  if (r != 0) return r;
  d.Set(&IVelkor49::Set_Date, Date());
  r = d.Call(&IVelkor49::SetDate);
  if (r != 0) return r;
  d.Set(&IVelkor49::Set_Date, Date());
  r = d.Call(&IVelkor49::ConfirmDate);
  if (r != 0) return r;
  d.Set(&IVelkor49::Set_Time, Now());
  r = d.Call(&IVelkor49::SetTime);
  if (r != 0) return r;
  r = d.Call(&IVelkor49::ReadSerialNumber);
  if (r == 0) SerialNumber = d.Get(&IVelkor49::Get_SerialNumber);
  return r;
}

// Tries the current parameters, then 4800 baud, then the COM ports, then the fallback address, and
// raises when none shows the device. On success the driver object is left set to the place where
// it was found, so callers that want their own parameters back call ParamsToDrv.
void TFWUpdater::DiscoverDevice(const std::string& SerialNumber) {
  TFWDriver& d = Drv();
  // An empty serial number, as after error 123, accepts the first device that answers.
  auto matches = [&](const std::string& Found) {
    return SerialNumber.empty() || Found == SerialNumber;
  };
  std::string found;
  FLogger.Debug("DiscoverDevice " + SerialNumber);
  d.Set(&IVelkor49::Set_Timeout, 3000);
  FLogger.Debug("Try to find at same params");
  if (ReadSerial(found) == 0 && matches(found)) return;

  d.Call(&IVelkor49::Disconnect);
  FLogger.Debug("DiscoverDevice. 1");
  FLogger.Debug("Try to find at speed 4800");
  // Tried for a local connection not yet at 4800; at that speed the attempt above has already
  // covered it.
  if (d.Get(&IVelkor49::Get_ConnectionType) == 0 && d.Get(&IVelkor49::Get_BaudRate) != kBaud4800) {
    d.Set(&IVelkor49::Set_BaudRate, kBaud4800);
    if (ReadSerial(found) == 0 && matches(found)) return;
  }
  CheckStopFlag();

  d.Call(&IVelkor49::Disconnect);
  FLogger.Debug("Try to find on COM ports");
  // The search resets a device that reports 116, 120 or 121, which it must
  // do to show its serial number; it looks at mapped ports only.
  FLogger.Debug("Port search with technological reset of devices that ask for one");
  d.Set(&IVelkor49::Set_ConnectionType, 0);
  bool isFound = false;
  {
    TDeviceSearch search(true, true);
    search.Start();
    for (;;) {
      // Read before the ports are looked at: if the search ends during the scan, the loop goes
      // round once more and sees what was added last. Read afterwards, a device found in between
      // could be missed.
      const bool completed = search.Completed();
      TSearchPorts& ports = search.GetPorts();
      for (int i = 0; i < ports.GetCount(); ++i) {
        TSearchPort* item = ports.GetItem(i);
        if (item == nullptr || !item->GetDeviceFound() || !matches(item->GetSerialNumber()))
          continue;
        d.Set(&IVelkor49::Set_ConnectionType, 0);
        d.Set(&IVelkor49::Set_ComNumber, item->GetPortNumber());
        d.Set(&IVelkor49::Set_BaudRate, item->GetBaudRate());
        search.Stop();
        isFound = true;
      }
      if (completed || isFound) break;
      // Leaves the loop without raising; CheckStopFlag raises below, when the search object is
      // already gone.
      if (FStopFlag) {
        search.Stop();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(FWUpdaterTimings().SearchScanMs));
    }
  }
  CheckStopFlag();
  if (isFound) return;

  d.Call(&IVelkor49::Disconnect);
  const TFWUpdaterTimings& t = FWUpdaterTimings();
  FLogger.Debug("Try to find at " + t.FallbackAddress);
  d.Set(&IVelkor49::Set_ConnectionType, 6);
  d.Set(&IVelkor49::Set_IPAddress, t.FallbackAddress);
  d.Set(&IVelkor49::Set_TCPPort, t.FallbackPort);
  d.SetBool(&IVelkor49::Set_UseIPAddress, true);
  if (ReadSerial(found) != 0 || !matches(found))
    throw EFWUpdateError("Device " + SerialNumber + " not found");
}

// Takes a BaudRate code, not a speed: 1 for 4800, 6 for 115200. A device that cannot be reached or
// refuses the change raises nothing here, so callers learn of it from their next checked call.
void TFWUpdater::SetBaudrate(int32_t BaudRateCode) {
  TFWDriver& d = Drv();
  FLogger.Debug(fmt::format("Set baudrate {}", BaudRateCode));
  if (d.Call(&IVelkor49::Connect) != 0) return;
  const int32_t baudRate = d.Get(&IVelkor49::Get_BaudRate);
  const int32_t timeout = d.Get(&IVelkor49::Get_Timeout);
  // Puts the caller's timeout back on leaving, also when one of the calls below raises. The
  // destructor swallows errors because an exception escaping from it would end the process.
  struct TRestore {
    TFWDriver& D;
    int32_t Timeout;
    ~TRestore() {
      try {
        D.Set(&IVelkor49::Set_Timeout, Timeout);
      } catch (...) {
      }
    }
  } restore{d, timeout};
  d.Set(&IVelkor49::Set_PortNumber, 0);
  d.Set(&IVelkor49::Set_Timeout, 10000);
  d.Set(&IVelkor49::Set_BaudRate, BaudRateCode);
  // If the device refuses, the driver returns to the old code; otherwise it would talk at a speed
  // the device has not taken. The disconnect makes the next call open the connection afresh.
  if (d.Call(&IVelkor49::SetExchangeParam) != 0) d.Set(&IVelkor49::Set_BaudRate, baudRate);
  d.Call(&IVelkor49::Disconnect);
}

// Sets the driver to the stored connection, undoing what DiscoverDevice changed on its way to the
// device.
void TFWUpdater::ParamsToDrv() {
  TFWDriver& d = Drv();
  const TConnectionParams& p = FConnectionParams;
  d.Set(&IVelkor49::Set_ConnectionType, FConnectionType);
  d.Set(&IVelkor49::Set_ComNumber, p.ComNumber);
  d.Set(&IVelkor49::Set_BaudRate, p.BaudRate);
  d.Set(&IVelkor49::Set_Timeout, p.Timeout);
  d.Set(&IVelkor49::Set_ProtocolType, p.ProtocolType);
  d.Set(&IVelkor49::Set_ComputerName, p.ComputerName);
  d.Set(&IVelkor49::Set_IPAddress, p.IPAddress);
  d.SetBool(&IVelkor49::Set_UseIPAddress, p.UseIPAddress);
  d.Set(&IVelkor49::Set_TCPPort, p.TCPPort);
}

// The reverse of ParamsToDrv: stores how the driver reaches the device now, so a later ParamsToDrv
// returns to this connection and not to the one given to Start.
void TFWUpdater::DrvToParams() {
  TFWDriver& d = Drv();
  TConnectionParams& p = FConnectionParams;
  FConnectionType = d.Get(&IVelkor49::Get_ConnectionType);
  p.ComNumber = d.Get(&IVelkor49::Get_ComNumber);
  p.BaudRate = d.Get(&IVelkor49::Get_BaudRate);
  p.Timeout = d.Get(&IVelkor49::Get_Timeout);
  p.ProtocolType = d.Get(&IVelkor49::Get_ProtocolType);
  p.ComputerName = d.Get(&IVelkor49::Get_ComputerName);
  p.IPAddress = d.Get(&IVelkor49::Get_IPAddress);
  p.UseIPAddress = d.GetBool(&IVelkor49::Get_UseIPAddress);
  p.TCPPort = d.Get(&IVelkor49::Get_TCPPort);
}

// Resets a device that reports 116, 120 or 121, or that answers normally but is in mode 9. Another
// error code raises. Unlike in ReadSerial, a failing step here ends the run.
void TFWUpdater::CheckTechReset() {
  TFWDriver& d = Drv();
  int32_t r = d.Call(&IVelkor49::GetECRStatus);
  // The mode is looked at after a successful status call alone, since after a failed one it would
  // not describe the present state.
  const bool reset = NeedsTechReset(r) || (r == 0 && d.Get(&IVelkor49::Get_ECRMode) == 9);
  if (!reset) {
    if (r != 0) Check(r);
    return;
  }
  FLogger.Debug("Technological reset after the update");
  r = d.Call(&IVelkor49::ResetSettings);
  if (r == 147) r = d.Call(&IVelkor49::ResetSettings);
  Check(r);
  d.Set(&IVelkor49::Set_Date, Date());
  Check(d.Call(&IVelkor49::SetDate));
  d.Set(&IVelkor49::Set_Date, Date());
  Check(d.Call(&IVelkor49::ConfirmDate));
  d.Set(&IVelkor49::Set_Time, Now());
  Check(d.Call(&IVelkor49::SetTime));
  Check(d.Call(&IVelkor49::ReadSerialNumber));
}

int32_t TFWUpdater::GetModelID() {
  TFWDriver& d = Drv();
  d.Set(&IVelkor49::Set_ModelParamNumber, 32);
  Check(d.Call(&IVelkor49::ReadModelParamValue));
  return d.Get(&IVelkor49::Get_ModelParamValue).AsInteger();
}

// The field holding the FFD version depends on the model: field 4 of table 10 for model 19, field
// 29 of table 10 for the IsModelType2 models, field 17 of table 17 otherwise.
int32_t TFWUpdater::ReadFFDVersion() {
  const int32_t model = GetModelID();
  if (model == 152) return static_cast<int32_t>(ReadTableInt(17, 1, 17));
  if (model == 19) return static_cast<int32_t>(ReadTableInt(10, 1, 4));
  if (IsModelType2(model)) return static_cast<int32_t>(ReadTableInt(10, 1, 29));
  return static_cast<int32_t>(ReadTableInt(17, 1, 17));
}

// Callers write 18 and 19 for two tables whose real numbers the device gives as model parameters
// 72 and 73. If parameter 72 answers 14, a read of table 18 goes to table 14. When the parameter
// cannot be read, the number stays as given.
int32_t TFWUpdater::CorrectTableNumber(int32_t Table) {
  if (Table != 18 && Table != 19) return Table;
  TFWDriver& d = Drv();
  d.Set(&IVelkor49::Set_ModelParamNumber, Table == 18 ? 72 : 73);
  if (d.Call(&IVelkor49::ReadModelParamValue) != 0) return Table;
  return d.Get(&IVelkor49::Get_ModelParamValue).AsInteger();
}

int64_t TFWUpdater::ReadTableInt(int32_t Table, int32_t Row, int32_t Field) {
  TFWDriver& d = Drv();
  d.Set(&IVelkor49::Set_TableNumber, CorrectTableNumber(Table));
  d.Set(&IVelkor49::Set_RowNumber, Row);
  d.Set(&IVelkor49::Set_FieldNumber, Field);
  Check(d.Call(&IVelkor49::ReadTable));
  return d.Get(&IVelkor49::Get_ValueOfFieldInteger);
}

std::string TFWUpdater::ReadTableStr(int32_t Table, int32_t Row, int32_t Field) {
  TFWDriver& d = Drv();
  d.Set(&IVelkor49::Set_TableNumber, CorrectTableNumber(Table));
  d.Set(&IVelkor49::Set_RowNumber, Row);
  d.Set(&IVelkor49::Set_FieldNumber, Field);
  Check(d.Call(&IVelkor49::ReadTable));
  return d.Get(&IVelkor49::Get_ValueOfFieldString);
}

// Asks for the field's structure first, because a number may live in a text field: 443 is then
// written as "443".
void TFWUpdater::WriteTableInt(int32_t Table, int32_t Row, int32_t Field, int64_t Value) {
  TFWDriver& d = Drv();
  d.Set(&IVelkor49::Set_TableNumber, CorrectTableNumber(Table));
  d.Set(&IVelkor49::Set_RowNumber, Row);
  d.Set(&IVelkor49::Set_FieldNumber, Field);
  Check(d.Call(&IVelkor49::GetFieldStruct));
  if (d.GetBool(&IVelkor49::Get_FieldType))
    d.Set(&IVelkor49::Set_ValueOfFieldString, std::to_string(Value));
  else
    d.Set(&IVelkor49::Set_ValueOfFieldInteger, static_cast<int32_t>(Value));
  Check(d.Call(&IVelkor49::WriteTable));
}

// Writes the text without asking for the field's type, so use it for text fields; WriteTableInt
// handles both kinds.
void TFWUpdater::WriteTableStr(int32_t Table, int32_t Row, int32_t Field,
                               const std::string& Value) {
  TFWDriver& d = Drv();
  d.Set(&IVelkor49::Set_TableNumber, CorrectTableNumber(Table));
  d.Set(&IVelkor49::Set_RowNumber, Row);
  d.Set(&IVelkor49::Set_FieldNumber, Field);
  d.Set(&IVelkor49::Set_ValueOfFieldString, Value);
  Check(d.Call(&IVelkor49::WriteTable));
}

// Repeats up to five times, 50 ms apart, while the device answers 80 or 75. Other codes end the
// loop without an error: paper feed must not fail an update.
void TFWUpdater::Feed(int32_t Lines) {
  TFWDriver& d = Drv();
  if (!d.GetBool(&IVelkor49::Get_FWUpdPrintStatus)) return;
  d.SetBool(&IVelkor49::Set_UseReceiptRibbon, true);
  d.Set(&IVelkor49::Set_StringQuantity, Lines);
  for (int i = 0; i < 5; ++i) {
    const int32_t r = d.Call(&IVelkor49::FeedDocument);
    if (r != 80 && r != 75) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void TFWUpdater::PrintText(const std::string& Text) {
  TFWDriver& d = Drv();
  if (!d.GetBool(&IVelkor49::Get_FWUpdPrintStatus)) return;
  d.SetBool(&IVelkor49::Set_UseReceiptRibbon, true);
  d.Set(&IVelkor49::Set_StringForPrinting, Text);
  // The result is dropped on purpose of the flow: a notice that cannot be printed does not stop
  // the run.
  d.Call(&IVelkor49::PrintStringWithWrap);
}

// Compares the version read before the update with the highest one the new firmware's field
// admits. With 2 before and a maximum of 4 the change is due; with 4 before it is not. After error
// 123 the earlier version is unknown, so nothing is changed.
TFFDNeedUpdate TFWUpdater::NeedUpdateFFD() {
  if (FError123) {
    FLogger.Debug("Была ошибка 123 - не обновляем ФФД");
    return TFFDNeedUpdate::NoUpdateNeeded;
  }
  SetStatusMessage("Проверка версии ФФД");
  FLogger.Debug("Проверка версии ФФД");
  FLogger.Debug(fmt::format("Current FFD Version: {}", FFDVersionBeforeUpdate));
  TFWDriver& d = Drv();
  d.Set(&IVelkor49::Set_TableNumber, 17);
  d.Set(&IVelkor49::Set_FieldNumber, 17);
  d.Set(&IVelkor49::Set_RowNumber, 1);
  Check(d.Call(&IVelkor49::GetFieldStruct));
  const int32_t highest = d.Get(&IVelkor49::Get_MAXValueOfField);
  FLogger.Debug(fmt::format("Current Firmware FFD version: {}", highest));
  if (highest == kFFD12 && FFDVersionBeforeUpdate != kFFD12) return TFFDNeedUpdate::FFD12;
  return TFFDNeedUpdate::NoUpdateNeeded;
}

// Re-registers the device for FFD 1.2 when the parameters allow it and NeedUpdateFFD asked for it.
// The documents must have been sent before the tables are touched, and the tables written before
// the report is built.
void TFWUpdater::ChangeFFD(TFFDNeedUpdate Value) {
  FLogger.Debug("Change FFD after update");
  if (!FFFDUpdateParams.Enabled) {
    FLogger.Debug("FFD changing disabled in params");
    return;
  }
  if (Value == TFFDNeedUpdate::NoUpdateNeeded) {
    FLogger.Debug("No update needed");
    return;
  }
  TFWDriver& d = Drv();
  const std::string status = "Перерегистрация ККТ на " + FFDToStr(kFFD12);
  SetStatusMessage(status);
  FLogger.Debug(fmt::format("Перерегистрация ККТ на ФФД {}", kFFD12));
  Feed(2);
  PrintText("ПРОИЗВОДИТСЯ ПЕРЕРЕГИСТРАЦИЯ ККТ НА ФФД 1.2");
  PrintText("НЕ ОТКЛЮЧАЙТЕ ПИТАНИЕ КАССЫ И КОМПЬЮТЕРА");
  PrintText("ДОЖДИТЕСЬ ПЕЧАТИ СООБЩЕНИЯ");
  PrintText("О ЗАВЕРШЕНИИ ПЕРЕРЕГИСТРАЦИИ");
  Feed(14);

  // Keeps the low byte of the present mode and adds the requested flags: 0x01 with Marking and
  // Insurance becomes 0x51. Flags already set are not cleared.
  int64_t mode = ReadTableInt(18, 1, 21) & 0xFF;
  if (FFFDUpdateParams.Marking) mode |= 0x10;
  if (FFFDUpdateParams.Pawnshop) mode |= 0x20;
  if (FFFDUpdateParams.Insurance) mode |= 0x40;

  SetStatusMessage("Ожидание отправки сообщений в ОФД");
  // Raises when documents remain unsent, at which point the registration tables are still
  // unchanged.
  CheckForSendedDocuments();
  Check(d.Call(&IVelkor49::FNBuildCalculationStateReport));
  d.Call(&IVelkor49::WaitForPrinting);

  SetStatusMessage(status);
  WriteTableInt(17, 1, 17, kFFD12);
  WriteTableInt(18, 1, 21, mode);
  WriteTableInt(18, 1, 22, kReregistrationMode);

  d.Set(&IVelkor49::Set_RegistrationReasonCode, 4);
  d.Set(&IVelkor49::Set_INN, Trim(ReadTableStr(18, 1, 2)));
  d.Set(&IVelkor49::Set_KKTRegistrationNumber, Trim(ReadTableStr(18, 1, 3)));
  d.Set(&IVelkor49::Set_TaxType, static_cast<int32_t>(ReadTableInt(18, 1, 5)));
  d.Set(&IVelkor49::Set_WorkMode, static_cast<int32_t>(ReadTableInt(18, 1, 6)));
  FLogger.Debug("FNBuildReregistrationReport");
  Check(d.Call(&IVelkor49::FNBuildReregistrationReport));
  d.Call(&IVelkor49::WaitForPrinting);

  const std::string innOFD = ReadTableStr(18, 1, 12);
  FLogger.Debug("INN OFD: " + innOFD);
  std::string host;
  int32_t port = 0;
  GetServerKMParams(innOFD, host, port);
  // Without a registry entry for this INN the server fields in the device keep what they hold.
  if (!host.empty()) {
    FLogger.Debug("Запись настроек сервера КМ");
    WriteTableStr(19, 1, 5, host);
    WriteTableInt(19, 1, 6, port);
  }

  Feed(2);
  PrintText("ПРОИЗВЕДЕНА АВТОМАТИЧЕСКАЯ ПЕРЕРЕГИСТРАЦИЯ");
  PrintText("НА ФФД 1.2");
  Feed(12);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  d.Call(&IVelkor49::FinishDocument);
  d.Call(&IVelkor49::WaitForPrinting);
}

// Asks every 500 ms until the message count is 0. When the time is up it prints a notice and
// raises, which keeps ChangeFFD from going further.
void TFWUpdater::CheckForSendedDocuments() {
  TFWDriver& d = Drv();
  FLogger.Debug("Ожидание отправки сообщений");
  const auto start = Clock::now();
  // Widened before multiplying: in 32 bits, 35792 minutes would already overflow as milliseconds.
  const int64_t limit =
      static_cast<int64_t>(FFFDUpdateParams.WaitForDocumentSendingCompleteMin) * 60000;
  do {
    SetStatusMessage("Перерегистрация ККТ на ФФД 1.2 : Ожидание отправки сообщений в ОФД");
    CheckStopFlag();
    Check(d.Call(&IVelkor49::FNGetInfoExchangeStatus));
    if (d.Get(&IVelkor49::Get_MessageCount) == 0) return;
    // No wait asked: one look, however quick it was.
    if (limit <= 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  } while (MsSince(start) <= limit);
  Feed(2);
  PrintText("ВНИМАНИЕ!");
  PrintText("НЕВОЗМОЖНО ПРОИЗВЕСТИ ПЕРЕРЕГИСТРАЦИЮ НА ФФД 1.2");
  PrintText("ИЗ-ЗА ОТСУТСТВИЯ СВЯЗИ С ОФД");
  PrintText("");
  PrintText("ВОССТАНОВИТЕ СВЯЗЬ");
  PrintText("СЛЕДУЮЩАЯ ПОПЫТКА ПЕРЕРЕГИСТРАЦИИ");
  PrintText("БУДЕТ ПРОИЗВЕДЕНА ПРИ ОТКРЫТИИ СМЕНЫ");
  Feed(15);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  d.Call(&IVelkor49::FinishDocument);
  d.Call(&IVelkor49::WaitForPrinting);
  throw EFWUpdateError(
      "Перерегистрация на ФФД 1.2 не может быть произведена. Есть неотправленные в ОФД "
      "документы");
}

void TFWUpdater::CheckAndChangeFFD() {
  ChangeFFD(NeedUpdateFFD());
}

// Creates the run's own driver object and configures it before the first exchange with the device,
// which is the reading of the FFD version.
void TFWUpdater::Prepare() {
  ComPtr<IVelkor49> object;
  OleCheck(CoCreateInstance(kVelkorClassID, nullptr, CLSCTX_INPROC_SERVER, IVelkor49::iid,
                            object.PutVoid()));
  FDriver = std::make_unique<TFWDriver>(object);
  TFWDriver& d = Drv();
  d.SetBool(&IVelkor49::Set_OFDExchangeSuspended, true);
  d.SetBool(&IVelkor49::Set_UpdateFirmwareSuspended, true);
  d.SetBool(&IVelkor49::Set_PluginsEnabled, false);
  d.Set(&IVelkor49::Set_Password, d.Get(&IVelkor49::Get_SysAdminPassword));
  ParamsToDrv();
  FError123 = false;
  try {
    FFDVersionBeforeUpdate = ReadFFDVersion();
  } catch (const EFWUpdateError&) {
    // Codes 123 and 56 let the run go on without backup, notices and FFD change; other failures
    // end it here.
    const int32_t code = d.Get(&IVelkor49::Get_ResultCode);
    if (code != 123 && code != 56) throw;
    FLogger.Debug(fmt::format("Got {} error", code));
    FError123 = true;
  }
}

std::string TFWUpdater::ReadSerialNumber() {
  if (FError123) return {};
  Check(Drv().Call(&IVelkor49::ReadSerialNumber));
  const std::string serial = Drv().Get(&IVelkor49::Get_SerialNumber);
  // The digits are required when tables are kept, because the number then becomes part of a file
  // name.
  if (TablesKept() && !IsSerialNumber(serial)) throw EFWUpdateError("Invalid serial number");
  return serial;
}

// The image is read once into FImage, and the methods write from there, so a later change to the
// file does not reach the device.
void TFWUpdater::ReadImage(size_t MinSize) {
  FImage = ReadFirmwareImage(FFileName, MinSize);
}

// Stop requests are checked between the steps, while the old firmware is still in place. The
// serial number comes first because it names the table backup; callers pass it on to
// DiscoverDevice.
std::string TFWUpdater::PrepareAndBackUp() {
  Prepare();
  const std::string serial = ReadSerialNumber();
  CheckStopFlag();
  PrintNotice();
  BackupTables(serial);
  CheckStopFlag();
  BackupCashCounter();
  CheckStopFlag();
  return serial;
}

void TFWUpdater::PrintNotice() {
  if (FError123) return;
  Feed(2);
  PrintText("ВНИМАНИЕ!");
  PrintText("ИДЕТ ОБНОВЛЕНИЕ ПРОШИВКИ");
  PrintText("НЕ ОТКЛЮЧАЙТЕ ПИТАНИЕ КАССЫ И КОМПЬЮТЕРА");
  PrintText("ДОЖДИТЕСЬ СООБЩЕНИЯ О ЗАВЕРШЕНИИ ОБНОВЛЕНИЯ");
  Feed(14);
}

void TFWUpdater::BackupTables(const std::string& SerialNumber) {
  if (!TablesKept()) return;
  SetStatusMessage("Обновление прошивки: Сохранение таблиц");
  FBackupFileName = GetBackupTablesPath() + "/" + SerialNumber + ".csv";
  std::error_code ec;
  // Removes the backup of an earlier run. The error code keeps a missing file from raising.
  std::filesystem::remove(FBackupFileName, ec);
  Drv().Set(&IVelkor49::Set_FileName, FBackupFileName);
  Check(Drv().Call(&IVelkor49::ExportTables));
}

void TFWUpdater::BackupCashCounter() {
  // Cleared before the early return, so an amount from an earlier run cannot be paid in by this
  // one.
  FSavedCashCounter = 0;
  if (FError123 || !FSaveCashCounter) return;
  SetStatusMessage("Обновление прошивки: Сохранение счетчика наличных");
  Drv().Set(&IVelkor49::Set_RegisterNumber, kCashCounterRegister);
  Check(Drv().Call(&IVelkor49::GetCashReg));
  FSavedCashCounter = Drv().Get(&IVelkor49::Get_ContentsOfCashRegister);
}

void TFWUpdater::FormatSDCard() {
  SetStatusMessage("Форматирование SD карты");
  Drv().Set(&IVelkor49::Set_BinaryConversion, BINARY_CONVERSION_HEX);
  Drv().Set(&IVelkor49::Set_TransferBytes, std::string("FE 04 00 00 00 00"));
  // The result is dropped, so a device that refuses the command does not end the run.
  Drv().Call(&IVelkor49::ExchangeBytes);
}

void TFWUpdater::SpeedStep() {
  TFWDriver& d = Drv();
  // Both must be local: the device may have been found over the network, or the caller may not
  // have used a serial port.
  if (d.Get(&IVelkor49::Get_ConnectionType) != 0 || FConnectionType != 0) return;
  SetStatusMessage("Обновление прошивки: Установка скорости обмена");
  if (FConnectionParams.BaudRate == d.Get(&IVelkor49::Get_BaudRate))
    SetBaudrate(kBaud115200);
  else
    SetBaudrate(FConnectionParams.BaudRate);
}

void TFWUpdater::RestoreTables() {
  if (!TablesKept()) return;
  SetStatusMessage("Обновление прошивки: Восстановление таблиц");
  // The name was set by BackupTables in this run, under the same TablesKept condition.
  Drv().Set(&IVelkor49::Set_FileName, FBackupFileName);
  Check(Drv().Call(&IVelkor49::ImportTables));
}

void TFWUpdater::RestoreCashCounter() {
  if (FError123 || !FSaveCashCounter || FSavedCashCounter == 0) return;
  SetStatusMessage("Обновление прошивки: Восстановление счетчика наличных");
  // A device that kept its registers through the update holds the amount
  // still: paying in all of it again would double the cash. Only what is
  // missing comes in.
  TFWDriver& d = Drv();
  d.Set(&IVelkor49::Set_RegisterNumber, kCashCounterRegister);
  Check(d.Call(&IVelkor49::GetCashReg));
  const Currency current = d.Get(&IVelkor49::Get_ContentsOfCashRegister);
  const Currency missing = FSavedCashCounter - current;
  FLogger.Debug(fmt::format("Cash counter saved: {}, after the update: {}",
                            CurrencyToStr(FSavedCashCounter), CurrencyToStr(current)));
  // With 500 saved, a counter at 0 gets 500, one at 200 gets 300, and one at 500 or more gets
  // nothing.
  if (missing <= 0) return;
  d.Set(&IVelkor49::Set_Summ1, missing);
  Check(d.Call(&IVelkor49::CashIncome));
  Check(d.Call(&IVelkor49::WaitForPrinting));
}

void TFWUpdater::ClosingPrintout() {
  TFWDriver& d = Drv();
  // Asked first so that the version and date printed below come from the firmware now running.
  d.Call(&IVelkor49::GetECRStatus);
  PrintText("ОБНОВЛЕНИЕ ПРОШИВКИ ПРОШЛО УСПЕШНО");
  PrintText("ТЕКУЩАЯ ВЕРСИЯ: " + DateToStr(d.Get(&IVelkor49::Get_ECRSoftDate)) + " " +
            d.Get(&IVelkor49::Get_ECRSoftVersion));
  Feed(14);
}

// ClosingFailure is added to the success text and leaves the status at 0, so a caller has to read
// the message to learn of it.
void TFWUpdater::Complete(const std::string& ClosingFailure) {
  // The whole text before the status: a caller that reads 0 reads its text.
  std::string text = "Обновление прошло успешно";
  if (!ClosingFailure.empty()) text += ". " + ClosingFailure;
  SetStatusMessage(text);
  SetStatus(0);
}
