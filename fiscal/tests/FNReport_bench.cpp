// An FN archive of 5,000 documents (about 1.5 MB of bodies) parsed and
// written in each of the three formats into memory, beside a plain copy of
// the same bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "fiscal/FNReport.h"
#include "foundation/BinUtils.h"

namespace {

std::string Item(int Tag, const std::string& Value) {
  return IntToBin(Tag, 2) + IntToBin(static_cast<int64_t>(Value.size()), 2) + Value;
}

std::string Text866(const std::string& Text) {
  return TFormatTLV::ASCII2ValueTLV(Text);
}

std::string Head(int Number) {
  return Item(1012, IntToBin(1704164645 + Number * 60, 4)) + Item(1040, IntToBin(Number, 4)) +
         Item(1041, "9999078900012345") + Item(1077, IntToBin(Number * 7919, 6));
}

// A registration, then receipts of three items (the first marked), a shift
// opening and closing every hundred documents; tickets for the first 4,000.
TFNDocumentRec Document(int Number) {
  TFNDocumentRec Rec;
  Rec.DocumentNumber = Number;
  if (Number == 1) {
    Rec.DocumentType = 1;
    Rec.Data = Head(Number) + Item(1018, "7701234567  ") + Item(1037, "0000000001012345    ") +
               Item(1002, "\x00") + Item(1017, "7709876543  ") + Item(1209, "\x04");
  } else if (Number % 100 == 0 || Number % 100 == 2) {
    Rec.DocumentType = Number % 100 == 0 ? 5 : 2;
    Rec.Data = Head(Number) + Item(1038, IntToBin(Number / 100, 4)) +
               Item(1021, Text866("Кассир Иванова И.И.")) + Item(1018, "770100000001");
  } else {
    Rec.DocumentType = 3;
    std::string Items;
    for (int i = 0; i < 3; ++i) {
      std::string Sub = Item(1030, Text866("Товар номер " + std::to_string(i + 1))) +
                        Item(1079, TFormatTLV::VLN2ValueTLVLen(1000 + Number % 500, 6)) +
                        Item(1023, TFormatTLV::FVLND2ValueTLVLen(1.5, 8)) + Item(1199, "\x01") +
                        Item(1212, "\x01") + Item(1214, "\x04") +
                        Item(1043, TFormatTLV::VLN2ValueTLVLen(1500 + Number % 750, 6));
      if (i == 0) Sub += Item(1162, std::string(16, '\x5A'));
      Items += Item(1059, Sub);
    }
    Rec.Data = Head(Number) + Item(1054, "\x01") + Item(1055, "\x01") +
               Item(1021, Text866("Кассир Иванова И.И.")) + Items +
               Item(1020, TFormatTLV::VLN2ValueTLVLen(4500, 6)) +
               Item(1031, TFormatTLV::VLN2ValueTLVLen(4500, 6)) +
               Item(1102, TFormatTLV::VLN2ValueTLVLen(750, 6));
  }
  Rec.DataLength = static_cast<int32_t>(Rec.Data.size());
  if (Number <= 4000) {
    Rec.Ticket.Data = std::string(27, '\x01');
    Rec.Ticket.Date = 45300 + Number / 1440.0;
    Rec.Ticket.DocumentMac = std::string(18, '\x33');
  }
  return Rec;
}

struct TArchive {
  TFNReport Report;
  size_t Bytes = 0;
  TArchive() {
    for (int Number = 1; Number <= 5000; ++Number) {
      const TFNDocumentRec Rec = Document(Number);
      Bytes += Rec.Data.size();
      Report.Add(Rec);
    }
  }
};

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
    benchmark::DoNotOptimize(Copy.data());
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Bodies.size()));
  State.counters["archive_bytes"] = static_cast<double>(Bodies.size());
}
BENCHMARK(BM_ArchiveMemcpy);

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
  const std::string File = TFNReportBinWriter2().GetData(A.Report, {});
  for (auto _ : State) benchmark::DoNotOptimize(TFNReportBinWriter2::GetSummary(File).size());
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * File.size()));
}
BENCHMARK(BM_ArchiveTaxServiceSummary)->Unit(benchmark::kMillisecond);

}  // namespace
