#pragma once
// A typed device command: it knows its code and name, writes its request and
// reads its answer payload into typed fields.

#include <cstdint>
#include <string>

#include "foundation/BinStream.h"
#include "platform/com/Unknown.h"

struct ICommand : IUnknown {
  static constexpr IID iid = velkor::com::MakeGUID("{259CE105-5A14-4312-8582-1C9953FCA606}");
  virtual void SetResultCode(int32_t Value) = 0;
  virtual void SetResultCodeDesctiption(const std::string& Value) = 0;
  virtual std::string GetName() = 0;
  virtual int32_t GetCode() = 0;
  virtual bool GetCanRepeat() = 0;
  virtual void Encode(TBinStream& Data) = 0;
  virtual void Decode(TBinStream& Data) = 0;
  virtual int32_t Execute() = 0;

 protected:
  ~ICommand() = default;
};
