// Fiscal documents read back from the FN: single commands, the body read in
// blocks, the document as text and on paper, the OFD confirmation, the fiscal
// QR text and the serial number. A reading of several commands holds the
// engine's lock only for each command, so the OFD exchange may come between.

#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/AnswerFields.h"
#include "engine/FiscalPrinter.h"
#include "fiscal/FNDocument.h"
#include "fiscal/TLVParser.h"
#include "fiscal/TLVTag.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "foundation/ResultCodes.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"

namespace {

// The FN's "no requested data": the end of a body.
constexpr int32_t kErrNoRequestedData = 8;

// A document number as the FN takes it: its low four bytes.
std::string DocNumberBytes(int32_t Number) {
  return IntToBin(static_cast<uint32_t>(Number), 4);
}

}  // namespace

// --- Single commands ---

int32_t TFiscalPrinter::FNFindDocument() {
  // Learning the factor may read the long status, which brings its own
  // document number.
  const int32_t number = DocumentNumber;
  // Inside the guard: without a port the read fails, and that is a result
  // code like any other.
  return Guarded([&] {
    try {
      GetSummFactor();
    } catch (...) {
      DocumentNumber = number;
      throw;
    }
    DocumentNumber = number;
    return Send(FNHead(0x0A) + FPassw() + DocNumberBytes(DocumentNumber));
  });
}

int32_t TFiscalPrinter::FNRequestFiscalDocumentTLV() {
  return Guarded([&] { return Send(FNHead(0x3A) + FPassw() + DocNumberBytes(DocumentNumber)); });
}

int32_t TFiscalPrinter::FNReadFiscalDocumentTLV() {
  return Guarded([&] { return Send(FNHead(0x3B) + FPassw()); });
}

int32_t TFiscalPrinter::FNGetOFDTicketByDocNumber() {
  return Guarded([&] { return Send(FNHead(0x3C) + FPassw() + DocNumberBytes(DocumentNumber)); });
}

int32_t TFiscalPrinter::FNGetUnconfirmedDocCount() {
  return Guarded([&] { return Send(FNHead(0x3F) + FPassw()); });
}

int32_t TFiscalPrinter::FNRequestRegistrationTLV() {
  return Guarded([&] {
    CheckIntProp(RegistrationNumber, 0, 255, "RegistrationNumber");
    CheckIntProp(TagNumber, 0, 65535, "TagNumber");
    return Send(FNHead(0x0E) + FPassw() + Code(static_cast<uint8_t>(RegistrationNumber)) +
                IntToBin(TagNumber, 2));
  });
}

// --- Body in blocks ---

int32_t TFiscalPrinter::FNReadDocumentBlock() {
  int32_t r = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    r = FNReadFiscalDocumentTLV();
    if (r != E_NOHARDWARE) break;
  }
  return r;
}

std::string TFiscalPrinter::ReadFiscalDocumentTLV() {
  std::string body;
  for (int block = 0; block < kMaxFNDocumentBlocks; ++block) {
    const int32_t r = FNReadDocumentBlock();
    if (r < 0) return {};
    if (r > 0) return body;
    const std::string data = velkor::answer::AnsiBytes(TLVData);
    if (data.empty()) return body;
    body += data;
  }
  // A body that never ends is no body.
  ResultCode = E_ANSWERLENGTH;
  ResultCodeDescription = GetRes(SInvalidAnswerLength);
  GetLogger().Error(fmt::format("Document body longer than {} blocks", kMaxFNDocumentBlocks));
  return {};
}

int32_t TFiscalPrinter::FNInterruptFiscalDocumentReading() {
  for (int block = 0; block < kMaxFNDocumentBlocks; ++block) {
    const int32_t r = FNReadDocumentBlock();
    if (r != 0) return r;
    if (TLVData.empty()) return 0;
  }
  return 0;
}

TFNDocumentRec TFiscalPrinter::ReadFNDocument(int32_t Number, bool ReadTicket) {
  TFNDocumentRec rec;
  rec.DocumentNumber = Number;
  DocumentNumber = Number;
  if (FNRequestFiscalDocumentTLV() != 0) return rec;
  rec.DocumentType = DocumentType;
  rec.DataLength = DataLength;
  rec.Data = ReadFiscalDocumentTLV();
  // A body lost to the link or the block bound keeps its code for the
  // caller; the ticket read would clear it.
  if (ResultCode < 0) return rec;
  if (ReadTicket) rec.Ticket = ReadFNTicket(static_cast<uint32_t>(Number));
  return rec;
}

TFNTicketRec TFiscalPrinter::ReadFNTicket(uint32_t Number) {
  TFNTicketRec ticket;
  DocumentNumber = static_cast<int32_t>(Number);
  if (FNGetOFDTicketByDocNumber() != 0) return ticket;
  ticket.Data = velkor::answer::AnsiBytes(DocumentData);
  ticket.Date = FECRDate + FECRTime;
  ticket.DocumentMac = velkor::answer::AnsiBytes(FiscalSignOFD);
  ticket.DocumentNum = Number;
  return ticket;
}

// --- Document as text and on paper ---

int32_t TFiscalPrinter::FNGetDocumentAsString() {
  return Guarded([&] {
    StringForPrinting.clear();
    int32_t r = FNFindDocument();
    if (r != 0) return r;
    GetLogger().Debug(fmt::format("TAX value = {}", FECRDate >= EncodeDate(2019, 1, 1) ? 20 : 18));

    TTLVParser parser;
    parser.SetShowTagNumbers(ShowTagNumber);
    parser.SetShortDescription(true);
    if (RequestDocumentType != 0) {
      TagNumber = 0xFFFF;
      r = FNRequestRegistrationTLV();
    } else {
      r = FNRequestFiscalDocumentTLV();
    }
    if (r != 0) return r;
    std::string title;
    if (RequestDocumentType == 0) title = TLVDocTypeToStr(DocumentType) + "\r\n";
    StringForPrinting = title;

    std::string body;
    bool ended = false;
    for (int block = 0; block < kMaxFNDocumentBlocks && !ended; ++block) {
      r = FNReadFiscalDocumentTLV();
      if (r == kErrNoRequestedData) {
        ClearResult();
        ended = true;
      } else if (r != 0) {
        return r;
      } else {
        const std::string data = velkor::answer::AnsiBytes(TLVData);
        if (data.empty()) {
          ended = true;
        } else {
          body += data;
        }
      }
    }
    if (!ended) RaiseError(E_ANSWERLENGTH, GetRes(SInvalidAnswerLength));
    StringForPrinting = title + parser.ParseTLV(body);
    return 0;
  });
}

int32_t TFiscalPrinter::FNPrintDocument() {
  int32_t r = FNGetDocumentAsString();
  if (r != 0) return r;
  const std::vector<std::string> lines = SplitLines(StringForPrinting);
  struct TRestore {
    TFiscalPrinter& P;
    bool DelayedPrint;
    const std::vector<std::string>& Lines;
    ~TRestore() {
      P.DelayedPrint = DelayedPrint;
      P.StringForPrinting.clear();
      for (const auto& line : Lines) P.StringForPrinting += line + "\r\n";
    }
  } restore{*this, DelayedPrint, lines};
  for (const auto& line : lines) {
    DelayedPrint = false;
    StringForPrinting = line;
    r = PrintStringWithWrap();
    if (r != 0) return r;
  }
  DelayedPrint = true;
  FinishDocumentMode = 0;
  return FinishDocument();
}

int32_t TFiscalPrinter::FNPrintOperatorConfirm() {
  return Guarded([&] {
    TableNumber = GetPrinterModel().GetFSTableNumber();
    RowNumber = 1;
    FieldNumber = 12;
    int32_t r = ReadTable();
    if (r != 0) return r;
    const std::string innOFD = ValueOfFieldString;
    FieldNumber = 4;
    r = ReadTable();
    if (r != 0) return r;
    const std::string fnNumber = ValueOfFieldString;
    r = FNGetOFDTicketByDocNumber();
    if (r != 0) return r;

    const std::string lines[] = {
        "ПОДТВЕРЖДЕНИЕ",
        "ИНН ОФД: " + innOFD,
        "ФПО: " + StrToHex(velkor::answer::AnsiBytes(FiscalSignOFD)),
        "ФН: " + fnNumber,
        "ФД: " + std::to_string(DocumentNumber),
        "ДАТА: " + DateTimeToStr(FECRDate + FECRTime),
    };
    for (const auto& line : lines) {
      StringForPrinting = line;
      r = PrintStringWithWrap();
      if (r != 0) return r;
    }
    FinishDocumentMode = 0;
    return FinishDocument();
  });
}

// --- Fiscal QR text and serial number ---

int32_t TFiscalPrinter::FNReadFiscalBarcode() {
  return Guarded([&] {
    // The status read brings the FN number and its own document number.
    const int32_t number = DocumentNumber;
    int32_t r = FNGetStatus();
    if (r != 0) return r;
    DocumentNumber = number;
    r = FNFindDocument();
    if (r != 0) return r;
    if (DocumentType != 3) return InvalidParam(fmt::format("DocumentType ({})", DocumentType));
    BarCode = MakeFiscalQR(FECRDate + FECRTime, Summ1, SerialNumber, std::to_string(DocumentNumber),
                           std::to_string(static_cast<uint32_t>(FiscalSign)), OperationType);
    return 0;
  });
}

int32_t TFiscalPrinter::ReadSerialNumber() {
  return Guarded([&] {
    TPrinterModel& model = GetPrinterModel();
    if (!model.GetCapFN()) return GetECRStatus();
    TableNumber = model.GetFSTableNumber();
    RowNumber = 1;
    FieldNumber = 1;
    const int32_t r = ReadTable();
    if (r == 0) SerialNumber = FRegisterSerialNumber = ValueOfFieldString;
    return r;
  });
}
