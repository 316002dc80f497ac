// Parsing and text rendering of an FN archive's worth of documents, beside a
// plain copy of the same bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "fiscal/TLVParser.h"
#include "foundation/BinUtils.h"

namespace {

std::string Item(int Tag, const std::string& Value) {
  return IntToBin(Tag, 2) + IntToBin(static_cast<int64_t>(Value.size()), 2) + Value;
}

std::string Text866(const std::string& Text) {
  return TFormatTLV::ASCII2ValueTLV(Text);
}

// A receipt of three items, a shift report every hundred documents.
std::string Document(int Number) {
  const int64_t Time = 1704164645 + Number * 60;
  if (Number % 100 == 0) {
    return Item(105, Item(1012, IntToBin(Time, 4)) + Item(1038, IntToBin(Number / 100, 4)) +
                         Item(1040, IntToBin(Number, 4)) + Item(1041, "9999078900012345") +
                         Item(1021, Text866("Кассир Иванова И.И.")) + Item(1018, "770100000001") +
                         Item(1077, IntToBin(Number * 7919, 6)));
  }
  std::string Items;
  for (int i = 0; i < 3; ++i) {
    Items += Item(1059, Item(1030, Text866("Товар номер " + std::to_string(i + 1))) +
                            Item(1079, TFormatTLV::VLN2ValueTLVLen(1000 + Number % 500, 6)) +
                            Item(1023, TFormatTLV::FVLND2ValueTLVLen(1.5, 8)) + Item(1199, "\x01") +
                            Item(1212, "\x01") + Item(1214, "\x04") +
                            Item(1043, TFormatTLV::VLN2ValueTLVLen(1500 + Number % 750, 6)));
  }
  return Item(3, Item(1012, IntToBin(Time, 4)) + Item(1054, "\x01") + Item(1055, "\x01") +
                     Item(1040, IntToBin(Number, 4)) + Item(1042, IntToBin(Number % 100, 4)) +
                     Item(1021, Text866("Кассир Иванова И.И.")) + Items +
                     Item(1020, TFormatTLV::VLN2ValueTLVLen(4500, 6)) +
                     Item(1031, TFormatTLV::VLN2ValueTLVLen(4500, 6)) +
                     Item(1102, TFormatTLV::VLN2ValueTLVLen(750, 6)) +
                     Item(1077, IntToBin(Number * 7919, 6)));
}

const std::string& Archive() {
  static const std::string Data = [] {
    std::string Result;
    for (int Number = 1; Number <= 5000; ++Number) Result += Document(Number);
    return Result;
  }();
  return Data;
}

void BM_Memcpy(benchmark::State& State) {
  const std::string& Data = Archive();
  std::string Copy(Data.size(), '\0');
  for (auto _ : State) {
    std::memcpy(Copy.data(), Data.data(), Data.size());
    benchmark::DoNotOptimize(Copy.data());
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Data.size()));
}
BENCHMARK(BM_Memcpy);

void BM_Parse(benchmark::State& State) {
  const std::string& Data = Archive();
  TTLVParser Parser;
  for (auto _ : State) {
    Parser.Parse(Data);
    benchmark::DoNotOptimize(Parser.Items().Count());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Data.size()));
  State.counters["documents"] = static_cast<double>(Parser.Items().Count());
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_Render(benchmark::State& State) {
  const std::string& Data = Archive();
  TTLVParser Parser;
  Parser.Parse(Data);
  size_t TextSize = 0;
  for (auto _ : State) {
    const std::string Text = Parser.ItemsToText(Parser.Items(), "");
    TextSize = Text.size();
    benchmark::DoNotOptimize(Text.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Data.size()));
  State.counters["text_bytes"] = static_cast<double>(TextSize);
}
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond);

void BM_ParseAndRender(benchmark::State& State) {
  const std::string& Data = Archive();
  TTLVParser Parser;
  for (auto _ : State) {
    const std::string Text = Parser.ParseTLV(Data);
    benchmark::DoNotOptimize(Text.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Data.size()));
}
BENCHMARK(BM_ParseAndRender)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
