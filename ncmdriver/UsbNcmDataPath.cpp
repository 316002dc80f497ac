/*
 * Moves frames between NDIS and the USB pipes. Sends go into one queue, and whoever raises
 * inFlight from 0 to 1 takes the head buffer, builds its block and writes it; the write's
 * completion ends that buffer and calls UsbNcmSendNext, so one request and one output buffer serve
 * all sends. Received blocks are parsed under the parser's lock, and accepted datagrams are copied
 * into pool lists that NDIS hands back through UsbNcmReturnNetBufferLists. Notifications on the
 * interrupt pipe store link speeds and report the link state.
 */
#include "ncmdriver/UsbNcmDataPath.h"

#include <cstddef>
#include <cstring>

namespace {

enum TDestination : uintptr_t { kUnicast = 0, kMulticast = 1, kBroadcast = 2 };

TDestination DestinationOf(const uint8_t* Frame) {
  static const uint8_t kAll[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Tested first, since a broadcast address also has the group bit of its first byte set and would
  // count as multicast.
  if (std::memcmp(Frame, kAll, 6) == 0) return kBroadcast;
  return Frame[0] & 1 ? kMulticast : kUnicast;
}

void Add(ULONG64& Counter, ULONG64 Value) {
  std::atomic_ref<ULONG64>(Counter).fetch_add(Value, std::memory_order_relaxed);
}

void CountIn(NDIS_STATISTICS_INFO& S, const uint8_t* Frame, ULONG Length) {
  switch (DestinationOf(Frame)) {
    case kUnicast:
      Add(S.ifHCInUcastPkts, 1);
      Add(S.ifHCInUcastOctets, Length);
      break;
    case kMulticast:
      Add(S.ifHCInMulticastPkts, 1);
      Add(S.ifHCInMulticastOctets, Length);
      break;
    case kBroadcast:
      Add(S.ifHCInBroadcastPkts, 1);
      Add(S.ifHCInBroadcastOctets, Length);
      break;
  }
}

void CountOut(NDIS_STATISTICS_INFO& S, uintptr_t Kind, ULONG Length) {
  switch (Kind) {
    case kUnicast:
      Add(S.ifHCOutUcastPkts, 1);
      Add(S.ifHCOutUcastOctets, Length);
      break;
    case kMulticast:
      Add(S.ifHCOutMulticastPkts, 1);
      Add(S.ifHCOutMulticastOctets, Length);
      break;
    default:
      Add(S.ifHCOutBroadcastPkts, 1);
      Add(S.ifHCOutBroadcastOctets, Length);
      break;
  }
}

// While a buffer waits, slots 0 and 1 of its reserved area hold the queue link; slot 2 holds its
// list and slot 3 its destination kind, so the three uses do not overlap.
LIST_ENTRY* LinkOf(NET_BUFFER* Buffer) {
  return reinterpret_cast<LIST_ENTRY*>(NET_BUFFER_MINIPORT_RESERVED(Buffer));
}
NET_BUFFER* BufferOf(LIST_ENTRY* Link) {
  return reinterpret_cast<NET_BUFFER*>(reinterpret_cast<char*>(Link) -
                                       offsetof(NET_BUFFER, MiniportReserved));
}
NET_BUFFER_LIST* ListOf(NET_BUFFER* Buffer) {
  return static_cast<NET_BUFFER_LIST*>(NET_BUFFER_MINIPORT_RESERVED(Buffer)[2]);
}

// Ends one NET_BUFFER's send: its list keeps its first failure and goes back
// to NDIS with its last NET_BUFFER.
void EndBuffer(UsbNcmAdapter* Adapter, NET_BUFFER* Buffer, NDIS_STATUS Status) {
  NET_BUFFER_LIST* list = ListOf(Buffer);
  if (Status != NDIS_STATUS_SUCCESS && NET_BUFFER_LIST_STATUS(list) == NDIS_STATUS_SUCCESS)
    NET_BUFFER_LIST_STATUS(list) = Status;
  if (!NET_BUFFER_NEXT_NB(Buffer))
    NdisMSendNetBufferListsComplete(Adapter->ndisHandle, list,
                                    NDIS_SEND_COMPLETE_FLAGS_DISPATCH_LEVEL);
}

}  // namespace

// Detaches each list from the chain so that it can be completed by itself, then queues its buffers
// one by one. A list without a NET_BUFFER is completed here with success, since no buffer's end
// would ever complete it; while paused, lists come back at once with NDIS_STATUS_PAUSED.
void UsbNcmSendNetBufferLists(NDIS_HANDLE Context, NET_BUFFER_LIST* Lists, NDIS_PORT_NUMBER,
                              ULONG) {
  auto* adapter = static_cast<UsbNcmAdapter*>(Context);
  for (NET_BUFFER_LIST* l = Lists; l;) {
    NET_BUFFER_LIST* next = NET_BUFFER_LIST_NEXT_NBL(l);
    NET_BUFFER_LIST_NEXT_NBL(l) = nullptr;
    NET_BUFFER_LIST_STATUS(l) = NDIS_STATUS_SUCCESS;
    if (adapter->paused || !NET_BUFFER_LIST_FIRST_NB(l)) {
      if (adapter->paused) NET_BUFFER_LIST_STATUS(l) = NDIS_STATUS_PAUSED;
      NdisMSendNetBufferListsComplete(adapter->ndisHandle, l,
                                      NDIS_SEND_COMPLETE_FLAGS_DISPATCH_LEVEL);
    } else {
      // A queued buffer may be sent and its list completed and freed on
      // another processor at once: its next link is read before it goes.
      for (NET_BUFFER* b = NET_BUFFER_LIST_FIRST_NB(l); b;) {
        NET_BUFFER* nextBuffer = NET_BUFFER_NEXT_NB(b);
        // Set before the insert: another processor may take the buffer at once and look up its
        // list.
        NET_BUFFER_MINIPORT_RESERVED(b)[2] = l;
        ExInterlockedInsertTailList(&adapter->sendQueue, LinkOf(b), &adapter->sendLock);
        // Counted after the insert, so a quick remover can bring the count to -1 for a moment; the
        // test in UsbNcmSendNext is for more than 0.
        InterlockedIncrement(&adapter->queued);
        b = nextBuffer;
      }
    }
    l = next;
  }
  UsbNcmSendNext(adapter);
}

// Loops until a write is under way, the queue is empty or another caller holds inFlight. A buffer
// whose write fails to start is ended here and the next one is tried; while paused, each buffer
// taken ends without a write.
void UsbNcmSendNext(UsbNcmAdapter* Adapter) {
  while (true) {
    // Taken only from 0: a raise that is lowered again would let a sender
    // and the write ending beside it each see the other's raise and both
    // leave the queue waiting.
    if (InterlockedCompareExchange(&Adapter->inFlight, 1, 0) != 0)
      return;  // the running write calls back
    LIST_ENTRY* link = ExInterlockedRemoveHeadList(&Adapter->sendQueue, &Adapter->sendLock);
    if (!link) {
      // Letting go comes before the count is read. If a sender queues a buffer while inFlight is
      // still held, its own attempt gives up; the count of 1 read here then sends this loop round
      // again to take that buffer.
      InterlockedDecrement(&Adapter->inFlight);
      // A sender that queued meanwhile may have found the write still held.
      if (Adapter->queued.load() > 0) continue;
      return;
    }
    InterlockedDecrement(&Adapter->queued);
    NET_BUFFER* buffer = BufferOf(link);
    NDIS_STATUS failed;
    if (Adapter->paused) {
      failed = NDIS_STATUS_PAUSED;
    } else {
      NTSTATUS status = UsbNcmSendNetBuffer(Adapter->hostDevice, buffer);
      if (NT_SUCCESS(status)) return;  // the write's completion goes on
      failed = NtStatusToNdisStatus(status);
    }
    // The write never started: its send ends now and the next one goes.
    InterlockedDecrement(&Adapter->inFlight);
    EndBuffer(Adapter, buffer, failed);
  }
}

// Builds the block and starts its write. STATUS_SUCCESS means that UsbNcmWriteComplete will end
// the buffer and may already have run; after a failure it does not run, and the caller must end
// the buffer itself.
NTSTATUS UsbNcmSendNetBuffer(UsbNcmHostDevice* Device, NET_BUFFER* Buffer) {
  WdfRequestSetCompletionRoutine(Device->writeRequest, UsbNcmWriteComplete, Buffer);
  const ULONG length = NtbBuild(Device, Buffer);
  NtbState* s = Device->builder;
  UsbNcmAdapter* adapter = Device->adapter;
  if (s->lastBuild != STATUS_SUCCESS) {
    // Nothing is written for a datagram that is not in the block.
    Add(adapter->statistics.ifOutDiscards, 1);
    return s->lastBuild;
  }
  // Entry 0 of the table gives the datagram's place in the block, low byte first: in a 16-bit
  // block the bytes 1C 00 mean offset 28.
  const ULONG offset = s->is32 ? (s->datagramTable[0] | s->datagramTable[1] << 8 |
                                  s->datagramTable[2] << 16 | s->datagramTable[3] << 24)
                               : (s->datagramTable[0] | s->datagramTable[1] << 8);
  // Classified from the built block, where the frame lies in one piece, while the NET_BUFFER's
  // data may be spread over several MDLs. Under 6 bytes there is no whole address to compare, so
  // it counts as unicast.
  NET_BUFFER_MINIPORT_RESERVED(Buffer)
  [3] = reinterpret_cast<void*>(NET_BUFFER_DATA_LENGTH(Buffer) >= 6
                                    ? DestinationOf(Device->ntbOutBuffer + offset)
                                    : kUnicast);
  WDFMEMORY_OFFSET range;
  range.BufferOffset = 0;
  range.BufferLength = length;
  NTSTATUS status = WdfUsbTargetPipeFormatRequestForWrite(Device->bulkOutPipe, Device->writeRequest,
                                                          Device->ntbOutMemory, &range);
  if (NT_SUCCESS(status)) {
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, WDF_REL_TIMEOUT_IN_SEC(NCM_WRITE_TIMEOUT_SEC));
    if (WdfRequestSend(Device->writeRequest, WdfUsbTargetPipeGetIoTarget(Device->bulkOutPipe),
                       &options))
      return STATUS_SUCCESS;
    status = WdfRequestGetStatus(Device->writeRequest);
    // A refused send must not report success, or the caller would wait for a completion that never
    // comes.
    if (NT_SUCCESS(status)) status = STATUS_UNSUCCESSFUL;
  }
  WDF_REQUEST_REUSE_PARAMS reuse;
  WDF_REQUEST_REUSE_PARAMS_INIT(&reuse, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
  WdfRequestReuse(Device->writeRequest, &reuse);
  Add(adapter->statistics.ifOutErrors, 1);
  return status;
}

// Runs for each started write, whether it succeeded, failed or was cancelled. The status is read
// before the reuse resets it, and the reuse comes before UsbNcmSendComplete, which may format the
// same request for the next buffer.
void UsbNcmWriteComplete(WDFREQUEST Request, WDFIOTARGET Target, WDF_REQUEST_COMPLETION_PARAMS*,
                         WDFCONTEXT Context) {
  UsbNcmHostDevice* device = GetHostDevice(WdfIoTargetGetDevice(Target));
  auto* buffer = static_cast<NET_BUFFER*>(Context);
  const NTSTATUS status = WdfRequestGetStatus(Request);
  WDF_REQUEST_REUSE_PARAMS reuse;
  WDF_REQUEST_REUSE_PARAMS_INIT(&reuse, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
  WdfRequestReuse(Request, &reuse);
  UsbNcmAdapter* adapter = device->adapter;
  if (!adapter) return;
  if (NT_SUCCESS(status))
    CountOut(adapter->statistics,
             reinterpret_cast<uintptr_t>(NET_BUFFER_MINIPORT_RESERVED(buffer)[3]),
             NET_BUFFER_DATA_LENGTH(buffer));
  else if (status != STATUS_CANCELLED)
    Add(adapter->statistics.ifOutErrors, 1);
  UsbNcmSendComplete(adapter, buffer, NtStatusToNdisStatus(status));
}

void UsbNcmSendComplete(UsbNcmAdapter* Adapter, NET_BUFFER* Buffer, NDIS_STATUS Status) {
  InterlockedDecrement(&Adapter->inFlight);
  EndBuffer(Adapter, Buffer, Status);
  UsbNcmSendNext(Adapter);
}

void UsbNcmCompleteQueued(UsbNcmAdapter* Adapter, NDIS_STATUS Status) {
  while (LIST_ENTRY* link = ExInterlockedRemoveHeadList(&Adapter->sendQueue, &Adapter->sendLock)) {
    InterlockedDecrement(&Adapter->queued);
    EndBuffer(Adapter, BufferOf(link), Status);
  }
}

// The lists were allocated one at a time, so each is freed alone; its next link is read before the
// free.
void UsbNcmReturnNetBufferLists(NDIS_HANDLE, NET_BUFFER_LIST* Lists, ULONG) {
  for (NET_BUFFER_LIST* l = Lists; l;) {
    NET_BUFFER_LIST* next = NET_BUFFER_LIST_NEXT_NBL(l);
    NET_BUFFER_LIST_NEXT_NBL(l) = nullptr;
    NdisFreeNetBufferList(l);
    l = next;
  }
}

void UsbNcmBulkInReadComplete(WDFUSBPIPE, WDFMEMORY Buffer, size_t NumBytesTransferred,
                              WDFCONTEXT Context) {
  auto* device = static_cast<UsbNcmHostDevice*>(Context);
  UsbNcmAdapter* adapter = device->adapter;
  if (!adapter) return;
  auto* data = static_cast<uint8_t*>(WdfMemoryGetBuffer(Buffer, nullptr));
  NtbState* parser = device->parser;
  // One block is parsed to its end, indications included, before the next.
  std::lock_guard<std::mutex> guard(parser->parseLock.Lock);
  NTSTATUS status = NtbBegin(parser, data, static_cast<ULONG>(NumBytesTransferred), NTB_MODE_PARSE);
  ULONG offset, length;
  while (status == STATUS_SUCCESS &&
         (status = NtbNextDatagram(parser, &offset, &length)) == STATUS_SUCCESS) {
    // Under 14 bytes there is no full Ethernet header, and more than maxFrameSize would overrun
    // the pool buffer in the copy below. With a maximum of 1514 a datagram of 1515 is passed over
    // and the walk goes on.
    if (length < 14 || length > adapter->maxFrameSize) continue;
    NET_BUFFER_LIST* list =
        NdisAllocateNetBufferAndNetBufferList(adapter->nblPool, 0, 0, nullptr, 0, 0);
    if (!list) {
      Add(adapter->statistics.ifInDiscards, 1);
      continue;
    }
    NET_BUFFER* nb = NET_BUFFER_LIST_FIRST_NB(list);
    // The list arrives with an empty data area; moving its start back by a full frame opens the
    // room, and both lengths are cut to the datagram after the copy.
    NdisRetreatNetBufferDataStart(nb, adapter->maxFrameSize, 0, nullptr);
    MDL* mdl = NET_BUFFER_CURRENT_MDL(nb);
    auto* area = static_cast<uint8_t*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
    std::memcpy(area, data + offset, length);
    NdisAdjustMdlLength(mdl, length);
    NET_BUFFER_DATA_LENGTH(nb) = length;
    list->SourceHandle = adapter->ndisHandle;
    CountIn(adapter->statistics, area, length);
    NdisMIndicateReceiveNetBufferLists(adapter->ndisHandle, list, 0, 1,
                                       NDIS_RECEIVE_FLAGS_DISPATCH_LEVEL);
  }
  // A malformed block ends here, uncounted: only a datagram lost for want of
  // a list counts (in ifInDiscards).
}

void UsbNcmInterruptReadComplete(WDFUSBPIPE, WDFMEMORY Buffer, size_t NumBytesTransferred,
                                 WDFCONTEXT Context) {
  auto* device = static_cast<UsbNcmHostDevice*>(Context);
  UsbNcmAdapter* adapter = device->adapter;
  // The first 8 bytes are laid out like a setup packet, with the notification code at 1 and its
  // value at 2 and 3; a shorter read is ignored.
  if (!adapter || NumBytesTransferred < 8) return;
  const auto* p = static_cast<const uint8_t*>(WdfMemoryGetBuffer(Buffer, nullptr));
  auto get32 = [](const uint8_t* q) {
    // The top byte is widened before its shift, since 0x80 or more shifted by 24 does not fit an
    // int. Bytes 00 CA 9A 3B give 1000000000.
    return static_cast<ULONG>(q[0] | q[1] << 8 | q[2] << 16) | static_cast<ULONG>(q[3]) << 24;
  };
  switch (p[1]) {
    case CDC_NETWORK_CONNECTION:
      UsbNcmIndicateLinkState(adapter, (p[2] | p[3] << 8) != 0);
      break;
    case CDC_CONNECTION_SPEED_CHANGE:
      // The speeds follow the 8-byte header, downlink first. They are only stored here and reach
      // NDIS with the next connection notification.
      if (NumBytesTransferred >= 16) {
        adapter->dlBitRate = get32(p + 8);
        adapter->ulBitRate = get32(p + 12);
      }
      break;
    default:
      break;
  }
}

// Both speeds are reported as 0 while disconnected, whatever was stored before.
void UsbNcmIndicateLinkState(UsbNcmAdapter* Adapter, BOOLEAN Connected) {
  NDIS_LINK_STATE link;
  link.Header.Type = NDIS_OBJECT_TYPE_DEFAULT;
  link.Header.Revision = NDIS_LINK_STATE_REVISION_1;
  link.Header.Size = sizeof link;
  link.MediaConnectState = Connected ? MediaConnectStateConnected : MediaConnectStateDisconnected;
  link.MediaDuplexState = Connected ? MediaDuplexStateFull : MediaDuplexStateUnknown;
  link.XmitLinkSpeed = Connected ? Adapter->ulBitRate.load() : 0;
  link.RcvLinkSpeed = Connected ? Adapter->dlBitRate.load() : 0;
  link.PauseFunctions = Connected ? NdisPauseFunctionsUnsupported : NdisPauseFunctionsUnknown;
  link.AutoNegotiationFlags = NDIS_LINK_STATE_DUPLEX_AUTO_NEGOTIATED;
  NDIS_STATUS_INDICATION indication;
  indication.Header.Type = NDIS_OBJECT_TYPE_STATUS_INDICATION;
  indication.Header.Revision = 1;
  indication.Header.Size = sizeof indication;
  indication.SourceHandle = Adapter->ndisHandle;
  indication.PortNumber = 0;
  indication.StatusCode = NDIS_STATUS_LINK_STATE;
  indication.StatusBuffer = &link;
  indication.StatusBufferSize = sizeof link;
  NdisMIndicateStatusEx(Adapter->ndisHandle, &indication);
}
