// The two barcode roads beside a bare zint encode and matrix read of the same
// text: what drawing, scaling and packing add to the encoder's own work.

#include <benchmark/benchmark.h>
#include <zint.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Code128.h"
#include "engine/FiscalPrinter.h"
#include "foundation/Picture.h"
#include "settings/BarcodeHelper.h"

namespace {

// A receipt's QR text of 300 characters.
std::string ReceiptText() {
  std::string t = "t=20240601T1230&s=1234.56&fn=9999078900012345&i=123456&fp=1234567890&n=1";
  while (t.size() < 300) t += "&x=" + std::to_string(t.size());
  return t.substr(0, 300);
}

// Set B at two dots a module: (11 * 13 + 35) * 2 = 356 dots of 512.
const std::string kCode128Text = "Receipt 00123";

// The picture as the engine loads it into the 512 memory: every row cut to
// the picture's width, joined, as LoadBlockGraphics512 sends them.
std::string PictureLines512(TFiscalPrinter& Engine, const TPicture& P) {
  bool end = false;
  int count = 0;
  return Engine.GetBlockData512(P, 1, 1, P.Height(), end, count);
}

struct ZintDelete {
  void operator()(zint_symbol* S) const { ZBarcode_Delete(S); }
};

// zint alone: encode and read every module once.
size_t ZintEncodeAndRead(int Symbology, const std::string& Text) {
  std::unique_ptr<zint_symbol, ZintDelete> s(ZBarcode_Create());
  s->symbology = Symbology;
  s->input_mode = UNICODE_MODE;
  ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(Text.data()),
                  static_cast<int>(Text.size()));
  std::vector<bool> modules(static_cast<size_t>(s->rows) * static_cast<size_t>(s->width));
  size_t set = 0;
  for (int row = 0; row < s->rows; ++row)
    for (int col = 0; col < s->width; ++col) {
      const bool on = (s->encoded_data[row][col >> 3] >> (col & 7)) & 1;
      modules[static_cast<size_t>(row) * static_cast<size_t>(s->width) + col] = on;
      set += on;
    }
  return set;
}

void BM_QrPictureTo512Lines(benchmark::State& State) {
  const std::string text = ReceiptText();
  TFiscalPrinter engine;
  for (auto _ : State) {
    TPicture p;
    Draw2DBarcode(text, BARCODE_QRCODE, p, 4, 512, 0, 0);
    benchmark::DoNotOptimize(PictureLines512(engine, p));
  }
}
BENCHMARK(BM_QrPictureTo512Lines);

void BM_QrZintOnly(benchmark::State& State) {
  const std::string text = ReceiptText();
  for (auto _ : State) benchmark::DoNotOptimize(ZintEncodeAndRead(BARCODE_QRCODE, text));
}
BENCHMARK(BM_QrZintOnly);

void BM_Code128Line(benchmark::State& State) {
  TBarcodeRender r;
  r.BarcodeType = bcCode128B;
  r.Data = kCode128Text;
  r.PrintWidth = 512;
  for (auto _ : State) {
    r.CreateBarcode();
    benchmark::DoNotOptimize(r.GetBarcodeLine().data());
  }
}
BENCHMARK(BM_Code128Line);

void BM_Code128ZintOnly(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(ZintEncodeAndRead(BARCODE_CODE128B, kCode128Text));
}
BENCHMARK(BM_Code128ZintOnly);

}  // namespace

BENCHMARK_MAIN();
