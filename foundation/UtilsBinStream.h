/*
 * Declares an interface for reading and writing binary fields and the class that implements it
 * over a single stream member. Callers fill it with SetData or the write methods, then read fields
 * in order, each read moving the shared position on. The implementing class has the same name as
 * the global stream class, so inside this namespace the global one must be written with a leading
 * "::".
 */
#pragma once
// The byte-array reader and writer behind the interface IBinStream: a
// reference-counted wrapper around one in-memory stream (::TBinStream). Used
// through std::shared_ptr<IBinStream>.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/BinStream.h"

namespace Utils::BinStream {

class IBinStream {
 public:
  // Virtual, so that deleting through an interface pointer also destroys the stream held by the
  // implementing class.
  virtual ~IBinStream() = default;
  virtual TBytes GetData() = 0;
  // Gives the live stream, not a copy: setting its position changes where the next read here
  // starts. The reference is valid only as long as this object.
  virtual ::TBinStream& GetStream() = 0;
  virtual void SetData(const TBytes& Value) = 0;
  virtual std::string GetDataAsStr() = 0;
  virtual void SetDataAsStr(const std::string& Value) = 0;
  virtual uint8_t ReadByte() = 0;
  virtual uint16_t ReadUInt16() = 0;
  virtual uint32_t ReadUInt32() = 0;
  virtual uint8_t ReadChar() = 0;
  virtual std::string ReadString() = 0;
  virtual std::string ReadString(int64_t Size) = 0;
  virtual int64_t ReadInt(int Size) = 0;
  // Takes the high byte first, unlike ReadInt: bytes FF 01 give 0xFF01 here and 0x01FF there.
  virtual int64_t ReadIntRev(int Size) = 0;
  virtual void WriteByte(uint8_t Value) = 0;
  virtual void WriteUInt16(uint16_t Value) = 0;
  virtual void WriteUInt32(uint32_t Value) = 0;
  virtual void WriteInt(int64_t Value, int Size) = 0;
  virtual void WriteIntRev(int64_t Value, int Size) = 0;
  virtual void WriteString(const std::string& Data) = 0;
  virtual void WriteBytes(const TBytes& Bytes) = 0;
  virtual TBytes ReadBytes(int64_t Size) = 0;
  virtual void WriteStream(::TBinStream& Stream) = 0;
};

class TBinStream : public IBinStream {
 public:
  explicit TBinStream(const TBytes& Data = {});

  TBytes GetData() override;
  ::TBinStream& GetStream() override { return FStream; }
  void SetData(const TBytes& Value) override;
  std::string GetDataAsStr() override;
  void SetDataAsStr(const std::string& Value) override;
  uint8_t ReadByte() override;
  uint16_t ReadUInt16() override;
  uint32_t ReadUInt32() override;
  uint8_t ReadChar() override;
  std::string ReadString() override;
  std::string ReadString(int64_t Size) override;
  int64_t ReadInt(int Size) override;
  int64_t ReadIntRev(int Size) override;
  void WriteByte(uint8_t Value) override;
  void WriteUInt16(uint16_t Value) override;
  void WriteUInt32(uint32_t Value) override;
  void WriteInt(int64_t Value, int Size) override;
  void WriteIntRev(int64_t Value, int Size) override;
  void WriteString(const std::string& Data) override;
  void WriteBytes(const TBytes& Bytes) override;
  TBytes ReadBytes(int64_t Size) override;
  void WriteStream(::TBinStream& Stream) override;

 private:
  ::TBinStream FStream;
};

}  // namespace Utils::BinStream
