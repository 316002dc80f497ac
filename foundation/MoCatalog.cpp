#include "foundation/MoCatalog.h"

#include <cstdint>
#include <fstream>
#include <sstream>

namespace velkor {
namespace {

constexpr uint32_t kMagic = 0x950412DE;
constexpr uint32_t kMagicSwapped = 0xDE120495;

}  // namespace

bool MoCatalog::LoadFromFile(const std::string& FileName) {
  FMessages.clear();
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return false;
  std::ostringstream data;
  data << in.rdbuf();
  return LoadFromData(data.str());
}

bool MoCatalog::LoadFromData(std::string_view Data) {
  FMessages.clear();
  bool swapped = false;
  auto word = [&](size_t offset, uint32_t& value) {
    if (offset > Data.size() || Data.size() - offset < 4) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(Data.data() + offset);
    value = swapped ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                    : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
    return true;
  };
  uint32_t magic = 0;
  if (!word(0, magic)) return false;
  if (magic == kMagicSwapped) {
    swapped = true;
  } else if (magic != kMagic) {
    return false;
  }
  uint32_t revision = 0, count = 0, originals = 0, translations = 0;
  if (!word(4, revision) || !word(8, count) || !word(12, originals) || !word(16, translations)) {
    return false;
  }
  if ((revision >> 16) > 1) return false;
  // The two descriptor tables lie after the 28-byte header, in the file,
  // apart: a damaged count or table offset that would read one table as the
  // other is refused.
  constexpr uint64_t kHeaderSize = 28;
  const uint64_t tableSize = uint64_t{count} * 8;
  const uint64_t o = originals, t = translations;
  if (o < kHeaderSize || t < kHeaderSize || o + tableSize > Data.size() ||
      t + tableSize > Data.size() || (o < t + tableSize && t < o + tableSize && count != 0)) {
    return false;
  }
  // Each string descriptor is a length and an offset; the text must lie in
  // the file and be followed by its terminating zero.
  auto text = [&](uint32_t table, uint32_t index, std::string_view& out) {
    uint32_t length = 0, offset = 0;
    const uint64_t at = uint64_t{table} + uint64_t{index} * 8;
    if (at > Data.size() || !word(at, length) || !word(at + 4, offset)) return false;
    if (uint64_t{offset} + length >= Data.size() || Data[offset + length] != '\0') return false;
    out = Data.substr(offset, length);
    return true;
  };
  for (uint32_t i = 0; i < count; ++i) {
    std::string_view id, str;
    if (!text(originals, i, id) || !text(translations, i, str)) {
      FMessages.clear();
      return false;
    }
    // Plural forms: the singular is the key and the first form the text.
    id = id.substr(0, id.find('\0'));
    str = str.substr(0, str.find('\0'));
    if (id.empty() || str.empty()) continue;  // the header entry
    FMessages.emplace(std::string(id), std::string(str));
  }
  return true;
}

const std::string* MoCatalog::Find(const std::string& MsgId) const {
  const auto it = FMessages.find(MsgId);
  return it == FMessages.end() ? nullptr : &it->second;
}

}  // namespace velkor
