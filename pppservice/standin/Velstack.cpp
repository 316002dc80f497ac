// The stand-in Velstack: no PPP at all. Its run opens the device's serial
// line ("COMn" through the port map) at 115200 bit/s, keeps it open, listens
// on 127.0.0.1 at the configured port and relays bytes both ways between one
// accepted connection at a time and the line, until stop. Only the users of
// the service (root, its user, the members of its group) are relayed; any
// other user's connection is closed at once. The link addresses, the DNS and
// the SOCKS port are ignored.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/peer/LocalPeer.h"
#include "platform/serial/SerialLine.h"
#include "platform/serial/SerialPortMap.h"

#define VELSTACK_API extern "C" __attribute__((visibility("default")))

namespace {

// Results of run besides 0 (stopped).
constexpr int32_t kLineFailed = 1;
constexpr int32_t kPortFailed = 2;

struct TContext {
  int ComNumber = 0;
  uint16_t Port = 0;
  int StopFd = -1;
};

bool Stopped(int StopFd) {
  uint64_t n = 0;
  pollfd p{StopFd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) && read(StopFd, &n, sizeof n) >= 0;
}

int Listen(uint16_t Port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(Port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int Fd, const char* Data, size_t Size) {
  while (Size > 0) {
    const ssize_t n = write(Fd, Data, Size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    Data += n;
    Size -= static_cast<size_t>(n);
  }
  return true;
}

// Relays one connection; false when the line failed.
bool Relay(int Client, velkor::serial::SerialLine& Line, int StopFd, bool& Stop) {
  char buf[4096];
  for (;;) {
    pollfd fds[3] = {{StopFd, POLLIN, 0}, {Client, POLLIN, 0}, {Line.Fd(), POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[0].revents & POLLIN) {
      Stop = true;
      return true;
    }
    if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    if (fds[2].revents & POLLIN) {
      const ssize_t n = read(Line.Fd(), buf, sizeof buf);
      if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) return false;
      if (n > 0 && !WriteAll(Client, buf, static_cast<size_t>(n))) return true;
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(Client, buf, sizeof buf);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return true;  // the client went: wait for the next one
      try {
        Line.Write(std::string_view(buf, static_cast<size_t>(n)), 5000);
      } catch (const std::exception&) {
        return false;
      }
    }
  }
}

}  // namespace

VELSTACK_API void* Velstack_api_init(const char* Json) {
  if (Json == nullptr) return nullptr;
  try {
    const nlohmann::json config = nlohmann::json::parse(Json);
    const std::string path = config.at("transport").at("path").get<std::string>();
    const int port = config.at("resender").at("port").get<int>();
    if (path.size() < 4 || path.compare(0, 3, "COM") != 0 || port <= 0 || port > 65535)
      return nullptr;
    const int com = std::stoi(path.substr(3));
    const int stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) return nullptr;
    return new TContext{com, static_cast<uint16_t>(port), stopFd};
  } catch (const std::exception&) {
    return nullptr;
  }
}

VELSTACK_API void Velstack_api_deinit(void* Context) {
  auto* context = static_cast<TContext*>(Context);
  if (!context) return;
  close(context->StopFd);
  delete context;
}

VELSTACK_API int32_t Velstack_api_run(void* Context) {
  auto* context = static_cast<TContext*>(Context);
  if (!context) return kPortFailed;
  if (Stopped(context->StopFd)) return 0;
  velkor::serial::SerialLine line;
  try {
    const std::string device = velkor::serial::ComPortPath(context->ComNumber);
    if (device.empty()) return kLineFailed;
    line.Open(device);
    line.Configure(115200);
  } catch (const std::exception&) {
    return kLineFailed;
  }
  const int listener = Listen(context->Port);
  if (listener < 0) return kPortFailed;
  int32_t result = 0;
  char drop[256];
  for (bool stop = false; !stop;) {
    pollfd fds[3] = {{context->StopFd, POLLIN, 0}, {listener, POLLIN, 0}, {line.Fd(), POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      result = kPortFailed;
      break;
    }
    if (fds[0].revents & POLLIN) break;
    if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      result = kLineFailed;
      break;
    }
    // Nobody listens: what the line says now is dropped.
    if ((fds[2].revents & POLLIN) && read(line.Fd(), drop, sizeof drop) <= 0) {
      result = kLineFailed;
      break;
    }
    if (fds[1].revents & POLLIN) {
      const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (!velkor::peer::LocalUserAdmitted(velkor::peer::LoopbackPeerUser(client))) {
        close(client);
        continue;
      }
      const bool lineOk = Relay(client, line, context->StopFd, stop);
      close(client);
      if (!lineOk) {
        result = kLineFailed;
        break;
      }
    }
  }
  close(listener);
  // The stop request is spent by this run.
  uint64_t n = 0;
  if (read(context->StopFd, &n, sizeof n) < 0) {
    // Nothing was pending.
  }
  return result;
}

VELSTACK_API void Velstack_api_stop(void* Context) {
  auto* context = static_cast<TContext*>(Context);
  if (!context) return;
  const uint64_t one = 1;
  if (write(context->StopFd, &one, sizeof one) < 0) {
    // The counter is full: a stop is pending anyway.
  }
}
