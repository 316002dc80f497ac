#pragma once
// The serving thread of an emulated line and the pty it serves: Stop wakes
// the thread's poll through a pipe, waits for it and empties the pipe.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/SerialLine.h"

namespace velkor::emu {

class ServeThread {
 public:
  ServeThread() {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
  }
  ~ServeThread() {
    Stop();
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  ServeThread(const ServeThread&) = delete;
  ServeThread& operator=(const ServeThread&) = delete;

  void Start(std::function<void()> Body) {
    running_ = true;
    thread_ = std::thread(std::move(Body));
  }
  void Stop() {
    if (thread_.joinable()) {
      running_ = false;
      char c = 1;
      [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
      thread_.join();
      char buf[16];
      while (::read(wake_[0], buf, sizeof buf) > 0) {
      }
    }
    running_ = false;
  }
  bool Running() const { return running_; }
  // Readable once Stop has begun: poll it beside the line.
  int WakeFd() const { return wake_[0]; }

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
  int wake_[2] = {-1, -1};
};

// A pty whose slave stays open here, which keeps the master readable before
// a host opens the slave. A pty closed here keeps that slave until this ends:
// the system gives a freed pty's number to the next pty made anywhere, and a
// host opening the gone path again would reach another program's line (and
// hold it against that program's own host); kept, the path is gone for good.
struct KeptPty {
  int master = -1;
  int slaveKeep = -1;

  KeptPty() = default;
  KeptPty(const KeptPty&) = delete;
  KeptPty& operator=(const KeptPty&) = delete;
  ~KeptPty() {
    Close();
    for (int fd : closed_) ::close(fd);
  }

  // The slave's path.
  std::string Open() {
    Close();
    auto pty = velkor::serial::OpenPty();
    master = pty.master;
    slaveKeep = ::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return pty.slavePath;
  }
  // The master's close hangs the line up for every host and takes its path.
  void Close() {
    if (master >= 0) ::close(master);
    if (slaveKeep >= 0) closed_.push_back(slaveKeep);
    slaveKeep = master = -1;
  }

 private:
  std::vector<int> closed_;
};

}  // namespace velkor::emu
