#pragma once
// The miniport adapter: the driver's entry and unload, adapter initialise,
// halt, pause, restart and reset, its attributes, and the mapping of
// framework statuses to NDIS statuses.

#include <atomic>
#include <cstdint>
#include <string>

#include "ncmdriver/UsbNcmHostDevice.h"
#include "platform/kernel/NdisMiniport.h"
#include "platform/kernel/Wdf.h"

constexpr ULONG NCM_ADAPTER_TAG = KePoolTag('N', 'c', 'm', 'M');  // 'NcmM'
constexpr ULONG NCM_RECEIVE_TAG = KePoolTag('N', 'c', 'm', 'r');  // 'Ncmr'

struct UsbNcmAdapter {
  NDIS_HANDLE ndisHandle;
  UCHAR permanentMac[6];
  UCHAR currentMac[6];
  USHORT maxFrameSize;
  UsbNcmHostDevice* hostDevice;
  std::atomic<ULONG64> dlBitRate, ulBitRate;
  // Counters change only atomically (std::atomic_ref), beside the queries.
  NDIS_STATISTICS_INFO statistics;
  ULONG packetFilter, lookahead;
  NDIS_POOL_HANDLE nblPool;
  LIST_ENTRY sendQueue;
  NDIS_SPIN_LOCK sendLock;
  std::atomic<long> inFlight, queued;
  // Set from pause to restart: sends end at once, the queue is drained.
  std::atomic<bool> paused;
};

NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, const std::string& RegistryPath);
NDIS_STATUS UsbNcmInitializeEx(NDIS_HANDLE MiniportAdapterHandle, NDIS_HANDLE MiniportDriverContext,
                               NDIS_MINIPORT_INIT_PARAMETERS* InitParameters);
void UsbNcmHaltEx(NDIS_HANDLE MiniportAdapterContext, NDIS_HALT_ACTION HaltAction);
void UsbNcmDriverUnload(PDRIVER_OBJECT DriverObject);
NDIS_STATUS UsbNcmPause(NDIS_HANDLE MiniportAdapterContext,
                        NDIS_MINIPORT_PAUSE_PARAMETERS* PauseParameters);
NDIS_STATUS UsbNcmRestart(NDIS_HANDLE MiniportAdapterContext,
                          NDIS_MINIPORT_RESTART_PARAMETERS* RestartParameters);
NDIS_STATUS UsbNcmResetEx(NDIS_HANDLE MiniportAdapterContext, BOOLEAN* AddressingReset);
void UsbNcmNoOp();
NDIS_STATUS UsbNcmSetAttributes(UsbNcmAdapter* Adapter);
NDIS_STATUS NtStatusToNdisStatus(NTSTATUS Status);

// The adapter's supported OIDs, in the order declared.
extern const NDIS_OID UsbNcmSupportedOids[44];
constexpr ULONG NCM_SUPPORTED_STATISTICS = 0x0866083F;
