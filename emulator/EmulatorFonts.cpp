/*
 * Keeps a user font and answers three FEh sub-commands about it, handing the rest to the FEh
 * handler found at installation. A loaded glyph goes both into a running history and into a map by
 * code; the hash is worked out from the map on request, so it follows each load and reset.
 */
#include "emulator/EmulatorFonts.h"

#include <openssl/evp.h>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"

namespace velkor::emu {
namespace {

constexpr uint8_t kGlyph = 0x03;
constexpr uint8_t kHash = 0x09;
constexpr uint8_t kReset = 0x0A;
// FEh, the sub-command, the code, width and height.
constexpr size_t kGlyphHead = 7;

std::string Sha256(const std::string& Data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // A failed digest gives an empty string instead of 32 bytes.
  if (EVP_Digest(Data.data(), Data.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(digest), size);
}

// A glyph's rows fill its cell exactly: a shorter or longer one is refused,
// as is an empty cell.
std::string TakeGlyph(const std::string& c, DeviceState& s) {
  if (c.size() < kGlyphHead) return EmulatorDevice::Answer(c, kErrBadLength);
  FontState::Glyph g{At(c, 2), static_cast<uint16_t>(Le(c, 3, 2)),
                     static_cast<uint16_t>(Le(c, 5, 2)), c.substr(kGlyphHead)};
  // Each row is rounded up to whole bytes: a glyph 12 wide and 24 high needs 2 x 24 = 48.
  const size_t size = (g.width + 7u) / 8u * g.height;
  if (size == 0 || g.data.size() != size) return EmulatorDevice::Answer(c, kErrBadLength);
  // The history takes its copy first, because the next line moves the rows out of g.
  s.fonts.glyphs.push_back(g);
  s.fonts.userFont[g.code] = std::move(g);
  return EmulatorDevice::Answer(c, 0);
}

}  // namespace

std::string FontState::Hash() const {
  if (userFont.empty()) return builtInHash;
  std::string font;
  // The map runs in code order, so the order of loading does not change the hash.
  for (const auto& [code, g] : userFont)
    font += OneByte(code) + LeBytes(g.width, 2) + LeBytes(g.height, 2) + g.data;
  return Sha256(font);
}

void AddFontHandlers(EmulatorDevice& device) {
  EmulatorDevice::Handler previous = device.GetHandler(0xFE);
  device.SetHandler(0xFE, [previous](const std::string& c, DeviceState& s) {
    const uint8_t sub = c.size() >= 2 ? At(c, 1) : 0;
    switch (sub) {
      case kGlyph:
        return TakeGlyph(c, s);
      case kHash:
        // Four bytes in place of a password.
        if (c.size() < 6) return EmulatorDevice::Answer(c, kErrBadLength);
        return EmulatorDevice::Answer(c, 0, s.fonts.Hash());
      case kReset: {
        std::string answer = previous ? previous(c, s) : EmulatorDevice::Answer(c, 0);
        // A refused reset keeps the user font; the glyph history stays in either case.
        if (answer.size() >= 2 && answer[1] == 0) s.fonts.userFont.clear();
        return answer;
      }
      default:
        return previous ? previous(c, s) : EmulatorDevice::Answer(c, kErrUnknownCommand);
    }
  });
}

}  // namespace velkor::emu
