/*
 * Ties an NDIS miniport to a WDF USB device. DriverEntry registers the handlers;
 * UsbNcmInitializeEx then builds the framework device, sets up USB and allocates the adapter,
 * before UsbNcmSetAttributes describes it to NDIS. The adapter and the host device point at each
 * other, and the USB completion routines return early while the host's pointer is null. Pause and
 * restart stop and start the three pipes around the paused flag that the send path reads.
 */
#include "ncmdriver/UsbNcmAdapter.h"

#include <cstring>
#include <new>

#include "ncmdriver/UsbNcmDataPath.h"
#include "ncmdriver/UsbNcmOid.h"

namespace {
NDIS_HANDLE GMiniportDriver = nullptr;
WDFDRIVER GWdfDriver = nullptr;

// Undoes a partly or fully initialised adapter. The pool handle is tested because
// UsbNcmSetAttributes can fail before the pool exists, and the destructor is called by hand
// because the object was built with placement new in NDIS memory.
void FreeAdapter(UsbNcmAdapter* Adapter) {
  if (Adapter->nblPool) NdisFreeNetBufferListPool(Adapter->nblPool);
  Adapter->~UsbNcmAdapter();
  NdisFreeMemory(Adapter, sizeof(UsbNcmAdapter), 0);
}
}  // namespace

// The first group passes through unchanged and the others are translated. A datagram that did not
// fit its block, for example, arrives as STATUS_INVALID_BUFFER_SIZE and ends its send with
// NDIS_STATUS_INVALID_LENGTH. STATUS_CANCELLED has no case, so a cancelled write ends as
// NDIS_STATUS_FAILURE.
NDIS_STATUS NtStatusToNdisStatus(NTSTATUS Status) {
  switch (Status) {
    case STATUS_SUCCESS:
    case STATUS_PENDING:
    case STATUS_BUFFER_OVERFLOW:
    case STATUS_UNSUCCESSFUL:
    case STATUS_INSUFFICIENT_RESOURCES:
    case STATUS_NOT_SUPPORTED:
      return Status;
    case STATUS_NO_MORE_ENTRIES:
      return NDIS_STATUS_ADAPTER_NOT_FOUND;
    case STATUS_INVALID_PARAMETER:
      return NDIS_STATUS_INVALID_DATA;
    case STATUS_BUFFER_TOO_SMALL:
      return NDIS_STATUS_BUFFER_TOO_SHORT;
    case STATUS_DEVICE_NOT_READY:
      return NDIS_STATUS_ADAPTER_NOT_READY;
    case STATUS_INVALID_BUFFER_SIZE:
      return NDIS_STATUS_INVALID_LENGTH;
    default:
      return NDIS_STATUS_FAILURE;
  }
}

NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, const std::string& RegistryPath) {
  WDF_DRIVER_CONFIG config;
  // NDIS owns the dispatch table and device creation, so the framework gets no device-add callback
  // and must not override the dispatch routines.
  config.EvtDriverDeviceAdd = nullptr;
  config.DriverInitFlags = WdfDriverInitNoDispatchOverride;
  NTSTATUS status =
      WdfDriverCreate(DriverObject, RegistryPath, WDF_NO_OBJECT_ATTRIBUTES, &config, &GWdfDriver);
  if (!NT_SUCCESS(status)) return status;

  NDIS_MINIPORT_DRIVER_CHARACTERISTICS c;
  c.Header.Type = NDIS_OBJECT_TYPE_MINIPORT_DRIVER_CHARACTERISTICS;
  c.Header.Revision = NDIS_MINIPORT_DRIVER_CHARACTERISTICS_REVISION_2;
  c.Header.Size = sizeof c;
  c.MajorNdisVersion = 6;
  c.MinorNdisVersion = 20;
  c.MajorDriverVersion = 1;
  c.MinorDriverVersion = 0;
  c.Flags = NDIS_WDM_DRIVER;
  c.InitializeHandlerEx = UsbNcmInitializeEx;
  c.HaltHandlerEx = UsbNcmHaltEx;
  c.UnloadHandler = UsbNcmDriverUnload;
  c.PauseHandler = UsbNcmPause;
  c.RestartHandler = UsbNcmRestart;
  c.OidRequestHandler = UsbNcmOidRequest;
  c.SendNetBufferListsHandler = UsbNcmSendNetBufferLists;
  c.ReturnNetBufferListsHandler = UsbNcmReturnNetBufferLists;
  c.CancelSendHandler = UsbNcmNoOp;
  c.ResetHandlerEx = UsbNcmResetEx;
  c.DevicePnPEventNotifyHandler = UsbNcmNoOp;
  c.ShutdownHandlerEx = UsbNcmNoOp;
  c.CancelOidRequestHandler = UsbNcmNoOp;
  return NdisMRegisterMiniportDriver(DriverObject, RegistryPath, nullptr, &c, &GMiniportDriver);
}

// With dispatch override off the framework does not hook the unload, so its driver object has to
// be torn down explicitly here.
void UsbNcmDriverUnload(PDRIVER_OBJECT) {
  WdfDriverMiniportUnload(GWdfDriver);
  GWdfDriver = nullptr;
  NdisMDeregisterMiniportDriver(GMiniportDriver);
  GMiniportDriver = nullptr;
}

NDIS_STATUS UsbNcmInitializeEx(NDIS_HANDLE Handle, NDIS_HANDLE, NDIS_MINIPORT_INIT_PARAMETERS*) {
  PDEVICE_OBJECT pdo, fdo, next;
  NdisMGetDeviceProperty(Handle, &pdo, &fdo, &next, nullptr, nullptr);
  WDF_OBJECT_ATTRIBUTES attributes;
  WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, UsbNcmHostDevice);
  WDFDEVICE device;
  NTSTATUS status = WdfDeviceMiniportCreate(WdfGetDriver(), &attributes, fdo, next, pdo, &device);
  if (!NT_SUCCESS(status)) return NtStatusToNdisStatus(status);
  // The context lives inside the framework device. It is reset before set-up so that the interface
  // and pipe handles, which set-up tests for null, start out empty.
  UsbNcmHostDevice* host = GetHostDevice(device);
  *host = UsbNcmHostDevice{};
  host->device = device;
  status = UsbNcmInitUsbDevice(host);
  if (!NT_SUCCESS(status)) return NtStatusToNdisStatus(status);

  void* memory = NdisAllocateMemoryWithTagPriority(Handle, sizeof(UsbNcmAdapter), NCM_ADAPTER_TAG,
                                                   NormalPoolPriority);
  if (!memory) return NDIS_STATUS_RESOURCES;
  auto* adapter = new (memory) UsbNcmAdapter{};
  adapter->ndisHandle = Handle;
  // Frame size and MAC come from the device's descriptors, so UsbNcmInitUsbDevice has to succeed
  // first.
  adapter->maxFrameSize = host->maxFrameSize;
  adapter->hostDevice = host;
  std::memcpy(adapter->permanentMac, host->mac, 6);
  InitializeListHead(&adapter->sendQueue);
  NdisAllocateSpinLock(&adapter->sendLock);
  adapter->inFlight = 0;
  adapter->queued = 0;

  NDIS_STATUS result = UsbNcmSetAttributes(adapter);
  if (result != NDIS_STATUS_SUCCESS) {
    // NDIS calls no halt for an adapter that failed to initialise.
    FreeAdapter(adapter);
    return result;
  }
  // Published last: until now the completion routines see a null adapter and return.
  host->adapter = adapter;
  return result;
}

// Works in two calls, since NDIS wants the registration attributes before the general ones.
// Between them it settles the current MAC address and creates the receive pool, whose handle stays
// in the adapter for FreeAdapter even when the second call fails.
NDIS_STATUS UsbNcmSetAttributes(UsbNcmAdapter* Adapter) {
  NDIS_MINIPORT_ADAPTER_ATTRIBUTES a;
  auto& r = a.RegistrationAttributes;
  r = NDIS_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES{};
  r.Header.Type = NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES;
  r.Header.Revision = 1;
  r.Header.Size = sizeof r;
  r.MiniportAdapterContext = Adapter;
  r.AttributeFlags = NDIS_MINIPORT_ATTRIBUTES_NDIS_WDM;
  r.CheckForHangTimeInSeconds = 4;
  r.InterfaceType = NdisInterfaceUSB;
  NDIS_STATUS status = NdisMSetMiniportAttributes(Adapter->ndisHandle, &a);
  if (status != NDIS_STATUS_SUCCESS) return status;

  // The permanent address stands unless the configuration holds a replacement of exactly 6 bytes;
  // failing to open or read it is not an error.
  std::memcpy(Adapter->currentMac, Adapter->permanentMac, 6);
  NDIS_CONFIGURATION_OBJECT config;
  config.Header.Type = NDIS_OBJECT_TYPE_DEFAULT;
  config.Header.Revision = 1;
  config.Header.Size = sizeof config;
  config.NdisHandle = Adapter->ndisHandle;
  NDIS_HANDLE handle;
  if (NdisOpenConfigurationEx(&config, &handle) == NDIS_STATUS_SUCCESS) {
    void* address;
    ULONG length;
    NdisReadNetworkAddress(&status, &address, &length, handle);
    if (status == NDIS_STATUS_SUCCESS && length == 6) std::memcpy(Adapter->currentMac, address, 6);
    NdisCloseConfiguration(handle);
  }

  // Each list comes with one NET_BUFFER and room for one whole frame, so the receive path can copy
  // a datagram of up to maxFrameSize bytes without a second allocation.
  NET_BUFFER_LIST_POOL_PARAMETERS pool;
  pool.ProtocolId = 0;
  pool.fAllocateNetBuffer = true;
  pool.ContextSize = 0;
  pool.PoolTag = NCM_RECEIVE_TAG;
  pool.DataSize = Adapter->maxFrameSize;
  Adapter->nblPool = NdisAllocateNetBufferListPool(Adapter->ndisHandle, &pool);
  if (!Adapter->nblPool) return NDIS_STATUS_RESOURCES;

  static const NDIS_PM_CAPABILITIES pm = [] {
    NDIS_PM_CAPABILITIES p;
    p.Header.Type = NDIS_OBJECT_TYPE_DEFAULT;
    p.Header.Revision = 1;
    p.Header.Size = sizeof p;
    return p;
  }();
  // The attributes are a union: the registration part has been handed over and may be overwritten
  // now.
  auto& g = a.GeneralAttributes;
  g = NDIS_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES{};
  g.Header.Type = NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES;
  g.Header.Revision = 2;
  g.Header.Size = sizeof g;
  g.Flags = 0;
  g.MediaType = NdisMedium802_3;
  g.PhysicalMediumType = 0;
  // The frame size includes the 14-byte Ethernet header: 1514 gives an MTU of 1500. The USB set-up
  // refuses a segment size below 14, so this cannot go below zero.
  g.MtuSize = Adapter->maxFrameSize - 14u;
  g.MaxXmitLinkSpeed = g.XmitLinkSpeed = g.MaxRcvLinkSpeed = g.RcvLinkSpeed =
      NDIS_LINK_SPEED_UNKNOWN;
  g.MediaConnectState = MediaConnectStateUnknown;
  g.MediaDuplexState = MediaDuplexStateFull;
  g.LookaheadSize = Adapter->maxFrameSize;
  g.PowerManagementCapabilities = nullptr;
  g.MacOptions = NDIS_MAC_OPTION_COPY_LOOKAHEAD_DATA | NDIS_MAC_OPTION_TRANSFERS_NOT_PEND |
                 NDIS_MAC_OPTION_NO_LOOPBACK;
  g.SupportedPacketFilters = NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_MULTICAST |
                             NDIS_PACKET_TYPE_ALL_MULTICAST | NDIS_PACKET_TYPE_BROADCAST |
                             NDIS_PACKET_TYPE_PROMISCUOUS;
  g.MaxMulticastListSize = 32;
  g.MacAddressLength = 6;
  std::memcpy(g.PermanentMacAddress, Adapter->permanentMac, 6);
  std::memcpy(g.CurrentMacAddress, Adapter->currentMac, 6);
  g.RecvScaleCapabilities = nullptr;
  g.AccessType = NET_IF_ACCESS_BROADCAST;
  g.DirectionType = NET_IF_DIRECTION_SENDRECEIVE;
  g.ConnectionType = NET_IF_CONNECTION_DEDICATED;
  g.IfType = IF_TYPE_ETHERNET_CSMACD;
  g.IfConnectorPresent = true;
  g.SupportedStatistics = NCM_SUPPORTED_STATISTICS;
  g.SupportedPauseFunctions = NdisPauseFunctionsUnsupported;
  g.DataBackFillSize = 0;
  g.ContextBackFillSize = 0;
  g.SupportedOidList = UsbNcmSupportedOids;
  g.SupportedOidListLength = sizeof UsbNcmSupportedOids;
  g.AutoNegotiationFlags = NDIS_LINK_STATE_DUPLEX_AUTO_NEGOTIATED;
  g.PowerManagementCapabilitiesEx = &pm;
  return NdisMSetMiniportAttributes(Adapter->ndisHandle, &a);
}

// The host device is not freed here, so its pointer is cleared before the adapter goes; a
// completion that then reads null returns at once.
void UsbNcmHaltEx(NDIS_HANDLE Context, NDIS_HALT_ACTION) {
  auto* adapter = static_cast<UsbNcmAdapter*>(Context);
  adapter->hostDevice->adapter = nullptr;
  FreeAdapter(adapter);
}

NDIS_STATUS UsbNcmPause(NDIS_HANDLE Context, NDIS_MINIPORT_PAUSE_PARAMETERS*) {
  auto* adapter = static_cast<UsbNcmAdapter*>(Context);
  UsbNcmHostDevice* d = adapter->hostDevice;
  // Raised before the pipes stop: new sends then end with NDIS_STATUS_PAUSED, and when the
  // cancelled write completes, UsbNcmSendNext ends queued buffers instead of starting another
  // write on a stopped pipe.
  adapter->paused = true;
  WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(d->interruptPipe), WdfIoTargetCancelSentIo);
  WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(d->bulkInPipe), WdfIoTargetCancelSentIo);
  // The write in flight has completed when this returns.
  WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(d->bulkOutPipe), WdfIoTargetCancelSentIo);
  // Pause is complete only when no send is left waiting.
  UsbNcmCompleteQueued(adapter, NDIS_STATUS_PAUSED);
  return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS UsbNcmRestart(NDIS_HANDLE Context, NDIS_MINIPORT_RESTART_PARAMETERS*) {
  auto* adapter = static_cast<UsbNcmAdapter*>(Context);
  UsbNcmHostDevice* d = adapter->hostDevice;
  adapter->paused = false;
  // Starting the two read pipes also starts their continuous readers, which were only configured
  // at set-up.
  WdfIoTargetStart(WdfUsbTargetPipeGetIoTarget(d->interruptPipe));
  WdfIoTargetStart(WdfUsbTargetPipeGetIoTarget(d->bulkInPipe));
  WdfIoTargetStart(WdfUsbTargetPipeGetIoTarget(d->bulkOutPipe));
  return NDIS_STATUS_SUCCESS;
}

// Nothing is reset; false tells NDIS that it need not set the packet filter and multicast
// addresses again.
NDIS_STATUS UsbNcmResetEx(NDIS_HANDLE, BOOLEAN* AddressingReset) {
  if (AddressingReset) *AddressingReset = false;
  return NDIS_STATUS_SUCCESS;
}

void UsbNcmNoOp() {}
