#pragma once
// The data path: NET_BUFFERs sent one block at a time with one write in
// flight, received blocks indicated a datagram at a time, and the link state
// from the device's notifications.

#include "ncmdriver/UsbNcmAdapter.h"

// CDC notifications read on the interrupt pipe.
constexpr UCHAR CDC_NETWORK_CONNECTION = 0x00;
constexpr UCHAR CDC_CONNECTION_SPEED_CHANGE = 0x2A;

void UsbNcmSendNetBufferLists(NDIS_HANDLE MiniportAdapterContext, NET_BUFFER_LIST* NetBufferLists,
                              NDIS_PORT_NUMBER PortNumber, ULONG SendFlags);
void UsbNcmSendNext(UsbNcmAdapter* Adapter);
NTSTATUS UsbNcmSendNetBuffer(UsbNcmHostDevice* Device, NET_BUFFER* Buffer);
void UsbNcmWriteComplete(WDFREQUEST Request, WDFIOTARGET Target,
                         WDF_REQUEST_COMPLETION_PARAMS* Params, WDFCONTEXT Context);
void UsbNcmSendComplete(UsbNcmAdapter* Adapter, NET_BUFFER* Buffer, NDIS_STATUS Status);
// Ends every NET_BUFFER still queued with Status (pause).
void UsbNcmCompleteQueued(UsbNcmAdapter* Adapter, NDIS_STATUS Status);
void UsbNcmReturnNetBufferLists(NDIS_HANDLE MiniportAdapterContext, NET_BUFFER_LIST* NetBufferLists,
                                ULONG ReturnFlags);
void UsbNcmBulkInReadComplete(WDFUSBPIPE Pipe, WDFMEMORY Buffer, size_t NumBytesTransferred,
                              WDFCONTEXT Context);
void UsbNcmInterruptReadComplete(WDFUSBPIPE Pipe, WDFMEMORY Buffer, size_t NumBytesTransferred,
                                 WDFCONTEXT Context);
void UsbNcmIndicateLinkState(UsbNcmAdapter* Adapter, BOOLEAN Connected);
// Write time-out of one block.
constexpr int64_t NCM_WRITE_TIMEOUT_SEC = 5;
