#pragma once
// The one picture type of the graphics road: a small raster of RGB colours,
// already laid over white where the source had transparency. The picture
// loader and the barcode drawing fill it; the graphics commands read its rows
// as dot lines, where a dot is set only for pure black.

#include <cstdint>
#include <vector>

class TPicture {
 public:
  static constexpr uint32_t clBlack = 0x000000;
  static constexpr uint32_t clWhite = 0xFFFFFF;

  TPicture() = default;
  // A picture of the given size filled with one colour.
  TPicture(int AWidth, int AHeight, uint32_t Color = clWhite) { SetSize(AWidth, AHeight, Color); }

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }

  // Resizes and fills the whole picture with one colour; negative sizes are 0.
  void SetSize(int AWidth, int AHeight, uint32_t Color = clWhite) {
    FWidth = AWidth > 0 ? AWidth : 0;
    FHeight = AHeight > 0 ? AHeight : 0;
    FPixels.assign(static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight), Color);
  }
  void Fill(uint32_t Color) { FPixels.assign(FPixels.size(), Color); }

  // 0xRRGGBB; a position outside the picture reads white and ignores writes.
  uint32_t Pixel(int X, int Y) const { return Inside(X, Y) ? FPixels[Index(X, Y)] : clWhite; }
  void SetPixel(int X, int Y, uint32_t Color) {
    if (Inside(X, Y)) FPixels[Index(X, Y)] = Color & 0xFFFFFF;
  }
  // A dot is set exactly for a pure black pixel.
  bool IsBlack(int X, int Y) const { return Pixel(X, Y) == clBlack; }

  // Fills the rectangle [X0, X1) x [Y0, Y1), clipped to the picture.
  void FillRect(int X0, int Y0, int X1, int Y1, uint32_t Color) {
    for (int y = Y0 < 0 ? 0 : Y0; y < Y1 && y < FHeight; ++y)
      for (int x = X0 < 0 ? 0 : X0; x < X1 && x < FWidth; ++x) FPixels[Index(x, y)] = Color;
  }

  bool operator==(const TPicture&) const = default;

 private:
  bool Inside(int X, int Y) const { return X >= 0 && Y >= 0 && X < FWidth && Y < FHeight; }
  size_t Index(int X, int Y) const {
    return static_cast<size_t>(Y) * static_cast<size_t>(FWidth) + static_cast<size_t>(X);
  }

  int FWidth = 0;
  int FHeight = 0;
  std::vector<uint32_t> FPixels;
};
