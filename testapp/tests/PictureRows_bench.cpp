// The picture page's pure steps on the largest picture the driver takes
// (320 × 1200): the dot rows of the whole picture and the two conversions,
// beside a bare pass over the same QImage's scan lines that only counts its
// black pixels, as the floor. The ratios are what packing the dots and the
// conversions' arithmetic cost on top of reading the pixels once.

#include <benchmark/benchmark.h>

#include <QImage>
#include <random>

#include "testapp/untPictureRows.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 1200;

// Black, white and random colours, as a photograph turned into a bitmap
// roughly has them.
const QImage& Picture() {
  static const QImage picture = [] {
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pick(0, 2);
    std::uniform_int_distribution<int> level(0, 255);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const int k = pick(random);
        img.setPixel(x, y,
                     k == 0   ? qRgb(0, 0, 0)
                     : k == 1 ? qRgb(255, 255, 255)
                              : qRgb(level(random), level(random), level(random)));
      }
    return img;
  }();
  return picture;
}

void BareScanLines(benchmark::State& State) {
  const QImage& p = Picture();
  const int w = p.width(), h = p.height();
  for (auto _ : State) {
    int black = 0;
    for (int y = 0; y < h; ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(p.constScanLine(y));
      for (int x = 0; x < w; ++x) black += (line[x] & 0x00FFFFFF) == 0;
    }
    benchmark::DoNotOptimize(black);
  }
}

void RowBuilding(benchmark::State& State) {
  const QImage& p = Picture();
  for (auto _ : State) {
    const untPictureRows::TPictureRows rows(p);
    std::string data = rows.Rows(0, rows.Height(), untPictureRows::kRowBytes);
    benchmark::DoNotOptimize(data.data());
  }
}

void Monochrome1(benchmark::State& State) {
  const QImage& p = Picture();
  for (auto _ : State) {
    QImage out = untPictureRows::Monochrome1(p);
    benchmark::DoNotOptimize(out.constBits());
  }
}

void Monochrome2(benchmark::State& State) {
  const QImage& p = Picture();
  for (auto _ : State) {
    QImage out = untPictureRows::Monochrome2(p);
    benchmark::DoNotOptimize(out.constBits());
  }
}

BENCHMARK(BareScanLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(RowBuilding)->Unit(benchmark::kMicrosecond);
BENCHMARK(Monochrome1)->Unit(benchmark::kMicrosecond);
BENCHMARK(Monochrome2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
