// The libusb backend under umockdev (run under umockdev-wrapper): the test
// describes the device in sysfs and answers its usbfs requests from the
// emulator's NCM function, so that the adapter's set-up runs over libusb as
// it would against a device, and one frame goes each way.

#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "ncmdriver/tests/WireTestSupport.h"
#include "platform/kernel/LibusbBus.h"

namespace {

// usbfs of one device, answered from the emulator's function.
class TUsbfs : public ISimUsbPort {
 public:
  // Registers this object as the function's port. The destructor takes it back with a null port,
  // so the function is not left with a pointer to a dead object.
  explicit TUsbfs(std::shared_ptr<velkor::emu::TEmulatorNcm> F) : Function(std::move(F)) {
    Function->Plugged(this);
  }
  ~TUsbfs() override { Function->Plugged(nullptr); }

  // Only queues the data; no URB is completed here. The client gets it on its next submit or reap,
  // when MatchIn pairs it with a waiting URB. It takes the same non-recursive Lock as Handle, so
  // it cannot be called on the same thread from inside Handle.
  void In(uint8_t Endpoint, std::string Data) override {
    std::lock_guard<std::mutex> g(Lock);
    Offered[Endpoint].push_back(std::move(Data));
  }

  // On the testbed's thread.
  gboolean Handle(UMockdevIoctlClient* Client) {
    // Each request is answered by completing the client with a return value and an errno, then
    // returning TRUE. FALSE tells umockdev that the request was not handled here. Lock is held for
    // the whole call, so Submit, MatchIn and SetStatus run under it and must not take it again.
    const gulong request = umockdev_ioctl_client_get_request(Client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(Client);
    std::lock_guard<std::mutex> g(Lock);
    switch (request) {
      case USBDEVFS_GET_CAPABILITIES: {
        // With this capability libusb puts a bulk transfer into one URB instead of splitting it,
        // which fits MatchIn's rule of one offered entry for one URB.
        uint32_t caps = USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
        // Pointer arguments arrive as the pointer: resolved to the caller's memory.
        if (UMockdevIoctlData* c = umockdev_ioctl_data_resolve(arg, 0, 4, nullptr))
          umockdev_ioctl_data_update(c, 0, reinterpret_cast<guint8*>(&caps), 4);
        umockdev_ioctl_client_complete(Client, 0, 0);
        return TRUE;
      }
      case USBDEVFS_CLAIMINTERFACE:
      case USBDEVFS_RELEASEINTERFACE:
      case USBDEVFS_RESET:
      case USBDEVFS_CLEAR_HALT:
        umockdev_ioctl_client_complete(Client, 0, 0);
        return TRUE;
      case USBDEVFS_IOCTL:  // no kernel driver is bound
        umockdev_ioctl_client_complete(Client, -1, ENODATA);
        return TRUE;
      case USBDEVFS_SETINTERFACE: {
        usbdevfs_setinterface s = {};
        if (UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof s, nullptr))
          std::memcpy(&s, d->data, sizeof s);
        // Recorded before the function is asked, so a refused setting is in the list too. The test
        // compares the whole sequence.
        SetInterfaces.emplace_back(s.interface, s.altsetting);
        bool ok = Function->SetInterface(static_cast<uint8_t>(s.interface),
                                         static_cast<uint8_t>(s.altsetting));
        umockdev_ioctl_client_complete(Client, ok ? 0 : -1, ok ? 0 : EINVAL);
        return TRUE;
      }
      case USBDEVFS_SUBMITURB: {
        UMockdevIoctlData* urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        if (!urb) {
          umockdev_ioctl_client_complete(Client, -1, EFAULT);
          return TRUE;
        }
        return Submit(Client, urb);
      }
      case USBDEVFS_REAPURB:
      case USBDEVFS_REAPURBNDELAY: {
        // Data may have been offered since the last ioctl, so it is matched first; otherwise this
        // reap could report EAGAIN although a transfer can be finished.
        MatchIn();
        // Both forms of reap answer EAGAIN when nothing is done, even the blocking one: waiting
        // here would hold Lock and stall the testbed's thread.
        if (Done.empty()) {
          umockdev_ioctl_client_complete(Client, -1, EAGAIN);
          return TRUE;
        }
        UMockdevIoctlData* urb = Done.front();
        Done.pop_front();
        UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
        // Hands the client back the address of its own URB, by which it recognises the transfer.
        // The unref after it drops the reference that Submit took.
        if (slot) umockdev_ioctl_data_set_ptr(slot, 0, urb);
        umockdev_ioctl_data_unref(urb);
        umockdev_ioctl_client_complete(Client, 0, 0);
        return TRUE;
      }
      case USBDEVFS_DISCARDURB: {
        // The argument is the client's URB address, so the search compares addresses over all
        // endpoints, including OUT URBs that were not taken. A match moves to Done with -ENOENT
        // and is reaped like any other URB. The return right after erase matters, as the iterator
        // is invalid from then on. An URB that has already finished is not found and gives EINVAL.
        for (auto& [ep, q] : PendingIn)
          for (auto it = q.begin(); it != q.end(); ++it)
            if ((*it)->client_addr == *reinterpret_cast<gulong*>(arg->data)) {
              SetStatus(*it, -ENOENT, 0);
              Done.push_back(*it);
              q.erase(it);
              umockdev_ioctl_client_complete(Client, 0, 0);
              return TRUE;
            }
        umockdev_ioctl_client_complete(Client, -1, EINVAL);
        return TRUE;
      }
      default:
        return FALSE;
    }
  }

  std::shared_ptr<velkor::emu::TEmulatorNcm> Function;
  // The (interface, alternate setting) pairs in order of arrival.
  std::vector<std::pair<unsigned, unsigned>> SetInterfaces;

 private:
  // Writes the two result fields into the client's copy of the URB. This has to happen before the
  // URB goes to Done, because the client reads them once it has reaped it.
  static void SetStatus(UMockdevIoctlData* Urb, int Status, int Actual) {
    umockdev_ioctl_data_update(Urb, offsetof(usbdevfs_urb, status),
                               reinterpret_cast<guint8*>(&Status), sizeof Status);
    umockdev_ioctl_data_update(Urb, offsetof(usbdevfs_urb, actual_length),
                               reinterpret_cast<guint8*>(&Actual), sizeof Actual);
  }

  // Takes one URB and answers the ioctl at once; success here only means the URB was accepted. The
  // outcome of the transfer is in the URB's status and comes with a later reap. Control transfers
  // finish immediately, IN transfers wait for data, and OUT transfers finish if the function takes
  // them.
  gboolean Submit(UMockdevIoctlClient* Client, UMockdevIoctlData* Arg) {
    usbdevfs_urb urb;
    std::memcpy(&urb, Arg->data, sizeof urb);
    GError* error = nullptr;
    // Resolving with no length makes no sense for an empty transfer, so buffer stays null then,
    // and the code below treats null as an error only if a length was given.
    UMockdevIoctlData* buffer =
        urb.buffer_length > 0
            ? umockdev_ioctl_data_resolve(Arg, offsetof(usbdevfs_urb, buffer),
                                          static_cast<gsize>(urb.buffer_length), &error)
            : nullptr;
    if (urb.buffer_length > 0 && !buffer) {
      umockdev_ioctl_client_complete(Client, -1, EFAULT);
      return TRUE;
    }
    // The URB must outlive this ioctl, until it is reaped, so it gets a reference of its own. It
    // is taken after the EFAULT return, which therefore has nothing to release.
    UMockdevIoctlData* held = umockdev_ioctl_data_ref(Arg);
    if (urb.type == USBDEVFS_URB_TYPE_CONTROL) {
      TUsbSetup s;
      // In usbfs a control URB's buffer starts with the eight setup bytes, and the data stage
      // follows at offset 8. The 16-bit fields are little-endian: bytes 00 02 at p[2] and p[3]
      // give wValue 0x0200.
      const uint8_t* p = buffer->data;
      s.bmRequestType = p[0];
      s.bRequest = p[1];
      s.wValue = static_cast<uint16_t>(p[2] | p[3] << 8);
      s.wIndex = static_cast<uint16_t>(p[4] | p[5] << 8);
      s.wLength = static_cast<uint16_t>(p[6] | p[7] << 8);
      std::string data(reinterpret_cast<const char*>(p + 8), s.wLength);
      bool ok, silent = false;
      // Standard descriptor reads are answered here; other control requests go to the function.
      // The high byte of wValue is the descriptor type and the low byte the index, so 0x0200 asks
      // for the configuration and 0x0301 for string 1. Types other than 2 and 3 end as a stall.
      if (s.bmRequestType == 0x80 && s.bRequest == 6) {  // GET_DESCRIPTOR
        ok = true;
        if (s.wValue >> 8 == 2) {
          data = Function->ConfigDescriptor();
        } else if (s.wValue >> 8 == 3) {
          std::string text;
          // String 0 is the list of languages, here the one entry 0x0409. The header is added
          // below: two bytes of text give a length byte of 4, then type 3, then 09 04. The
          // explicit length 2 keeps the literal from depending on a terminator.
          ok = (s.wValue & 0xFF) == 0 ? (text = std::string("\x09\x04", 2), true)
                                      : Function->StringDescriptor(s.wValue & 0xFF, s.wIndex, text);
          data = std::string(1, static_cast<char>(text.size() + 2)) + "\x03" + text;
        } else {
          ok = false;
        }
      } else {
        ok = Function->Control(s, data, silent);
        // For an OUT request data held the client's payload; clearing it makes n 0, so nothing is
        // written back.
        if (!(s.bmRequestType & 0x80)) data.clear();
      }
      // The answer is cut to what the host asked for: if wLength is 9, a longer configuration
      // descriptor returns its first 9 bytes. Hosts commonly read the header this way to learn the
      // full length.
      const int n = ok ? static_cast<int>(std::min<size_t>(data.size(), s.wLength)) : 0;
      if (n && (s.bmRequestType & 0x80))
        umockdev_ioctl_data_update(buffer, 8, reinterpret_cast<guint8*>(data.data()), n);
      // A refused request is reported as -EPIPE, the usbfs status for a stall. The actual length
      // counts the data stage only, without the setup bytes: n for IN, and all of wLength for an
      // accepted OUT.
      SetStatus(held, ok ? 0 : -EPIPE, (s.bmRequestType & 0x80) ? n : (ok ? s.wLength : 0));
      Done.push_back(held);
    } else if (urb.endpoint & 0x80) {
      // An IN URB waits here with a second reference, on its buffer, because MatchIn fills that
      // buffer during a later ioctl.
      PendingIn[urb.endpoint].push_back(held);
      Buffers[held] = buffer ? umockdev_ioctl_data_ref(buffer) : nullptr;
    } else {
      const bool taken = Function->Out(urb.endpoint, buffer ? buffer->data : nullptr,
                                       static_cast<size_t>(urb.buffer_length));
      if (taken) {
        SetStatus(held, 0, urb.buffer_length);
        Done.push_back(held);
      } else {
        PendingIn[urb.endpoint].push_back(held);  // never taken: until discarded
      }
    }
    // Data may have been offered before this URB came, in which case the URB finishes now.
    MatchIn();
    umockdev_ioctl_client_complete(Client, 0, 0);
    return TRUE;
  }

  // Pairs waiting IN URBs with offered data for each endpoint, oldest with oldest, until one side
  // runs out. The caller must hold Lock. OUT URBs are parked in the same map and are skipped, as
  // no data will come for them.
  void MatchIn() {
    for (auto& [ep, q] : PendingIn) {
      if (!(ep & 0x80)) continue;
      auto& offered = Offered[ep];
      while (!q.empty() && !offered.empty()) {
        UMockdevIoctlData* urb = q.front();
        q.pop_front();
        UMockdevIoctlData* buffer = Buffers[urb];
        Buffers.erase(urb);
        std::string data = std::move(offered.front());
        offered.pop_front();
        // One offered entry fills one URB: 5 bytes into a 16-byte buffer finish it with an actual
        // length of 5, and an entry longer than the buffer is cut to it. An empty entry still
        // finishes the URB, with length 0.
        const int n =
            static_cast<int>(std::min<size_t>(data.size(), buffer ? buffer->data_len : 0));
        if (n) umockdev_ioctl_data_update(buffer, 0, reinterpret_cast<guint8*>(data.data()), n);
        if (buffer) umockdev_ioctl_data_unref(buffer);
        SetStatus(urb, 0, n);
        Done.push_back(urb);
      }
    }
  }

  // Guards the queues below, which are filled by In and emptied on the testbed's thread.
  std::mutex Lock;
  std::map<uint8_t, std::deque<std::string>> Offered;
  std::map<uint8_t, std::deque<UMockdevIoctlData*>> PendingIn;
  // The buffer of each waiting IN URB, keyed by the URB; null for a transfer without a buffer.
  std::map<UMockdevIoctlData*, UMockdevIoctlData*> Buffers;
  // URBs with their final status, in the order they finished. Each carries the reference from
  // Submit until it is reaped.
  std::deque<UMockdevIoctlData*> Done;
};

// Signal callback: Self is the pointer given to g_signal_connect, so the TUsbfs must outlive the
// testbed's thread.
gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* Client, gpointer Self) {
  return static_cast<TUsbfs*>(Self)->Handle(Client);
}

// The testbed with the device, served on a thread of its own.
class TTestbed {
 public:
  // Starts the thread and returns only when the device is set up or its ioctl attachment has
  // failed; Ok tells which.
  explicit TTestbed(TUsbfs* Usbfs) {
    FThread = std::thread([this, Usbfs] {
      FContext = g_main_context_new();
      // Made the thread's default before the testbed and the handler are created, so that ioctl
      // events are dispatched by the loop below, on this thread.
      g_main_context_push_thread_default(FContext);
      FBed = umockdev_testbed_new();
      // The length is given because the descriptor contains zero bytes; without it the string
      // would end after the first two.
      const std::string device(
          "\x12\x01\x00\x02\x00\x00\x00\x40\x34\x12\x78\x56\x00\x01\x00\x00\x00\x01", 18);
      // The sysfs attribute holds the device descriptor followed by the configuration. The latter
      // comes from the same function that answers GET_DESCRIPTOR, so both routes show the same
      // device.
      const std::string all = device + Usbfs->Function->ConfigDescriptor();
      // The record's N: line makes the device node.
      const char* record =
          "P: /devices/pci0000:00/usb1/1-1\nN: bus/usb/001/002\n"
          "E: DEVNAME=/dev/bus/usb/001/002\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\n"
          "E: BUSNUM=001\nE: DEVNUM=002\n"
          "A: idVendor=1234\nA: idProduct=5678\nA: busnum=1\nA: devnum=2\nA: speed=480\n"
          "A: bConfigurationValue=1\nA: dev=189:1\n";
      GError* added = nullptr;
      umockdev_testbed_add_from_string(FBed, record, &added);
      if (added) g_error_free(added);
      umockdev_testbed_set_attribute_binary(
          FBed, "/sys/devices/pci0000:00/usb1/1-1", "descriptors",
          reinterpret_cast<guint8*>(const_cast<char*>(all.data())), static_cast<gint>(all.size()));
      FHandler = umockdev_ioctl_base_new();
      g_signal_connect(FHandler, "handle-ioctl", G_CALLBACK(OnIoctl), Usbfs);
      GError* error = nullptr;
      FOk = umockdev_testbed_attach_ioctl(FBed, "/dev/bus/usb/001/002", FHandler, &error);
      // Set last: FContext and FOk are plain fields, and the constructor's wait on this atomic is
      // what makes them visible to the other thread.
      FReady = true;
      while (!FStop) g_main_context_iteration(FContext, TRUE);
      g_object_unref(FHandler);
      g_object_unref(FBed);
      g_main_context_pop_thread_default(FContext);
      g_main_context_unref(FContext);
    });
    while (!FReady) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~TTestbed() {
    // The flag goes before the wakeup: the loop blocks inside its iteration and looks at FStop
    // only when that returns, so a wakeup sent first could be used up with the flag still false.
    FStop = true;
    g_main_context_wakeup(FContext);
    FThread.join();
  }
  bool Ok() const { return FOk; }

 private:
  std::thread FThread;
  GMainContext* FContext = nullptr;
  UMockdevTestbed* FBed = nullptr;
  UMockdevIoctlBase* FHandler = nullptr;
  std::atomic<bool> FReady{false}, FStop{false};
  bool FOk = false;
};

// Runs the same set-up twice, over the simulated bus and over libusb, and expects the same class
// requests from both. The objects are declared so that destruction runs backwards: the testbed's
// thread ends before the TUsbfs it calls is gone.
TEST(LibusbUmockdev, SetUpEqualsTheSimulatedBusAndOneFrameGoesEachWay) {
  const char* preload = getenv("LD_PRELOAD");
  // Without the preloaded umockdev library libusb would look at the machine's real devices, so the
  // test is skipped. The null check comes first because strstr needs a string.
  if (!preload || !strstr(preload, "umockdev")) GTEST_SKIP() << "runs under umockdev-wrapper";
  // The simulated bus's requests, as the fixture for the same device.
  std::vector<velkor::emu::TNcmRequest> simulated;
  {
    wiretest::TWire w;
    // This wire lives only in its own block: the requests are copied out and it is torn down
    // before the second set-up begins.
    ASSERT_EQ(w.Start(), NDIS_STATUS_SUCCESS);
    simulated = w.Function->ClassRequests();
  }
  auto function = std::make_shared<velkor::emu::TEmulatorNcm>();
  TUsbfs usbfs(function);
  TTestbed bed(&usbfs);
  ASSERT_TRUE(bed.Ok());
  std::string error;
  // The ids must equal idVendor and idProduct in the testbed's record, or no device is found.
  std::shared_ptr<IUsbBus> bus = TLibusbBus::Open(0x1234, 0x5678, error);
  ASSERT_TRUE(bus) << error;
  TNdisMiniportHost host(DriverEntry, wiretest::kServiceKey);
  wiretest::TRecordingEdge edge;
  host.SetEdge(&edge);
  ASSERT_EQ(host.Initialize(bus, "velwireu0"), NDIS_STATUS_SUCCESS);
  ASSERT_EQ(host.Restart(), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(function->ClassRequests(), simulated);
  // Expected order of the set-up: interface 0 at setting 0, then interface 1 at setting 0 and only
  // after that at setting 1.
  const std::vector<std::pair<unsigned, unsigned>> set = {{0, 0}, {1, 0}, {1, 1}};
  EXPECT_EQ(usbfs.SetInterfaces, set);

  const std::string out = wiretest::EthFrame(100, 1), in = wiretest::EthFrame(200, 2);
  NET_BUFFER_LIST* l = KeBuildSendList({out});
  host.Send(l);
  EXPECT_TRUE(edge.WaitFor([&] { return !edge.Completions.empty(); }));
  EXPECT_EQ(function->WaitReceived(1), std::vector<std::string>{out});
  function->SendFrames({in});
  EXPECT_TRUE(edge.WaitFor([&] { return !edge.Frames.empty(); }));
  // EXPECT_TRUE does not end the test, so a timeout gets this far with Frames empty, and indexing
  // it must be avoided.
  if (!edge.Frames.empty()) {
    EXPECT_EQ(edge.Frames[0], in);
  }
  // The bus is released while the testbed still runs, since closing the device may need its ioctls
  // answered. The edge only recorded the list, so the test frees it, after the host has stopped.
  host.Halt();
  host.Unload();
  bus.reset();
  KeFreeSendList(l);
}

}  // namespace
