// velwire: the USB NCM network adapter in user space.
//
//   velwire --usb VID:PID [--tap NAME]   a device on USB (libusb)
//   velwire --sim DEVTAP [--tap NAME]    the emulator's NCM function, its
//                                        Ethernet side on the TAP DEVTAP
//   velwire --query IFNAME OID [LEN]     asks a running adapter (OID by name
//                                        or hex, LEN at most 4096)
//   velwire --query IFNAME link          its last link record
//
// The adapter's interface is a TAP (default "velwire%d"). SIGTERM or SIGINT
// pauses, halts and unloads the adapter; the interface goes with it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "emulator/EmulatorNcm.h"
#include "ncmdriver/UsbNcmAdapter.h"
#include "ncmdriver/UsbNcmOid.h"
#include "platform/kernel/LibusbBus.h"
#include "platform/kernel/NdisHost.h"
#include "platform/kernel/NdisTap.h"
#include "platform/kernel/SimUsbBus.h"
#include "platform/paths/Paths.h"
#include "platform/text/CommandLine.h"

namespace {

constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\Velwire";
// Checked by the asking side in Query and again by the answering side in Answer, as the socket may
// carry any text.
constexpr unsigned long kMaxQueryLength = 4096;

const char* const kUsage =
    "Usage: velwire --usb VID:PID [--tap NAME]\n"
    "       velwire --sim DEVTAP [--tap NAME]\n"
    "       velwire --query IFNAME OID [LEN]\n"
    "       velwire --query IFNAME link\n";

const char* const kHelp =
    "The USB network adapter (NCM) of a cash register in user space: a TAP\n"
    "interface whose address, MTU and carrier follow the device. Prints the\n"
    "interface's name; SIGTERM or SIGINT halts the adapter and removes it.\n"
    "\n"
    "Options:\n"
    "  --usb VID:PID      the device by its vendor and product id (hex)\n"
    "  --sim DEVTAP       the emulator's NCM function, its Ethernet side on the TAP DEVTAP\n"
    "  --tap NAME         the interface's name (default velwire%d: velwire0, velwire1, ...)\n"
    "  --query IFNAME OID [LEN]\n"
    "                     asks a running adapter for an OID (by name, OID_ may be left\n"
    "                     out, or in hex) with a buffer of LEN bytes (default 4, up to 4096)\n"
    "  --query IFNAME link\n"
    "                     its last link record\n"
    "  -h, --help         show this help and exit\n"
    "\n"
    "Example:\n"
    "  velwire --usb 1234:abcd\n";

// Status 2 marks a wrong command line; failures while running return 1.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Nothing was started.
int Usage(const std::string& Problem) {
  return velkor::cmdline::Refuse("velwire", Problem);
}

// The name becomes a file name in SocketPath, so a slash, "." and ".." are refused. Fifteen
// characters is what Linux allows an interface name besides its NUL.
bool ValidInterfaceName(const std::string& Name) {
  if (Name.empty() || Name.size() > 15) return false;
  for (char c : Name)
    if (c == '/' || c == ' ' || c == '\0' || c == '\n') return false;
  return Name != "." && Name != "..";
}

// The running adapter and the asking process both derive the path here, so they meet only when
// they have the same runtime directory.
std::string SocketPath(const std::string& Interface) {
  return velkor::paths::RuntimeDir() + "/velwire/" + Interface + ".sock";
}

// Query recognises success by the text "status 0x00000000", so the prefix and the eight digits are
// part of the answer's format.
std::string Hex(uint32_t V) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%.8X", V);
  return b;
}

const char* StateName(NDIS_MEDIA_CONNECT_STATE S) {
  switch (S) {
    case MediaConnectStateConnected:
      return "connected";
    case MediaConnectStateDisconnected:
      return "disconnected";
    default:
      return "unknown";
  }
}

const char* DuplexName(NDIS_MEDIA_DUPLEX_STATE S) {
  switch (S) {
    case MediaDuplexStateFull:
      return "full";
    case MediaDuplexStateHalf:
      return "half";
    default:
      return "unknown";
  }
}

// One request a connection: "oid HEX LEN" or "link"; the answer is text.
std::string Answer(TNdisMiniportHost& Host, TNdisTapEdge& Edge, const std::string& Request) {
  // Comes from the edge's last record and does not ask the driver.
  if (Request == "link") {
    NDIS_LINK_STATE s;
    if (!Edge.LastLink(s)) return "no link record\n";
    return std::string("MediaConnectState ") + StateName(s.MediaConnectState) +
           "\nMediaDuplexState " + DuplexName(s.MediaDuplexState) + "\nXmitLinkSpeed " +
           std::to_string(s.XmitLinkSpeed) + "\nRcvLinkSpeed " + std::to_string(s.RcvLinkSpeed) +
           "\n";
  }
  unsigned long oid = 0, length = 0;
  char tail;
  // The trailing %c catches leftovers: "oid 20101 4" converts two items and passes, "oid 20101 4x"
  // converts three and is refused. The length limit also keeps the cast to ULONG below lossless.
  if (std::sscanf(Request.c_str(), "oid %lx %lu%c", &oid, &length, &tail) != 2 ||
      length > kMaxQueryLength)
    return "error bad request\n";
  std::string bytes;
  ULONG written = 0, needed = 0;
  NDIS_STATUS status =
      Host.Query(static_cast<NDIS_OID>(oid), bytes, static_cast<ULONG>(length), written, needed);
  std::string out = "status " + Hex(static_cast<uint32_t>(status)) + "\nBytesWritten " +
                    std::to_string(written) + "\nBytesNeeded " + std::to_string(needed) + "\nbytes";
  // Taken as unsigned char so that 0xFF prints as " FF"; a signed char would be widened to
  // FFFFFFFF. The four bytes of b just hold the blank, two digits and the NUL.
  for (unsigned char c : bytes) {
    char b[4];
    std::snprintf(b, sizeof b, " %.2X", c);
    out += b;
  }
  return out + "\n";
}

// Serves queries on a Unix socket from one thread, one connection after the other. It keeps
// references to the host and the edge, so both must outlive it. A pipe wakes the thread out of
// poll when it has to end.
class TQueryServer {
 public:
  TQueryServer(TNdisMiniportHost& Host, TNdisTapEdge& Edge) : FHost(Host), FEdge(Edge) {}
  ~TQueryServer() { Stop(); }

  bool Start(const std::string& Path, std::string& Error) {
    // The error code is dropped on purpose: if the directory is missing, bind fails and reports
    // it.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(Path).parent_path(), ec);
    FPath = Path;
    FSock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa = {};
    sa.sun_family = AF_UNIX;
    // The path must fit with its NUL, which the strcpy below relies on.
    if (FSock < 0 || Path.size() >= sizeof sa.sun_path) {
      Error = "query socket: " + Path;
      return false;
    }
    std::strcpy(sa.sun_path, Path.c_str());
    // A socket file left by an earlier run would make bind fail with "address in use".
    unlink(Path.c_str());
    // Only the owner may ask: made with mode 0600.
    mode_t old = umask(0177);
    int rc = bind(FSock, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // The mask belongs to the whole process, so it goes back right after bind has created the
    // file, before any error return.
    umask(old);
    if (rc < 0 || chmod(Path.c_str(), 0600) < 0 || listen(FSock, 8) < 0) {
      Error = "query socket " + Path + ": " + std::strerror(errno);
      return false;
    }
    if (pipe2(FWake, O_CLOEXEC) < 0) return false;
    // Started last, because Run reads the descriptors without a lock.
    FThread = std::thread([this] { Run(); });
    return true;
  }

  // Wakes the thread, joins it and only then closes the descriptors it polls. Descriptors reset to
  // -1 and the cleared path make a second call harmless, which the destructor needs after an
  // explicit Stop.
  void Stop() {
    if (FThread.joinable()) {
      if (write(FWake[1], "x", 1) < 0) {
      }
      FThread.join();
    }
    for (int* fd : {&FSock, &FWake[0], &FWake[1]}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
    if (!FPath.empty()) unlink(FPath.c_str());
    FPath.clear();
  }

 private:
  void Run() {
    while (true) {
      pollfd p[2] = {{FSock, POLLIN, 0}, {FWake[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Tested before the listening socket, so stopping wins over a waiting connection.
      if (p[1].revents) return;
      int c = accept4(FSock, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // Limits each recv to two seconds; a silent client would otherwise hold the only thread, and
      // Stop's join with it.
      timeval tv = {2, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      // Ends at a newline, a closed or timed-out connection, or 64 characters. The longest request
      // Query sends, such as "oid FFFFFFFF 4096", has 17.
      std::string request;
      char ch;
      while (request.size() < 64 && recv(c, &ch, 1, 0) == 1 && ch != '\n') request += ch;
      const std::string answer = Answer(FHost, FEdge, request);
      // MSG_NOSIGNAL turns a client that has gone into an error return; SIGPIPE would end the
      // whole adapter process.
      if (send(c, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
      }
      // The close marks the end of the answer, which carries no length; Query reads until then.
      close(c);
    }
  }

  TNdisMiniportHost& FHost;
  TNdisTapEdge& FEdge;
  std::string FPath;
  int FSock = -1;
  int FWake[2] = {-1, -1};
  std::thread FThread;
};

// The asking side: checks the arguments, sends one line to the adapter's socket and prints the
// answer. "link" with a LEN falls through to the OID branch and is refused there as unknown.
int Query(const std::vector<std::string>& Args) {
  if (Args.size() < 2 || Args.size() > 3)
    return Usage("--query takes IFNAME OID [LEN] or IFNAME link");
  if (!ValidInterfaceName(Args[0])) return Usage("'" + Args[0] + "' is no interface name");
  std::string request;
  if (Args[1] == "link" && Args.size() == 2) {
    request = "link";
  } else {
    NDIS_OID oid;
    // Names are resolved in this process; only the number crosses the socket.
    if (!UsbNcmOidByName(Args[1], oid)) {
      return Usage("unknown OID " + Args[1]);
    }
    // Four bytes suit the ULONG answers; a MAC address needs LEN 6.
    unsigned long length = 4;
    if (Args.size() == 3 && !velkor::cmdline::ParseDecimal(Args[2], 0, kMaxQueryLength, length))
      return Usage("LEN is a number up to " + std::to_string(kMaxQueryLength));
    char b[48];
    std::snprintf(b, sizeof b, "oid %X %lu", oid, length);
    request = b;
  }
  const std::string path = SocketPath(Args[0]);
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un sa = {};
  sa.sun_family = AF_UNIX;
  if (s < 0 || path.size() >= sizeof sa.sun_path) return 1;
  std::strcpy(sa.sun_path, path.c_str());
  if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
    std::fprintf(stderr, "velwire: no adapter %s (%s): %s\n", Args[0].c_str(), path.c_str(),
                 std::strerror(errno));
    close(s);
    return 1;
  }
  request += '\n';
  if (send(s, request.data(), request.size(), MSG_NOSIGNAL) < 0) return 1;
  // One recv may return just a piece of the answer, so pieces are appended until the other side
  // closes.
  char buffer[16384];
  ssize_t n;
  std::string answer;
  while ((n = recv(s, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, n);
  close(s);
  std::fputs(answer.c_str(), stdout);
  // rfind at position 0 is a starts-with test. A link request counts as done whatever the text
  // says, "no link record" included; it is compared with the newline appended above.
  return answer.rfind("status 0x00000000", 0) == 0 || request == "link\n" ? 0 : 1;
}

// One to four hex digits on each side, nothing else: scanf's %x would also
// take a sign, blanks and 0x ("-1:-1" as ffff:ffff).
bool ParseVidPid(const std::string& Text, uint16_t& Vid, uint16_t& Pid) {
  // Splits at the first colon. A second one lands in the product part and is refused as no hex
  // digit, as in "1:2:3".
  const size_t colon = Text.find(':');
  if (colon == std::string::npos) return false;
  auto hex = [](const std::string& Part, uint16_t& Out) {
    if (Part.empty() || Part.size() > 4 ||
        Part.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return false;
    // The checks above leave one to four hex digits, so stoul cannot throw and the value is at
    // most FFFF.
    Out = static_cast<uint16_t>(std::stoul(Part, nullptr, 16));
    return true;
  };
  return hex(Text.substr(0, colon), Vid) && hex(Text.substr(colon + 1), Pid);
}

// Brings the adapter up, waits for a signal and takes it down again. Returns 0 after an orderly
// end, 1 if a needed step fails.
int Run(uint16_t Vid, uint16_t Pid, const std::string& SimTap, const std::string& TapName) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // Must come before any thread exists: a thread with the signals unblocked could receive one, and
  // its default action would end the process without the shutdown below.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every thread after this one too

  TNdisMiniportHost host(DriverEntry, kServiceKey);
  if (!NT_SUCCESS(host.LoadStatus())) {
    std::fprintf(stderr, "velwire: the driver did not load (%s)\n",
                 Hex(static_cast<uint32_t>(host.LoadStatus())).c_str());
    return 1;
  }
  TNdisTapEdge edge(host);
  host.SetEdge(&edge);
  std::string error;
  // Created before the adapter is initialised, because Initialize is given the interface's final
  // name, with the %d of the default filled in.
  if (!edge.Create(TapName, error)) {
    std::fprintf(stderr, "velwire: %s\n", error.c_str());
    return 1;
  }
  std::shared_ptr<IUsbBus> bus;
  std::shared_ptr<velkor::emu::TEmulatorNcm> function;
  if (!SimTap.empty()) {
    function = std::make_shared<velkor::emu::TEmulatorNcm>();
    if (!function->AttachTap(SimTap, error)) {
      std::fprintf(stderr, "velwire: %s\n", error.c_str());
      return 1;
    }
    bus = std::make_shared<TSimUsbBus>(function);
  } else {
    bus = TLibusbBus::Open(Vid, Pid, error);
    if (!bus) {
      std::fprintf(stderr, "velwire: %s\n", error.c_str());
      return 1;
    }
  }
  NDIS_STATUS status = host.Initialize(bus, edge.Name());
  if (status != NDIS_STATUS_SUCCESS) {
    std::fprintf(stderr, "velwire: the adapter did not initialise (%s)\n",
                 Hex(static_cast<uint32_t>(status)).c_str());
    return 1;
  }
  if (!edge.Start(error)) {
    std::fprintf(stderr, "velwire: %s\n", error.c_str());
    // The adapter is already initialised at this point, so it is halted before leaving.
    host.Halt();
    return 1;
  }
  // Declared after host and edge and therefore destroyed before them. A failed start costs only
  // the queries; the adapter runs on.
  TQueryServer queries(host, edge);
  if (!queries.Start(SocketPath(edge.Name()), error))
    std::fprintf(stderr, "velwire: %s (queries not answered)\n", error.c_str());
  std::printf("%s\n", edge.Name().c_str());
  // Output to a pipe is buffered and the process now waits, so without the flush a calling script
  // would not see the name.
  std::fflush(stdout);

  int signal = 0;
  sigwait(&signals, &signal);
  // Queries end first, as their thread uses both edge and host.
  queries.Stop();
  edge.Stop();  // pause
  host.Halt();
  host.Unload();
  // The cast gives null for a libusb bus, so only the simulated one is shut down.
  if (auto sim = std::dynamic_pointer_cast<TSimUsbBus>(bus)) sim->Shutdown();
  bus.reset();
  edge.Tap().Close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (velkor::cmdline::AsksForHelp(args)) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (args.empty()) return Usage();
  // Recognised only as the first argument; further back the loop below refuses it.
  if (args[0] == "--query") return Query({args.begin() + 1, args.end()});
  std::string usb, sim, tap = "velwire%d";
  // A repeated option overrides the earlier one. The next argument is the value whatever it looks
  // like: "--usb --sim" makes "--sim" the device id, which ParseVidPid then refuses.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a != "--usb" && a != "--sim" && a != "--tap") return Usage(velkor::cmdline::NotTaken(a));
    if (i + 1 >= args.size()) return Usage(a + " needs a value");
    if (a == "--usb")
      usb = args[++i];
    else if (a == "--sim")
      sim = args[++i];
    else
      tap = args[++i];
  }
  uint16_t vid = 0, pid = 0;
  // Equal means both were given or neither; an empty value counts as not given.
  if (usb.empty() == sim.empty()) return Usage("one of --usb and --sim is needed");
  if (!usb.empty() && !ParseVidPid(usb, vid, pid))
    return Usage("--usb takes VID:PID in hex, e.g. 1234:abcd");
  if (!sim.empty() && !ValidInterfaceName(sim)) return Usage("'" + sim + "' is no interface name");
  if (tap.empty() || tap.size() > 15 || tap.find('/') != std::string::npos)
    return Usage("--tap takes a name of up to 15 characters without '/'");
  return Run(vid, pid, sim, tap);
}
