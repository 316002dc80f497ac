/*
 * Brings up the USB side of a CDC NCM function: finds its two interfaces in the configuration
 * descriptor, agrees the block format and sizes with the device, and opens the pipes.
 * UsbNcmInitUsbDevice runs the steps in the order they depend on: descriptors, NTB parameters
 * while the data interface is at setting 0, setting 1 and its pipes, then the readers, output
 * buffer, write request and the two NTB states sized from those results. A failing step ends the
 * set-up with its status.
 */
#include "ncmdriver/UsbNcmHostDevice.h"

#include <cstring>

#include "ncmdriver/UsbNcmDataPath.h"

namespace {

constexpr UCHAR USB_INTERFACE_DESCRIPTOR_TYPE = 4;
constexpr UCHAR USB_CS_INTERFACE_DESCRIPTOR_TYPE = 0x24;
constexpr UCHAR CDC_ETHERNET_SUBTYPE = 0x0F;
constexpr UCHAR CDC_NCM_SUBTYPE = 0x1A;
constexpr USHORT MAX_FRAME_SIZE = 9014;
constexpr ULONG NTB_IN_MAX = 65536;

// Zero is refused too. 8 & 7 is 0, so 8 passes; 6 & 5 is 4, so 6 does not.
bool PowerOfTwo(uint32_t v) {
  return v && !(v & (v - 1));
}

}  // namespace

UsbNcmHostDevice* GetHostDevice(WDFDEVICE Device) {
  return WdfObjectGetTypedContext<UsbNcmHostDevice>(Device);
}

// Steps through the descriptors by their length bytes and picks out the NCM parts. The descriptor
// pointers in Found point into Config, which must stay allocated while they are used. When a part
// occurs twice the later one wins, and other kinds are stepped over. Success does not mean that
// all parts were found; the caller checks that.
NTSTATUS UsbNcmWalkDescriptors(const UCHAR* Config, ULONG Size, NCM_FUNCTION_DESCRIPTORS* Found) {
  *Found = NCM_FUNCTION_DESCRIPTORS{};
  if (Size < 4) return NCM_STATUS_NOT_NCM;
  ULONG total = Config[2] | Config[3] << 8;
  if (total > Size) total = Size;  // never past what was read
  for (ULONG off = 0; off < total;) {
    const UCHAR* d = Config + off;
    const ULONG len = d[0];
    // A descriptor that cannot advance the walk or runs past the end.
    if (len < 2 || len > total - off) return NCM_STATUS_NOT_NCM;
    const UCHAR type = d[1];
    if (type == USB_INTERFACE_DESCRIPTOR_TYPE) {
      if (len != 9) return NCM_STATUS_NOT_NCM;
      const UCHAR number = d[2], alternate = d[3], endpoints = d[4];
      const UCHAR cls = d[5], subclass = d[6], protocol = d[7];
      // Class 2 with subclass 0x0D is the NCM control interface, whose one endpoint is the
      // interrupt pipe. For the data interface only alternate setting 1 counts, as it carries the
      // two bulk endpoints; setting 0 is passed over.
      if (cls == 0x02 && subclass == 0x0D) {
        if (endpoints != 1) return NCM_STATUS_NOT_NCM;
        Found->commNumber = number;
        Found->commSeen = true;
      } else if (cls == 0x0A && protocol == 0x01 && alternate == 1) {
        if (endpoints != 2) return NCM_STATUS_NOT_NCM;
        Found->dataNumber = number;
        Found->dataSeen = true;
      }
    } else if (type == USB_CS_INTERFACE_DESCRIPTOR_TYPE) {
      if (len < 3) return NCM_STATUS_NOT_NCM;
      if (d[2] == CDC_ETHERNET_SUBTYPE) {
        if (len != 13) return NCM_STATUS_NOT_NCM;
        Found->ethernet = d;
      } else if (d[2] == CDC_NCM_SUBTYPE) {
        if (len != 6) return NCM_STATUS_NOT_NCM;
        Found->ncm = d;
      }
    }
    off += len;
  }
  return STATUS_SUCCESS;
}

NTSTATUS UsbNcmSendClassRequest(UsbNcmHostDevice* Device, UCHAR Request, BOOLEAN DeviceToHost,
                                USHORT Value, void* Data, USHORT Length) {
  WDF_USB_CONTROL_SETUP_PACKET setup;
  // A class request to an interface: 0xA1 reads from the device, 0x21 writes to it. The index
  // names the control interface, so commInterface must be set before the first call.
  setup.bmRequestType = DeviceToHost ? 0xA1 : 0x21;
  setup.bRequest = Request;
  setup.wValue = Value;
  setup.wIndex = WdfUsbInterfaceGetInterfaceNumber(Device->commInterface);
  setup.wLength = Data ? Length : 0;
  WDF_MEMORY_DESCRIPTOR memory;
  if (Data) WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&memory, Data, Length);
  // A device that never answers must not hold the set-up for ever.
  WDF_REQUEST_SEND_OPTIONS options;
  WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
  WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options,
                                       WDF_REL_TIMEOUT_IN_SEC(NCM_CLASS_REQUEST_TIMEOUT_SEC));
  return WdfUsbTargetDeviceSendControlTransferSynchronously(
      Device->usbDevice, WDF_NO_HANDLE, &options, &setup, Data ? &memory : nullptr, nullptr);
}

NTSTATUS UsbNcmReadNtbParameters(UsbNcmHostDevice* Device, const UCHAR*,
                                 const UCHAR* EthernetDescriptor) {
  // Little-endian segment size at bytes 8 and 9: EA 05 is 1514. It counts a whole frame with its
  // Ethernet header, hence the floor of 14; above 9014 it is cut to that.
  const USHORT segment = EthernetDescriptor[8] | EthernetDescriptor[9] << 8;
  if (segment < 14) return NCM_STATUS_NOT_NCM;
  Device->maxFrameSize = segment > MAX_FRAME_SIZE ? MAX_FRAME_SIZE : segment;

  // Zeroed so that a string shorter than 12 characters stops the digit loop at the first missing
  // one.
  char16_t text[12] = {};
  USHORT chars = 12;
  NTSTATUS status = WdfUsbTargetDeviceQueryString(Device->usbDevice, WDF_NO_HANDLE, nullptr, text,
                                                  &chars, EthernetDescriptor[3], 0x0409);
  if (!NT_SUCCESS(status)) return status;
  std::memset(Device->mac, 0, sizeof Device->mac);
  auto nibble = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  };
  // Two digits make a byte, high half first: '5' then 'E' give 0x50, then 0x5E. The first
  // character that is not accepted ends the loop, and the bytes after it keep the zeros set above.
  for (int i = 0; i < 12; ++i) {
    const int v = nibble(text[i]);
    if (v < 0) {
      if (text[i] >= u'a' && text[i] <= u'f')
        DbgPrint(
            "velwire: the device's MAC address string is in lower case; bytes from %d on stay 0",
            i / 2);
      break;
    }
    Device->mac[i / 2] |= static_cast<UCHAR>(i % 2 ? v : v << 4);
  }

  NCM_NTB_PARAMETERS& p = Device->ntbParameters;
  status = UsbNcmSendClassRequest(Device, USB_CDC_GET_NTB_PARAMETERS, true, 0, &p, sizeof p);
  if (!NT_SUCCESS(status)) return status;
  // Bit 0 stands for 16-bit blocks, which the standard requires of each device; bit 1 adds 32-bit
  // ones, chosen below when offered.
  if (!(p.bmNtbFormatsSupported & 1)) return NCM_STATUS_NOT_NCM;
  const bool is32 = p.bmNtbFormatsSupported & 2;
  // Whatever the device takes, a block this driver builds fits its width.
  const ULONG outMax = is32 ? 65536 : 65535;
  // A 16-bit header states the block length in 16 bits, so 65535 is the most it can hold.
  const ULONG outSize = p.dwNtbOutMaxSize > outMax ? outMax : p.dwNtbOutMaxSize;
  // Parameters that would place a datagram or an NDP outside the block: the
  // smallest block, an NDP with only its terminator, goes at the NTH's end
  // aligned.
  const ULONG nth = is32 ? NTH32_SIZE : NTH16_SIZE;
  const ULONG emptyNdp = is32 ? NDP32_HEADER + 8 : NDP16_HEADER + 4;
  // The alignment is known to be non-zero before it divides. With 16-bit blocks and alignment 32
  // the NDP goes at (12 + 31) / 32 * 32 = 32 and needs 12 bytes, so the device must take at least
  // 44; with alignment 4 it is 12 + 12 = 24.
  if (!PowerOfTwo(p.wNdpOutAlignment) || !PowerOfTwo(p.wNdpOutDivisor) ||
      p.wNdpOutPayloadRemainder >= p.wNdpOutDivisor || p.dwNtbInMaxSize < nth ||
      (nth + p.wNdpOutAlignment - 1) / p.wNdpOutAlignment * p.wNdpOutAlignment + emptyNdp >
          outSize) {
    DbgPrint("velwire: the device's NTB parameters break the standard");
    return NCM_STATUS_NOT_NCM;
  }
  if (is32) {
    // Sent while the data interface is still at setting 0, as the standard asks. is32 is set only
    // once the device has accepted, because builder and parser take their width from it.
    status = UsbNcmSendClassRequest(Device, USB_CDC_SET_NTB_FORMAT, false, 1, nullptr, 0);
    if (!NT_SUCCESS(status)) return status;
    Device->is32 = true;
  }
  // The bulk-in reader is configured with this size, so a device that could send more has to be
  // told the lower limit, or a block could be larger than the read.
  Device->ntbInSize = p.dwNtbInMaxSize > NTB_IN_MAX ? NTB_IN_MAX : p.dwNtbInMaxSize;
  if (p.dwNtbInMaxSize > NTB_IN_MAX) {
    uint8_t size[4] = {0x00, 0x00, 0x01, 0x00};  // 65536
    status = UsbNcmSendClassRequest(Device, USB_CDC_SET_NTB_INPUT_SIZE, false, 0, size, 4);
    if (!NT_SUCCESS(status)) return status;
  }
  Device->ntbOutSize = outSize;
  return STATUS_SUCCESS;
}

NTSTATUS UsbNcmSelectConfiguration(UsbNcmHostDevice* Device) {
  // The first call passes no buffer and is expected to fail, giving only the size.
  USHORT size = 0;
  NTSTATUS status = WdfUsbTargetDeviceRetrieveConfigDescriptor(Device->usbDevice, nullptr, &size);
  if (status != STATUS_BUFFER_TOO_SMALL) return status;
  WDF_OBJECT_ATTRIBUTES attributes;
  WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
  attributes.ParentObject = Device->device;
  WDFMEMORY memory;
  void* buffer;
  status = WdfMemoryCreate(&attributes, NonPagedPool, 0, size, &memory, &buffer);
  if (!NT_SUCCESS(status)) return status;
  std::memset(buffer, 0, size);
  status = WdfUsbTargetDeviceRetrieveConfigDescriptor(Device->usbDevice, buffer, &size);
  if (!NT_SUCCESS(status)) return status;

  NCM_FUNCTION_DESCRIPTORS found;
  status = UsbNcmWalkDescriptors(static_cast<const UCHAR*>(buffer), size, &found);
  if (!NT_SUCCESS(status)) return status;
  // Without the Ethernet descriptor there is no MAC and no segment size;
  // without both interfaces no function.
  if (!found.ethernet || !found.commSeen || !found.dataSeen) return NCM_STATUS_NOT_NCM;

  const UCHAR count = WdfUsbTargetDeviceGetNumInterfaces(Device->usbDevice);
  // The walk yields interface numbers while the framework works with handles, so the two are
  // matched by number.
  for (UCHAR i = 0; i < count; ++i) {
    WDFUSBINTERFACE iface = WdfUsbTargetDeviceGetInterface(Device->usbDevice, i);
    const UCHAR number = WdfUsbInterfaceGetInterfaceNumber(iface);
    if (number == found.commNumber) Device->commInterface = iface;
    if (number == found.dataNumber) Device->dataInterface = iface;
  }
  if (!Device->commInterface || !Device->dataInterface ||
      Device->commInterface == Device->dataInterface)
    return NCM_STATUS_NOT_NCM;

  // Both interfaces start at setting 0; UsbNcmConfigurePipes moves the data interface to setting 1
  // after the NTB parameters are agreed.
  WDF_USB_INTERFACE_SETTING_PAIR pairs[2];
  pairs[0].UsbInterface = Device->commInterface;
  pairs[0].SettingIndex = 0;
  pairs[1].UsbInterface = Device->dataInterface;
  pairs[1].SettingIndex = 0;
  WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
  WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_MULTIPLE_INTERFACES(&params, 2, pairs);
  status = WdfUsbTargetDeviceSelectConfig(Device->usbDevice, WDF_NO_OBJECT_ATTRIBUTES, &params);
  if (!NT_SUCCESS(status)) return status;
  return UsbNcmReadNtbParameters(Device, found.ncm, found.ethernet);
}

NTSTATUS UsbNcmConfigurePipes(UsbNcmHostDevice* Device) {
  WDF_USB_INTERFACE_SELECT_SETTING_PARAMS setting;
  // The bulk endpoints belong to setting 1, so it is selected before the pipes are counted.
  WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(&setting, 1);
  NTSTATUS status =
      WdfUsbInterfaceSelectSetting(Device->dataInterface, WDF_NO_OBJECT_ATTRIBUTES, &setting);
  if (!NT_SUCCESS(status)) return status;

  WDF_USB_PIPE_INFORMATION info;
  if (WdfUsbInterfaceGetNumConfiguredPipes(Device->commInterface) != 1) return NCM_STATUS_NOT_NCM;
  WDFUSBPIPE pipe = WdfUsbInterfaceGetConfiguredPipe(Device->commInterface, 0, &info);
  if (!pipe || info.PipeType != WdfUsbPipeTypeInterrupt) return NCM_STATUS_NOT_NCM;
  WdfUsbTargetPipeSetNoMaximumPacketSizeCheck(pipe);
  Device->interruptPipe = pipe;
  Device->interruptMaxPacket = info.MaximumPacketSize;

  if (WdfUsbInterfaceGetNumConfiguredPipes(Device->dataInterface) != 2) return NCM_STATUS_NOT_NCM;
  for (UCHAR i = 0; i < 2; ++i) {
    pipe = WdfUsbInterfaceGetConfiguredPipe(Device->dataInterface, i, &info);
    if (!pipe || info.PipeType != WdfUsbPipeTypeBulk) return NCM_STATUS_NOT_NCM;
    // The framework otherwise wants read sizes to be multiples of the maximum packet size, which a
    // block size chosen by the device need not be.
    WdfUsbTargetPipeSetNoMaximumPacketSizeCheck(pipe);
    if (WdfUsbTargetPipeIsInEndpoint(pipe))
      Device->bulkInPipe = pipe;
    else if (WdfUsbTargetPipeIsOutEndpoint(pipe))
      Device->bulkOutPipe = pipe;
    else
      return NCM_STATUS_NOT_NCM;
  }
  // Two bulk pipes in the same direction pass the loop but leave the other handle null, and are
  // caught here.
  if (!Device->interruptPipe || !Device->bulkInPipe || !Device->bulkOutPipe)
    return NCM_STATUS_NOT_NCM;
  return STATUS_SUCCESS;
}

NTSTATUS UsbNcmInitUsbDevice(UsbNcmHostDevice* Device) {
  NTSTATUS status =
      WdfUsbTargetDeviceCreate(Device->device, WDF_NO_OBJECT_ATTRIBUTES, &Device->usbDevice);
  if (!NT_SUCCESS(status)) return status;
  status = WdfUsbTargetDeviceResetPortSynchronously(Device->usbDevice);
  if (!NT_SUCCESS(status)) return status;
  WDF_USB_DEVICE_INFORMATION information;
  status = WdfUsbTargetDeviceRetrieveInformation(Device->usbDevice, &information);
  if (!NT_SUCCESS(status)) return status;
  status = UsbNcmSelectConfiguration(Device);
  if (!NT_SUCCESS(status)) return status;
  status = UsbNcmConfigurePipes(Device);
  if (!NT_SUCCESS(status)) return status;

  WDF_USB_CONTINUOUS_READER_CONFIG reader;
  WDF_USB_CONTINUOUS_READER_CONFIG_INIT(&reader, UsbNcmBulkInReadComplete, Device,
                                        Device->ntbInSize);
  // Three reads are pending at once, so another block can arrive while one is being parsed; the
  // parser's lock keeps them apart. Reading begins only when the pipe's target is started, in
  // UsbNcmRestart.
  reader.NumPendingReads = 3;
  status = WdfUsbTargetPipeConfigContinuousReader(Device->bulkInPipe, &reader);
  if (!NT_SUCCESS(status)) return status;
  WDF_USB_CONTINUOUS_READER_CONFIG_INIT(&reader, UsbNcmInterruptReadComplete, Device,
                                        Device->interruptMaxPacket);
  status = WdfUsbTargetPipeConfigContinuousReader(Device->interruptPipe, &reader);
  if (!NT_SUCCESS(status)) return status;

  WDF_OBJECT_ATTRIBUTES attributes;
  WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
  attributes.ParentObject = Device->device;
  void* buffer;
  status = WdfMemoryCreate(&attributes, NonPagedPool, 0, Device->ntbOutSize, &Device->ntbOutMemory,
                           &buffer);
  if (!NT_SUCCESS(status)) return status;
  Device->ntbOutBuffer = static_cast<uint8_t*>(buffer);
  status = WdfRequestCreate(&attributes, WDF_NO_HANDLE, &Device->writeRequest);
  if (!NT_SUCCESS(status)) return status;

  const NCM_NTB_PARAMETERS& p = Device->ntbParameters;
  // A device limit of 0 means no limit; the datagram table still needs a size, and 16 is taken.
  const USHORT datagrams = p.wNtbOutMaxDatagrams ? p.wNtbOutMaxDatagrams : 16;
  // Builder and parser are separate states, so sending and receiving share no parse or build
  // position and need no common lock.
  status = NtbStateCreate(Device->device, Device->is32, datagrams, p.wNdpOutAlignment,
                          p.wNdpOutDivisor, p.wNdpOutPayloadRemainder, &Device->builder);
  if (!NT_SUCCESS(status)) return status;
  return NtbStateCreate(Device->device, Device->is32, datagrams, p.wNdpOutAlignment,
                        p.wNdpOutDivisor, p.wNdpOutPayloadRemainder, &Device->parser);
}
