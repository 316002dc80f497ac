#pragma once
// FFD value encodings: every tag value of a fiscal document is one of these.
//
// A TLV item is a 2-byte tag number, a 2-byte value length (both little-endian,
// unsigned) and the value. Byte strings are std::string, one byte a character.
// Encoders never send a value other than the one given: a value that its field
// cannot hold raises "to large data".

#include <cstdint>
#include <string>

#include "foundation/DriverTypes.h"
#include "platform/com/OleVariant.h"

// Value types of tags: the dictionary, the tag tree and the TagType property.
enum TTagType : uint32_t {
  ttByte = 0,
  ttUint16 = 1,
  ttUInt32 = 2,
  ttVLN = 3,
  ttFVLN = 4,
  ttBitMask = 5,
  ttUnixTime = 6,
  ttString = 7,
  ttSTLV = 8,
  ttByteArray = 9,
  ttStringNotFixed = 10,
  ttFVLND = 11,
};

// The encoder's own dispatch numbering (note tlvInt32 before tlvInt16).
enum TypeTLV {
  tlvUnknown = 0,
  tlvByte = 1,
  tlvInt32 = 2,
  tlvInt16 = 3,
  tlvSTLV = 4,
  tlvUnixTime = 5,
  tlvVLN = 6,
  tlvFVLN = 7,
  tlvASCII = 8,
};

// Encoders, decoders and the parser fail with a driver error of this code and
// one of the short texts below.
inline constexpr int32_t kTLVErrorCode = -8;
inline constexpr char kTooLargeData[] = "to large data";
inline constexpr char kInvalidFVLNLength[] = "Неверная длина FVLN";
inline constexpr char kTLVLengthError[] = "TLV length error";

class TFormatTLV {
 public:
  // The low aSizeInBytes (1..8) bytes of aValue, least significant first. The
  // value must fit that many bytes, unsigned or as two's complement.
  static std::string Int2ValueTLV(int64_t aValue, int aSizeInBytes);
  // The fewest bytes that hold the unsigned value (at least one); a negative
  // value takes all eight bytes of its two's complement.
  static std::string VLN2ValueTLV(int64_t aValue);
  // Exactly ALen bytes (none for ALen <= 0); bytes past the eighth are zero.
  static std::string VLN2ValueTLVLen(int64_t aValue, int ALen);
  // Byte of decimals (0..4), then the shifted value as VLN.
  static std::string FVLN2ValueTLV(Currency aValue);
  static std::string FVLN2ValueTLVLen(Currency aValue, int ALength);
  // As FVLN, from a double with up to six decimals.
  static std::string FVLND2ValueTLVLen(double aValue, int ALength);
  // Four bytes of seconds since 1970-01-01; the clock time counts as UTC.
  static std::string UnixTime2ValueTLV(TDateTime aValue);
  // Text in code page 866, no terminator, no padding.
  static std::string ASCII2ValueTLV(const std::string& aValue);

  static int64_t ValueTLV2Int(const std::string& aData);
  static int64_t ValueTLV2VLN(const std::string& aData);
  static Currency ValueTLV2FVLN(const std::string& aData);
  static std::string ValueTLV2FVLNstr(const std::string& aData);
  // 0 for a value that is not four bytes long.
  static TDateTime ValueTLV2UnixTime(const std::string& aData);
  // Code page 866 up to the first zero byte.
  static std::string ValueTLV2ASCII(const std::string& aData);

  // The value read as the kind's type (conversion errors pass through);
  // structures and unknown kinds give no bytes.
  static std::string Format(TypeTLV AKind, const OleVariant& AValue);
  static TypeTLV GetTypeTLV(int MsgId);
};

// The 4-byte header of a TLV item. A tag number or length outside 0..65535
// has no such header: "to large data".
std::string TLVHeader(int64_t ATag, int64_t ALength);

// value = mantissa / 10^decimals, with the fraction rounded to millionths.
void ParseDoubleValue(double Value, int64_t& Mantissa, int& Decimals);

// Text to code page 866; characters it lacks become "?".
std::string WideStringToOemAnsiString(const std::string& Value);
