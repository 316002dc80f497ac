// An FN archive of 5,000 documents (the parser benchmark's, about 1.6 MB of
// bodies) parsed and written in each of the three formats into memory, beside
// a plain copy of the same bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "fiscal/FNReport.h"
#include "fiscal/tests/BenchCorpus.h"

namespace {

// The parser benchmark's documents as the FN hands them over: number, type,
// body; tickets for the first 4,000.
TFNDocumentRec Document(int Number, const std::string& Item) {
  TFNDocumentRec Rec;
  Rec.DocumentNumber = Number;
  // The type is in the first two bytes, low byte first; the casts to uint8_t stop a char of 80h or
  // more from spreading its sign bits. The body starts after the four-byte header.
  Rec.DocumentType = static_cast<uint8_t>(Item[0]) | static_cast<uint8_t>(Item[1]) << 8;
  Rec.Data = Item.substr(4);
  Rec.DataLength = static_cast<int32_t>(Rec.Data.size());
  if (Number <= 4000) {
    Rec.Ticket.Data = std::string(27, '\x01');
    // Dates count in days and a day has 1440 minutes, so the tickets are one minute apart: number
    // 720 gets 45300.5. An integer divisor would lose the fraction.
    Rec.Ticket.Date = 45300 + Number / 1440.0;
    Rec.Ticket.DocumentMac = std::string(18, '\x33');
  }
  return Rec;
}

struct TArchive {
  TFNReport Report;
  size_t Bytes = 0;
  TArchive() {
    const std::vector<std::string>& Documents = benchcorpus::Documents();
    for (size_t i = 0; i < Documents.size(); ++i) {
      // The index plus one equals the number in the body's own tag 1040.
      const TFNDocumentRec Rec = Document(static_cast<int>(i) + 1, Documents[i]);
      Bytes += Rec.Data.size();
      Report.Add(Rec);
    }
  }
};

// Built once, before a timed loop starts, and shared: a benchmark leaves the tags of its own parse
// behind, so the next one has to parse again before it writes.
TArchive& Archive() {
  static TArchive Data;
  return Data;
}

void BM_ArchiveMemcpy(benchmark::State& State) {
  TArchive& A = Archive();
  std::string Bodies;
  for (int i = 0; i < A.Report.Documents().Count(); ++i)
    Bodies += A.Report.Documents().Items(i)->Data().Data;
  std::string Copy(Bodies.size(), '\0');
  for (auto _ : State) {
    std::memcpy(Copy.data(), Bodies.data(), Bodies.size());
    // Without these two calls the compiler could drop a copy that nobody reads.
    benchmark::DoNotOptimize(Copy.data());
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Bodies.size()));
  State.counters["archive_bytes"] = static_cast<double>(Bodies.size());
}
BENCHMARK(BM_ArchiveMemcpy);

// TaxService must match the writer, since the two parses shape the tags differently. Parsing is
// timed together with writing; the rate is over the input bodies, while file_bytes is the size of
// the output.
template <class TWriter, bool TaxService>
void BM_Archive(benchmark::State& State) {
  TArchive& A = Archive();
  TSaveParams Params;
  Params.IncludeCRC = true;
  size_t Out = 0;
  for (auto _ : State) {
    if (TaxService)
      A.Report.ParseDocuments2();
    else
      A.Report.ParseDocuments();
    const std::string Data = TWriter().GetData(A.Report, Params);
    Out = Data.size();
    benchmark::DoNotOptimize(Data.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * A.Bytes));
  State.counters["file_bytes"] = static_cast<double>(Out);
}
BENCHMARK(BM_Archive<TFNReportBinWriter, false>)
    ->Name("BM_ArchiveBinary")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Archive<TFNReportTextWriter, false>)
    ->Name("BM_ArchiveText")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Archive<TFNReportBinWriter2, true>)
    ->Name("BM_ArchiveTaxService")
    ->Unit(benchmark::kMillisecond);

void BM_ArchiveTaxServiceSummary(benchmark::State& State) {
  TArchive& A = Archive();
  A.Report.ParseDocuments2();
  // Made before the loop, so only the summary is timed, with the rate over the whole file.
  const std::string File = TFNReportBinWriter2().GetData(A.Report, {});
  for (auto _ : State) benchmark::DoNotOptimize(TFNReportBinWriter2::GetSummary(File).size());
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * File.size()));
}
BENCHMARK(BM_ArchiveTaxServiceSummary)->Unit(benchmark::kMillisecond);

}  // namespace
