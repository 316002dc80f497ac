/*
 * Plays the display's end of a line-based text protocol over a pty. A serving thread gathers bytes
 * until CR LF and passes the whole line to Answer, which records it and writes the reply. Settings
 * and recorded lines are shared with the calling threads under one mutex, so they can be changed
 * or read while the thread runs.
 */
#include "emulator/EmulatorQrDisplay.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace velkor::emu {

QrDisplayEmulator::~QrDisplayEmulator() {
  Stop();
}

std::string QrDisplayEmulator::StartPty() {
  // Starting again first ends an earlier run, so one thread serves one pty.
  Stop();
  const std::string path = pty_.Open();
  serve_.Start([this] { Serve(); });
  return path;
}

void QrDisplayEmulator::Stop() {
  // Serving stops before the pty closes, because Serve polls and reads its master.
  serve_.Stop();
  pty_.Close();
}

void QrDisplayEmulator::SetSerialNumber(const std::string& Value) {
  std::lock_guard<std::mutex> lock(mutex_);
  serial_ = Value;
}

void QrDisplayEmulator::SetVersion(const std::string& Value) {
  std::lock_guard<std::mutex> lock(mutex_);
  version_ = Value;
}

void QrDisplayEmulator::SetSilent(bool Value) {
  std::lock_guard<std::mutex> lock(mutex_);
  silent_ = Value;
}

std::vector<std::string> QrDisplayEmulator::Lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void QrDisplayEmulator::Serve() {
  std::string line;
  while (serve_.Running()) {
    pollfd p[2] = {{pty_.master, POLLIN, 0}, {serve_.WakeFd(), POLLIN, 0}};
    int r = ::poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    // A wake-up only leads back to the loop condition, which decides whether to end.
    if (r <= 0 || (p[1].revents & POLLIN)) continue;
    char c = 0;
    ssize_t n = ::read(pty_.master, &c, 1);
    if (n != 1) {
      // No host holds the slave just now (EIO): look again a moment later.
      if (n < 0 && errno != EINTR && errno != EAGAIN) ::usleep(2000);
      continue;
    }
    line += c;
    // A lone CR or LF does not end a line and stays part of it.
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
      Answer(line);
      line.clear();
    }
  }
}

void QrDisplayEmulator::Answer(const std::string& Line) {
  std::string answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(Line);
    if (silent_) return;
    // For "[ID]" the bracket is found at 3, the command is "ID" and the reply "[ID]123456" with
    // the default serial. A line without brackets is answered with "[]".
    const size_t close = Line.find(']');
    const std::string command = Line.size() > 1 && Line[0] == '[' && close != std::string::npos
                                    ? Line.substr(1, close - 1)
                                    : std::string();
    std::string text;
    if (command == "ID") text = serial_;
    if (command == "V") text = version_;
    answer = "[" + command + "]" + text + "\r\n";
  }
  size_t done = 0;
  while (done < answer.size()) {
    ssize_t n = ::write(pty_.master, answer.data() + done, answer.size() - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR && errno != EAGAIN)
      return;
  }
}

}  // namespace velkor::emu
