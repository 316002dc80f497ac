// A stand-in of the proxy service Velrelay, written from the service's side.
// With --install (or --uninstall) it registers (removes) itself as the
// service "Velrelay"; without arguments it runs as the service: it reads
// Velrelay.ini in the common data folder, listens on 127.0.0.1 at
// [settings] ServerPort and greets every connection with
// "Velrelay <port>\n". On the stop control it first waits the milliseconds
// of its own [service] StopDelayMs, read from the file at that moment, so
// tests can have a service that is slow to stop. A port it cannot take ends
// its start; it ends by itself after a few minutes, so no test leaves it
// behind.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/paths/Paths.h"
#include "platform/service/Service.h"
#include "platform/service/ServiceHost.h"

namespace {

constexpr const char* kName = "Velrelay";
constexpr auto kLifetime = std::chrono::minutes(3);

std::string Lower(std::string S) {
  std::transform(S.begin(), S.end(), S.begin(), [](unsigned char c) { return std::tolower(c); });
  return S;
}

std::string Trim(const std::string& S) {
  const size_t first = S.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return S.substr(first, S.find_last_not_of(" \t\r") - first + 1);
}

std::string IniFileName() {
  return velkor::paths::CommonDataRoot() + "/Korvath/Ostvel/Velrelay/Velrelay.ini";
}

// A value of the file, as a profile reader gives it; Default when missing.
long ReadNumber(const std::string& Section, const std::string& Key, long Default) {
  std::ifstream in(IniFileName());
  std::string line, current;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (!line.empty() && line[0] == '[') {
      current = Lower(Trim(line.substr(1, line.find(']') - 1)));
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || current != Lower(Section) ||
        Lower(Trim(line.substr(0, eq))) != Lower(Key))
      continue;
    try {
      return std::stol(Trim(line.substr(eq + 1)));
    } catch (const std::exception&) {
      return Default;
    }
  }
  return Default;
}

class TRelay {
 public:
  bool Start() {
    FPort = static_cast<int>(ReadNumber("settings", "ServerPort", 1080));
    FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(FPort));
    if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(FListen, 8) != 0 || pipe(FWake) != 0)
      return false;
    FThread = std::thread([this] { Serve(); });
    std::thread([] {
      std::this_thread::sleep_for(kLifetime);
      kill(getpid(), SIGTERM);
    }).detach();
    return true;
  }

  void Stop() {
    const long delay = ReadNumber("service", "StopDelayMs", 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(delay, 0L, 60000L)));
    if (write(FWake[1], "x", 1) != 1) std::perror("velrelay");
    FThread.join();
  }

 private:
  void Serve() {
    const std::string greeting = "Velrelay " + std::to_string(FPort) + "\n";
    for (;;) {
      pollfd fds[2] = {{FListen, POLLIN, 0}, {FWake[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) break;
      const int c = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      if (send(c, greeting.data(), greeting.size(), MSG_NOSIGNAL) < 0) std::perror("velrelay");
      close(c);
    }
    close(FListen);
  }

  int FPort = 0;
  int FListen = -1;
  int FWake[2] = {-1, -1};
  std::thread FThread;
};

std::string PidFile() {
  return velkor::paths::Join(velkor::paths::RuntimeDir(), std::string(kName) + ".pid");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "--install") {
    velkor::service::TServiceConfig config;
    config.ImagePath = velkor::paths::ProgramFileName();
    config.DisplayName = kName;
    config.PidFile = PidFile();
    velkor::service::Install(kName, config);
    return 0;
  }
  if (verb == "--uninstall") return velkor::service::Uninstall(kName) ? 0 : 1;
  if (!verb.empty()) {
    std::fprintf(stderr, "usage: velrelay [--install | --uninstall]\n");
    return 2;
  }
  std::string pidFile = velkor::service::ReadServiceValue(kName, "PidFile");
  if (pidFile.empty()) pidFile = PidFile();
  velkor::paths::EnsureDir(pidFile.substr(0, pidFile.rfind('/')));
  TRelay relay;
  velkor::service::TServiceHost host(pidFile);
  std::string message;
  const int rc = host.Run([&] { return relay.Start(); }, [&] { relay.Stop(); }, &message);
  if (!message.empty()) std::fprintf(stderr, "velrelay: %s\n", message.c_str());
  return rc;
}
