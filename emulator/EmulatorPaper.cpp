// The roll as a picture: text lines as white bands, dot rows as they were
// printed, in the order they reached the paper.

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdint>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorGraphics.h"

namespace velkor::emu {

bool WritePaperPng(const DeviceState& state, const std::string& path) {
  constexpr int kWidth = kPaperDots + 2 * kPaperMargin;
  std::vector<uint8_t> pixels;
  auto white = [&](int rows) {
    pixels.insert(pixels.end(), static_cast<size_t>(rows) * kWidth, 0xFF);
  };
  auto dots = [&](const std::string& row) {
    white(1);
    uint8_t* p = pixels.data() + pixels.size() - kWidth + kPaperMargin;
    for (size_t x = 0; x < row.size() && x < kPaperDots; ++x)
      if (row[x] == '1') p[x] = 0;
  };
  // A gap between two items, except between two text lines.
  enum class Kind { kNone, kText, kDots } last = Kind::kNone;
  auto next = [&](Kind kind) {
    if (last != Kind::kNone && !(last == Kind::kText && kind == Kind::kText)) white(kPaperMargin);
    last = kind;
  };

  white(kPaperMargin);
  const auto& rows = state.graphics.rows;
  size_t r = 0;
  for (size_t line = 0; line <= state.cash.paper.size(); ++line) {
    while (r < rows.size() && rows[r].afterText <= line) {
      next(Kind::kDots);
      int item = rows[r].item;
      for (; r < rows.size() && rows[r].item == item; ++r) dots(rows[r].dots);
    }
    if (line < state.cash.paper.size()) {
      next(Kind::kText);
      white(kTextBand);
    }
  }
  white(kPaperMargin);
  int height = static_cast<int>(pixels.size() / kWidth);
  return stbi_write_png(path.c_str(), kWidth, height, 1, pixels.data(), kWidth) != 0;
}

}  // namespace velkor::emu
