#pragma once
// The device's printer fonts as the host changes them: the user font loaded
// glyph by glyph (FEh 03h), the hash of the font in use (FEh 09h) and the
// return to the built-in font (FEh 0Ah).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velkor::emu {

class EmulatorDevice;

struct FontState {
  struct Glyph {
    uint8_t code = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    std::string data;  // ceil(width / 8) bytes a row
  };
  // Every glyph taken, in order.
  std::vector<Glyph> glyphs;
  // The user font: the last glyph taken for each code. Empty: the built-in
  // font is in use.
  std::map<uint8_t, Glyph> userFont;
  // The hash of the built-in font.
  std::string builtInHash = std::string(32, '\x5A');

  // The hash FEh 09h answers: the built-in one, or SHA-256 over the user
  // font's glyphs in code order (code, width and height little-endian, rows).
  std::string Hash() const;
};

void AddFontHandlers(EmulatorDevice& device);

}  // namespace velkor::emu
