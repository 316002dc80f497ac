/*
 * Sets out the contract between a miniport driver and the NDIS side that hosts it. The driver
 * fills a table of handlers and registers it; NDIS then calls the driver through those pointers.
 * During initialisation the driver describes its adapter through NdisMSetMiniportAttributes, and
 * later it reports frames, finished sends and link changes through the NdisM routines. Two opaque
 * values run in opposite directions: the adapter handle is what the driver passes to NDIS, the
 * adapter context is what NDIS passes to the handlers. Mixing them up compiles, as both are
 * NDIS_HANDLE.
 */
#pragma once
// The miniport side of NDIS 6.20: driver registration, adapter attributes,
// OID requests, statistics, link state and the indications a miniport makes.

#include <array>
#include <cstdint>
#include <string>

#include "platform/kernel/Ndis.h"

// Pointers to these two are enough for the declarations here; code that holds one by value, as the
// host class does, needs the full definitions.
struct DRIVER_OBJECT;
struct DEVICE_OBJECT;
using PDRIVER_OBJECT = DRIVER_OBJECT*;
using PDEVICE_OBJECT = DEVICE_OBJECT*;
using NDIS_PORT_NUMBER = ULONG;

// Tells a receiver which structure follows, in which revision and how many bytes long. The three
// fields start at zero, so a default-constructed structure identifies nothing until its filler
// sets them. They pack into 4 bytes, which the size assertions further down count on.
struct NDIS_OBJECT_HEADER {
  UCHAR Type = 0;
  UCHAR Revision = 0;
  USHORT Size = 0;
};
// Structures without a type of their own, such as the statistics, carry the default type and are
// told apart by context, for instance by the OID that asked for them.
constexpr UCHAR NDIS_OBJECT_TYPE_DEFAULT = 0x80;
constexpr UCHAR NDIS_OBJECT_TYPE_MINIPORT_DRIVER_CHARACTERISTICS = 0x8A;
constexpr UCHAR NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES = 0x9E;
constexpr UCHAR NDIS_OBJECT_TYPE_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES = 0x9F;
constexpr UCHAR NDIS_OBJECT_TYPE_STATUS_INDICATION = 0x98;

struct NDIS_MINIPORT_INIT_PARAMETERS {
  NDIS_OBJECT_HEADER Header;
  ULONG Flags = 0;
  ULONG IfIndex = 0;
};
struct NDIS_MINIPORT_PAUSE_PARAMETERS {
  NDIS_OBJECT_HEADER Header;
  ULONG Flags = 0;
  ULONG PauseReason = 0;
};
struct NDIS_MINIPORT_RESTART_PARAMETERS {
  NDIS_OBJECT_HEADER Header;
  ULONG Flags = 0;
};
enum NDIS_HALT_ACTION { NdisHaltDeviceDisabled, NdisHaltDeviceInstanceDeInitialized };
// The values are written out because the numbering has a gap: a method request is 12, not the 4
// that would follow NdisRequestOpen.
enum NDIS_REQUEST_TYPE {
  NdisRequestQueryInformation = 0,
  NdisRequestSetInformation = 1,
  NdisRequestQueryStatistics = 2,
  NdisRequestOpen = 3,
  NdisRequestMethod = 12,
};

// One flat structure serves both directions: a query writes its answer into InformationBuffer, a
// set reads its value from there. By NDIS convention a buffer that is too short fails the request
// and BytesNeeded reports the size to retry with; a statistics query with 100 bytes of room would
// report 152.
struct NDIS_OID_REQUEST {
  NDIS_OBJECT_HEADER Header;
  NDIS_REQUEST_TYPE RequestType = NdisRequestQueryInformation;
  NDIS_PORT_NUMBER PortNumber = 0;
  NDIS_OID Oid = 0;
  void* InformationBuffer = nullptr;
  ULONG InformationBufferLength = 0;
  ULONG BytesWritten = 0;  // queries
  ULONG BytesRead = 0;     // sets
  ULONG BytesNeeded = 0;
};

using MINIPORT_INITIALIZE = NDIS_STATUS(NDIS_HANDLE MiniportAdapterHandle,
                                        NDIS_HANDLE MiniportDriverContext,
                                        NDIS_MINIPORT_INIT_PARAMETERS* InitParameters);
using MINIPORT_HALT = void(NDIS_HANDLE MiniportAdapterContext, NDIS_HALT_ACTION HaltAction);
using MINIPORT_UNLOAD = void(PDRIVER_OBJECT DriverObject);
using MINIPORT_PAUSE = NDIS_STATUS(NDIS_HANDLE MiniportAdapterContext,
                                   NDIS_MINIPORT_PAUSE_PARAMETERS* PauseParameters);
using MINIPORT_RESTART = NDIS_STATUS(NDIS_HANDLE MiniportAdapterContext,
                                     NDIS_MINIPORT_RESTART_PARAMETERS* RestartParameters);
using MINIPORT_OID_REQUEST = NDIS_STATUS(NDIS_HANDLE MiniportAdapterContext,
                                         NDIS_OID_REQUEST* OidRequest);
using MINIPORT_SEND_NET_BUFFER_LISTS = void(NDIS_HANDLE MiniportAdapterContext,
                                            NET_BUFFER_LIST* NetBufferLists,
                                            NDIS_PORT_NUMBER PortNumber, ULONG SendFlags);
using MINIPORT_RETURN_NET_BUFFER_LISTS = void(NDIS_HANDLE MiniportAdapterContext,
                                              NET_BUFFER_LIST* NetBufferLists, ULONG ReturnFlags);
using MINIPORT_RESET = NDIS_STATUS(NDIS_HANDLE MiniportAdapterContext, BOOLEAN* AddressingReset);
using MINIPORT_NO_OP = void();
using MINIPORT_CHECK_FOR_HANG = BOOLEAN(NDIS_HANDLE MiniportAdapterContext);

// The driver's entry points as NDIS will call them. A handler left null is one the driver does not
// offer, so a caller has to know which ones NDIS makes mandatory before calling through the table.
struct NDIS_MINIPORT_DRIVER_CHARACTERISTICS {
  NDIS_OBJECT_HEADER Header;
  UCHAR MajorNdisVersion = 0;
  UCHAR MinorNdisVersion = 0;
  UCHAR MajorDriverVersion = 0;
  UCHAR MinorDriverVersion = 0;
  ULONG Flags = 0;
  // Untyped, so it cannot be called without a cast, and a function pointer does not convert to
  // void* without one either. The two direct OID handlers below are declared the same way.
  void* SetOptionsHandler = nullptr;
  MINIPORT_INITIALIZE* InitializeHandlerEx = nullptr;
  MINIPORT_HALT* HaltHandlerEx = nullptr;
  MINIPORT_UNLOAD* UnloadHandler = nullptr;
  MINIPORT_PAUSE* PauseHandler = nullptr;
  MINIPORT_RESTART* RestartHandler = nullptr;
  MINIPORT_OID_REQUEST* OidRequestHandler = nullptr;
  MINIPORT_SEND_NET_BUFFER_LISTS* SendNetBufferListsHandler = nullptr;
  MINIPORT_RETURN_NET_BUFFER_LISTS* ReturnNetBufferListsHandler = nullptr;
  // MINIPORT_NO_OP takes no arguments, so a handler stored here gets no adapter context. Giving
  // one real work means changing its type here and its signature in the driver together.
  MINIPORT_NO_OP* CancelSendHandler = nullptr;
  MINIPORT_CHECK_FOR_HANG* CheckForHangHandlerEx = nullptr;
  MINIPORT_RESET* ResetHandlerEx = nullptr;
  MINIPORT_NO_OP* DevicePnPEventNotifyHandler = nullptr;
  MINIPORT_NO_OP* ShutdownHandlerEx = nullptr;
  MINIPORT_NO_OP* CancelOidRequestHandler = nullptr;
  void* DirectOidRequestHandler = nullptr;
  void* CancelDirectOidRequestHandler = nullptr;
};
constexpr UCHAR NDIS_MINIPORT_DRIVER_CHARACTERISTICS_REVISION_2 = 2;
constexpr ULONG NDIS_WDM_DRIVER = 0x00000001;

// Called from the driver's entry routine. MiniportDriverContext comes back as the second argument
// of the initialise handler, and the handle written through the last parameter is the one
// NdisMDeregisterMiniportDriver takes when the driver unloads.
NDIS_STATUS NdisMRegisterMiniportDriver(PDRIVER_OBJECT DriverObject,
                                        const std::string& RegistryPath,
                                        NDIS_HANDLE MiniportDriverContext,
                                        const NDIS_MINIPORT_DRIVER_CHARACTERISTICS* Characteristics,
                                        NDIS_HANDLE* NdisMiniportDriverHandle);
void NdisMDeregisterMiniportDriver(NDIS_HANDLE NdisMiniportDriverHandle);
void NdisMGetDeviceProperty(NDIS_HANDLE MiniportAdapterHandle, PDEVICE_OBJECT* PhysicalDeviceObject,
                            PDEVICE_OBJECT* FunctionalDeviceObject,
                            PDEVICE_OBJECT* NextDeviceObject, void* AllocatedResources,
                            void* AllocatedResourcesTranslated);

// ---- attributes ------------------------------------------------------------

enum NDIS_INTERFACE_TYPE { NdisInterfaceInternal = 0, NdisInterfaceUSB = 22 };
enum NDIS_MEDIUM { NdisMedium802_3 = 0 };
// Unknown is the zero value, so a fresh structure does not claim to be disconnected. Test for the
// connected value itself, as TNdisTapEdge::LinkState does; unknown then counts as no carrier.
enum NDIS_MEDIA_CONNECT_STATE {
  MediaConnectStateUnknown,
  MediaConnectStateConnected,
  MediaConnectStateDisconnected
};
enum NDIS_MEDIA_DUPLEX_STATE {
  MediaDuplexStateUnknown,
  MediaDuplexStateHalf,
  MediaDuplexStateFull
};
// Zero means unsupported here, unlike the two enumerations above where zero is unknown. The
// general attributes start as unsupported, the link state as unknown.
enum NDIS_SUPPORTED_PAUSE_FUNCTIONS {
  NdisPauseFunctionsUnsupported,
  NdisPauseFunctionsSendOnly,
  NdisPauseFunctionsReceiveOnly,
  NdisPauseFunctionsSendAndReceive,
  NdisPauseFunctionsUnknown
};
// All 64 bits set, so an ordinary comparison takes an unknown speed for the highest one. Check for
// this value before comparing or scaling a speed, and note that the speed fields below start at 0,
// which is a different value.
constexpr ULONG64 NDIS_LINK_SPEED_UNKNOWN = ~0ULL;
constexpr ULONG NDIS_MINIPORT_ATTRIBUTES_NDIS_WDM = 0x00000004;
constexpr ULONG NDIS_MAC_OPTION_COPY_LOOKAHEAD_DATA = 0x01;
constexpr ULONG NDIS_MAC_OPTION_TRANSFERS_NOT_PEND = 0x04;
constexpr ULONG NDIS_MAC_OPTION_NO_LOOPBACK = 0x08;
// Single bits that are combined with OR, both for the filters an adapter supports and for the
// filter currently set. A set replaces the whole filter, so the bits to keep must be sent again.
constexpr ULONG NDIS_PACKET_TYPE_DIRECTED = 0x01;
constexpr ULONG NDIS_PACKET_TYPE_MULTICAST = 0x02;
constexpr ULONG NDIS_PACKET_TYPE_ALL_MULTICAST = 0x04;
constexpr ULONG NDIS_PACKET_TYPE_BROADCAST = 0x08;
constexpr ULONG NDIS_PACKET_TYPE_PROMISCUOUS = 0x20;
constexpr ULONG NDIS_LINK_STATE_DUPLEX_AUTO_NEGOTIATED = 0x04;
constexpr ULONG NET_IF_ACCESS_BROADCAST = 2;
constexpr ULONG NET_IF_DIRECTION_SENDRECEIVE = 0;
constexpr ULONG NET_IF_CONNECTION_DEDICATED = 1;
constexpr USHORT IF_TYPE_ETHERNET_CSMACD = 6;

// Goes to NDIS before the general attributes, because it carries the context that later handler
// calls hand back to the driver. The host takes a non-null context as the sign of an initialised
// adapter.
struct NDIS_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES {
  NDIS_OBJECT_HEADER Header;
  NDIS_HANDLE MiniportAdapterContext = nullptr;
  ULONG AttributeFlags = 0;
  // In seconds; zero leaves the interval to NDIS's default.
  unsigned CheckForHangTimeInSeconds = 0;
  NDIS_INTERFACE_TYPE InterfaceType = NdisInterfaceInternal;
};

// With the defaults the adapter offers no wake-up: no patterns, no offloads, and the three
// MinXxxWakeUp device power states unspecified.
struct NDIS_PM_CAPABILITIES {
  NDIS_OBJECT_HEADER Header;
  ULONG Flags = 0;
  ULONG SupportedWoLPacketPatterns = 0;
  ULONG NumTotalWoLPatterns = 0;
  ULONG MaxWoLPatternSize = 0;
  ULONG MaxWoLPatternOffset = 0;
  ULONG MaxWoLPacketSaveBuffer = 0;
  ULONG SupportedProtocolOffloads = 0;
  ULONG NumArpOffloadIPv4Addresses = 0;
  ULONG NumNSOffloadIPv6Addresses = 0;
  ULONG MinMagicPacketWakeUp = 0;
  ULONG MinPatternWakeUp = 0;
  ULONG MinLinkChangeWakeUp = 0;
};

struct NDIS_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES {
  NDIS_OBJECT_HEADER Header;
  ULONG Flags = 0;
  NDIS_MEDIUM MediaType = NdisMedium802_3;
  ULONG PhysicalMediumType = 0;
  // Payload bytes without the Ethernet header, so 1500 and not 1514 for ordinary Ethernet. The TAP
  // edge hands the number unchanged to the interface as its MTU.
  ULONG MtuSize = 0;
  // In bits per second: a gigabit link is 1000000000.
  ULONG64 MaxXmitLinkSpeed = 0, XmitLinkSpeed = 0, MaxRcvLinkSpeed = 0, RcvLinkSpeed = 0;
  NDIS_MEDIA_CONNECT_STATE MediaConnectState = MediaConnectStateUnknown;
  NDIS_MEDIA_DUPLEX_STATE MediaDuplexState = MediaDuplexStateUnknown;
  ULONG LookaheadSize = 0;
  void* PowerManagementCapabilities = nullptr;
  ULONG MacOptions = 0;
  ULONG SupportedPacketFilters = 0;
  ULONG MaxMulticastListSize = 0;
  // Says how many leading bytes of the two arrays below count, 6 for Ethernet; the rest is
  // padding.
  USHORT MacAddressLength = 0;
  UCHAR PermanentMacAddress[32] = {};
  UCHAR CurrentMacAddress[32] = {};
  void* RecvScaleCapabilities = nullptr;
  ULONG AccessType = 0;
  ULONG DirectionType = 0;
  ULONG ConnectionType = 0;
  USHORT IfType = 0;
  BOOLEAN IfConnectorPresent = false;
  ULONG SupportedStatistics = 0;
  NDIS_SUPPORTED_PAUSE_FUNCTIONS SupportedPauseFunctions = NdisPauseFunctionsUnsupported;
  ULONG DataBackFillSize = 0;
  ULONG ContextBackFillSize = 0;
  // Borrowed by pointer, so a receiver that keeps the attributes beyond the call has to copy the
  // entries. The length beside it is in bytes: 20 OIDs of 4 bytes give 80, and using it as an
  // element count would read past the end.
  const NDIS_OID* SupportedOidList = nullptr;
  ULONG SupportedOidListLength = 0;  // bytes
  ULONG AutoNegotiationFlags = 0;
  const NDIS_PM_CAPABILITIES* PowerManagementCapabilitiesEx = nullptr;
};

// Both members begin with the header, so Header.Type can be read through either one and then tells
// which member is filled: 0x9E for registration, 0x9F for general.
union NDIS_MINIPORT_ADAPTER_ATTRIBUTES {
  NDIS_MINIPORT_ADAPTER_REGISTRATION_ATTRIBUTES RegistrationAttributes;
  NDIS_MINIPORT_ADAPTER_GENERAL_ATTRIBUTES GeneralAttributes;
  // The default initialisers in the members leave the union without a usable default constructor
  // of its own. This one starts it as general attributes, with the defaults given there.
  NDIS_MINIPORT_ADAPTER_ATTRIBUTES() : GeneralAttributes() {}
};

// One call carries one kind of attributes, so a driver calls it at least twice while initialising,
// registration first.
NDIS_STATUS NdisMSetMiniportAttributes(NDIS_HANDLE MiniportAdapterHandle,
                                       const NDIS_MINIPORT_ADAPTER_ATTRIBUTES* Attributes);

// ---- configuration ---------------------------------------------------------

struct NDIS_CONFIGURATION_OBJECT {
  NDIS_OBJECT_HEADER Header;
  // The adapter handle received by the initialise handler; it selects whose configuration is
  // opened.
  NDIS_HANDLE NdisHandle = nullptr;
  ULONG Flags = 0;
};
NDIS_STATUS NdisOpenConfigurationEx(const NDIS_CONFIGURATION_OBJECT* ConfigObject,
                                    NDIS_HANDLE* ConfigurationHandle);
// Pairs with a successful NdisOpenConfigurationEx. By NDIS's rule, what was read through the
// handle is gone afterwards, so copy the network address before closing.
void NdisCloseConfiguration(NDIS_HANDLE ConfigurationHandle);
// The adapter's NetworkAddress setting as bytes (hex digits, two a byte).
void NdisReadNetworkAddress(NDIS_STATUS* Status, void** NetworkAddress, ULONG* NetworkAddressLength,
                            NDIS_HANDLE ConfigurationHandle);

// ---- statistics and link state ----------------------------------------------

struct NDIS_STATISTICS_INFO {
  NDIS_OBJECT_HEADER Header;
  // Combination of the NDIS_STATISTICS_FLAGS_VALID bits below. A counter whose bit is missing is
  // not reported, which a reader cannot tell from its zero value alone.
  ULONG SupportedStatistics = 0;
  ULONG64 ifInDiscards = 0;
  ULONG64 ifInErrors = 0;
  ULONG64 ifHCInOctets = 0;
  ULONG64 ifHCInUcastPkts = 0;
  ULONG64 ifHCInMulticastPkts = 0;
  ULONG64 ifHCInBroadcastPkts = 0;
  ULONG64 ifHCOutOctets = 0;
  ULONG64 ifHCOutUcastPkts = 0;
  ULONG64 ifHCOutMulticastPkts = 0;
  ULONG64 ifHCOutBroadcastPkts = 0;
  ULONG64 ifOutErrors = 0;
  ULONG64 ifOutDiscards = 0;
  ULONG64 ifHCInUcastOctets = 0;
  ULONG64 ifHCInMulticastOctets = 0;
  ULONG64 ifHCInBroadcastOctets = 0;
  ULONG64 ifHCOutUcastOctets = 0;
  ULONG64 ifHCOutMulticastOctets = 0;
  ULONG64 ifHCOutBroadcastOctets = 0;
};
// A 4-byte header, a 4-byte mask and 18 counters of 8 bytes: 4 + 4 + 144 = 152. The structure
// crosses the OID interface as raw bytes, so an added, resized or padded field would shift what
// the other side reads.
static_assert(sizeof(NDIS_STATISTICS_INFO) == 152);
constexpr UCHAR NDIS_STATISTICS_INFO_REVISION_1 = 1;
// Counting directed frames and total bytes both ways gives 0x001 + 0x008 + 0x040 + 0x200 = 0x249.
// The bits are not in one unbroken run: transmit errors are 0x400 but transmit discards 0x8000, so
// do not derive one from another by shifting.
constexpr ULONG NDIS_STATISTICS_FLAGS_VALID_DIRECTED_FRAMES_RCV = 0x00000001;
constexpr ULONG NDIS_STATISTICS_FLAGS_VALID_MULTICAST_FRAMES_RCV = 0x00000002;
constexpr ULONG NDIS_STATISTICS_FLAGS_VALID_BROADCAST_FRAMES_RCV = 0x00000004;
constexpr ULONG NDIS_STATISTICS_FLAGS_VALID_BYTES_RCV = 0x00000008;
constexpr ULONG NDIS_STATISTICS_FLAGS_VALID_RCV_DISCARDS = 0x00000010;
constexpr ULONG NDIS_STATISTICS_FLAGS_VALID_RCV_ERROR = 0x00000020;
constexpr ULONG NDIS_STATISTICS_FLAGS_VALID_DIRECTED_FRAMES_XMIT = 0x00000040;
constexpr ULONG NDIS_STATISTICS_FLAGS_VALID_MULTICAST_FRAMES_XMIT = 0x00000080;
constexpr ULONG NDIS_STATISTICS_FLAGS_VALID_BROADCAST_FRAMES_XMIT = 0x00000100;
constexpr ULONG NDIS_STATISTICS_FLAGS_VALID_BYTES_XMIT = 0x00000200;
constexpr ULONG NDIS_STATISTICS_FLAGS_VALID_XMIT_ERROR = 0x00000400;
constexpr ULONG NDIS_STATISTICS_FLAGS_VALID_XMIT_DISCARDS = 0x00008000;
constexpr ULONG NDIS_STATISTICS_FLAGS_VALID_DIRECTED_BYTES_RCV = 0x00010000;
constexpr ULONG NDIS_STATISTICS_FLAGS_VALID_MULTICAST_BYTES_RCV = 0x00020000;
constexpr ULONG NDIS_STATISTICS_FLAGS_VALID_BROADCAST_BYTES_RCV = 0x00040000;
constexpr ULONG NDIS_STATISTICS_FLAGS_VALID_DIRECTED_BYTES_XMIT = 0x00080000;
constexpr ULONG NDIS_STATISTICS_FLAGS_VALID_MULTICAST_BYTES_XMIT = 0x00100000;
constexpr ULONG NDIS_STATISTICS_FLAGS_VALID_BROADCAST_BYTES_XMIT = 0x00200000;

// Travels as the StatusBuffer of a status indication and ends up at INdisEdge::LinkState.
struct NDIS_LINK_STATE {
  NDIS_OBJECT_HEADER Header;
  NDIS_MEDIA_CONNECT_STATE MediaConnectState = MediaConnectStateUnknown;
  NDIS_MEDIA_DUPLEX_STATE MediaDuplexState = MediaDuplexStateUnknown;
  ULONG64 XmitLinkSpeed = 0;
  ULONG64 RcvLinkSpeed = 0;
  NDIS_SUPPORTED_PAUSE_FUNCTIONS PauseFunctions = NdisPauseFunctionsUnknown;
  ULONG AutoNegotiationFlags = 0;
};
constexpr UCHAR NDIS_LINK_STATE_REVISION_1 = 1;

// StatusCode decides what StatusBuffer points to, so check the code and StatusBufferSize before
// casting. The buffer belongs to the indicating driver, and a receiver copies what it wants to
// keep.
struct NDIS_STATUS_INDICATION {
  NDIS_OBJECT_HEADER Header;
  NDIS_HANDLE SourceHandle = nullptr;
  NDIS_PORT_NUMBER PortNumber = 0;
  NDIS_STATUS StatusCode = 0;
  ULONG Flags = 0;
  void* StatusBuffer = nullptr;
  ULONG StatusBufferSize = 0;
};

enum NDIS_INTERRUPT_MODERATION {
  NdisInterruptModerationUnknown,
  NdisInterruptModerationNotSupported,
  NdisInterruptModerationEnabled,
  NdisInterruptModerationDisabled
};
struct NDIS_INTERRUPT_MODERATION_PARAMETERS {
  NDIS_OBJECT_HEADER Header;
  ULONG Flags = 0;
  NDIS_INTERRUPT_MODERATION InterruptModeration = NdisInterruptModerationUnknown;
};
// 4 bytes each for header, flags and enumeration; like the statistics, this is an OID answer read
// as raw bytes.
static_assert(sizeof(NDIS_INTERRUPT_MODERATION_PARAMETERS) == 12);
constexpr UCHAR NDIS_INTERRUPT_MODERATION_PARAMETERS_REVISION_1 = 1;

// Tells NDIS that the caller already runs at dispatch level. The bit equals the send-complete one
// below, but the two belong to different parameters.
constexpr ULONG NDIS_RECEIVE_FLAGS_DISPATCH_LEVEL = 0x01;
constexpr ULONG NDIS_SEND_COMPLETE_FLAGS_DISPATCH_LEVEL = 0x01;

// Lends the lists to NDIS: the driver must leave them alone until they come back through its
// return handler, which may be much later. NumberOfNetBufferLists has to match the length of the
// chain.
void NdisMIndicateReceiveNetBufferLists(NDIS_HANDLE MiniportAdapterHandle,
                                        NET_BUFFER_LIST* NetBufferLists,
                                        NDIS_PORT_NUMBER PortNumber, ULONG NumberOfNetBufferLists,
                                        ULONG ReceiveFlags);
// Ends the driver's hold on the lists. The TAP edge frees a list on completion, so the driver must
// not touch it after this call.
void NdisMSendNetBufferListsComplete(NDIS_HANDLE MiniportAdapterHandle,
                                     NET_BUFFER_LIST* NetBufferLists, ULONG SendCompleteFlags);
void NdisMIndicateStatusEx(NDIS_HANDLE MiniportAdapterHandle,
                           const NDIS_STATUS_INDICATION* StatusIndication);

// Kernel debug output: one line to the process's standard error.
void DbgPrint(const char* Format, ...) __attribute__((format(printf, 1, 2)));
