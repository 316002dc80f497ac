#pragma once
// The device context: the USB CDC-NCM function the adapter runs on, its
// interfaces, pipes, negotiated transfer-block parameters and the one write.

#include <cstdint>

#include "ncmdriver/NtbState.h"
#include "platform/kernel/Wdf.h"

struct UsbNcmAdapter;

// The NTB Parameter Structure exactly as GET_NTB_PARAMETERS returns it (its
// fields fall on their natural alignment).
struct NCM_NTB_PARAMETERS {
  USHORT wLength;
  USHORT bmNtbFormatsSupported;
  ULONG dwNtbInMaxSize;
  USHORT wNdpInDivisor;
  USHORT wNdpInPayloadRemainder;
  USHORT wNdpInAlignment;
  USHORT wReserved;
  ULONG dwNtbOutMaxSize;
  USHORT wNdpOutDivisor;
  USHORT wNdpOutPayloadRemainder;
  USHORT wNdpOutAlignment;
  USHORT wNtbOutMaxDatagrams;
};
static_assert(sizeof(NCM_NTB_PARAMETERS) == 28);

struct UsbNcmHostDevice {
  WDFDEVICE device;
  UsbNcmAdapter* adapter;  // set once the adapter is fully initialised
  WDFUSBDEVICE usbDevice;
  WDFUSBINTERFACE commInterface, dataInterface;
  WDFUSBPIPE interruptPipe, bulkInPipe, bulkOutPipe;
  ULONG interruptMaxPacket;
  UCHAR mac[6];
  NCM_NTB_PARAMETERS ntbParameters;
  BOOLEAN is32;
  USHORT maxFrameSize;  // largest Ethernet frame, header included
  ULONG ntbInSize;      // transfer size of each bulk-IN read
  WDFREQUEST writeRequest;
  WDFMEMORY ntbOutMemory;
  uint8_t* ntbOutBuffer;
  ULONG ntbOutSize;  // bytes of ntbOutBuffer
  NtbState* builder;
  NtbState* parser;
};

// The device is no usable NCM function.
constexpr NTSTATUS NCM_STATUS_NOT_NCM = STATUS_DEVICE_HARDWARE_ERROR;

constexpr UCHAR USB_CDC_GET_NTB_PARAMETERS = 0x80;
constexpr UCHAR USB_CDC_SET_NTB_FORMAT = 0x84;
constexpr UCHAR USB_CDC_SET_NTB_INPUT_SIZE = 0x86;
// Class requests end after this long (a device that never answers).
constexpr int64_t NCM_CLASS_REQUEST_TIMEOUT_SEC = 5;

// What the configuration descriptor's walk found of the function.
struct NCM_FUNCTION_DESCRIPTORS {
  UCHAR commNumber, dataNumber;
  bool commSeen, dataSeen;
  const UCHAR* ethernet;  // Ethernet Networking functional descriptor
  const UCHAR* ncm;       // NCM functional descriptor
};
// Walks a configuration descriptor (Size bytes read); NCM_STATUS_NOT_NCM at
// any breach.
NTSTATUS UsbNcmWalkDescriptors(const UCHAR* Config, ULONG Size, NCM_FUNCTION_DESCRIPTORS* Found);

NTSTATUS UsbNcmInitUsbDevice(UsbNcmHostDevice* Device);
NTSTATUS UsbNcmSelectConfiguration(UsbNcmHostDevice* Device);
NTSTATUS UsbNcmReadNtbParameters(UsbNcmHostDevice* Device, const UCHAR* NcmDescriptor,
                                 const UCHAR* EthernetDescriptor);
NTSTATUS UsbNcmConfigurePipes(UsbNcmHostDevice* Device);
NTSTATUS UsbNcmSendClassRequest(UsbNcmHostDevice* Device, UCHAR Request, BOOLEAN DeviceToHost,
                                USHORT Value, void* Data, USHORT Length);

UsbNcmHostDevice* GetHostDevice(WDFDEVICE Device);
