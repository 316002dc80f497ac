// An FN archive's worth of documents parsed and shown as text, beside a plain
// copy of the same bytes, a walk over their TLV headers that builds nothing and
// a visit of every tag of the parsed tree: the floors under what the parser
// and the text can reach.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

// The numbers the dictionary types as structures, looked up by number.
const std::vector<bool>& Structures() {
  static const std::vector<bool> Result = [] {
    std::vector<bool> Table(0x10000, false);
    TTLVTags Dictionary;
    Dictionary.CreateTags();
    for (int i = 0; i < Dictionary.Count(); ++i) {
      const TTLVTag* Entry = Dictionary.Items(i);
      if (Entry->TagType() == ttSTLV) Table[static_cast<size_t>(Entry->TagID())] = true;
    }
    return Table;
  }();
  return Result;
}

// Tag and length of every item, into every structure, nothing built.
uint64_t Walk(std::string_view Data, const std::vector<bool>& Opens) {
  uint64_t Sum = 0;
  size_t Position = 0;
  while (Position + 4 <= Data.size()) {
    const auto* Header = reinterpret_cast<const unsigned char*>(Data.data() + Position);
    const unsigned Tag = Header[0] | Header[1] << 8;
    const size_t Length = Header[2] | Header[3] << 8;
    Sum += Tag + Length;
    if (Opens[Tag]) Sum += Walk(Data.substr(Position + 4, Length), Opens);
    Position += 4 + Length;
  }
  return Sum;
}

void BM_HeaderWalk(benchmark::State& State) {
  const std::string& Data = benchcorpus::Corpus();
  const std::vector<bool>& Opens = Structures();
  for (auto _ : State) benchmark::DoNotOptimize(Walk(Data, Opens));
  Processed(State, Data.size());
}
BENCHMARK(BM_HeaderWalk);

// Every tag of a parsed tree visited, its number and value size read: what
// any pass over the tree pays for the tags' memory alone.
uint64_t VisitTags(const TTLVTags& Tags) {
  uint64_t Sum = 0;
  for (int i = 0; i < Tags.Count(); ++i) {
    const TTLVTag* Tag = Tags.Items(i);
    Sum += static_cast<uint64_t>(Tag->TagID()) + Tag->Data().size() + VisitTags(Tag->Items());
  }
  return Sum;
}

void BM_TreeWalk(benchmark::State& State) {
  const std::string& Data = benchcorpus::Corpus();
  TTLVParser Parser;
  Parser.Parse(Data);
  for (auto _ : State) benchmark::DoNotOptimize(VisitTags(Parser.Items()));
  Processed(State, Data.size());
}
BENCHMARK(BM_TreeWalk)->Unit(benchmark::kMillisecond);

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
