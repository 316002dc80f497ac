#pragma once
// The FN archive as read out document by document, and its three files: the
// binary report, the text dump and the tax-service archive with its text
// summary. Pure code over the tag layer: the engine reads the documents.

#include <cstdint>
#include <string>
#include <string_view>

#include "fiscal/FNDocument.h"
#include "fiscal/TLVParser.h"

struct TFNReportHeader {
  uint32_t Signature = 0;
  int32_t DocNumber = 0;
  std::string FSSerial;  // the FN's serial number
  std::string RNM;       // the register's registration number
  uint8_t FFD = 0;       // FFD version code of the device
};

struct TSaveParams {
  std::string FileName;
  bool Only1162 = false;    // only documents with marking data
  bool IncludeCRC = false;  // the binary report ends with its checksum
};

// "CRPT" as the first four bytes of a file.
inline constexpr uint32_t kFNReportSignature = 0x54505243;

class TFNReport {
 public:
  TFNReport();
  ~TFNReport();
  TFNReport(const TFNReport&) = delete;
  TFNReport& operator=(const TFNReport&) = delete;

  // Frees the documents; the report is not valid until parsed again.
  void Clear();
  void Add(const TFNDocumentRec& AData);
  // Each document's tree for the binary report and the text dump.
  void ParseDocuments();
  // Each document's tree for the tax-service archive: filtered, wrapped in
  // the register's mode, with its ticket.
  void ParseDocuments2();
  // Documents of type 2 (shift opening).
  int SessionCount() const;

  TFNDocuments& Documents() { return FDocuments; }
  const TFNDocuments& Documents() const { return FDocuments; }
  const TFNReportHeader& Header() const { return FHeader; }
  void SetHeader(const TFNReportHeader& Value) { FHeader = Value; }
  bool Valid() const { return FValid; }
  TAutoMode AutoMode() const { return F_AutoMode; }
  // The OFD's taxpayer number of the last registration the tax-service parse
  // met; a new reading starts without one.
  const std::string& InnOfd() const { return F_InnOfd; }
  void ClearInnOfd() { F_InnOfd.clear(); }

  static bool IsValidTag(int32_t Tag, const int32_t* List, size_t Count);
  // Frees every tag of ATags not in the list.
  static void FilterTags(TTLVTags& ATags, const int32_t* List, size_t Count);

 private:
  void ParseDocument(TFNDocument& ADocument);
  void ParseDocument2(TFNDocument& ADocument);
  // A copy of the dictionary's tag (an STLV tag when it has none) in AOwner.
  TTLVTag* AddTag(int32_t ANumber, TTLVTags& AOwner);
  static TTLVTag* NewTag(int32_t ANumber, uint32_t AType, TTLVTags& AOwner);

  bool FValid = false;
  TTLVParser FParser;
  TFNDocuments FDocuments;
  TFNReportHeader FHeader;
  TAutoMode F_AutoMode = amUnknown;
  std::string F_InnOfd;
};

// True when the parameters keep every document, or the document's tree
// holds tag 1162 or tag 1 at any depth.
bool IsValidDocument(const TFNDocument& ADocument, const TSaveParams& AParams);

// The binary report's checksum: the CRC of polynomial 04C11DB7h most
// significant bit first, register FFFFFFFFh, four zero bytes after the
// data, no final inversion.
uint32_t ArchiveCRC32(std::string_view Data);

// CP866 bytes as text.
std::string OEMToString(const std::string& Data);

// "<maker>: Velprobe v<file version> (<bitness>)": who wrote a tax-service
// archive.
std::string ArchiveProgramName();

class TFNReportWriter {
 public:
  virtual ~TFNReportWriter();
  // The file's bytes.
  virtual std::string GetData(const TFNReport& AReport, const TSaveParams& AParams) = 0;
  // Replaces FileName with the file through a temporary one, so a failed
  // save leaves no half-written file; raises when it cannot.
  virtual void SaveToFile(const TFNReport& AReport, const TSaveParams& AParams);
};

// Signature, count, offsets, the documents as TLV and the checksum.
class TFNReportBinWriter : public TFNReportWriter {
 public:
  std::string GetData(const TFNReport& AReport, const TSaveParams& AParams) override;
};

// The documents' trees as lines of text in the system ANSI code page.
class TFNReportTextWriter : public TFNReportWriter {
 public:
  std::string GetData(const TFNReport& AReport, const TSaveParams& AParams) override;
};

// The tax service's archive file, with its summary beside it.
class TFNReportBinWriter2 : public TFNReportWriter {
 public:
  // Widths of the header's text fields and the header's size.
  static constexpr size_t kTitleSize = 53;
  static constexpr size_t kProgramSize = 256;
  static constexpr size_t kRNMSize = 20;
  static constexpr size_t kSerialSize = 16;
  static constexpr size_t kHeaderSize = 358;
  static constexpr size_t kCRCOffset = 354;

  TFNReportBinWriter2();
  std::string GetData(const TFNReport& AReport, const TSaveParams& AParams) override;
  // The archive, then its summary.
  void SaveToFile(const TFNReport& AReport, const TSaveParams& AParams) override;
  // Writes the summary of the archive's bytes to AFileName.
  void SaveTxt(const std::string& AFileName, const std::string& AArchive);
  // The summary's bytes (Windows-1251) of an archive's bytes.
  static std::string GetSummary(const std::string& AArchive);
  // The summary's file name: the archive's extension replaced by ".txt", or
  // ".txt" appended when that would name the archive itself.
  static std::string SummaryFileName(const std::string& AFileName);

  const std::string& ProgramName() const { return FProgramName; }
  void SetProgramName(const std::string& Value) { FProgramName = Value; }

 private:
  std::string FProgramName;
};
