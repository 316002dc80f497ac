#pragma once
// A TCP relay on loopback between a client and a server port, for tests of a
// line that breaks or stalls: every connection accepted is relayed to the
// target until the test resets the connections (the client gets a reset),
// stalls them (nothing is relayed, nothing is closed, as a pulled cable), or
// cuts them after a request (what the server answers from then on is held and
// the client's connection closed).

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace velkor::testing {

class TTestRelay {
 public:
  explicit TTestRelay(int TargetPort) : FTarget(TargetPort) {
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::listen(FListener, 16);
    socklen_t len = sizeof(a);
    ::getsockname(FListener, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
    FThread = std::thread([this] { Run(); });
  }
  ~TTestRelay() {
    FStop = true;
    FThread.join();
    for (TPair& p : FPairs) Close(p, false);
    ::close(FListener);
  }
  TTestRelay(const TTestRelay&) = delete;
  TTestRelay& operator=(const TTestRelay&) = delete;

  int Port() const { return FPort; }
  // The connections open now are aborted: each client gets a reset, the
  // server an ordinary end.
  void ResetAll() {
    FReset = true;
    while (FReset && !FStop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // While stalled nothing is relayed either way; the connections stay open.
  void Stall(bool On) { FStalled = On; }
  // From now on the server's answers are held, and the clients' connections
  // closed shortly after; safe to call from any thread (an emulator's
  // handler, when the register has the request).
  void Cut() { FCut = true; }
  // New connections are relayed as before.
  void Heal() {
    FCut = false;
    FStalled = false;
  }
  // The connections closed by a reset or a cut so far.
  int Broken() const { return FBroken; }

 private:
  struct TPair {
    int Client = -1;
    int Server = -1;
    std::chrono::steady_clock::time_point CutAt{};
  };

  static bool Pump(int From, int To) {
    char buf[16384];
    const ssize_t n = ::recv(From, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::send(To, buf + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
      if (w <= 0) return false;
      done += w;
    }
    return true;
  }

  void Close(TPair& P, bool Reset) {
    if (P.Client >= 0) {
      if (Reset) {
        linger l{1, 0};
        ::setsockopt(P.Client, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      }
      ::close(P.Client);
    }
    if (P.Server >= 0) ::close(P.Server);
    P.Client = P.Server = -1;
  }

  void Accept() {
    const int c = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(FTarget));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
      ::close(s);
      ::close(c);
      return;
    }
    FPairs.push_back({c, s, {}});
  }

  void Run() {
    using namespace std::chrono_literals;
    while (!FStop) {
      if (FReset) {
        for (TPair& p : FPairs) {
          Close(p, true);
          ++FBroken;
        }
        FPairs.clear();
        FReset = false;
      }
      const auto now = std::chrono::steady_clock::now();
      std::vector<pollfd> fds{{FListener, POLLIN, 0}};
      const bool stalled = FStalled, cut = FCut;
      for (TPair& p : FPairs) {
        if (cut && p.CutAt == std::chrono::steady_clock::time_point{}) p.CutAt = now;
        if (!stalled) {
          fds.push_back({p.Client, POLLIN, 0});
          if (!cut) fds.push_back({p.Server, POLLIN, 0});
        }
      }
      ::poll(fds.data(), fds.size(), 20);
      if (fds[0].revents & POLLIN) Accept();
      for (size_t i = 1; i < fds.size(); ++i) {
        // Stalled while polling: what came is left where it is.
        if (FStalled || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        for (TPair& p : FPairs) {
          if (p.Client == fds[i].fd && !Pump(p.Client, p.Server)) Close(p, false);
          // Cut before the server's answer came: it is held.
          if (p.Server == fds[i].fd && !FCut && !Pump(p.Server, p.Client)) Close(p, false);
        }
      }
      // A cut connection ends a little after the answer was held.
      for (TPair& p : FPairs)
        if (cut && p.Client >= 0 && p.CutAt != std::chrono::steady_clock::time_point{} &&
            now - p.CutAt > 300ms) {
          Close(p, false);
          ++FBroken;
        }
      std::erase_if(FPairs, [](const TPair& p) { return p.Client < 0; });
    }
  }

  int FTarget;
  int FListener = -1;
  int FPort = 0;
  std::vector<TPair> FPairs;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FReset{false};
  std::atomic<bool> FStalled{false};
  std::atomic<bool> FCut{false};
  std::atomic<int> FBroken{0};
  std::thread FThread;
};

}  // namespace velkor::testing
