#pragma once
// NDIS's side of one miniport adapter: loads the driver through its entry,
// initialises, restarts, pauses and halts the adapter, hands it frames to
// send and OID requests, and passes what the adapter indicates to an edge (a
// TAP interface or a test).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/NdisMiniport.h"
#include "platform/kernel/Wdf.h"

// Where an adapter's indications go. Called on the bus's event thread.
class INdisEdge {
 public:
  virtual ~INdisEdge() = default;
  virtual void Receive(const uint8_t* Frame, size_t Length) = 0;
  virtual void SendComplete(NET_BUFFER_LIST* List) = 0;
  virtual void LinkState(const NDIS_LINK_STATE& State) = 0;
};

using DRIVER_INITIALIZE = NTSTATUS(PDRIVER_OBJECT DriverObject, const std::string& RegistryPath);

class TNdisMiniportHost {
 public:
  // RegistryPath: the driver's service key below HKEY_LOCAL_MACHINE.
  TNdisMiniportHost(DRIVER_INITIALIZE* DriverEntry, std::string RegistryPath);
  ~TNdisMiniportHost();
  TNdisMiniportHost(const TNdisMiniportHost&) = delete;
  TNdisMiniportHost& operator=(const TNdisMiniportHost&) = delete;

  NTSTATUS LoadStatus() const { return FLoadStatus; }
  void SetEdge(INdisEdge* Edge) { FEdge = Edge; }

  // The adapter's configuration is read from Parameters\<InterfaceName>.
  NDIS_STATUS Initialize(std::shared_ptr<IUsbBus> Bus, const std::string& InterfaceName);
  NDIS_STATUS Restart();
  NDIS_STATUS Pause();
  // Halts an initialised adapter (once) and unloads the driver.
  void Halt();
  void Unload();
  bool Initialized() const { return FAdapterContext != nullptr; }
  bool Running() const { return FRunning; }

  NDIS_STATUS OidRequest(NDIS_OID_REQUEST& Request);
  NDIS_STATUS Query(NDIS_OID Oid, std::string& Answer, ULONG Length, ULONG& BytesWritten,
                    ULONG& BytesNeeded);
  NDIS_STATUS Set(NDIS_OID Oid, const std::string& Value, ULONG& BytesRead, ULONG& BytesNeeded);
  // Hands a chain of lists to the adapter's send handler.
  void Send(NET_BUFFER_LIST* Chain);

  // Received lists are kept instead of returned at once, until ReturnHeld
  // (how a protocol that holds its lists exhausts the adapter's pool).
  void SetHoldReceived(bool Hold) { FHold = Hold; }
  void ReturnHeld();

  // What the adapter told NDIS.
  const NDIS_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES& Registration() const { return FReg; }
  const NDIS_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES& General() const { return FGen; }
  const std::vector<NDIS_OID>& SupportedOids() const { return FOids; }
  const NDIS_MINIPORT_DRIVER_CHARACTERISTICS& Characteristics() const { return FChars; }
  std::string InterfaceName() const { return FInterface; }
  std::string RegistryPath() const { return FRegistryPath; }

  // Called by the NdisM* routines.
  void OnRegister(const NDIS_MINIPORT_DRIVER_CHARACTERISTICS& Chars, NDIS_HANDLE DriverContext);
  NDIS_STATUS OnAttributes(const NDIS_MINIPORT_ADAPTER_ATTRIBUTES& Attributes);
  void OnReceive(NET_BUFFER_LIST* Lists);
  void OnSendComplete(NET_BUFFER_LIST* Lists);
  void OnStatus(const NDIS_STATUS_INDICATION& Indication);
  DEVICE_OBJECT* Device() { return &FDevice; }

  static TNdisMiniportHost* FromHandle(NDIS_HANDLE Handle);

 private:
  std::string FRegistryPath;
  DRIVER_OBJECT FDriver;
  DEVICE_OBJECT FDevice;
  NTSTATUS FLoadStatus = STATUS_UNSUCCESSFUL;
  bool FLoaded = false;
  std::atomic<bool> FRunning{false};
  NDIS_MINIPORT_DRIVER_CHARACTERISTICS FChars;
  NDIS_HANDLE FDriverContext = nullptr;
  NDIS_HANDLE FAdapterContext = nullptr;
  NDIS_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES FReg;
  NDIS_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES FGen;
  std::vector<NDIS_OID> FOids;
  std::string FInterface;
  INdisEdge* FEdge = nullptr;
  std::mutex FOidLock;  // NDIS serialises a miniport's OID requests
  bool FHold = false;
  std::mutex FHeldLock;
  std::vector<NET_BUFFER_LIST*> FHeld;
  uint32_t FMagic = 0;
};

// A send list owning copies of its frames, one NET_BUFFER a frame; the
// caller chains lists through NET_BUFFER_LIST_NEXT_NBL.
NET_BUFFER_LIST* KeBuildSendList(const std::vector<std::string>& Frames);
void KeFreeSendList(NET_BUFFER_LIST* List);
// The list's frames as built (what the adapter should have sent).
std::string KeSendBufferBytes(const NET_BUFFER* Buffer);
// Splits a NET_BUFFER's data over two MDLs after Offset bytes.
void KeSplitSendBuffer(NET_BUFFER* Buffer, ULONG Offset);
