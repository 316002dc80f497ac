/*
 * Runs a protocol object around each device command and sends what it queues. BeforeCommand and
 * AfterCommand both go through RunHook, which loads the settings for the driver's current COM
 * number, calls the protocol, puts back driver properties the hook may have changed, and then
 * writes the queue through SendPackets. Host, port and transport come from the common item, while
 * the protocol number comes from the item of the current COM number. Packets that can't be written
 * stay queued for a later hook, up to kMaxPackets.
 */
#include "services/CashControl.h"

#include "engine/FiscalPrinter.h"
#include "foundation/TextEncoding.h"
#include "services/CashControlProtocol131.h"
#include "services/CashControlProtocol211.h"
#include "services/PosControlProtocol.h"

// Number 1 has no case of its own: it and any unknown number give the PosControl protocol.
std::unique_ptr<TCashProtocol> CreateProtocolObject(uint32_t Number, TFiscalPrinter& Driver) {
  switch (Number) {
    case 0:
      return std::make_unique<TCashControlProtocol_1_31>(Driver);
    case 2:
      return std::make_unique<TCashControlProtocol211>(Driver);
    default:
      return std::make_unique<TPosControlProtocol>(Driver);
  }
}

std::shared_ptr<ICashControl> CreateCashControl(TFiscalPrinter& Printer) {
  return std::make_shared<TCashControl>(Printer);
}

// The object made here is number 0, matching FCashProtocol's initial value; SetCashProtocol relies
// on the two agreeing.
TCashControl::TCashControl(TFiscalPrinter& ADriver)
    : FDriver(ADriver), FProtocol(CreateProtocolObject(0, ADriver)) {
  SetDefParams();
}

TCashControl::~TCashControl() = default;

// The common item is read only when a stream is made, so a new host, port or transport takes
// effect after Close has dropped the current stream.
IOutputStream& TCashControl::GetStream() {
  if (!FStream) {
    const TCashParamRec& common = Common();
    if (common.NetProtocol == TNetProtocol::npTCP)
      FStream = std::make_shared<TTCPOutputStream>(common.Host, common.Port);
    else
      FStream = std::make_shared<TUDPOutputStream>(common.Host, common.Port);
  }
  return *FStream;
}

void TCashControl::Open() {
  GetStream().Open();
}

void TCashControl::Close() {
  GetStream().Close();
  FStream.reset();
}

void TCashControl::LoadParams() {
  FParams.Load();
}

void TCashControl::SaveParams() {
  FParams.Save();
}

void TCashControl::SetDefParams() {
  FParams.SetDefaults();
}

std::string TCashControl::GetHost() {
  return Common().Host;
}
std::string TCashControl::GetPort() {
  return Common().Port;
}
bool TCashControl::GetUseTCP() {
  return Common().NetProtocol == TNetProtocol::npTCP;
}
bool TCashControl::GetEnabled() {
  return FParams.Enabled;
}
void TCashControl::SetEnabled(bool Value) {
  FParams.Enabled = Value;
}
int32_t TCashControl::GetccHeaderLineCount() {
  return Common().HeaderLineCount;
}
void TCashControl::SetHost(const std::string& Value) {
  Common().Host = Value;
}
void TCashControl::SetPort(const std::string& Value) {
  Common().Port = Value;
}
bool TCashControl::GetccUseTextAsWareName() {
  return Common().UseTextAsWareName;
}
int32_t TCashControl::GetccWareNameLineNumber() {
  return Common().WareNameLineNumber;
}
void TCashControl::SetUseTCP(bool Value) {
  if (Value != GetUseTCP())
    Common().NetProtocol = Value ? TNetProtocol::npTCP : TNetProtocol::npUDP;
}
uint32_t TCashControl::GetProtocol() {
  return Common().CashProtocol;
}
void TCashControl::SetccHeaderLineCount(int32_t Value) {
  Common().HeaderLineCount = Value;
}
void TCashControl::SetccUseTextAsWareName(bool Value) {
  Common().UseTextAsWareName = Value;
}
void TCashControl::SetccWareNameLineNumber(int32_t Value) {
  Common().WareNameLineNumber = Value;
}
// Only stores the number in the common item. The running protocol object is exchanged by
// SetCashProtocol, which UpdateParams calls at the next outermost hook.
void TCashControl::SetProtocol(uint32_t Value) {
  Common().CashProtocol = Value;
}
std::string TCashControl::GetPosControlReceiptSeparator() {
  return Common().PosControlReceiptSeparator;
}
void TCashControl::SetPosControlReceiptSeparator(const std::string& Value) {
  Common().PosControlReceiptSeparator = Value;
}

// An equal number keeps the object, along with the receipt state and unsent packets it holds. The
// new object is made before the number is stored, so a throwing constructor leaves the old pair in
// place.
void TCashControl::SetCashProtocol(uint32_t Value) {
  if (Value == FCashProtocol) return;
  FProtocol = CreateProtocolObject(Value, FDriver);
  FCashProtocol = Value;
}

// The names stand in the order of the protocol numbers 0, 1 and 2 in CreateProtocolObject.
std::string TCashControl::GetProtocolNames() {
  return TCashControlProtocol_1_31::GetName() + "\r\n" + TPosControlProtocol::GetName() + "\r\n" +
         TCashControlProtocol211::GetName();
}

// A negative result code switches the hooks off; zero and positive codes still reach the protocol,
// which decides for itself.
bool TCashControl::IsEnabled() {
  return FParams.Enabled && FDriver.ResultCode >= 0;
}

void TCashControl::UpdateParams() {
  const TCashParamRec& item = FParams.GetCurrentParam(FDriver.Get_ComNumber()).Data;
  // A hook inside a hook keeps the protocol object that is running.
  if (FDepth == 1) SetCashProtocol(item.CashProtocol);
  // Assigned at each hook, so edited settings or another COM number apply from the next command
  // on.
  FProtocol->Params = item;
}

template <typename Hook>
void TCashControl::RunHook(bool Before, int32_t Code, Hook&& H) {
  if (!IsEnabled()) return;
  ++FDepth;
  try {
    UpdateParams();
    if (FProtocol->TouchesDriver(Before, Code)) {
      // The caller sees the properties as its command left them.
      if (FSaved.size() < static_cast<size_t>(FDepth))
        FSaved.push_back(std::make_unique<TDriverState>());
      // Depth 1 uses slot 0; a command sent by that hook runs its own hooks at depth 2 in slot 1,
      // so the inner snapshot leaves the outer one intact.
      TDriverState& saved = *FSaved[static_cast<size_t>(FDepth - 1)];
      saved.Assign(FDriver);
      try {
        H(*FProtocol);
      } catch (...) {
        // The properties are put back on failure too, before the exception goes on to the caller.
        FDriver.Assign(saved);
        throw;
      }
      FDriver.Assign(saved);
    } else {
      H(*FProtocol);
    }
  } catch (...) {
    // Without this the next outermost hook would count as nested and could no longer change the
    // protocol object. Packets queued before the exception wait for the next hook that completes.
    --FDepth;
    throw;
  }
  --FDepth;
  SendPackets();
}

void TCashControl::BeforeCommand(int32_t Code) {
  RunHook(true, Code, [&](TCashProtocol& P) { P.BeforeCommand(Code); });
}

void TCashControl::AfterCommand(int32_t Code) {
  RunHook(false, Code, [&](TCashProtocol& P) { P.AfterCommand(Code); });
}

void TCashControl::SendPackets() {
  auto& packets = FProtocol->Packets();
  // The oldest packets go first: with 1003 queued, the first 3 are dropped. The loss is logged
  // once, until the queue has been emptied.
  if (packets.size() > kMaxPackets) {
    packets.erase(packets.begin(),
                  packets.begin() + static_cast<std::ptrdiff_t>(packets.size() - kMaxPackets));
    if (!FOverflowLogged)
      FLogger.Error("SendPackets: не отправленные события потеряны, очередь переполнена");
    FOverflowLogged = true;
  }
  if (packets.empty()) {
    FOverflowLogged = false;
    return;
  }
  // The packets of one hook go out together. Written packets leave the
  // list, so that a later failure does not send them again.
  struct TBatch {
    std::vector<std::string>& Packets;
    size_t Written = 0;
    IOutputStream* Stream = nullptr;
    ~TBatch() {
      // Runs after the catch block as well. If the third of five packets fails, Written is 2, so
      // two are erased and three stay for the next try.
      Packets.erase(Packets.begin(), Packets.begin() + static_cast<std::ptrdiff_t>(Written));
      if (Stream) Stream->EndBatch();
    }
  } batch{packets};
  try {
    for (; batch.Written < packets.size(); ++batch.Written) {
      const std::string& packet = packets[batch.Written];
      if (TLogger::Enabled())
        FLogger.Debug("CashControl -> " + AnsiToUnicode(packet, FProtocol->PacketCodePage()));
      IOutputStream& stream = GetStream();
      if (!batch.Stream) {
        stream.BeginBatch();
        // Set only once BeginBatch has returned, so EndBatch is not called for a batch that failed
        // to begin.
        batch.Stream = &stream;
      }
      stream.Write(packet + "\r\n");
    }
    FOverflowLogged = false;
  } catch (const std::exception& E) {
    // A failed write ends here in the log, so a monitoring system that can't be reached does not
    // fail the device command.
    FLogger.Error(std::string("SendPackets: ") + E.what());
  }
}
