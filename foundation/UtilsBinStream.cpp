/*
 * Passes each call of the byte-array interface on to the one stream in FStream, converting between
 * TBytes and std::string on the way. Reads and writes therefore share that stream's content and
 * position. Only the reversed read is worked out here.
 */
#include "foundation/UtilsBinStream.h"

#include <algorithm>

namespace Utils::BinStream {

TBinStream::TBinStream(const TBytes& Data) {
  SetData(Data);
}

TBytes TBinStream::GetData() {
  return FStream.DataAsBytes();
}

void TBinStream::SetData(const TBytes& Value) {
  FStream.SetData(BytesToString(Value));
}

std::string TBinStream::GetDataAsStr() {
  return FStream.GetData();
}

void TBinStream::SetDataAsStr(const std::string& Value) {
  FStream.SetData(Value);
}

uint8_t TBinStream::ReadByte() {
  return FStream.ReadByte();
}

uint16_t TBinStream::ReadUInt16() {
  return FStream.ReadWord();
}

uint32_t TBinStream::ReadUInt32() {
  return FStream.ReadDWord();
}

uint8_t TBinStream::ReadChar() {
  return FStream.ReadByte();
}

std::string TBinStream::ReadString() {
  return FStream.ReadString();
}

std::string TBinStream::ReadString(int64_t Size) {
  return FStream.ReadString(Size);
}

int64_t TBinStream::ReadInt(int Size) {
  return FStream.ReadInt(Size);
}

// Reads the most significant byte first. Size is clamped to 0..8 so that the read fits the buffer.
// A short read leaves zeros in the low bytes: with only AB left, a size of 2 gives 0xAB00.
int64_t TBinStream::ReadIntRev(int Size) {
  uint8_t bytes[8] = {};
  const int n = std::clamp(Size, 0, 8);
  FStream.Read(bytes, n);  // missing bytes stay 0
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | bytes[i];
  return static_cast<int64_t>(v);
}

void TBinStream::WriteByte(uint8_t Value) {
  FStream.WriteByte(Value);
}

void TBinStream::WriteUInt16(uint16_t Value) {
  // Low byte first: 0x0302 is stored as 02 03.
  FStream.WriteInt(Value, 2);
}

void TBinStream::WriteUInt32(uint32_t Value) {
  FStream.WriteInt(Value, 4);
}

void TBinStream::WriteInt(int64_t Value, int Size) {
  FStream.WriteInt(Value, Size);
}

void TBinStream::WriteIntRev(int64_t Value, int Size) {
  FStream.WriteIntRev(Value, Size);
}

void TBinStream::WriteString(const std::string& Data) {
  FStream.WriteString(Data);
}

void TBinStream::WriteBytes(const TBytes& Bytes) {
  FStream.WriteString(BytesToString(Bytes));
}

TBytes TBinStream::ReadBytes(int64_t Size) {
  return StringToBytes(FStream.ReadString(Size));
}

void TBinStream::WriteStream(::TBinStream& Stream) {
  // Appends the other stream's whole content, whatever its position.
  FStream.WriteStream(Stream);
}

}  // namespace Utils::BinStream
