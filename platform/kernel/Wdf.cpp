/*
 * Implements a set of WDF calls for a USB driver on top of IUsbBus. Objects form a tree in which a
 * parent owns and deletes its children. A USB device object is built from the configuration
 * descriptor, selecting a setting creates an interface's pipes, and each pipe has one I/O target
 * through which its transfers go. A write is formatted for a pipe, then sent; a continuous reader
 * is configured first and begins reading when its target is started. Asynchronous completions
 * arrive on the bus's event thread, so a target's lock guards its started state.
 */
#include "platform/kernel/Wdf.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/kernel/UsbBus.h"

namespace {
std::atomic<size_t> GAlive{0};
// The default parent of memory and requests created without one; they die with the driver.
WDFDRIVER GDriver = nullptr;

// Negative time-outs are relative, in units of 100 ns: -5000000 gives 500 ms. One below a
// millisecond, such as -5000, divides to 0 and is raised to 1, because 0 tells the bus to wait for
// ever.
uint32_t TimeoutMs(const WDF_REQUEST_SEND_OPTIONS* Options) {
  if (!Options || !(Options->Flags & WDF_REQUEST_SEND_OPTION_TIMEOUT) || Options->Timeout >= 0)
    return 0;
  return static_cast<uint32_t>(std::max<int64_t>(1, -Options->Timeout / 10000));
}
}  // namespace

// A node of the ownership tree. Deleting one deletes everything below it, so a handle to a child
// must not be used after its parent is gone.
struct WdfObject {
  WdfObject* Parent = nullptr;
  std::vector<WdfObject*> Children;
  void* Context = nullptr;
  std::function<void(void*)> ContextDestroy;

  WdfObject() { ++GAlive; }
  virtual ~WdfObject() {
    // Children go first, newest first, while this object's state still holds.
    while (!Children.empty()) {
      // Taken off the list by hand, since a child's destructor does not unlink itself from its
      // parent.
      WdfObject* c = Children.back();
      Children.pop_back();
      c->Parent = nullptr;
      delete c;
    }
    // The context outlives the children, whose teardown may still use it.
    if (Context && ContextDestroy) ContextDestroy(Context);
    --GAlive;
  }
  // Links the object under the parent named in the attributes, or else under DefaultParent. With
  // neither it is a root and lives until WdfObjectDelete is called on it. The context is created
  // last, once the object has its place in the tree.
  void Adopt(const WDF_OBJECT_ATTRIBUTES* Attributes, WdfObject* DefaultParent) {
    WdfObject* parent =
        Attributes && Attributes->ParentObject ? Attributes->ParentObject : DefaultParent;
    Parent = parent;
    if (parent) parent->Children.push_back(this);
    if (Attributes && Attributes->ContextCreate) {
      Context = Attributes->ContextCreate();
      ContextDestroy = Attributes->ContextDestroy;
    }
  }
};

struct WdfDriverObject : WdfObject {};

struct WdfDeviceObject : WdfObject {
  std::shared_ptr<IUsbBus> Bus;
  DEVICE_OBJECT* Owner = nullptr;
  ~WdfDeviceObject() override {
    // The DEVICE_OBJECT points back here; the link is cleared only if it has not been moved to
    // another object since.
    if (Owner && Owner->Wdf == this) Owner->Wdf = nullptr;
  }
};

struct WdfMemoryObject : WdfObject {
  std::vector<uint8_t> Bytes;
};

// One endpoint's transfers. It holds its own share of the bus, so Cancel in the destructor still
// works when the device object's share has already been released.
struct WdfIoTargetObject : WdfObject {
  WdfDeviceObject* Device = nullptr;
  WdfUsbPipeObject* Pipe = nullptr;
  std::shared_ptr<IUsbBus> Bus;
  uint8_t Endpoint = 0;
  std::mutex Lock;
  bool Started = true;  // a pipe's target starts with the pipe
  bool HasReader = false;
  WDF_USB_CONTINUOUS_READER_CONFIG Reader;
  std::vector<WdfMemoryObject*> ReadMemory;
  int Failures = 0;

  ~WdfIoTargetObject() override {
    {
      // Started is cleared first so that a read completing now is not submitted again. The lock is
      // released before Cancel, which waits for completions that take the same lock in ReadDone.
      // The read buffers are children, so they are freed only after this body has cancelled the
      // reads into them.
      std::lock_guard<std::mutex> g(Lock);
      Started = false;
    }
    if (Bus) Bus->Cancel(Endpoint);
  }
  void SubmitRead(size_t Index);
  void ReadDone(size_t Index, NTSTATUS Status, size_t Transferred);
};

struct WdfUsbPipeObject : WdfObject {
  WDF_USB_PIPE_INFORMATION Info;
  WdfIoTargetObject* Target = nullptr;
};

struct TUsbEndpoint {
  uint8_t Address, Attributes, Interval;
  uint16_t MaxPacket;
};
struct TUsbSetting {
  uint8_t Alternate;
  std::vector<TUsbEndpoint> Endpoints;
};

struct WdfUsbDeviceObject;
// Settings holds each alternate setting in descriptor order. Pipes belongs to the selected setting
// and stays empty until one is selected.
struct WdfUsbInterfaceObject : WdfObject {
  WdfUsbDeviceObject* Device = nullptr;
  uint8_t Number = 0;
  std::vector<TUsbSetting> Settings;
  std::vector<WdfUsbPipeObject*> Pipes;
};

struct WdfUsbDeviceObject : WdfObject {
  WdfDeviceObject* Device = nullptr;
  std::shared_ptr<IUsbBus> Bus;
  std::vector<WdfUsbInterfaceObject*> Interfaces;
};

// Data points into a memory object the request does not own, so that memory has to outlive the
// transfer. Formatted names the target the request was prepared for; null means it can't be sent.
struct WdfRequestObject : WdfObject {
  EVT_WDF_REQUEST_COMPLETION_ROUTINE* Routine = nullptr;
  WDFCONTEXT RoutineContext = nullptr;
  NTSTATUS Status = STATUS_SUCCESS;
  size_t Information = 0;
  WdfIoTargetObject* Formatted = nullptr;
  uint8_t* Data = nullptr;
  size_t Length = 0;
};

namespace {
// These casts are unchecked: the caller has to pass a handle of the right kind.
WdfDeviceObject* AsDev(WdfObject* o) {
  return static_cast<WdfDeviceObject*>(o);
}
WdfMemoryObject* AsMem(WdfObject* o) {
  return static_cast<WdfMemoryObject*>(o);
}
WdfIoTargetObject* AsTarget(WdfObject* o) {
  return static_cast<WdfIoTargetObject*>(o);
}
WdfUsbPipeObject* AsPipe(WdfObject* o) {
  return static_cast<WdfUsbPipeObject*>(o);
}
WdfUsbInterfaceObject* AsIf(WdfObject* o) {
  return static_cast<WdfUsbInterfaceObject*>(o);
}
WdfUsbDeviceObject* AsUsb(WdfObject* o) {
  return static_cast<WdfUsbDeviceObject*>(o);
}
WdfRequestObject* AsReq(WdfObject* o) {
  return static_cast<WdfRequestObject*>(o);
}
}  // namespace

void* WdfObjectGetContext(WDFOBJECT Object) {
  return Object ? Object->Context : nullptr;
}

void WdfObjectDelete(WDFOBJECT Object) {
  if (!Object) return;
  // Unlinked before the delete; otherwise the parent's destructor would delete the object a second
  // time.
  if (Object->Parent) {
    auto& c = Object->Parent->Children;
    c.erase(std::remove(c.begin(), c.end(), Object), c.end());
    Object->Parent = nullptr;
  }
  delete Object;
}

size_t WdfObjectsAlive() {
  return GAlive;
}

// ---- driver and device -----------------------------------------------------

NTSTATUS WdfDriverCreate(PDRIVER_OBJECT DriverObject, const std::string&,
                         const WDF_OBJECT_ATTRIBUTES* Attributes, const WDF_DRIVER_CONFIG*,
                         WDFDRIVER* Driver) {
  auto* d = new WdfDriverObject;
  d->Adopt(Attributes, nullptr);
  DriverObject->WdfDriver = d;
  GDriver = d;
  if (Driver) *Driver = d;
  return STATUS_SUCCESS;
}

void WdfDriverMiniportUnload(WDFDRIVER Driver) {
  // Cleared before the tree comes down, so nothing new is adopted by a driver that is being
  // deleted.
  if (GDriver == Driver) GDriver = nullptr;
  WdfObjectDelete(Driver);
}

WDFDRIVER WdfGetDriver() {
  return GDriver;
}

NTSTATUS WdfDeviceMiniportCreate(WDFDRIVER, const WDF_OBJECT_ATTRIBUTES* Attributes,
                                 PDEVICE_OBJECT DeviceObject, PDEVICE_OBJECT, PDEVICE_OBJECT,
                                 WDFDEVICE* Device) {
  if (!DeviceObject) return STATUS_INVALID_PARAMETER;
  auto* d = new WdfDeviceObject;
  // There is no default parent, not even the driver: without one in the attributes, the device has
  // to be deleted on its own.
  d->Adopt(Attributes, nullptr);
  d->Bus = DeviceObject->Bus;
  d->Owner = DeviceObject;
  DeviceObject->Wdf = d;
  *Device = d;
  return STATUS_SUCCESS;
}

// ---- memory ----------------------------------------------------------------

NTSTATUS WdfMemoryCreate(const WDF_OBJECT_ATTRIBUTES* Attributes, POOL_TYPE, ULONG,
                         size_t BufferSize, WDFMEMORY* Memory, void** Buffer) {
  if (BufferSize == 0) return STATUS_INVALID_PARAMETER;
  auto* m = new WdfMemoryObject;
  // The size is fixed here, so the pointer handed out stays valid until the object is deleted.
  m->Bytes.assign(BufferSize, 0);
  m->Adopt(Attributes, GDriver);
  *Memory = m;
  if (Buffer) *Buffer = m->Bytes.data();
  return STATUS_SUCCESS;
}

void* WdfMemoryGetBuffer(WDFMEMORY Memory, size_t* BufferSize) {
  if (BufferSize) *BufferSize = AsMem(Memory)->Bytes.size();
  return AsMem(Memory)->Bytes.data();
}

// ---- requests and targets --------------------------------------------------

NTSTATUS WdfRequestCreate(const WDF_OBJECT_ATTRIBUTES* Attributes, WDFIOTARGET,
                          WDFREQUEST* Request) {
  auto* r = new WdfRequestObject;
  r->Adopt(Attributes, GDriver);
  *Request = r;
  return STATUS_SUCCESS;
}

void WdfRequestSetCompletionRoutine(WDFREQUEST Request, EVT_WDF_REQUEST_COMPLETION_ROUTINE* Routine,
                                    WDFCONTEXT Context) {
  AsReq(Request)->Routine = Routine;
  AsReq(Request)->RoutineContext = Context;
}

NTSTATUS WdfRequestGetStatus(WDFREQUEST Request) {
  return AsReq(Request)->Status;
}

// Clears the formatting, so the request has to be formatted again before the next send. The
// completion routine and its context are kept.
NTSTATUS WdfRequestReuse(WDFREQUEST Request, const WDF_REQUEST_REUSE_PARAMS* Params) {
  AsReq(Request)->Status = Params->Status;
  AsReq(Request)->Information = 0;
  AsReq(Request)->Formatted = nullptr;
  return STATUS_SUCCESS;
}

BOOLEAN WdfRequestSend(WDFREQUEST Request, WDFIOTARGET Target,
                       const WDF_REQUEST_SEND_OPTIONS* Options) {
  // Refuses a request that was never formatted, or was formatted for another pipe: its buffer was
  // not prepared for this endpoint.
  if (!Target || AsReq(Request)->Formatted != Target) {
    AsReq(Request)->Status = STATUS_INVALID_DEVICE_STATE;
    return false;
  }
  {
    std::lock_guard<std::mutex> g(AsTarget(Target)->Lock);
    if (!AsTarget(Target)->Started) {
      AsReq(Request)->Status = STATUS_INVALID_DEVICE_STATE;
      return false;
    }
  }
  // Set before Submit, because the completion may run on the event thread before Submit returns;
  // setting it afterwards could overwrite the real result.
  AsReq(Request)->Status = STATUS_PENDING;
  bool sent = AsTarget(Target)->Bus->Submit(
      AsTarget(Target)->Endpoint, AsReq(Request)->Data, AsReq(Request)->Length, TimeoutMs(Options),
      [Request, Target](NTSTATUS Status, size_t Transferred) {
        // The result is stored before the routine runs, so the routine can read it with
        // WdfRequestGetStatus. Nothing here touches the request after the routine, which may
        // therefore reuse and resend it.
        AsReq(Request)->Status = Status;
        AsReq(Request)->Information = Transferred;
        WDF_REQUEST_COMPLETION_PARAMS params;
        params.IoStatus.Status = Status;
        params.IoStatus.Information = Transferred;
        if (AsReq(Request)->Routine)
          AsReq(Request)->Routine(Request, Target, &params, AsReq(Request)->RoutineContext);
      });
  // A transfer that never started gets no completion call, so its status has to be set here.
  if (!sent) AsReq(Request)->Status = STATUS_DEVICE_NOT_CONNECTED;
  return sent;
}

// Both callers hold Lock. A bus must therefore not run the completion from inside Submit, as
// ReadDone would wait for the lock its own thread holds.
void WdfIoTargetObject::SubmitRead(size_t Index) {
  auto& data = ReadMemory[Index]->Bytes;
  bool sent = Bus->Submit(
      Endpoint, data.data(), data.size(), 0,
      [this, Index](NTSTATUS Status, size_t Transferred) { ReadDone(Index, Status, Transferred); });
  (void)sent;  // a bus that is gone reads nothing more
}

void WdfIoTargetObject::ReadDone(size_t Index, NTSTATUS Status, size_t Transferred) {
  // A cancelled read comes from a stop or a teardown. Its buffer rests until WdfIoTargetStart
  // submits it again.
  if (Status == STATUS_CANCELLED) return;
  bool again;
  if (NT_SUCCESS(Status)) {
    Failures = 0;
    // Called without the lock, so the driver may stop the target from here. The same buffer is
    // then used for the next read, so the driver has to take its data before returning.
    Reader.EvtUsbTargetPipeReadComplete(Pipe, ReadMemory[Index], Transferred,
                                        Reader.EvtUsbTargetPipeReadCompleteContext);
    again = true;
  } else {
    // The framework resets the pipe and reads on, unless the driver says
    // otherwise or the device is gone.
    again = Status != STATUS_DEVICE_NOT_CONNECTED && ++Failures < 100;
    // Without this callback, 99 failures in a row are read past and the 100th ends the read; the
    // count is shared by the target's buffers and a success sets it to 0. With the callback, its
    // answer alone decides, whatever the count or status.
    if (Reader.EvtUsbTargetPipeReadersFailed)
      again = Reader.EvtUsbTargetPipeReadersFailed(Pipe, Status, 0);
  }
  // Started is checked and the read submitted under one lock. A stop thus either prevents the new
  // read or comes after it, where its Cancel can reach it.
  std::lock_guard<std::mutex> g(Lock);
  if (again && Started) SubmitRead(Index);
}

NTSTATUS WdfIoTargetStart(WDFIOTARGET Target) {
  std::lock_guard<std::mutex> g(AsTarget(Target)->Lock);
  if (AsTarget(Target)->Started) return STATUS_SUCCESS;
  AsTarget(Target)->Started = true;
  // Every buffer gets its own pending read; from then on ReadDone keeps each one going.
  if (AsTarget(Target)->HasReader)
    for (size_t i = 0; i < AsTarget(Target)->ReadMemory.size(); ++i)
      AsTarget(Target)->SubmitRead(i);
  return STATUS_SUCCESS;
}

// With any action other than cancelling, transfers already sent run to their end, but a reader
// submits no more. Cancel is called outside the lock because it may wait for completions that need
// it.
void WdfIoTargetStop(WDFIOTARGET Target, WDF_IO_TARGET_SENT_IO_ACTION Action) {
  {
    std::lock_guard<std::mutex> g(AsTarget(Target)->Lock);
    AsTarget(Target)->Started = false;
  }
  if (Action == WdfIoTargetCancelSentIo) AsTarget(Target)->Bus->Cancel(AsTarget(Target)->Endpoint);
}

WDFDEVICE WdfIoTargetGetDevice(WDFIOTARGET Target) {
  return AsTarget(Target)->Device;
}

// ---- USB device ------------------------------------------------------------

namespace {

// The interfaces, their settings and endpoints as the configuration lists
// them; a broken descriptor ends the walk where it breaks.
std::vector<std::pair<uint8_t, TUsbSetting>> WalkInterfaces(const std::string& D) {
  std::vector<std::pair<uint8_t, TUsbSetting>> out;
  size_t off = 0;
  while (off + 2 <= D.size()) {
    const auto* p = reinterpret_cast<const uint8_t*>(D.data()) + off;
    uint8_t len = p[0], type = p[1];
    // A length below 2 could not cover its own header, and a length of 0 would keep the walk in
    // place for ever.
    if (len < 2 || off + len > D.size()) break;
    // Type 4 is an interface descriptor: bytes 09 04 01 02 open interface 1, alternate setting 2.
    // Type 5 is an endpoint and belongs to the interface entry before it; one that comes before
    // any interface is ignored. Other types are stepped over by their length.
    if (type == 4 && len >= 9) {
      out.push_back({p[2], TUsbSetting{p[3], {}}});
    } else if (type == 5 && len >= 7 && !out.empty()) {
      // The packet size is little-endian: bytes 00 02 give 0x0200, or 512.
      out.back().second.Endpoints.push_back(
          TUsbEndpoint{p[2], p[3], p[6], static_cast<uint16_t>(p[4] | p[5] << 8)});
    }
    off += len;
  }
  return out;
}

// Replaces the interface's pipes with those of one setting. Deleting an old pipe deletes its
// target, which cancels its transfers, so pipe and target handles from an earlier selection are no
// longer valid.
void MakePipes(WdfUsbInterfaceObject* I, size_t SettingIndex) {
  for (WdfUsbPipeObject* p : I->Pipes) WdfObjectDelete(p);
  I->Pipes.clear();
  for (const TUsbEndpoint& e : I->Settings[SettingIndex].Endpoints) {
    auto* pipe = new WdfUsbPipeObject;
    pipe->Adopt(nullptr, I);
    pipe->Info.EndpointAddress = e.Address;
    // The low 11 bits are the size; the bits above hold extra transactions per microframe. 0x1400
    // becomes 0x400, or 1024 bytes.
    pipe->Info.MaximumPacketSize = e.MaxPacket & 0x7FF;
    pipe->Info.Interval = e.Interval;
    pipe->Info.SettingIndex = static_cast<UCHAR>(SettingIndex);
    static const WDF_USB_PIPE_TYPE kTypes[] = {WdfUsbPipeTypeControl, WdfUsbPipeTypeIsochronous,
                                               WdfUsbPipeTypeBulk, WdfUsbPipeTypeInterrupt};
    // The low two bits are the transfer type, and the table follows their USB order: attributes
    // 0x02 give bulk, 0x03 interrupt.
    pipe->Info.PipeType = kTypes[e.Attributes & 3];
    auto* target = new WdfIoTargetObject;
    target->Adopt(nullptr, pipe);
    target->Device = I->Device->Device;
    target->Pipe = pipe;
    target->Bus = I->Device->Bus;
    target->Endpoint = e.Address;
    pipe->Target = target;
    I->Pipes.push_back(pipe);
  }
}

}  // namespace

NTSTATUS WdfUsbTargetDeviceCreate(WDFDEVICE Device, const WDF_OBJECT_ATTRIBUTES* Attributes,
                                  WDFUSBDEVICE* UsbDevice) {
  if (!AsDev(Device)->Bus) return STATUS_DEVICE_NOT_CONNECTED;
  std::string config;
  // Read before anything is allocated, so a failure leaves no half-built object behind.
  NTSTATUS s = AsDev(Device)->Bus->ConfigDescriptor(config);
  if (!NT_SUCCESS(s)) return s;
  auto* u = new WdfUsbDeviceObject;
  u->Adopt(Attributes, Device);
  u->Device = AsDev(Device);
  u->Bus = AsDev(Device)->Bus;
  // Entries with the same number become settings of one interface. Number and alternate pairs
  // (0,0), (1,0), (1,1) give two interfaces, the second with two settings. No pipes exist until a
  // setting is selected.
  for (auto& [number, setting] : WalkInterfaces(config)) {
    WdfUsbInterfaceObject* found = nullptr;
    for (auto* i : u->Interfaces)
      if (i->Number == number) found = i;
    if (!found) {
      found = new WdfUsbInterfaceObject;
      found->Adopt(nullptr, u);
      found->Device = u;
      found->Number = number;
      u->Interfaces.push_back(found);
    }
    found->Settings.push_back(std::move(setting));
  }
  *UsbDevice = u;
  return STATUS_SUCCESS;
}

NTSTATUS WdfUsbTargetDeviceResetPortSynchronously(WDFUSBDEVICE UsbDevice) {
  return AsUsb(UsbDevice)->Bus->ResetPort();
}

NTSTATUS WdfUsbTargetDeviceRetrieveInformation(WDFUSBDEVICE,
                                               WDF_USB_DEVICE_INFORMATION* Information) {
  *Information = WDF_USB_DEVICE_INFORMATION{};
  Information->Size = sizeof *Information;
  Information->UsbdVersion = 0x0200;
  return STATUS_SUCCESS;
}

NTSTATUS WdfUsbTargetDeviceRetrieveConfigDescriptor(WDFUSBDEVICE UsbDevice, void* Descriptor,
                                                    USHORT* ConfigDescriptorLength) {
  std::string config;
  NTSTATUS s = AsUsb(UsbDevice)->Bus->ConfigDescriptor(config);
  if (!NT_SUCCESS(s)) return s;
  // The length is returned in 16 bits; cutting at 65535 keeps it from wrapping.
  if (config.size() > 0xFFFF) config.resize(0xFFFF);
  // A caller may pass no buffer to learn the length, then call again with one that large.
  if (!Descriptor || *ConfigDescriptorLength < config.size()) {
    *ConfigDescriptorLength = static_cast<USHORT>(config.size());
    return STATUS_BUFFER_TOO_SMALL;
  }
  std::memcpy(Descriptor, config.data(), config.size());
  *ConfigDescriptorLength = static_cast<USHORT>(config.size());
  return STATUS_SUCCESS;
}

NTSTATUS WdfUsbTargetDeviceQueryString(WDFUSBDEVICE UsbDevice, WDFREQUEST,
                                       const WDF_REQUEST_SEND_OPTIONS*, char16_t* String,
                                       USHORT* NumCharacters, UCHAR StringIndex, USHORT LangID) {
  std::string utf16;
  NTSTATUS s = AsUsb(UsbDevice)->Bus->StringDescriptor(StringIndex, LangID, utf16);
  if (!NT_SUCCESS(s)) return s;
  const size_t chars = utf16.size() / 2;
  if (!String) {
    *NumCharacters = static_cast<USHORT>(chars);
    return STATUS_BUFFER_TOO_SMALL;
  }
  // NumCharacters is the room on entry and the count copied on return. With room for 3, a string
  // of 5 is cut to 3 and still succeeds. No closing zero is added.
  const size_t n = std::min<size_t>(chars, *NumCharacters);
  // The bytes go through uint8_t so that a char above 0x7F is not sign-extended: E9 00 gives
  // 0x00E9.
  for (size_t i = 0; i < n; ++i)
    String[i] = static_cast<char16_t>(static_cast<uint8_t>(utf16[2 * i]) |
                                      static_cast<uint8_t>(utf16[2 * i + 1]) << 8);
  *NumCharacters = static_cast<USHORT>(n);
  return STATUS_SUCCESS;
}

NTSTATUS WdfUsbTargetDeviceSendControlTransferSynchronously(
    WDFUSBDEVICE UsbDevice, WDFREQUEST, const WDF_REQUEST_SEND_OPTIONS* Options,
    const WDF_USB_CONTROL_SETUP_PACKET* SetupPacket, const WDF_MEMORY_DESCRIPTOR* Memory,
    ULONG* BytesTransferred) {
  TUsbSetup setup;
  setup.bmRequestType = SetupPacket->bmRequestType;
  setup.bRequest = SetupPacket->bRequest;
  setup.wValue = SetupPacket->wValue;
  setup.wIndex = SetupPacket->wIndex;
  // The length of the data stage comes from the memory descriptor and has to fit 16 bits; without
  // memory there is no data stage.
  setup.wLength = Memory ? static_cast<uint16_t>(Memory->Length) : 0;
  size_t n = 0;
  NTSTATUS s = AsUsb(UsbDevice)->Bus->Control(
      setup, Memory ? static_cast<uint8_t*>(Memory->Buffer) : nullptr, n, TimeoutMs(Options));
  if (BytesTransferred) *BytesTransferred = static_cast<ULONG>(n);
  return s;
}

UCHAR WdfUsbTargetDeviceGetNumInterfaces(WDFUSBDEVICE UsbDevice) {
  return static_cast<UCHAR>(AsUsb(UsbDevice)->Interfaces.size());
}

// The index is a position in the list, not the interface's number: with interfaces 0 and 2, index
// 1 returns number 2.
WDFUSBINTERFACE WdfUsbTargetDeviceGetInterface(WDFUSBDEVICE UsbDevice, UCHAR InterfaceIndex) {
  return InterfaceIndex < AsUsb(UsbDevice)->Interfaces.size()
             ? AsUsb(UsbDevice)->Interfaces[InterfaceIndex]
             : nullptr;
}

UCHAR WdfUsbInterfaceGetInterfaceNumber(WDFUSBINTERFACE Interface) {
  return AsIf(Interface)->Number;
}

NTSTATUS WdfUsbInterfaceSelectSetting(WDFUSBINTERFACE Interface, const WDF_OBJECT_ATTRIBUTES*,
                                      const WDF_USB_INTERFACE_SELECT_SETTING_PARAMS* Params) {
  if (Params->SettingIndex >= AsIf(Interface)->Settings.size()) return STATUS_INVALID_PARAMETER;
  // SettingIndex is a position in Settings; the device is sent the alternate number stored there.
  // The device is asked first, so when it refuses, the old pipes stay as they were.
  NTSTATUS s = AsIf(Interface)->Device->Bus->SetInterface(
      AsIf(Interface)->Number, AsIf(Interface)->Settings[Params->SettingIndex].Alternate);
  if (!NT_SUCCESS(s)) return s;
  MakePipes(AsIf(Interface), Params->SettingIndex);
  return STATUS_SUCCESS;
}

NTSTATUS WdfUsbTargetDeviceSelectConfig(WDFUSBDEVICE, const WDF_OBJECT_ATTRIBUTES*,
                                        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS* Params) {
  for (ULONG i = 0; i < Params->NumberInterfaces; ++i) {
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS p;
    p.SettingIndex = Params->Pairs[i].SettingIndex;
    if (!Params->Pairs[i].UsbInterface) return STATUS_INVALID_PARAMETER;
    // Stops at the first failure; interfaces handled before it keep their new setting and pipes.
    NTSTATUS s = WdfUsbInterfaceSelectSetting(Params->Pairs[i].UsbInterface, nullptr, &p);
    if (!NT_SUCCESS(s)) return s;
  }
  return STATUS_SUCCESS;
}

UCHAR WdfUsbInterfaceGetNumConfiguredPipes(WDFUSBINTERFACE Interface) {
  return static_cast<UCHAR>(AsIf(Interface)->Pipes.size());
}

WDFUSBPIPE WdfUsbInterfaceGetConfiguredPipe(WDFUSBINTERFACE Interface, UCHAR PipeIndex,
                                            WDF_USB_PIPE_INFORMATION* PipeInfo) {
  if (PipeIndex >= AsIf(Interface)->Pipes.size()) return nullptr;
  WdfUsbPipeObject* p = AsIf(Interface)->Pipes[PipeIndex];
  if (PipeInfo) *PipeInfo = p->Info;
  return p;
}

// There is nothing to switch off: formatting and sending never compare a length with the pipe's
// MaximumPacketSize.
void WdfUsbTargetPipeSetNoMaximumPacketSizeCheck(WDFUSBPIPE) {}

BOOLEAN WdfUsbTargetPipeIsInEndpoint(WDFUSBPIPE Pipe) {
  return USB_ENDPOINT_DIRECTION_IN(AsPipe(Pipe)->Info.EndpointAddress);
}

BOOLEAN WdfUsbTargetPipeIsOutEndpoint(WDFUSBPIPE Pipe) {
  return !USB_ENDPOINT_DIRECTION_IN(AsPipe(Pipe)->Info.EndpointAddress);
}

WDFIOTARGET WdfUsbTargetPipeGetIoTarget(WDFUSBPIPE Pipe) {
  return AsPipe(Pipe)->Target;
}

NTSTATUS WdfUsbTargetPipeFormatRequestForWrite(WDFUSBPIPE Pipe, WDFREQUEST Request,
                                               WDFMEMORY WriteMemory,
                                               const WDFMEMORY_OFFSET* WriteOffset) {
  size_t offset = WriteOffset ? WriteOffset->BufferOffset : 0;
  size_t length =
      WriteOffset ? WriteOffset->BufferLength : AsMem(WriteMemory)->Bytes.size() - offset;
  // The offset is checked first, so the subtraction after it can't wrap. For 64 bytes of memory,
  // offset 60 with length 8 is refused because only 4 bytes remain.
  if (offset > AsMem(WriteMemory)->Bytes.size() ||
      length > AsMem(WriteMemory)->Bytes.size() - offset)
    return STATUS_INVALID_BUFFER_SIZE;
  // WdfRequestSend compares this with the target it is given. A refused format returns earlier and
  // leaves the request unchanged.
  AsReq(Request)->Formatted = AsPipe(Pipe)->Target;
  AsReq(Request)->Data = AsMem(WriteMemory)->Bytes.data() + offset;
  AsReq(Request)->Length = length;
  return STATUS_SUCCESS;
}

// Prepares the buffers but submits nothing; the reads begin with WdfIoTargetStart. Started has to
// be cleared here, because a pipe's target begins as started and Start would otherwise return
// without submitting. A pipe takes one reader in its lifetime.
NTSTATUS WdfUsbTargetPipeConfigContinuousReader(WDFUSBPIPE Pipe,
                                                const WDF_USB_CONTINUOUS_READER_CONFIG* Config) {
  WdfIoTargetObject* t = AsPipe(Pipe)->Target;
  if (!Config->EvtUsbTargetPipeReadComplete || Config->TransferLength == 0)
    return STATUS_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(t->Lock);
  if (t->HasReader) return STATUS_INVALID_DEVICE_STATE;
  t->HasReader = true;
  // A reader waits for the target's start.
  t->Started = false;
  t->Reader = *Config;
  // Zero asks for the default of 2, so one read can stay pending while the other's data is being
  // handled.
  size_t reads = Config->NumPendingReads ? Config->NumPendingReads : 2;
  for (size_t i = 0; i < reads; ++i) {
    auto* m = new WdfMemoryObject;
    // As children of the target, the buffers live until its destructor has cancelled the reads.
    m->Adopt(nullptr, t);
    m->Bytes.assign(Config->TransferLength, 0);
    t->ReadMemory.push_back(m);
  }
  return STATUS_SUCCESS;
}
