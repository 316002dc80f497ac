// An FN archive's worth of documents parsed and shown as text, beside a plain
// copy of the same bytes and a walk over their TLV headers that builds nothing:
// the two floors under what the parser can reach.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>

#include "fiscal/TLVParser.h"
#include "fiscal/tests/BenchCorpus.h"

namespace {

void Processed(benchmark::State& State, size_t Bytes) {
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Bytes));
}

void BM_Memcpy(benchmark::State& State) {
  const std::string& Data = benchcorpus::Corpus();
  std::string Copy(Data.size(), '\0');
  for (auto _ : State) {
    std::memcpy(Copy.data(), Data.data(), Data.size());
    benchmark::DoNotOptimize(Copy.data());
    benchmark::ClobberMemory();
  }
  Processed(State, Data.size());
  State.counters["corpus_bytes"] = static_cast<double>(Data.size());
}
BENCHMARK(BM_Memcpy);

// Tag and length of every item, into every structure the dictionary would
// open (the document types and the tags that hold others).
bool Opens(unsigned Tag) {
  switch (Tag) {
    case 1059:
    case 1084:
    case 1174:
    case 1194:
    case 1129:
    case 1130:
    case 1223:
    case 1224:
    case 1291:
      return true;
    default:
      return Tag < 200;
  }
}

uint64_t Walk(std::string_view Data) {
  uint64_t Sum = 0;
  size_t Position = 0;
  while (Position + 4 <= Data.size()) {
    const auto* Header = reinterpret_cast<const unsigned char*>(Data.data() + Position);
    const unsigned Tag = Header[0] | Header[1] << 8;
    const size_t Length = Header[2] | Header[3] << 8;
    Sum += Tag + Length;
    if (Opens(Tag)) Sum += Walk(Data.substr(Position + 4, Length));
    Position += 4 + Length;
  }
  return Sum;
}

void BM_HeaderWalk(benchmark::State& State) {
  const std::string& Data = benchcorpus::Corpus();
  for (auto _ : State) benchmark::DoNotOptimize(Walk(Data));
  Processed(State, Data.size());
}
BENCHMARK(BM_HeaderWalk);

void BM_Parse(benchmark::State& State) {
  const std::string& Data = benchcorpus::Corpus();
  TTLVParser Parser;
  for (auto _ : State) {
    Parser.Parse(Data);
    benchmark::DoNotOptimize(Parser.Items().Count());
  }
  Processed(State, Data.size());
  State.counters["documents"] = static_cast<double>(Parser.Items().Count());
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_Render(benchmark::State& State) {
  const std::string& Data = benchcorpus::Corpus();
  TTLVParser Parser;
  Parser.Parse(Data);
  size_t TextSize = 0;
  for (auto _ : State) {
    const std::string Text = Parser.ItemsToText(Parser.Items(), "");
    TextSize = Text.size();
    benchmark::DoNotOptimize(Text.data());
  }
  Processed(State, Data.size());
  State.counters["text_bytes"] = static_cast<double>(TextSize);
}
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond);

void BM_ParseAndRender(benchmark::State& State) {
  const std::string& Data = benchcorpus::Corpus();
  TTLVParser Parser;
  for (auto _ : State) {
    const std::string Text = Parser.ParseTLV(Data);
    benchmark::DoNotOptimize(Text.data());
  }
  Processed(State, Data.size());
}
BENCHMARK(BM_ParseAndRender)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
