// Tags of the 3.x device: the primitives that build tag containers, and the
// receipt-level tags of a receipt package.

#include <stdexcept>
#include <string>

#include "foundation/DriverTypes.h"
#include "foundation/LangUtils.h"
#include "onec/Devices1C3.h"
#include "onec/DriverCalls.h"

namespace {

using drivercalls::Call;
using drivercalls::Put;

constexpr int32_t kTagByte = 0;
constexpr int32_t kTagVLN = 3;
constexpr int32_t kTagUnixTime = 6;
constexpr int32_t kTagString = 7;
// A money tag: six bytes of whole kopecks.
constexpr int32_t kCurrencyTagLength = 6;

std::string SendContext(int32_t Tag) {
  return GetRes("Ошибка отправки тега ") + std::to_string(Tag);
}

}  // namespace

// ---------------------------------------------------------------- primitives

void TDevice1C3::BeginSTLVTag(int32_t Tag) {
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, Tag);
  Check(Call(d, &IVelkor49::FNBeginSTLVTag));
}

void TDevice1C3::AddTagStr(int32_t Tag, const std::string& Value) {
  if (Value.empty()) return;
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, Tag);
  Put(d, &IVelkor49::Set_TagType, kTagString);
  Put(d, &IVelkor49::Set_TagValueStr, Value);
  Check(Call(d, &IVelkor49::FNAddTag), SendContext(Tag));
}

void TDevice1C3::AddTagByte(int32_t Tag, int32_t Value) {
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, Tag);
  Put(d, &IVelkor49::Set_TagType, kTagByte);
  Put(d, &IVelkor49::Set_TagValueInt, Value);
  Check(Call(d, &IVelkor49::FNAddTag), SendContext(Tag));
}

void TDevice1C3::AddTagCurrency(int32_t Tag, Currency Amount) {
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, Tag);
  Put(d, &IVelkor49::Set_TagType, kTagVLN);
  Put(d, &IVelkor49::Set_TagValueLength, kCurrencyTagLength);
  // Whole kopecks, truncated toward zero.
  Put(d, &IVelkor49::Set_TagValueVLN, std::to_string(Amount / (kCurrencyScale / 100)));
  Check(Call(d, &IVelkor49::FNAddTag), SendContext(Tag));
}

void TDevice1C3::AddTagUnixTime(int32_t Tag, TDateTime Value) {
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, Tag);
  Put(d, &IVelkor49::Set_TagType, kTagUnixTime);
  Put(d, &IVelkor49::Set_TagValueDateTime, Value);
  Check(Call(d, &IVelkor49::FNAddTag), SendContext(Tag));
}

void TDevice1C3::SendSTLVTag(int32_t Tag) {
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, Tag);
  Check(Call(d, &IVelkor49::FNSendSTLVTag), SendContext(Tag));
}

void TDevice1C3::SendSTLVTagOperation(int32_t Tag) {
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, Tag);
  Check(Call(d, &IVelkor49::FNSendSTLVTagOperation), SendContext(Tag));
}

// Sent even when empty: the industry attribute's four parts always go.
void TDevice1C3::SendTagStrOperation(int32_t Tag, const std::string& Value) {
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, Tag);
  Put(d, &IVelkor49::Set_TagType, kTagString);
  Put(d, &IVelkor49::Set_TagValueStr, Value);
  Check(Call(d, &IVelkor49::FNSendTagOperation), SendContext(Tag));
}

// ---------------------------------------------------------------- receipt tags

void TDevice1C3::SendTags32(const TPositions1C3&, bool) {
  throw std::logic_error("TDevice1C3::SendTags32: not built yet");
}
