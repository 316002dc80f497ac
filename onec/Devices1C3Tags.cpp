// Not built yet: every call fails plainly.

#include <stdexcept>

#include "onec/Devices1C3.h"

void TDevice1C3::BeginSTLVTag(int32_t) {
  throw std::logic_error("TDevice1C3::BeginSTLVTag: not built yet");
}

void TDevice1C3::AddTagStr(int32_t, const std::string&) {
  throw std::logic_error("TDevice1C3::AddTagStr: not built yet");
}

void TDevice1C3::AddTagByte(int32_t, int32_t) {
  throw std::logic_error("TDevice1C3::AddTagByte: not built yet");
}

void TDevice1C3::AddTagCurrency(int32_t, Currency) {
  throw std::logic_error("TDevice1C3::AddTagCurrency: not built yet");
}

void TDevice1C3::AddTagUnixTime(int32_t, TDateTime) {
  throw std::logic_error("TDevice1C3::AddTagUnixTime: not built yet");
}

void TDevice1C3::SendSTLVTag(int32_t) {
  throw std::logic_error("TDevice1C3::SendSTLVTag: not built yet");
}

void TDevice1C3::SendSTLVTagOperation(int32_t) {
  throw std::logic_error("TDevice1C3::SendSTLVTagOperation: not built yet");
}

void TDevice1C3::SendTagStrOperation(int32_t, const std::string&) {
  throw std::logic_error("TDevice1C3::SendTagStrOperation: not built yet");
}

void TDevice1C3::SendTags32(const TPositions1C3&, bool) {
  throw std::logic_error("TDevice1C3::SendTags32: not built yet");
}
