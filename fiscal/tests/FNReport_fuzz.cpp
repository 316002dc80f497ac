// Any bytes as an FN archive: a header, documents with their bodies and
// tickets, parsed for every format and written into memory with the summary.
// No crash, no read outside the data, only the tag layer's own errors.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fiscal/FNReport.h"
#include "fiscal/FormatTLV.h"
#include "foundation/DriverError.h"

namespace {

// Bytes taken from the front of the input.
struct TInput {
  std::string Data;
  size_t At = 0;
  size_t Byte() { return At < Data.size() ? static_cast<uint8_t>(Data[At++]) : 0; }
  size_t Word() { return Byte() | Byte() << 8; }
  std::string Take(size_t Count) {
    const std::string Result = Data.substr(std::min(At, Data.size()), Count);
    At += Result.size();
    return Result;
  }
};

uint32_t Le32At(const std::string& Data, size_t At) {
  uint32_t Value = 0;
  for (size_t i = 0; i < 4; ++i)
    Value |= static_cast<uint32_t>(static_cast<uint8_t>(Data[At + i])) << (8 * i);
  return Value;
}

// Only the tag layer may refuse the data; any other error is a fault.
void ExpectTagError(const EDriverError& E) {
  const std::string Text = E.what();
  for (const char* Allowed :
       {kTLVLengthError, kTooLargeData, kInvalidFVLNLength, "Invalid data length"})
    if (Text == Allowed) return;
  std::abort();
}

// The binary archive reads back as what was written: its signature, no
// more documents than were added, and a checksum over the rest.
void CheckBinary(const std::string& Bin, size_t Documents) {
  if (Bin.size() < 12 || Le32At(Bin, 0) != kFNReportSignature) std::abort();
  if (Le32At(Bin, 4) > Documents) std::abort();
  const size_t Body = Bin.size() - 4;
  if (Le32At(Bin, Body) != ArchiveCRC32(std::string_view(Bin).substr(0, Body))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char Root[] = "/tmp/velkor-fuzz-XXXXXX";
  if (!getenv("VELKOR_ROOT") && mkdtemp(Root)) setenv("VELKOR_ROOT", Root, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TFNReport Report;
  TInput In{std::string(reinterpret_cast<const char*>(Data), Size)};
  Report.Clear();
  TFNReportHeader Header;
  Header.Signature = kFNReportSignature;
  Header.RNM = In.Take(In.Byte() % 32);
  Header.FSSerial = In.Take(In.Byte() % 32);
  Header.FFD = static_cast<uint8_t>(In.Byte());
  Report.SetHeader(Header);
  // Each document: its type (types 0-63 and the wrappers' own numbers come
  // often), a ticket flag, its body's length and the body.
  while (In.At < In.Data.size()) {
    TFNDocumentRec Rec;
    const size_t Type = In.Byte();
    Rec.DocumentType = static_cast<int32_t>(Type < 192 ? Type % 64 : In.Word());
    const size_t Flags = In.Byte();
    Rec.Data = In.Take(In.Word() % 2048);
    Rec.DataLength = static_cast<int32_t>(Rec.Data.size());
    if (Flags & 1) {
      Rec.Ticket.Data.assign(1, 't');  // not = "t": a false -Wrestrict of g++ 12
      Rec.Ticket.Date = 25569 + static_cast<double>(In.Word()) * 7;
      Rec.Ticket.DocumentMac = In.Take(18);
    }
    Report.Add(Rec);
    Rec.FindTag(static_cast<int32_t>(Flags));
    TFNDocument(Rec).Wrap(amAuto, "");
  }
  for (bool Only1162 : {false, true}) {
    TSaveParams Params;
    Params.Only1162 = Only1162;
    Params.IncludeCRC = true;
    try {
      Report.ParseDocuments();
      CheckBinary(TFNReportBinWriter().GetData(Report, Params),
                  static_cast<size_t>(Report.Documents().Count()));
      TFNReportTextWriter().GetData(Report, Params);
    } catch (const EDriverError& E) {
      // "TLV length error", "to large data", a malformed FVLN.
      ExpectTagError(E);
    }
    try {
      Report.ParseDocuments2();
      TFNReportBinWriter2::GetSummary(TFNReportBinWriter2().GetData(Report, Params));
    } catch (const EDriverError& E) {
      ExpectTagError(E);
    }
  }
  return 0;
}
