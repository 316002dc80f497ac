#pragma once
// In-memory byte stream with a read/write position, read and written field by
// field (little-endian unless a method says otherwise). A read past the end
// takes the bytes that are there; missing bytes read as 0.

#include <cstdint>
#include <string>

#include "foundation/BinUtils.h"
#include "foundation/FptrTypes.h"

class TBinStream {
 public:
  TBinStream() = default;
  virtual ~TBinStream() = default;

  // The memory stream itself.
  int64_t GetSize() const { return static_cast<int64_t>(FBuffer.size()); }
  int64_t GetPosition() const { return FPosition; }
  void SetPosition(int64_t Value) { FPosition = Value < 0 ? 0 : Value; }
  void Clear();
  // Copies up to Count bytes from the position; returns how many.
  int64_t Read(void* Buffer, int64_t Count);
  // Writes Count bytes at the position, growing the stream.
  void Write(const void* Buffer, int64_t Count);

  std::string GetData();  // whole content; the position ends at the end
  TBytes DataAsBytes();
  void SetData(const std::string& Value);  // replaces the content; position 0
  int64_t GetRemaining() const;            // Size - Position - 1

  uint8_t ReadByte();
  uint8_t ReadChar();
  uint16_t ReadWord();
  uint32_t ReadDWord();
  int64_t ReadInt(int Size);
  std::string ReadString(int64_t Size);  // empty for Size <= 0
  std::string ReadString();              // the rest
  TPrinterDate ReadDate();
  TPrinterTime ReadTime();

  void WriteByte(uint8_t Value);
  void WriteDWORD(uint32_t Value);
  void WriteInt(int64_t Value, int Size);
  void WriteIntRev(int64_t Value, int Size);  // most significant first
  void WriteString(const std::string& Data);
  void WriteDate(const TPrinterDate& Date);
  void WriteTime(const TPrinterTime& Time);
  void WriteStream(TBinStream& Stream);  // the other stream's whole content

 private:
  std::string FBuffer;
  int64_t FPosition = 0;
};

// The eight bytes of Value in reverse order.
uint64_t Swap64(uint64_t Value);
