#pragma once
// FN-OFD messages and tickets as a test builds them, field by field from
// the exchange's layout, with a CRC of the test's own: what the FN and the
// OFD stand-in are checked against.

#include <cstdint>
#include <map>
#include <string>

namespace velkor::emu::ofdtest {

inline std::string Le(uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

inline uint64_t LeOf(const std::string& s, size_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// CRC-16/CCITT-FALSE, a byte's high bit first.
inline uint16_t Crc(const std::string& data) {
  uint32_t crc = 0xFFFF;
  for (unsigned char byte : data) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool top = ((crc >> 15) & 1) != (((byte >> bit) & 1) != 0);
      crc = (crc << 1) & 0xFFFF;
      if (top) crc ^= 0x1021;
    }
  }
  return static_cast<uint16_t>(crc);
}

inline std::string Tlv(int tag, const std::string& value) {
  return Le(static_cast<uint64_t>(tag), 2) + Le(value.size(), 2) + value;
}

inline const std::string kFN = "9999078900012345";
inline const std::string kFNBcd("\x99\x99\x07\x89\x00\x01\x23\x45", 8);
inline const std::string kFFD105("\x01\x05", 2);
inline const std::string kFFD11("\x01\x10", 2);

// The session header before a body of `length` bytes.
inline std::string Session(const std::string& aVersion, size_t length, const std::string& fn = kFN,
                           int flags = 0x14) {
  return std::string("\x2A\x08\x41\x0A\x81\xA2", 6) + aVersion + fn + Le(length, 2) +
         Le(static_cast<uint64_t>(flags), 2) + Le(0, 2);
}

// Stores the container's length and CRC into its first four bytes.
inline std::string Sealed(std::string c) {
  c.replace(0, 2, Le(c.size(), 2));
  c.replace(2, 2, Le(Crc(c.substr(0, 2) + c.substr(4)), 2));
  return c;
}

// A message or ticket with `bytes` put at `at`.
inline std::string With(std::string frame, size_t at, const std::string& bytes) {
  frame.replace(at, bytes.size(), bytes);
  return frame;
}

// The same for bytes inside the container, its CRC made right again.
inline std::string Resealed(const std::string& frame, size_t at, const std::string& bytes) {
  std::string f = With(frame, at, bytes);
  f.replace(32, 2, Le(Crc(f.substr(30, 2) + f.substr(34)), 2));
  return f;
}

// A container of a document type and number with its data.
inline std::string Container(int type, uint32_t number, const std::string& data,
                             const std::string& bcd = kFNBcd,
                             const std::string& service1 = std::string(2, '\0')) {
  std::string c = Le(0, 4) + std::string{'\xA5', static_cast<char>(type), '\x01'} + service1 + bcd;
  c += std::string{static_cast<char>(number >> 16), static_cast<char>(number >> 8),
                   static_cast<char>(number)};
  return Sealed(c + std::string(12, '\0') + data);
}

inline std::string Message(const std::string& aVersion, const std::string& container,
                           const std::string& fn = kFN) {
  return Session(aVersion, container.size(), fn) + container;
}

// A document's message: its tags inside a TLV of its type, then 8 sign bytes.
inline std::string DocumentMessage(int type, uint32_t number, const std::string& tags,
                                   const std::string& aVersion = kFFD105) {
  return Message(
      aVersion,
      Container(type, number, Tlv(type, Tlv(1040, Le(number, 4)) + tags) + std::string(8, '\x5C')));
}

// The tags of a ticket, in the OFD's order; 1078 left out when `sign` is empty.
inline std::string TicketTags(uint32_t number, uint32_t time, const std::string& sign,
                              const std::string& fn = kFN) {
  std::string t = Tlv(1017, "7700000000  ") + Tlv(1041, fn) + Tlv(1040, Le(number, 4)) +
                  Tlv(1012, Le(time, 4)) + Tlv(1068, Tlv(1022, std::string(1, '\0')));
  return sign.empty() ? t : t + Tlv(1078, sign);
}

// A ticket for document `number` with the given tags inside tag 7.
inline std::string Ticket(uint32_t number, const std::string& tags,
                          const std::string& aVersion = kFFD105) {
  return Message(aVersion, Container(7, number, Tlv(7, tags)));
}

}  // namespace velkor::emu::ofdtest
