/*
 * Turns fiscal documents into tag trees and writes them out as binary archives or text. Documents
 * are added first, then parsed in one of two ways: ParseDocuments builds a plain tree per
 * document, while ParseDocuments2 builds the wrapped and filtered tree and carries the register's
 * mode and the operator's INN from one document to the next, so their order matters. The writers
 * serialise the trees as they stand, so parsing has to come before saving.
 */
#include "fiscal/FNReport.h"

#include <array>
#include <cctype>
#include <iterator>

#include "fiscal/FormatTLV.h"
#include "foundation/BinUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/TaxCRC32.h"
#include "foundation/TextEncoding.h"
#include "foundation/VersionInfo.h"

namespace {

// Top-level tags the tax service takes of each document type.
constexpr int32_t kSessionOpenTags[] = {1012, 1038, 1040, 1077};
constexpr int32_t kSettlementTags[] = {1012, 1097, 1098, 1040, 1077};
constexpr int32_t kReceiptTags[] = {1012, 1054, 1228, 1245, 1246, 1055, 1020, 1031,
                                    1081, 1215, 1216, 1217, 1102, 1103, 1104, 1105,
                                    1106, 1107, 1040, 1041, 1077, 1059, 1192, 300};
constexpr int32_t kSessionCloseTags[] = {1012, 1038, 1040, 1041, 1077};
// And of each item (1059) of a receipt.
constexpr int32_t kItemTags[] = {1214, 1212, 1222, 1226, 1305, 1306,
                                 1307, 1323, 1324, 1325, 1023, 1043};

// The same four types share the receipt filter in ParseDocument2; a type added here needs its case
// there too.
bool IsReceipt(int32_t Type) {
  return Type == 3 || Type == 4 || Type == 31 || Type == 41;
}

std::string Dashes(size_t Count) {
  return std::string(Count, '-');
}

// CP866 text cut or blank-filled to its field.
std::string OemField(const std::string& Text, size_t Width) {
  // Converted before sizing, so the width counts CP866 bytes and not the bytes of the source text.
  std::string Bytes = WideStringToOemAnsiString(Text);
  Bytes.resize(Width, ' ');
  return Bytes;
}

// A header field of an archive as text, its trailing blanks cut.
std::string OemFieldText(const std::string& Archive, size_t Offset, size_t Width) {
  // The offset must lie within the archive, or substr throws; GetSummary pads its header for this
  // reason.
  std::string Text = OEMToString(Archive.substr(Offset, Width));
  while (!Text.empty() && Text.back() == ' ') Text.pop_back();
  return Text;
}

// Little-endian; four bytes must exist from Offset on.
uint32_t Le32(const std::string& Data, size_t Offset) {
  uint32_t Value = 0;
  for (size_t i = 0; i < 4; ++i)
    Value |= static_cast<uint32_t>(static_cast<uint8_t>(Data[Offset + i])) << (8 * i);
  return Value;
}

std::string Le32Bytes(uint32_t Value) {
  return IntToBin(Value, 4);
}

// Table for a CRC that takes the highest bit first, built at compile time. For entry 1 the bit
// reaches the top after seven shifts and the eighth leaves the polynomial itself, 0x04C11DB7.
constexpr std::array<uint32_t, 256> MakeMsbTable() {
  std::array<uint32_t, 256> Table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t R = i << 24;
    for (int Bit = 0; Bit < 8; ++Bit) R = (R & 0x80000000u) ? (R << 1) ^ 0x04C11DB7u : R << 1;
    Table[i] = R;
  }
  return Table;
}

constexpr std::array<uint32_t, 256> kMsbTable = MakeMsbTable();

}  // namespace

// ---------------------------------------------------------------------------
// TFNReport

TFNReport::TFNReport() = default;

TFNReport::~TFNReport() = default;

void TFNReport::Clear() {
  FDocuments.Clear();
  FValid = false;
}

// Stores a copy of the record; its tag tree stays empty until one of the parse methods runs.
void TFNReport::Add(const TFNDocumentRec& AData) {
  FDocuments.Add(AData);
}

int TFNReport::SessionCount() const {
  int Result = 0;
  for (int i = 0; i < FDocuments.Count(); ++i)
    if (FDocuments.Items(i)->Data().DocumentType == 2) ++Result;
  return Result;
}

bool TFNReport::IsValidTag(int32_t Tag, const int32_t* List, size_t Count) {
  for (size_t i = 0; i < Count; ++i)
    if (List[i] == Tag) return true;
  return false;
}

// Goes from the end, because removing an item shifts those after it and a forward walk would skip
// the next one.
void TFNReport::FilterTags(TTLVTags& ATags, const int32_t* List, size_t Count) {
  for (int i = ATags.Count() - 1; i >= 0; --i) {
    TTLVTag* Tag = ATags.Items(i);
    if (!IsValidTag(Tag->TagID(), List, Count)) ATags.Remove(Tag);
  }
}

// Takes the tag's description from the parser's dictionary; a number unknown there becomes a
// container, so items can still be placed under it.
TTLVTag* TFNReport::AddTag(int32_t ANumber, TTLVTags& AOwner) {
  if (const TTLVTag* Known = FParser.Tags().FindTag(ANumber)) return AOwner.Add(Known->Info());
  return NewTag(ANumber, ttSTLV, AOwner);
}

TTLVTag* TFNReport::NewTag(int32_t ANumber, uint32_t AType, TTLVTags& AOwner) {
  TTagInfo Info;
  Info.TagID = ANumber;
  Info.TagType = AType;
  return AOwner.Add(Info);
}

void TFNReport::ParseDocuments() {
  for (int i = 0; i < FDocuments.Count(); ++i) ParseDocument(*FDocuments.Items(i));
  FValid = true;
}

// The root is the document type and the body's items lie under it. A ticket, if one was read,
// becomes item 107 among them with its date, sign and a copy of the document's 1017.
void TFNReport::ParseDocument(TFNDocument& ADocument) {
  const TFNDocumentRec& Data = ADocument.Data();
  TTLVTags& Tags = ADocument.Tags();
  // Parsing again starts from an empty tree, so items are not doubled.
  Tags.Clear();
  TTLVTag* DocumentTag = AddTag(Data.DocumentType, Tags);
  FParser.ParseTags(Data.Data, DocumentTag->Items());
  if (Data.Ticket.Data.empty()) return;

  const TTLVTag* Inn = DocumentTag->Items().FindTag(1017);
  TTLVTag* Ticket = AddTag(107, DocumentTag->Items());
  TTLVTag* Date = AddTag(1012, Ticket->Items());
  Date->SetData(TFormatTLV::UnixTime2ValueTLV(Data.Ticket.Date));
  TTLVTag* Sign = AddTag(1078, Ticket->Items());
  Sign->SetData(Data.Ticket.DocumentMac);
  if (Inn) Ticket->Items().Add(*Inn);
}

// Resets the state the documents share, then goes through them in order, since each may depend on
// a registration before it.
void TFNReport::ParseDocuments2() {
  F_AutoMode = amUnknown;
  // Each archive names its own OFD: nothing carries over from another FN.
  F_InnOfd.clear();
  for (int i = 0; i < FDocuments.Count(); ++i) ParseDocument2(*FDocuments.Items(i));
  FValid = true;
}

// Builds wrapper, type + 100 and items. A receipt of type 3 becomes 65021 or 65022, then 103, then
// its tags; types 1, 6 and 11 get one more level with the type itself, such as 101 and then 1.
void TFNReport::ParseDocument2(TFNDocument& ADocument) {
  const TFNDocumentRec& Data = ADocument.Data();
  const int32_t Type = Data.DocumentType;
  TTLVTags& Tags = ADocument.Tags();
  Tags.Clear();

  // The wrapper's number follows the mode, known once the body is read.
  TTLVTag* Wrapper = NewTag(65022, ttSTLV, Tags);
  TTLVTag* Inner = NewTag(Type + 100, ttSTLV, Wrapper->Items());
  if (Type == 1 || Type == 6 || Type == 11) Inner = NewTag(Type, ttSTLV, Inner->Items());
  TTLVTags& Parsed = Inner->Items();
  FParser.ParseTags(Data.Data, Parsed);

  // The first registration sets the mode at once and is wrapped in it; a later one is wrapped in
  // the old mode and switches it at the end. With 1002 = 1 in the first and 0 in the next, both
  // get 65021 and the documents after them 65022.
  bool ModeChange = false;
  uint8_t Mode = 0;
  if (Type == 1 || Type == 11) {
    const TTLVTag* Auto = Parsed.FindTag(1002);
    if (Auto && !Auto->Data().empty()) {
      Mode = static_cast<uint8_t>(Auto->Data()[0]);
      if (F_AutoMode == amUnknown)
        F_AutoMode = Mode == 1 ? amAuto : amNone;
      else
        ModeChange = true;
    }
    // Kept for the tickets of this and the following documents, whose bodies need not repeat it.
    if (const TTLVTag* Inn = Parsed.FindTag(1017)) F_InnOfd = Inn->Data();
  }

  switch (Type) {
    case 2:
      FilterTags(Parsed, kSessionOpenTags, std::size(kSessionOpenTags));
      break;
    case 21:
      FilterTags(Parsed, kSettlementTags, std::size(kSettlementTags));
      break;
    case 3:
    case 4:
    case 31:
    case 41:
      FilterTags(Parsed, kReceiptTags, std::size(kReceiptTags));
      break;
    case 5:
      FilterTags(Parsed, kSessionCloseTags, std::size(kSessionCloseTags));
      break;
    // The remaining types, registrations among them, keep all their tags.
    default:
      break;
  }
  if (IsReceipt(Type)) {
    // The receipt filter lets 1059 through whole, so its contents are filtered in a second pass.
    for (int i = 0; i < Parsed.Count(); ++i) {
      TTLVTag* Item = Parsed.Items(i);
      if (Item->TagID() == 1059) FilterTags(Item->Items(), kItemTags, std::size(kItemTags));
    }
  }

  TTagInfo WrapperInfo = Wrapper->Info();
  // With no registration seen yet the mode is amUnknown, which also gives 65022.
  WrapperInfo.TagID = F_AutoMode == amAuto ? 65021 : 65022;
  Wrapper->SetInfo(WrapperInfo);

  if (!Data.Ticket.Data.empty()) {
    // The ticket stands beside the document inside the wrapper, not within the document's own
    // items.
    TTLVTag* Ticket = NewTag(107, ttSTLV, Wrapper->Items());
    if (!F_InnOfd.empty()) NewTag(1017, ttString, Ticket->Items())->SetData(F_InnOfd);
    NewTag(1012, ttUnixTime, Ticket->Items())
        ->SetData(TFormatTLV::UnixTime2ValueTLV(Data.Ticket.Date));
    NewTag(1078, ttByteArray, Ticket->Items())->SetData(Data.Ticket.DocumentMac);
  }

  // The change document itself was wrapped in the mode in force before it.
  if (ModeChange) F_AutoMode = Mode == 1 ? amAuto : amNone;
}

bool IsValidDocument(const TFNDocument& ADocument, const TSaveParams& AParams) {
  if (!AParams.Only1162) return true;
  return ADocument.Tags().TagExists(1162) || ADocument.Tags().TagExists(1);
}

// Each byte enters at the low end of the register and affects the table index after four more
// rounds, so four zero bytes are pushed through at the end to work in the last data bytes.
uint32_t ArchiveCRC32(std::string_view Data) {
  uint32_t R = 0xFFFFFFFFu;
  auto Round = [&R](uint8_t B) { R = (R << 8) ^ kMsbTable[R >> 24] ^ B; };
  for (const char C : Data) Round(static_cast<uint8_t>(C));
  for (int i = 0; i < 4; ++i) Round(0);
  return R;
}

std::string OEMToString(const std::string& Data) {
  return AnsiToUnicode(Data, kSystemOemCodePage);
}

std::string ArchiveProgramName() {
  return VendorName() + ": Velprobe v" + ModuleVersion().ToString() + " (" + BitVersionStr() + ")";
}

// ---------------------------------------------------------------------------
// Writers

TFNReportWriter::~TFNReportWriter() = default;

void TFNReportWriter::SaveToFile(const TFNReport& AReport, const TSaveParams& AParams) {
  WriteFileData(AParams.FileName, GetData(AReport, AParams));
}

// Layout: signature, count, one offset per document, the documents, then the optional CRC over all
// before it. Offsets count from the start of the document area: documents of 10 and 20 bytes give
// 0 and 10.
std::string TFNReportBinWriter::GetData(const TFNReport& AReport, const TSaveParams& AParams) {
  const TFNDocuments& Documents = AReport.Documents();
  std::string Offsets;
  std::string Area;
  uint32_t Count = 0;
  for (int i = 0; i < Documents.Count(); ++i) {
    const TFNDocument& Document = *Documents.Items(i);
    // Skipped before the offset and the count are taken, so both describe just the documents
    // written.
    if (!IsValidDocument(Document, AParams)) continue;
    Offsets += Le32Bytes(static_cast<uint32_t>(Area.size()));
    Area += Document.Tags().GetBinData();
    ++Count;
  }
  std::string Result = Le32Bytes(AReport.Header().Signature) + Le32Bytes(Count) + Offsets + Area;
  if (AParams.IncludeCRC) Result += Le32Bytes(ArchiveCRC32(Result));
  return Result;
}

std::string TFNReportTextWriter::GetData(const TFNReport& AReport, const TSaveParams& AParams) {
  const TFNDocuments& Documents = AReport.Documents();
  const std::string Line = Dashes(57) + "\r\n";
  std::string Body;
  int Count = 0;
  // The body is built first because the count printed above it is known after filtering.
  for (int i = 0; i < Documents.Count(); ++i) {
    const TFNDocument& Document = *Documents.Items(i);
    if (!IsValidDocument(Document, AParams)) continue;
    Body += Document.Tags().GetText2(true, "");
    Body += Line;
    ++Count;
  }
  const std::string Text =
      Line + "Количество документов: " + std::to_string(Count) + "\r\n" + Line + Body;
  return UnicodeToAnsi(Text, CP_ACP);
}

TFNReportBinWriter2::TFNReportBinWriter2() : FProgramName(ArchiveProgramName()) {}

// Takes no account of the save parameters: every document is written, and both counts in the
// header cover the whole report.
std::string TFNReportBinWriter2::GetData(const TFNReport& AReport, const TSaveParams&) {
  const TFNReportHeader& Header = AReport.Header();
  const TFNDocuments& Documents = AReport.Documents();
  std::string Result;
  Result += OemField("Отчет о считывании ФД", kTitleSize);
  Result += OemField(FProgramName, kProgramSize);
  Result += OemField(Header.RNM, kRNMSize);
  Result += OemField(Header.FSSerial, kSerialSize);
  Result += static_cast<char>(Header.FFD);
  Result += Le32Bytes(static_cast<uint32_t>(AReport.SessionCount()));
  Result += Le32Bytes(static_cast<uint32_t>(Documents.Count()));
  TTaxCRC32 CRC;
  // The CRC covers the header up to its own field and then the documents; the four placeholder
  // bytes are left out. kCRCOffset must equal the header's length at this point, or the value
  // would land on other data.
  CRC.Update(Result);
  Result += std::string(4, '\0');
  const size_t AreaStart = Result.size();
  for (int i = 0; i < Documents.Count(); ++i) Result += Documents.Items(i)->Tags().GetBinData();
  CRC.Update(std::string_view(Result).substr(AreaStart));
  Result.replace(kCRCOffset, 4, Le32Bytes(CRC.Value()));
  return Result;
}

void TFNReportBinWriter2::SaveToFile(const TFNReport& AReport, const TSaveParams& AParams) {
  const std::string Archive = GetData(AReport, AParams);
  // Both made before either is written: a summary that cannot be made
  // leaves no archive without it.
  const std::string Summary = GetSummary(Archive);
  // The archive and its summary both stand at every instant, and a failed
  // save leaves the old pair.
  WriteFilePair(AParams.FileName, Archive, SummaryFileName(AParams.FileName), Summary);
}

void TFNReportBinWriter2::SaveTxt(const std::string& AFileName, const std::string& AArchive) {
  WriteFileData(SummaryFileName(AFileName), GetSummary(AArchive));
}

std::string TFNReportBinWriter2::GetSummary(const std::string& AArchive) {
  std::string Header = AArchive.substr(0, kHeaderSize);
  // An archive shorter than the header is filled with zero bytes, so the reads below stay in range
  // and missing numbers come out as 0.
  Header.resize(kHeaderSize, '\0');
  size_t At = 0;
  // Each call moves At past its field, so the calls must follow the order in which GetData writes
  // them.
  auto Text = [&](size_t Width) {
    std::string Result = OemFieldText(Header, At, Width);
    At += Width;
    return Result;
  };
  const std::string Title = Text(kTitleSize);
  const std::string Program = Text(kProgramSize);
  const std::string RNM = Text(kRNMSize);
  const std::string Serial = Text(kSerialSize);
  // At now stands on the FFD byte, with the two counts 1 and 5 bytes further on.
  const unsigned FFD = static_cast<uint8_t>(Header[At]);
  const uint32_t Sessions = Le32(Header, At + 1);
  const uint32_t Count = Le32(Header, At + 5);
  const uint32_t CRC = Le32(Header, kCRCOffset);

  std::string Lines;
  auto Add = [&Lines](const std::string& Line) { Lines += Line + "\r\n"; };
  Add("Наименование файла: " + Title);
  Add("Программа выгрузки: " + Program);
  Add("РНМ               : " + RNM);
  Add("Номер ФН          : " + Serial);
  Add("Номер весии ФФД   : " + std::to_string(FFD));
  Add("Количество смен   : " + std::to_string(Sessions));
  Add("Количество ФД     : " + std::to_string(Count));
  Add("CRC               : " + std::to_string(CRC));
  Add(Dashes(67));

  TTLVParser Parser;
  Parser.SetShowTagNumbers(true);
  Parser.SetShortDescription(false);
  Lines += Parser.ParseTLV(AArchive.size() > kHeaderSize ? AArchive.substr(kHeaderSize) : "");
  return UnicodeToAnsi(Lines, kSystemAnsiCodePage);
}

// "a.bin" gives "a.txt", and "/x.d/a" gives "/x.d/a.txt" since a dot in a folder name is no
// extension. "a.TXT" gives "a.TXT.txt", so the summary does not take the archive's own name.
std::string TFNReportBinWriter2::SummaryFileName(const std::string& AFileName) {
  const size_t Slash = AFileName.rfind('/');
  const size_t Dot = AFileName.rfind('.');
  const bool HasExtension = Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash);
  if (!HasExtension) return AFileName + ".txt";
  std::string Extension = AFileName.substr(Dot);
  for (char& C : Extension) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  if (Extension == ".txt") return AFileName + ".txt";
  return AFileName.substr(0, Dot) + ".txt";
}
