/*
 * Hosts a miniport driver in user space. The constructor runs DriverEntry, which registers the
 * driver's handlers; Initialize, Restart, Pause and Halt then take one adapter through its life by
 * calling them. Frames to send go to the driver through Send, while received frames, send
 * completions and link changes come back through the NdisM routines and reach FEdge. The handle a
 * driver holds is the host pointer itself, checked by its magic number. FAdapterContext marks a
 * live adapter, and most calls depend on it.
 */
#include "platform/kernel/NdisHost.h"

#include <cstring>

#include "platform/registry/Registry.h"

namespace {

constexpr uint32_t kHostMagic = 0x4E444953;  // a live host
// The registration call carries no host handle, so it finds the host here. It is set only while
// DriverEntry runs, so a driver has to register from within DriverEntry and on the same thread.
thread_local TNdisMiniportHost* GLoading = nullptr;

// What NdisOpenConfigurationEx hands out.
struct TConfiguration {
  TNdisMiniportHost* Host;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

TNdisMiniportHost::TNdisMiniportHost(DRIVER_INITIALIZE* DriverEntry, std::string RegistryPath)
    : FRegistryPath(std::move(RegistryPath)) {
  FMagic = kHostMagic;
  GLoading = this;
  FLoadStatus = DriverEntry(&FDriver, FRegistryPath);
  GLoading = nullptr;
  FLoaded = NT_SUCCESS(FLoadStatus);
}

TNdisMiniportHost::~TNdisMiniportHost() {
  Halt();
  Unload();
  // Cleared last, because the driver may still call in with its handle while it halts and unloads.
  FMagic = 0;
}

TNdisMiniportHost* TNdisMiniportHost::FromHandle(NDIS_HANDLE Handle) {
  auto* host = static_cast<TNdisMiniportHost*>(Handle);
  return host && host->FMagic == kHostMagic ? host : nullptr;
}

void TNdisMiniportHost::OnRegister(const NDIS_MINIPORT_DRIVER_CHARACTERISTICS& Chars,
                                   NDIS_HANDLE DriverContext) {
  FChars = Chars;
  FDriverContext = DriverContext;
}

// Needs a loaded, registered driver and no live adapter. The bus is stored and old attributes are
// cleared before the handler runs, since the handler reports its attributes from inside this call
// and OnAttributes sets FAdapterContext then. Any status other than NDIS_STATUS_SUCCESS counts as
// failure, even a pending one.
NDIS_STATUS TNdisMiniportHost::Initialize(std::shared_ptr<IUsbBus> Bus,
                                          const std::string& InterfaceName) {
  if (!FLoaded || !FChars.InitializeHandlerEx) return NDIS_STATUS_FAILURE;
  if (FAdapterContext) return NDIS_STATUS_FAILURE;
  FInterface = InterfaceName;
  FDevice.Bus = std::move(Bus);
  FReg = {};
  FGen = {};
  FOids.clear();
  NDIS_MINIPORT_INIT_PARAMETERS params;
  NDIS_STATUS status = FChars.InitializeHandlerEx(this, FDriverContext, &params);
  if (status != NDIS_STATUS_SUCCESS) {
    // No halt follows a failed initialisation: the framework objects go now.
    FAdapterContext = nullptr;
    // The handler may have set its context before failing; with that cleared, a later Halt does
    // nothing. The framework objects are deleted before the bus is let go.
    WdfObjectDelete(FDevice.Wdf);
    FDevice.Bus.reset();
  }
  return status;
}

NDIS_STATUS TNdisMiniportHost::OnAttributes(const NDIS_MINIPORT_ADAPTER_ATTRIBUTES& Attributes) {
  switch (Attributes.RegistrationAttributes.Header.Type) {
    case NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES:
      FReg = Attributes.RegistrationAttributes;
      FAdapterContext = FReg.MiniportAdapterContext;
      return NDIS_STATUS_SUCCESS;
    case NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES: {
      FGen = Attributes.GeneralAttributes;
      const auto& g = Attributes.GeneralAttributes;
      // The list length is in bytes and an OID takes 4, so 40 bytes give 10 entries. They are
      // copied and FGen is pointed at the copy, so the driver's own array need not outlive the
      // call.
      FOids.assign(g.SupportedOidList, g.SupportedOidList + g.SupportedOidListLength / 4);
      FGen.SupportedOidList = FOids.data();
      return NDIS_STATUS_SUCCESS;
    }
    default:
      return NDIS_STATUS_INVALID_DATA;
  }
}

NDIS_STATUS TNdisMiniportHost::Restart() {
  if (!FAdapterContext) return NDIS_STATUS_ADAPTER_NOT_READY;
  NDIS_MINIPORT_RESTART_PARAMETERS params;
  NDIS_STATUS s = FChars.RestartHandler(FAdapterContext, &params);
  FRunning = s == NDIS_STATUS_SUCCESS;
  return s;
}

NDIS_STATUS TNdisMiniportHost::Pause() {
  if (!FAdapterContext) return NDIS_STATUS_ADAPTER_NOT_READY;
  NDIS_MINIPORT_PAUSE_PARAMETERS params;
  NDIS_STATUS s = FChars.PauseHandler(FAdapterContext, &params);
  FRunning = false;  // paused once the handler has completed what waited
  return s;
}

// Does nothing without an adapter, so the destructor may call it again. The order matters: ending
// the hold keeps new receives from being stored, and ReturnHeld needs the context, so it comes
// before the context is cleared. From then on Send and OidRequest turn callers away while the
// driver tears down.
void TNdisMiniportHost::Halt() {
  if (!FAdapterContext) return;
  // An adapter is halted only from the paused state, its lists returned.
  if (FRunning) Pause();
  FHold = false;
  ReturnHeld();
  NDIS_HANDLE context = FAdapterContext;
  FAdapterContext = nullptr;
  FChars.HaltHandlerEx(context, NdisHaltDeviceInstanceDeInitialized);
  WdfObjectDelete(FDevice.Wdf);
  FDevice.Bus.reset();
}

void TNdisMiniportHost::Unload() {
  if (!FLoaded) return;
  FLoaded = false;
  if (FChars.UnloadHandler) FChars.UnloadHandler(&FDriver);
}

NDIS_STATUS TNdisMiniportHost::OidRequest(NDIS_OID_REQUEST& Request) {
  // Requests reach the driver one at a time.
  std::lock_guard<std::mutex> g(FOidLock);
  if (!FAdapterContext) return NDIS_STATUS_ADAPTER_NOT_READY;
  return FChars.OidRequestHandler(FAdapterContext, &Request);
}

NDIS_STATUS TNdisMiniportHost::Query(NDIS_OID Oid, std::string& Answer, ULONG Length,
                                     ULONG& BytesWritten, ULONG& BytesNeeded) {
  Answer.assign(Length, '\0');
  NDIS_OID_REQUEST r;
  r.RequestType = NdisRequestQueryInformation;
  r.Oid = Oid;
  r.InformationBuffer = Answer.data();
  r.InformationBufferLength = Length;
  NDIS_STATUS s = OidRequest(r);
  BytesWritten = r.BytesWritten;
  BytesNeeded = r.BytesNeeded;
  // The answer is clipped to the buffer, but BytesWritten keeps the driver's figure: a reported 6
  // with a Length of 4 gives a 4-byte answer.
  Answer.resize(std::min<size_t>(r.BytesWritten, Length));
  return s;
}

NDIS_STATUS TNdisMiniportHost::Set(NDIS_OID Oid, const std::string& Value, ULONG& BytesRead,
                                   ULONG& BytesNeeded) {
  std::string copy = Value;
  NDIS_OID_REQUEST r;
  r.RequestType = NdisRequestSetInformation;
  r.Oid = Oid;
  r.InformationBuffer = copy.data();
  r.InformationBufferLength = static_cast<ULONG>(copy.size());
  NDIS_STATUS s = OidRequest(r);
  BytesRead = r.BytesRead;
  BytesNeeded = r.BytesNeeded;
  return s;
}

void TNdisMiniportHost::Send(NET_BUFFER_LIST* Chain) {
  if (!FAdapterContext) {
    // Without an adapter each list is completed singly with an error, so the sender still gets it
    // back. The next pointer is read first because the receiver of a completion may free the list.
    for (NET_BUFFER_LIST* l = Chain; l;) {
      NET_BUFFER_LIST* next = l->Next;
      l->Next = nullptr;
      l->Status = NDIS_STATUS_ADAPTER_NOT_READY;
      OnSendComplete(l);
      l = next;
    }
    return;
  }
  FChars.SendNetBufferListsHandler(FAdapterContext, Chain, 0, 0);
}

void TNdisMiniportHost::OnReceive(NET_BUFFER_LIST* Lists) {
  for (NET_BUFFER_LIST* l = Lists; l; l = l->Next) {
    for (NET_BUFFER* b = l->FirstNetBuffer; b; b = b->Next) {
      std::string frame = KeSendBufferBytes(b);
      if (FEdge) FEdge->Receive(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    }
  }
  // A whole chain is held as one entry and later returned as one. Its frames have already gone to
  // FEdge; only the lists are kept back from the driver.
  if (FHold) {
    std::lock_guard<std::mutex> g(FHeldLock);
    FHeld.push_back(Lists);
    return;
  }
  // The frame is copied out: the lists go back at once.
  if (FAdapterContext) FChars.ReturnNetBufferListsHandler(FAdapterContext, Lists, 0);
}

void TNdisMiniportHost::ReturnHeld() {
  // The entries are swapped out so that the handler runs without FHeldLock: a driver that
  // indicates again while taking lists back would lock it in OnReceive.
  std::vector<NET_BUFFER_LIST*> held;
  {
    std::lock_guard<std::mutex> g(FHeldLock);
    held.swap(FHeld);
  }
  for (NET_BUFFER_LIST* l : held)
    if (FAdapterContext) FChars.ReturnNetBufferListsHandler(FAdapterContext, l, 0);
}

void TNdisMiniportHost::OnSendComplete(NET_BUFFER_LIST* Lists) {
  for (NET_BUFFER_LIST* l = Lists; l;) {
    NET_BUFFER_LIST* next = l->Next;
    if (FEdge) FEdge->SendComplete(l);
    l = next;
  }
}

void TNdisMiniportHost::OnStatus(const NDIS_STATUS_INDICATION& Indication) {
  if (Indication.StatusCode == NDIS_STATUS_LINK_STATE &&
      Indication.StatusBufferSize >= sizeof(NDIS_LINK_STATE) && FEdge)
    FEdge->LinkState(*static_cast<const NDIS_LINK_STATE*>(Indication.StatusBuffer));
}

// ---- the NdisM* routines ---------------------------------------------------

NDIS_STATUS NdisMRegisterMiniportDriver(PDRIVER_OBJECT DriverObject, const std::string&,
                                        NDIS_HANDLE MiniportDriverContext,
                                        const NDIS_MINIPORT_DRIVER_CHARACTERISTICS* Chars,
                                        NDIS_HANDLE* Handle) {
  TNdisMiniportHost* host = GLoading;
  // These handlers are called later without a null check, so a driver that lacks one is refused
  // here. UnloadHandler may be missing, as Unload tests for it.
  if (!host || !Chars || Chars->Header.Type != NDIS_OBJECT_TYPE_MINIPORT_DRIVER_CHARACTERISTICS ||
      !Chars->InitializeHandlerEx || !Chars->HaltHandlerEx || !Chars->PauseHandler ||
      !Chars->RestartHandler || !Chars->OidRequestHandler || !Chars->SendNetBufferListsHandler ||
      !Chars->ReturnNetBufferListsHandler)
    return NDIS_STATUS_FAILURE;
  host->OnRegister(*Chars, MiniportDriverContext);
  DriverObject->MiniportDriver = host;
  *Handle = host;
  return NDIS_STATUS_SUCCESS;
}

void NdisMDeregisterMiniportDriver(NDIS_HANDLE) {}

void NdisMGetDeviceProperty(NDIS_HANDLE Handle, PDEVICE_OBJECT* Pdo, PDEVICE_OBJECT* Fdo,
                            PDEVICE_OBJECT* Next, void*, void*) {
  // One device stands for all three layers; an unknown handle yields nullptr for each.
  TNdisMiniportHost* host = TNdisMiniportHost::FromHandle(Handle);
  DEVICE_OBJECT* d = host ? host->Device() : nullptr;
  if (Pdo) *Pdo = d;
  if (Fdo) *Fdo = d;
  if (Next) *Next = d;
}

NDIS_STATUS NdisMSetMiniportAttributes(NDIS_HANDLE Handle,
                                       const NDIS_MINIPORT_ADAPTER_ATTRIBUTES* Attributes) {
  TNdisMiniportHost* host = TNdisMiniportHost::FromHandle(Handle);
  if (!host || !Attributes) return NDIS_STATUS_INVALID_DATA;
  return host->OnAttributes(*Attributes);
}

NDIS_STATUS NdisOpenConfigurationEx(const NDIS_CONFIGURATION_OBJECT* ConfigObject,
                                    NDIS_HANDLE* ConfigurationHandle) {
  TNdisMiniportHost* host = TNdisMiniportHost::FromHandle(ConfigObject->NdisHandle);
  if (!host) return NDIS_STATUS_FAILURE;
  *ConfigurationHandle = new TConfiguration{host};
  return NDIS_STATUS_SUCCESS;
}

void NdisCloseConfiguration(NDIS_HANDLE ConfigurationHandle) {
  delete static_cast<TConfiguration*>(ConfigurationHandle);
}

void NdisReadNetworkAddress(NDIS_STATUS* Status, void** NetworkAddress, ULONG* NetworkAddressLength,
                            NDIS_HANDLE ConfigurationHandle) {
  // Per thread and static, so the returned pointer outlives the configuration handle, but the next
  // call on the same thread may overwrite it. The results start out as a failure and are set only
  // at the end, so an early return reports no address.
  static thread_local uint8_t address[16];
  *Status = NDIS_STATUS_FAILURE;
  *NetworkAddress = nullptr;
  *NetworkAddressLength = 0;
  auto* config = static_cast<TConfiguration*>(ConfigurationHandle);
  std::string text;
  try {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(config->Host->RegistryPath() + "\\Parameters\\" +
                             config->Host->InterfaceName()))
      return;
    if (!reg.ValueExists("NetworkAddress")) return;
    text = reg.ReadString("NetworkAddress");
  } catch (const std::exception&) {
    return;  // a value of another type is no address
  }
  // Accepts whole bytes as plain hex digits, at most 32 of them, with no separators. "0A1b"
  // becomes 0x0A 0x1B with length 2; whether that length suits the adapter is left to the caller.
  if (text.empty() || text.size() % 2 || text.size() > 2 * sizeof address) return;
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return;
    address[i / 2] = static_cast<uint8_t>(hi << 4 | lo);
  }
  *NetworkAddress = address;
  *NetworkAddressLength = static_cast<ULONG>(text.size() / 2);
  *Status = NDIS_STATUS_SUCCESS;
}

void NdisMIndicateReceiveNetBufferLists(NDIS_HANDLE Handle, NET_BUFFER_LIST* Lists,
                                        NDIS_PORT_NUMBER, ULONG, ULONG) {
  if (TNdisMiniportHost* host = TNdisMiniportHost::FromHandle(Handle)) host->OnReceive(Lists);
}

void NdisMSendNetBufferListsComplete(NDIS_HANDLE Handle, NET_BUFFER_LIST* Lists, ULONG) {
  if (TNdisMiniportHost* host = TNdisMiniportHost::FromHandle(Handle)) host->OnSendComplete(Lists);
}

void NdisMIndicateStatusEx(NDIS_HANDLE Handle, const NDIS_STATUS_INDICATION* Indication) {
  if (TNdisMiniportHost* host = TNdisMiniportHost::FromHandle(Handle)) host->OnStatus(*Indication);
}

// ---- send lists ------------------------------------------------------------

namespace {

// Owns a frame's bytes together with the spans that point into them, so it must not be moved once
// built. Buffer comes first because KeSplitSendBuffer casts back from it; the second span is used
// only after a split.
struct TSendBuffer {
  NET_BUFFER Buffer;
  MDL Mdl[2];
  std::string Data;
};
// List comes first because KeFreeSendList casts back from it. The buffers are allocated singly so
// that a growing vector does not move them and break the links between them.
struct TSendList {
  NET_BUFFER_LIST List;
  std::vector<std::unique_ptr<TSendBuffer>> Buffers;
};

}  // namespace

// Builds one list with a NET_BUFFER per frame, in order; no frames give a list without buffers.
// The caller releases it with KeFreeSendList.
NET_BUFFER_LIST* KeBuildSendList(const std::vector<std::string>& Frames) {
  auto* l = new TSendList;
  NET_BUFFER* prev = nullptr;
  for (const std::string& f : Frames) {
    auto b = std::make_unique<TSendBuffer>();
    b->Data = f;
    b->Mdl[0].Address = reinterpret_cast<uint8_t*>(b->Data.data());
    b->Mdl[0].ByteCount = static_cast<ULONG>(f.size());
    b->Buffer.MdlChain = b->Buffer.CurrentMdl = &b->Mdl[0];
    b->Buffer.DataLength = static_cast<ULONG>(f.size());
    if (prev)
      prev->Next = &b->Buffer;
    else
      l->List.FirstNetBuffer = &b->Buffer;
    prev = &b->Buffer;
    l->Buffers.push_back(std::move(b));
  }
  return &l->List;
}

void KeFreeSendList(NET_BUFFER_LIST* List) {
  delete reinterpret_cast<TSendList*>(List);
}

// Gathers the data across the span chain, the offset applying to the first span alone. With offset
// 10, spans of 14 and 100 bytes and a DataLength of 20, it takes 4 bytes from the first and 16
// from the second. A chain that ends early gives a shorter string.
std::string KeSendBufferBytes(const NET_BUFFER* Buffer) {
  std::string out;
  ULONG offset = Buffer->CurrentMdlOffset;
  for (const MDL* m = Buffer->CurrentMdl; m && out.size() < Buffer->DataLength; m = m->Next) {
    if (offset < m->ByteCount)
      out.append(reinterpret_cast<const char*>(m->Address) + offset,
                 std::min<size_t>(m->ByteCount - offset, Buffer->DataLength - out.size()));
    offset = 0;
  }
  return out;
}

// Makes one frame lie in two spans without moving a byte: 60 bytes split at 14 become 14 and 46,
// and DataLength stays 60. It works only on buffers from KeBuildSendList and once for each, since
// a second split would rebuild Mdl[1] from the shortened first span and lose the tail.
void KeSplitSendBuffer(NET_BUFFER* Buffer, ULONG Offset) {
  auto* b = reinterpret_cast<TSendBuffer*>(Buffer);
  if (Offset > b->Mdl[0].ByteCount) return;
  b->Mdl[1].Address = b->Mdl[0].Address + Offset;
  b->Mdl[1].ByteCount = b->Mdl[0].ByteCount - Offset;
  b->Mdl[0].ByteCount = Offset;
  b->Mdl[0].Next = &b->Mdl[1];
}
