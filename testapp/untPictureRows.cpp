#include "testapp/untPictureRows.h"

#include <QImageReader>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "foundation/LangUtils.h"

// The pixel loops run over blocks of a fixed number of pixels through
// pointers that do not alias: the compiler makes vector code of them.
namespace untPictureRows {
namespace {

constexpr QRgb kColourBits = 0x00FFFFFF;
constexpr int kBlock = 16;

// The picture at 32 bits a pixel, shared when it already is.
QImage Colours(const QImage& Picture) {
  if (Picture.format() == QImage::Format_RGB32 || Picture.format() == QImage::Format_ARGB32)
    return Picture;
  return Picture.convertToFormat(Picture.hasAlphaChannel() ? QImage::Format_ARGB32
                                                           : QImage::Format_RGB32);
}

const QRgb* Pixels(const QImage& Image, int Y) {
  return reinterpret_cast<const QRgb*>(Image.constScanLine(Y));
}

// One bit a pixel: index 0 black, 1 white; every pixel white.
QImage WhiteMono(int Width, int Height) {
  QImage out(Width, Height, QImage::Format_Mono);
  out.setColorCount(2);
  out.setColor(0, qRgb(0, 0, 0));
  out.setColor(1, qRgb(255, 255, 255));
  out.fill(1);
  return out;
}

// R² + G² + B²; each square fits 16 bits, which vector code multiplies
// eight at a time.
uint32_t Brightness(QRgb C) {
  const auto r = static_cast<uint16_t>((C >> 16) & 0xFF),
             g = static_cast<uint16_t>((C >> 8) & 0xFF), b = static_cast<uint16_t>(C & 0xFF);
  const auto rr = static_cast<uint16_t>(r * r), gg = static_cast<uint16_t>(g * g),
             bb = static_cast<uint16_t>(b * b);
  return uint32_t{rr} + gg + bb;
}

int Sum(QRgb C) {
  return static_cast<int>(((C >> 16) & 0xFF) + ((C >> 8) & 0xFF) + (C & 0xFF));
}

// Eight flags of 0 and 1 as the bits of one byte: the first flag in the
// lowest bit (dot rows) or in the highest (Format_Mono rows).
template <bool LowFirst>
uint8_t PackEight(const uint8_t* __restrict Flags) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t v = 0;
    std::memcpy(&v, Flags, sizeof v);
    // Each flag's bit lands on its own place in the top byte.
    return static_cast<uint8_t>((v * (LowFirst ? 0x0102040810204080ull : 0x8040201008040201ull)) >>
                                56);
  } else {
    unsigned b = 0;
    for (int j = 0; j < 8; ++j) b |= static_cast<unsigned>(Flags[j]) << (LowFirst ? j : 7 - j);
    return static_cast<uint8_t>(b);
  }
}

// Count flags into (Count + 7) / 8 bytes; flags past Count count as Pad.
template <bool LowFirst>
void PackFlags(const uint8_t* __restrict Flags, int Count, uint8_t Pad, uint8_t* __restrict Out) {
  const int whole = Count / 8;
  for (int k = 0; k < whole; ++k) Out[k] = PackEight<LowFirst>(Flags + 8 * k);
  if (Count % 8 == 0) return;
  uint8_t last[8];
  std::memset(last, Pad, sizeof last);
  std::memcpy(last, Flags + 8 * whole, static_cast<size_t>(Count % 8));
  Out[whole] = PackEight<LowFirst>(last);
}

template <int N>
void BlackFlags(const QRgb* __restrict P, uint8_t* __restrict Flags) {
  for (int j = 0; j < N; ++j) Flags[j] = (P[j] & kColourBits) == 0 ? 1 : 0;
}

template <int N>
uint32_t BrightnessSum(const QRgb* __restrict P) {
  uint32_t s = 0;
  for (int j = 0; j < N; ++j) s += Brightness(P[j]);
  return s;
}

template <int N>
void WhiteFromLimit(const QRgb* __restrict P, uint32_t Limit, uint8_t* __restrict Flags) {
  for (int j = 0; j < N; ++j) Flags[j] = Brightness(P[j]) >= Limit ? 1 : 0;
}

template <int N>
void Sums(const QRgb* __restrict P, int* __restrict S) {
  for (int j = 0; j < N; ++j) S[j] = Sum(P[j]);
}

template <int N>
void ColumnSums(const int* __restrict A, const int* __restrict H, const int* __restrict B,
                int* __restrict C) {
  for (int j = 0; j < N; ++j) C[j] = A[j] + H[j] + B[j];
}

// C starts one column to the left of H and Flags.
template <int N>
void ContrastWhite(const int* __restrict C, const int* __restrict H, uint8_t* __restrict Flags) {
  for (int j = 0; j < N; ++j) Flags[j] = C[j] + C[j + 1] + C[j + 2] - H[j] > 8 * H[j] ? 0 : 1;
}

// Body(N, X) over Begin … End − 1, N a std::integral_constant of the
// pixels from X on: blocks of kBlock, then one at a time.
template <class F>
void InBlocks(int Begin, int End, F&& Body) {
  int x = Begin;
  for (; x + kBlock <= End; x += kBlock) Body(std::integral_constant<int, kBlock>{}, x);
  for (; x < End; ++x) Body(std::integral_constant<int, 1>{}, x);
}

// Reports Done of Total when it moved since the last report.
class TSteps {
 public:
  TSteps(const TProgress& Progress, int Total) : FProgress(Progress), FTotal(Total) {}
  // Units of work done of Of.
  void Report(int64_t Units, int64_t Of) {
    if (!FProgress || Of <= 0) return;
    const int done = static_cast<int>(Units * FTotal / Of);
    if (done == FLast) return;
    FLast = done;
    FProgress(done, FTotal);
  }

 private:
  const TProgress& FProgress;
  int FTotal;
  int FLast = -1;
};

}  // namespace

TPictureRows::TPictureRows(const QImage& Picture) : FImage(Colours(Picture)) {}

int TPictureRows::FittedBytes(int Bytes) const {
  return std::min(Bytes, (Width() + 7) / 8);
}

void TPictureRows::PackRow(int Y, int Bytes, char* Out, std::vector<uint8_t>& Flags) const {
  if (Y < 0 || Y >= Height()) return;
  const int dots = std::min(Width(), Bytes * 8);
  const QRgb* p = Pixels(FImage, Y);
  std::vector<uint8_t>& flags = Flags;
  flags.resize(static_cast<size_t>(dots));
  InBlocks(0, dots,
           [&](auto N, int X) { BlackFlags<decltype(N)::value>(p + X, flags.data() + X); });
  PackFlags<true>(flags.data(), dots, 0, reinterpret_cast<uint8_t*>(Out));
}

std::string TPictureRows::Row(int Y, int Bytes) const {
  std::string row(static_cast<size_t>(std::max(Bytes, 0)), '\0');
  std::vector<uint8_t> flags;
  PackRow(Y, Bytes, row.data(), flags);
  return row;
}

std::string TPictureRows::Rows(int First, int Count, int Bytes) const {
  if (Count <= 0 || Bytes <= 0) return {};
  std::string rows(static_cast<size_t>(Count) * static_cast<size_t>(Bytes), '\0');
  std::vector<uint8_t> flags;
  for (int i = 0; i < Count; ++i)
    PackRow(First + i, Bytes, rows.data() + static_cast<size_t>(i) * static_cast<size_t>(Bytes),
            flags);
  return rows;
}

int RowsPerCommand(int MaxCmdLength, int Overhead, int RowBytes) {
  if (RowBytes <= 0) return 1;
  return std::max((MaxCmdLength - Overhead) / RowBytes, 1);
}

QImage ReadPictureFile(const std::string& FileName) {
  QImageReader reader(QString::fromStdString(FileName));
  reader.setDecideFormatFromContent(true);
  const QImage picture = reader.read();
  if (picture.isNull())
    throw std::runtime_error(GetRes("Не удалось загрузить картинку из файла") + " \"" + FileName +
                             "\": " + reader.errorString().toStdString());
  return OpenedPicture(picture);
}

QImage OpenedPicture(const QImage& Picture) {
  if (!Picture.hasAlphaChannel()) return Picture.convertToFormat(QImage::Format_RGB32);
  const QImage straight = Picture.convertToFormat(QImage::Format_ARGB32);
  QImage out(straight.size(), QImage::Format_RGB32);
  auto over = [](int C, int A) { return (C * A + 255 * (255 - A) + 127) / 255; };
  for (int y = 0; y < straight.height(); ++y) {
    const QRgb* p = Pixels(straight, y);
    auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < straight.width(); ++x) {
      const int a = qAlpha(p[x]);
      o[x] = qRgb(over(qRed(p[x]), a), over(qGreen(p[x]), a), over(qBlue(p[x]), a));
    }
  }
  return out;
}

QImage Monochrome1(const QImage& Picture, const TProgress& Progress) {
  const QImage src = Colours(Picture);
  if (src.isNull()) return src;
  const int w = src.width(), h = src.height();
  uint64_t total = 0;
  for (int y = 0; y < h; ++y) {
    const QRgb* p = Pixels(src, y);
    InBlocks(0, w, [&](auto N, int X) { total += BrightnessSum<decltype(N)::value>(p + X); });
  }
  // The mean total / count is greater than a brightness b exactly when b is
  // below the mean rounded up: no rounding of the mean turns a pixel of the
  // mean's own brightness black.
  const uint64_t count = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  const auto limit = static_cast<uint32_t>((total + count - 1) / count);
  QImage out = WhiteMono(w, h);
  std::vector<uint8_t> white(static_cast<size_t>(w));
  TSteps steps(Progress, w);
  for (int y = 0; y < h; ++y) {
    const QRgb* p = Pixels(src, y);
    InBlocks(0, w, [&](auto N, int X) {
      WhiteFromLimit<decltype(N)::value>(p + X, limit, white.data() + X);
    });
    PackFlags<false>(white.data(), w, 1, out.scanLine(y));
    steps.Report(y + 1, h);
  }
  return out;
}

QImage Monochrome2(const QImage& Picture, const TProgress& Progress) {
  const QImage src = Colours(Picture);
  if (src.isNull()) return src;
  const int w = src.width(), h = src.height();
  QImage out = WhiteMono(w, h);
  // R + G + B of three rows: the one above, the one decided and the one
  // below; their sums down each column; the decisions of the row.
  const auto n = static_cast<size_t>(w);
  std::vector<int> rowAbove(n), rowHere(n), rowBelow(n), rowColumns(n);
  std::vector<uint8_t> rowWhite(n);
  int* above = rowAbove.data();
  int* here = rowHere.data();
  int* below = rowBelow.data();
  int* columns = rowColumns.data();
  uint8_t* white = rowWhite.data();
  auto sums = [&](int Y, int* S) {
    const QRgb* p = Pixels(src, Y);
    InBlocks(0, w, [&](auto N, int X) { Sums<decltype(N)::value>(p + X, S + X); });
  };
  TSteps steps(Progress, 2 * w);
  sums(0, here);
  if (h > 1) sums(1, below);
  for (int y = 0; y < h; ++y) {
    const QRgb* p = Pixels(src, y);
    if (y == 0) {
      // The first row keeps its colours.
      for (int x = 0; x < w; ++x) white[x] = (p[x] & kColourBits) != 0 ? 1 : 0;
    } else {
      // So do the first column, and the last row and column turn white.
      std::fill(white, white + w, uint8_t{1});
      white[0] = (p[0] & kColourBits) != 0 ? 1 : 0;
      if (y < h - 1) {
        InBlocks(0, w, [&](auto N, int X) {
          ColumnSums<decltype(N)::value>(above + X, here + X, below + X, columns + X);
        });
        InBlocks(1, w - 1, [&](auto N, int X) {
          ContrastWhite<decltype(N)::value>(columns + X - 1, here + X, white + X);
        });
      }
    }
    PackFlags<false>(white, w, 1, out.scanLine(y));
    if (y + 1 < h) {
      std::swap(above, here);
      std::swap(here, below);
      if (y + 2 < h) sums(y + 2, below);
    }
    steps.Report(y + 1, h);
  }
  return out;
}

}  // namespace untPictureRows
