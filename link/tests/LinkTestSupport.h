#pragma once
// Helpers of the link tests: COM numbers mapped to pty slaves, the process log
// switched on into a file of the test's root, byte strings from hex, a free
// TCP port and the sockets listening on one.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/DriverError.h"
#include "foundation/LogFile.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialPortMap.h"
#include "platform/testing/TestPorts.h"
#include "platform/testing/TestSupport.h"

namespace linktest {

using velkor::testing::FreeTcpPort;

// A socket listening on a port, from the kernel's socket tables: its local
// address as the tables write it ("0100007F" is 127.0.0.1) and its inode.
struct TTcpListener {
  std::string Address;
  std::string Inode;
};

// The sockets listening on Port, IPv4 and IPv6.
inline std::vector<TTcpListener> TcpListeners(int Port) {
  std::vector<TTcpListener> found;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      f >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
          inode;
      const size_t colon = local.rfind(':');
      if (state == "0A" && colon != std::string::npos &&
          std::stoi(local.substr(colon + 1), nullptr, 16) == Port)
        found.push_back({local.substr(0, colon), inode});
    }
  }
  return found;
}

inline void MapCom(int number, const std::string& path) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  reg.OpenKey(velkor::serial::kSerialCommKey, true);
  std::vector<std::string> names;
  reg.GetValueNames(names);
  std::string port = "COM" + std::to_string(number);
  for (const auto& n : names)
    if (reg.ReadString(n) == port) reg.DeleteValue(n);
  reg.WriteString(path, port);
}

inline void ClearComMap() {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  reg.DeleteKey(velkor::serial::kSerialCommKey);
}

// Bytes from "02 01 FC FD".
inline std::string Bytes(const std::string& hex) {
  std::string out;
  std::istringstream in(hex);
  std::string pair;
  while (in >> pair) out += static_cast<char>(std::stoi(pair, nullptr, 16));
  return out;
}

inline std::string Hex(const std::string& s) {
  static const char d[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    if (!out.empty()) out += ' ';
    out += d[static_cast<uint8_t>(c) >> 4];
    out += d[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

// Switches the process log on into a fresh file; returns its path.
inline std::string StartLog() {
  std::string path = velkor::testing::MakeTempDir("log") + "/link.log";
  Logger()->SetFileName(path);
  Logger()->SetEnabled(true);
  return path;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The driver error code fn raised (0 when none); its text into *text.
inline int CodeOf(const std::function<void()>& fn, std::string* text = nullptr) {
  try {
    fn();
    return 0;
  } catch (const EDriverError& e) {
    if (text) *text = e.what();
    return e.ErrorCode;
  }
}

// The number of lines of text holding every one of parts.
inline size_t LinesWith(const std::string& text, const std::vector<std::string>& parts) {
  size_t n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    bool all = true;
    for (const auto& p : parts) all = all && line.find(p) != std::string::npos;
    if (all) ++n;
  }
  return n;
}

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace linktest
