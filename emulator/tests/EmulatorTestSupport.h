#pragma once
// What tests of the device build commands with and read off the paper:
// bytes from a list, little-endian fields, the password, commands and the
// error byte of their answers, zint's own module matrix of a text, and the
// symbols zbarimg finds in a picture of the roll.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <zint.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velkor::emu {

inline std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// The administrator's password, 30, as the commands carry it.
inline const std::string kPw = B({30, 0, 0, 0});

// A command of one code byte: the code, the password, the fields.
inline std::string Cmd(int code, const std::string& fields = {}) {
  return B({code}) + kPw + fields;
}

// The error byte of an answer: after FFh and the sub-code for an FN command,
// after the code for the others; FFh when the answer is too short for one.
inline uint8_t Error(const std::string& answer) {
  const size_t at = !answer.empty() && static_cast<uint8_t>(answer[0]) == 0xFF ? 2 : 1;
  return answer.size() > at ? static_cast<uint8_t>(answer[at]) : 0xFF;
}

// Zero bytes.
inline std::string Z(size_t n) {
  return std::string(n, '\0');
}

// The n low bytes of v, least significant first.
inline std::string Le(uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// zint's module matrix of data in an input mode, with symbol options.
inline std::vector<std::string> ZintMatrix(int symbology, const std::string& data, int inputMode,
                                           int option1 = -1, int option2 = 0, int option3 = 0) {
  std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> sym(ZBarcode_Create(), ZBarcode_Delete);
  sym->symbology = symbology;
  sym->input_mode = inputMode;
  sym->option_1 = option1;
  sym->option_2 = option2;
  sym->option_3 = option3;
  EXPECT_LT(ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(data.data()),
                            static_cast<int>(data.size())),
            ZINT_ERROR)
      << sym->errtxt;
  std::vector<std::string> m;
  for (int r = 0; r < sym->rows; ++r) {
    std::string row;
    for (int x = 0; x < sym->width; ++x)
      row += ((sym->encoded_data[r][x >> 3] >> (x & 7)) & 1) ? '1' : '0';
    m.push_back(row);
  }
  return m;
}

inline std::vector<std::string> ZintMatrix(int symbology, const std::string& text) {
  return ZintMatrix(symbology, text, UNICODE_MODE);
}

inline std::vector<std::string> Zbar(const std::string& png) {
  std::string cmd = "zbarimg --raw -q --nodbus '" + png + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
  std::vector<std::string> lines;
  if (!p) return lines;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
  size_t at = 0;
  for (size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(out.substr(at, nl - at));
  return lines;
}

// A host's end of the emulator's pty, raw, at a given speed.
struct TPtyHost {
  TPtyHost(const TPtyHost&) = delete;
  TPtyHost& operator=(const TPtyHost&) = delete;
  explicit TPtyHost(const std::string& path, speed_t speed) {
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, speed);
    ::tcsetattr(fd, TCSANOW, &tio);
  }
  ~TPtyHost() { ::close(fd); }
  // Writes bytes, then reads until want bytes came or the line stays silent
  // for ms.
  std::string Ask(const std::string& bytes, size_t want, int ms = 300) {
    [[maybe_unused]] auto n = ::write(fd, bytes.data(), bytes.size());
    std::string got;
    while (got.size() < want) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0) break;
      char buf[256];
      ssize_t r = ::read(fd, buf, sizeof buf);
      if (r <= 0) break;
      got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }
  int fd = -1;
};

}  // namespace velkor::emu
