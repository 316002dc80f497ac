#pragma once
// The remote-dispatch wire format, shared by the server and the client.
//
// The stream opens with "VLKR" (inside TLS when the peer uses it); then each
// message is a u32 little-endian length of what follows (1 byte to 1 MiB), a
// u8 type and the body. Integers are little-endian; a string is a u32 length
// and UTF-8; a GUID its 16 bytes; a variant its u16 VARTYPE and value; an
// array a u32 count. Every length and count is checked against the bytes left
// before anything is allocated, and variants nest at most 32 deep.
//
// Requests and their replies (reply type = request type | 80h; every reply
// begins with an i32 HRESULT and a string, the failure's text):
//   Hello     u32 version, u32 client pid   -> u32 version, u32 flags, 32-byte challenge
//   Auth      32-byte HMAC-SHA256(secret, challenge)
//   Create    GUID class id
//   GetIDsOfNames  u32 count, names          -> u32 count, i32 dispids
//   Invoke    i32 dispid, u16 flags, u8 want result, u32 argc, args (rgvarg order:
//             u8 kind, variant), u32 named count, i32 named dispids
//             -> variant result, u32 outs (u32 index, variant), EXCEPINFO, u32 arg error
//   Release
//
// A peer that is not on loopback sends Auth first after the hello (anything
// else closes it). GetIDsOfNames and Invoke before Create are answered
// E_UNEXPECTED "No object" with the rest of the reply empty, their bodies
// unread. A message decodes to at most kMaxValues values.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/OleVariant.h"

namespace velkor::com::remote {

inline constexpr std::string_view kMagic = "VLKR";
inline constexpr uint32_t kProtocolVersion = 1;
inline constexpr uint32_t kMaxMessage = 1u << 20;
inline constexpr int kMaxDepth = 32;
// Values (variants, array elements, names) one message may decode to, so that
// a message costs a few times its size in memory, not dozens.
inline constexpr uint32_t kMaxValues = 65536;
// The longest body of a hello, auth, create or release.
inline constexpr size_t kMaxSmallBody = 64;
inline constexpr size_t kChallengeSize = 32;
inline constexpr size_t kMacSize = 32;
inline constexpr uint8_t kReplyBit = 0x80;

// Server hello flags.
inline constexpr uint32_t kHelloAuthRequired = 1;

enum TMessageType : uint8_t {
  kHello = 1,
  kAuth = 2,
  kCreate = 3,
  kGetIDsOfNames = 4,
  kInvoke = 5,
  kRelease = 6,
};

// How an Invoke argument travels: by value, by reference to storage of the
// value's own type, or by reference to a variant.
enum TArgKind : uint8_t { kByValue = 0, kByRefTyped = 1, kByRefVariant = 2 };

// A malformed message: the connection that sent it is closed.
class EProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TWriter {
 public:
  void U8(uint8_t v) { FData.push_back(static_cast<char>(v)); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void U64(uint64_t v);
  void Raw(std::string_view bytes) { FData.append(bytes); }
  void Str(std::string_view s);
  void Guid(const GUID& g);
  // Raises EProtocolError for a value that cannot travel (an object, a type
  // the format lacks, nesting deeper than kMaxDepth, more than kMaxValues
  // values in this writer: the peer would refuse them).
  void Variant(const OleVariant& v, int depth = 0);
  void ExcepInfo(const EXCEPINFO& e);

  const std::string& Data() const { return FData; }
  std::string Take() { return std::move(FData); }

 private:
  std::string FData;
  uint32_t FValues = 0;  // written so far
};

class TReader {
 public:
  explicit TReader(std::string_view data) : FData(data) {}
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint64_t U64();
  std::string_view Raw(size_t n);
  std::string Str();
  GUID Guid();
  // Raises EProtocolError past kMaxValues values in this reader.
  OleVariant Variant(int depth = 0);
  EXCEPINFO ExcepInfo();
  // A count of items of at least minSize bytes each, checked against the bytes left.
  uint32_t Count(size_t minSize);
  // The same for items that each are a value: also within kMaxValues.
  uint32_t ValueCount(size_t minSize);

  size_t Left() const { return FData.size() - FPos; }
  // Raises when bytes are left over.
  void End() const;

 private:
  void Need(size_t n) const;
  std::string_view FData;
  size_t FPos = 0;
  uint32_t FValues = 0;  // decoded so far
};

// One framed message: length, type, body.
std::string Frame(uint8_t type, std::string_view body);

// The hello reply that refuses a user of this computer before anything of it
// is read: E_ACCESSDENIED, Text, and the hello's fields.
std::string RefusedUserReply(const std::string& Text);

}  // namespace velkor::com::remote
