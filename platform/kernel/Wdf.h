#pragma once
// The kernel-mode driver framework calls of a USB miniport: framework objects
// freed with their parent, typed contexts, memory, requests, I/O targets and
// the USB target device, interfaces and pipes over a USB bus backend.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/NdisMiniport.h"

class IUsbBus;

struct WdfObject;
struct WdfDriverObject;
struct WdfDeviceObject;
struct WdfMemoryObject;
struct WdfRequestObject;
struct WdfIoTargetObject;
struct WdfUsbDeviceObject;
struct WdfUsbInterfaceObject;
struct WdfUsbPipeObject;
// Every handle is a framework object; a handle of the wrong kind is a fault
// of the caller, as it is in the kernel.
using WDFOBJECT = WdfObject*;
using WDFDRIVER = WdfObject*;
using WDFDEVICE = WdfObject*;
using WDFMEMORY = WdfObject*;
using WDFREQUEST = WdfObject*;
using WDFIOTARGET = WdfObject*;
using WDFUSBDEVICE = WdfObject*;
using WDFUSBINTERFACE = WdfObject*;
using WDFUSBPIPE = WdfObject*;
using WDFCONTEXT = void*;

// The driver object the loader hands to DriverEntry.
struct DRIVER_OBJECT {
  NDIS_HANDLE MiniportDriver = nullptr;  // what NdisMRegisterMiniportDriver kept
  WDFDRIVER WdfDriver = nullptr;
};

// A device object of the bus: the USB function the adapter runs on.
struct DEVICE_OBJECT {
  std::shared_ptr<IUsbBus> Bus;
  WDFDEVICE Wdf = nullptr;  // the framework device made on it
};

// ---- objects and contexts --------------------------------------------------

struct WDF_OBJECT_ATTRIBUTES {
  WDFOBJECT ParentObject = nullptr;
  size_t ContextSize = 0;
  std::function<void*()> ContextCreate;       // a fresh, cleared context
  std::function<void(void*)> ContextDestroy;  // run when the object goes
};

template <typename T>
void WdfAttributesSetContextType(WDF_OBJECT_ATTRIBUTES* Attributes) {
  Attributes->ContextSize = sizeof(T);
  Attributes->ContextCreate = [] { return static_cast<void*>(new T{}); };
  Attributes->ContextDestroy = [](void* p) { delete static_cast<T*>(p); };
}
inline void WDF_OBJECT_ATTRIBUTES_INIT(WDF_OBJECT_ATTRIBUTES* Attributes) {
  *Attributes = WDF_OBJECT_ATTRIBUTES{};
}
#define WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(a, T) \
  (WDF_OBJECT_ATTRIBUTES_INIT(a), WdfAttributesSetContextType<T>(a))
#define WDF_NO_OBJECT_ATTRIBUTES nullptr
#define WDF_NO_HANDLE nullptr

void* WdfObjectGetContext(WDFOBJECT Object);
template <typename T>
T* WdfObjectGetTypedContext(WDFOBJECT Object) {
  return static_cast<T*>(WdfObjectGetContext(Object));
}
// Deletes an object and every object parented to it.
void WdfObjectDelete(WDFOBJECT Object);
// Objects alive now, all kinds (tests check that nothing outlives its parent).
size_t WdfObjectsAlive();

// ---- driver and device -----------------------------------------------------

constexpr ULONG WdfDriverInitNoDispatchOverride = 0x00000002;
struct WDF_DRIVER_CONFIG {
  void* EvtDriverDeviceAdd = nullptr;
  ULONG DriverInitFlags = 0;
};
NTSTATUS WdfDriverCreate(PDRIVER_OBJECT DriverObject, const std::string& RegistryPath,
                         const WDF_OBJECT_ATTRIBUTES* Attributes, const WDF_DRIVER_CONFIG* Config,
                         WDFDRIVER* Driver);
void WdfDriverMiniportUnload(WDFDRIVER Driver);
NTSTATUS WdfDeviceMiniportCreate(WDFDRIVER Driver, const WDF_OBJECT_ATTRIBUTES* Attributes,
                                 PDEVICE_OBJECT DeviceObject, PDEVICE_OBJECT AttachedDeviceObject,
                                 PDEVICE_OBJECT Pdo, WDFDEVICE* Device);
WDFDRIVER WdfGetDriver();

// ---- memory ----------------------------------------------------------------

enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };
NTSTATUS WdfMemoryCreate(const WDF_OBJECT_ATTRIBUTES* Attributes, POOL_TYPE PoolType, ULONG PoolTag,
                         size_t BufferSize, WDFMEMORY* Memory, void** Buffer);
void* WdfMemoryGetBuffer(WDFMEMORY Memory, size_t* BufferSize);

struct WDFMEMORY_OFFSET {
  size_t BufferOffset = 0;
  size_t BufferLength = 0;
};
enum WDF_MEMORY_DESCRIPTOR_TYPE { WdfMemoryDescriptorTypeInvalid, WdfMemoryDescriptorTypeBuffer };
struct WDF_MEMORY_DESCRIPTOR {
  WDF_MEMORY_DESCRIPTOR_TYPE Type = WdfMemoryDescriptorTypeInvalid;
  void* Buffer = nullptr;
  ULONG Length = 0;
};
inline void WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(WDF_MEMORY_DESCRIPTOR* Descriptor, void* Buffer,
                                              ULONG Length) {
  Descriptor->Type = WdfMemoryDescriptorTypeBuffer;
  Descriptor->Buffer = Buffer;
  Descriptor->Length = Length;
}

// ---- requests and I/O targets ----------------------------------------------

struct WDF_REQUEST_COMPLETION_PARAMS {
  struct {
    NTSTATUS Status = STATUS_SUCCESS;
    size_t Information = 0;
  } IoStatus;
};
using EVT_WDF_REQUEST_COMPLETION_ROUTINE = void(WDFREQUEST Request, WDFIOTARGET Target,
                                                WDF_REQUEST_COMPLETION_PARAMS* Params,
                                                WDFCONTEXT Context);
NTSTATUS WdfRequestCreate(const WDF_OBJECT_ATTRIBUTES* Attributes, WDFIOTARGET IoTarget,
                          WDFREQUEST* Request);
void WdfRequestSetCompletionRoutine(WDFREQUEST Request,
                                    EVT_WDF_REQUEST_COMPLETION_ROUTINE* CompletionRoutine,
                                    WDFCONTEXT CompletionContext);
NTSTATUS WdfRequestGetStatus(WDFREQUEST Request);

constexpr ULONG WDF_REQUEST_REUSE_NO_FLAGS = 0;
struct WDF_REQUEST_REUSE_PARAMS {
  ULONG Flags = 0;
  NTSTATUS Status = STATUS_SUCCESS;
};
inline void WDF_REQUEST_REUSE_PARAMS_INIT(WDF_REQUEST_REUSE_PARAMS* Params, ULONG Flags,
                                          NTSTATUS Status) {
  Params->Flags = Flags;
  Params->Status = Status;
}
NTSTATUS WdfRequestReuse(WDFREQUEST Request, const WDF_REQUEST_REUSE_PARAMS* Params);

constexpr ULONG WDF_REQUEST_SEND_OPTION_TIMEOUT = 0x1;
struct WDF_REQUEST_SEND_OPTIONS {
  ULONG Flags = 0;
  int64_t Timeout = 0;  // negative: relative, in 100 ns units
};
inline void WDF_REQUEST_SEND_OPTIONS_INIT(WDF_REQUEST_SEND_OPTIONS* Options, ULONG Flags) {
  Options->Flags = Flags;
  Options->Timeout = 0;
}
inline int64_t WDF_REL_TIMEOUT_IN_SEC(int64_t Seconds) {
  return -Seconds * 10'000'000;
}
inline void WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(WDF_REQUEST_SEND_OPTIONS* Options,
                                                 int64_t Timeout) {
  Options->Flags |= WDF_REQUEST_SEND_OPTION_TIMEOUT;
  Options->Timeout = Timeout;
}
// False when the request could not be sent: its status tells why and its
// completion routine is not called.
BOOLEAN WdfRequestSend(WDFREQUEST Request, WDFIOTARGET Target,
                       const WDF_REQUEST_SEND_OPTIONS* Options);

enum WDF_IO_TARGET_SENT_IO_ACTION {
  WdfIoTargetSentIoUndefined,
  WdfIoTargetCancelSentIo,
  WdfIoTargetWaitForSentIoToComplete,
  WdfIoTargetLeaveSentIoPending
};
NTSTATUS WdfIoTargetStart(WDFIOTARGET Target);
// Stops the target: new requests are refused; with WdfIoTargetCancelSentIo
// requests already sent are cancelled and their completions have run when it
// returns (unless called from a completion itself).
void WdfIoTargetStop(WDFIOTARGET Target, WDF_IO_TARGET_SENT_IO_ACTION Action);
WDFDEVICE WdfIoTargetGetDevice(WDFIOTARGET Target);

// ---- USB -------------------------------------------------------------------

struct WDF_USB_DEVICE_INFORMATION {
  ULONG Size = 0;
  USHORT UsbdVersion = 0;
  ULONG HcdPortCapabilities = 0;
  ULONG Traits = 0;
};
NTSTATUS WdfUsbTargetDeviceCreate(WDFDEVICE Device, const WDF_OBJECT_ATTRIBUTES* Attributes,
                                  WDFUSBDEVICE* UsbDevice);
NTSTATUS WdfUsbTargetDeviceResetPortSynchronously(WDFUSBDEVICE UsbDevice);
NTSTATUS WdfUsbTargetDeviceRetrieveInformation(WDFUSBDEVICE UsbDevice,
                                               WDF_USB_DEVICE_INFORMATION* Information);
// With no buffer, or one too small: STATUS_BUFFER_TOO_SMALL and the size.
NTSTATUS WdfUsbTargetDeviceRetrieveConfigDescriptor(WDFUSBDEVICE UsbDevice, void* Descriptor,
                                                    USHORT* ConfigDescriptorLength);
// A string descriptor's characters (UTF-16); NumCharacters in: the buffer's
// room, out: the characters the string has.
NTSTATUS WdfUsbTargetDeviceQueryString(WDFUSBDEVICE UsbDevice, WDFREQUEST Request,
                                       const WDF_REQUEST_SEND_OPTIONS* Options, char16_t* String,
                                       USHORT* NumCharacters, UCHAR StringIndex, USHORT LangID);

struct WDF_USB_CONTROL_SETUP_PACKET {
  UCHAR bmRequestType = 0;
  UCHAR bRequest = 0;
  USHORT wValue = 0;
  USHORT wIndex = 0;
  USHORT wLength = 0;
};
NTSTATUS WdfUsbTargetDeviceSendControlTransferSynchronously(
    WDFUSBDEVICE UsbDevice, WDFREQUEST Request, const WDF_REQUEST_SEND_OPTIONS* Options,
    const WDF_USB_CONTROL_SETUP_PACKET* SetupPacket, const WDF_MEMORY_DESCRIPTOR* Memory,
    ULONG* BytesTransferred);

UCHAR WdfUsbTargetDeviceGetNumInterfaces(WDFUSBDEVICE UsbDevice);
// The interface at an index of the configuration; nullptr past the last.
WDFUSBINTERFACE WdfUsbTargetDeviceGetInterface(WDFUSBDEVICE UsbDevice, UCHAR InterfaceIndex);
UCHAR WdfUsbInterfaceGetInterfaceNumber(WDFUSBINTERFACE Interface);

struct WDF_USB_INTERFACE_SETTING_PAIR {
  WDFUSBINTERFACE UsbInterface = nullptr;
  UCHAR SettingIndex = 0;
};
struct WDF_USB_DEVICE_SELECT_CONFIG_PARAMS {
  ULONG NumberInterfaces = 0;
  WDF_USB_INTERFACE_SETTING_PAIR* Pairs = nullptr;
};
inline void WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_MULTIPLE_INTERFACES(
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS* Params, UCHAR NumberInterfaces,
    WDF_USB_INTERFACE_SETTING_PAIR* SettingPairs) {
  Params->NumberInterfaces = NumberInterfaces;
  Params->Pairs = SettingPairs;
}
NTSTATUS WdfUsbTargetDeviceSelectConfig(WDFUSBDEVICE UsbDevice,
                                        const WDF_OBJECT_ATTRIBUTES* PipeAttributes,
                                        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS* Params);
struct WDF_USB_INTERFACE_SELECT_SETTING_PARAMS {
  UCHAR SettingIndex = 0;
};
inline void WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS* Params, UCHAR SettingIndex) {
  Params->SettingIndex = SettingIndex;
}
NTSTATUS WdfUsbInterfaceSelectSetting(WDFUSBINTERFACE Interface,
                                      const WDF_OBJECT_ATTRIBUTES* PipesAttributes,
                                      const WDF_USB_INTERFACE_SELECT_SETTING_PARAMS* Params);

enum WDF_USB_PIPE_TYPE {
  WdfUsbPipeTypeInvalid,
  WdfUsbPipeTypeControl,
  WdfUsbPipeTypeIsochronous,
  WdfUsbPipeTypeBulk,
  WdfUsbPipeTypeInterrupt
};
struct WDF_USB_PIPE_INFORMATION {
  ULONG MaximumPacketSize = 0;
  UCHAR EndpointAddress = 0;
  UCHAR Interval = 0;
  UCHAR SettingIndex = 0;
  WDF_USB_PIPE_TYPE PipeType = WdfUsbPipeTypeInvalid;
  ULONG MaximumTransferSize = 0;
};
UCHAR WdfUsbInterfaceGetNumConfiguredPipes(WDFUSBINTERFACE Interface);
WDFUSBPIPE WdfUsbInterfaceGetConfiguredPipe(WDFUSBINTERFACE Interface, UCHAR PipeIndex,
                                            WDF_USB_PIPE_INFORMATION* PipeInfo);
void WdfUsbTargetPipeSetNoMaximumPacketSizeCheck(WDFUSBPIPE Pipe);
BOOLEAN WdfUsbTargetPipeIsInEndpoint(WDFUSBPIPE Pipe);
BOOLEAN WdfUsbTargetPipeIsOutEndpoint(WDFUSBPIPE Pipe);
WDFIOTARGET WdfUsbTargetPipeGetIoTarget(WDFUSBPIPE Pipe);
NTSTATUS WdfUsbTargetPipeFormatRequestForWrite(WDFUSBPIPE Pipe, WDFREQUEST Request,
                                               WDFMEMORY WriteMemory,
                                               const WDFMEMORY_OFFSET* WriteOffset);

using EVT_WDF_USB_READER_COMPLETION_ROUTINE = void(WDFUSBPIPE Pipe, WDFMEMORY Buffer,
                                                   size_t NumBytesTransferred, WDFCONTEXT Context);
using EVT_WDF_USB_READERS_FAILED = BOOLEAN(WDFUSBPIPE Pipe, NTSTATUS Status, int UsbdStatus);
constexpr UCHAR WDF_USB_CONTINUOUS_READER_DEFAULT_READS = 0;  // the framework's own number
struct WDF_USB_CONTINUOUS_READER_CONFIG {
  size_t TransferLength = 0;
  size_t HeaderLength = 0;
  size_t TrailerLength = 0;
  UCHAR NumPendingReads = 0;
  EVT_WDF_USB_READER_COMPLETION_ROUTINE* EvtUsbTargetPipeReadComplete = nullptr;
  WDFCONTEXT EvtUsbTargetPipeReadCompleteContext = nullptr;
  EVT_WDF_USB_READERS_FAILED* EvtUsbTargetPipeReadersFailed = nullptr;
};
inline void WDF_USB_CONTINUOUS_READER_CONFIG_INIT(WDF_USB_CONTINUOUS_READER_CONFIG* Config,
                                                  EVT_WDF_USB_READER_COMPLETION_ROUTINE* Routine,
                                                  WDFCONTEXT Context, size_t TransferLength) {
  *Config = WDF_USB_CONTINUOUS_READER_CONFIG{};
  Config->TransferLength = TransferLength;
  Config->EvtUsbTargetPipeReadComplete = Routine;
  Config->EvtUsbTargetPipeReadCompleteContext = Context;
}
// Reads run while the pipe's target is started; each completed read calls
// the routine on the bus's event thread and is sent again.
NTSTATUS WdfUsbTargetPipeConfigContinuousReader(WDFUSBPIPE Pipe,
                                                const WDF_USB_CONTINUOUS_READER_CONFIG* Config);

#define USB_ENDPOINT_DIRECTION_IN(a) (((a)&0x80) != 0)
