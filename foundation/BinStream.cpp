/*
 * Keeps a byte string and one position that reads and writes share, so switching between them
 * without SetPosition continues where the last call stopped. The typed methods go through Read and
 * Write, which do the bounds handling and move the position. Nothing here reports a short read
 * except the count Read returns, so callers that must tell a missing field from a zero one have to
 * check the size first.
 */
#include "foundation/BinStream.h"

#include <algorithm>
#include <cstring>

void TBinStream::Clear() {
  FBuffer.clear();
  FPosition = 0;
}

int64_t TBinStream::Read(void* Buffer, int64_t Count) {
  const int64_t size = GetSize();
  // SetPosition sets no upper limit, so the position may lie past the end; without this test the
  // count below would be negative.
  if (Count <= 0 || FPosition >= size) return 0;
  const int64_t n = std::min(Count, size - FPosition);
  std::memcpy(Buffer, FBuffer.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

void TBinStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return;
  const size_t end = static_cast<size_t>(FPosition + Count);
  // Writing inside the content overwrites it. With the position past the end the gap is filled
  // with zeros: 2 bytes, position 5 and one byte written give a size of 6.
  if (end > FBuffer.size()) FBuffer.resize(end, '\0');
  std::memcpy(FBuffer.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition += Count;
}

std::string TBinStream::GetData() {
  // Moving the position makes a following write append, and a following read return nothing until
  // SetPosition is called.
  FPosition = GetSize();
  return FBuffer;
}

TBytes TBinStream::DataAsBytes() {
  return StringToBytes(GetData());
}

void TBinStream::SetData(const std::string& Value) {
  FBuffer = Value;
  FPosition = 0;
}

int64_t TBinStream::GetRemaining() const {
  return GetSize() - FPosition - 1;
}

uint8_t TBinStream::ReadByte() {
  uint8_t b = 0;
  Read(&b, 1);
  return b;
}

uint8_t TBinStream::ReadChar() {
  return ReadByte();
}

uint16_t TBinStream::ReadWord() {
  return static_cast<uint16_t>(ReadInt(2));
}

uint32_t TBinStream::ReadDWord() {
  return static_cast<uint32_t>(ReadInt(4));
}

int64_t TBinStream::ReadInt(int Size) {
  uint8_t bytes[8] = {};
  // At most eight bytes are consumed, even for a larger Size. The result is not sign-extended: FF
  // FF read as two bytes is 65535, not -1.
  const int n = std::clamp(Size, 0, 8);
  Read(bytes, n);
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return static_cast<int64_t>(v);
}

std::string TBinStream::ReadString(int64_t Size) {
  if (Size <= 0) return {};
  // The lower bound of 0 matters when the position is past the end and the difference is negative.
  const int64_t n = std::max<int64_t>(0, std::min(Size, GetSize() - FPosition));
  std::string result(static_cast<size_t>(n), '\0');
  Read(result.data(), n);
  return result;
}

std::string TBinStream::ReadString() {
  return ReadString(GetSize() - FPosition);
}

TPrinterDate TBinStream::ReadDate() {
  TPrinterDate d;
  d.Day = ReadByte();
  d.Month = ReadByte();
  d.Year = ReadByte();
  return d;
}

TPrinterTime TBinStream::ReadTime() {
  TPrinterTime t;
  t.Hour = ReadByte();
  t.Min = ReadByte();
  t.Sec = ReadByte();
  return t;
}

void TBinStream::WriteByte(uint8_t Value) {
  Write(&Value, 1);
}

void TBinStream::WriteDWORD(uint32_t Value) {
  WriteInt(Value, 4);
}

void TBinStream::WriteInt(int64_t Value, int Size) {
  const uint64_t v = static_cast<uint64_t>(Value);
  // Bytes beyond the eighth are zeros even for a negative Value, and also keep the shift below 64
  // bits, where it would be undefined.
  for (int i = 0; i < Size; ++i) WriteByte(i < 8 ? static_cast<uint8_t>(v >> (8 * i)) : 0);
}

void TBinStream::WriteIntRev(int64_t Value, int Size) {
  const uint64_t v = static_cast<uint64_t>(Value);
  // 0x1234 in two bytes gives 12 34; a Size above 8 puts the zero bytes in front.
  for (int i = Size - 1; i >= 0; --i) WriteByte(i < 8 ? static_cast<uint8_t>(v >> (8 * i)) : 0);
}

void TBinStream::WriteString(const std::string& Data) {
  Write(Data.data(), static_cast<int64_t>(Data.size()));
}

void TBinStream::WriteDate(const TPrinterDate& Date) {
  WriteByte(Date.Day);
  WriteByte(Date.Month);
  WriteByte(Date.Year);
}

void TBinStream::WriteTime(const TPrinterTime& Time) {
  WriteByte(Time.Hour);
  WriteByte(Time.Min);
  WriteByte(Time.Sec);
}

void TBinStream::WriteStream(TBinStream& Stream) {
  // Copied first: a stream may be written into itself.
  const std::string data = Stream.GetData();
  // GetData has moved the source to its end, so a stream holding "AB" written into itself becomes
  // "ABAB".
  WriteString(data);
}

uint64_t Swap64(uint64_t Value) {
  return __builtin_bswap64(Value);
}
