// The FN archive read out for a file: a reading begins with the report's
// header from the device, takes the documents one by one with their OFD
// tickets, and is saved in one of three formats. Each document is read with
// commands of its own, so the OFD exchange may come between them.

#include <memory>
#include <string>

#include "engine/FiscalPrinter.h"
#include "fiscal/FNDocument.h"
#include "fiscal/FNReport.h"
#include "foundation/LangUtils.h"
#include "foundation/ResultCodes.h"

namespace {

// The formats of FNArchiveType.
constexpr int32_t kArchiveBinary = 0;
constexpr int32_t kArchiveText = 1;
constexpr int32_t kArchiveTaxService = 2;

// The FN-status table's registration number field.
constexpr int32_t kRNMField = 3;

}  // namespace

TFNReport& TFiscalPrinter::FNReport() {
  if (!FFNReport) FFNReport = std::make_shared<TFNReport>();
  return *FFNReport;
}

int32_t TFiscalPrinter::FNBeginReadArchive() {
  return Guarded([&] {
    ClearResult();
    TFNReport& report = FNReport();
    report.Clear();
    report.ClearInnOfd();
    // The header of a reading that never began is none: a save after a
    // failed begin must not carry the last reading's device.
    report.SetHeader(TFNReportHeader{});
    FReadTicket = false;
    TFNReportHeader header;
    header.Signature = kFNReportSignature;
    header.DocNumber = 0;
    int32_t r = FNGetSerial();
    if (r != 0) return r;
    header.FSSerial = SerialNumber;
    header.RNM = ReadTableStr(GetPrinterModel().GetFSTableNumber(), 1, kRNMField);
    const TModelParamsRec params = GetDevicecontext().ModelParams;
    header.FFD = static_cast<uint8_t>(
        ReadTableInt(params.FFDVersionTableNumber, 1, params.FFDVersionFieldNumber) & 0xFF);
    if (FNArchiveType != kArchiveTaxService) {
      TFNDocumentRec registration;
      registration.DocumentNumber = 0;
      registration.DocumentType = 1;
      registration.Data = ReadFiscalizationParams();
      // A body lost to the link is no registration document.
      if (ResultCode < 0) return ResultCode;
      registration.DataLength = static_cast<int32_t>(registration.Data.size());
      report.Add(registration);
    }
    report.SetHeader(header);
    FReadTicket = true;
    return ClearResult();
  });
}

int32_t TFiscalPrinter::FNReadArchiveItem() {
  return Guarded([&] {
    ClearResult();
    const int32_t number = DocumentNumber;
    TFNDocumentRec document = ReadFNDocument(number, false);
    if (document.DataLength == 0) return ResultCode;
    if (ResultCode < 0) return ResultCode;
    // A body the FN ended before its announced length is not the document.
    if (static_cast<int32_t>(document.Data.size()) < document.DataLength) {
      if (ResultCode > 0) return ResultCode;
      ResultCode = E_ANSWERLENGTH;
      ResultCodeDescription = GetRes(SInvalidAnswerLength);
      return ResultCode;
    }
    if (FReadTicket) {
      document.Ticket = ReadFNTicket(static_cast<uint32_t>(number));
      // The link failed, not the FN: the next try asks again.
      if (ResultCode < 0) return ResultCode;
      // Tickets are asked for up to the first document without one.
      if (document.Ticket.Data.empty()) FReadTicket = false;
    }
    TFNReport& report = FNReport();
    report.Add(document);
    // Document 0 (the registration parameters) and document 1 are often the
    // same document.
    TFNDocuments& documents = report.Documents();
    if (documents.Count() == 2 &&
        documents.Items(0)->Data().Data == documents.Items(1)->Data().Data)
      documents.Remove(documents.Items(1));
    return ClearResult();
  });
}

int32_t TFiscalPrinter::FNSaveArchive() {
  return Guarded([&] {
    ClearResult();
    TFNReport& report = FNReport();
    std::unique_ptr<TFNReportWriter> writer;
    switch (FNArchiveType) {
      case kArchiveBinary:
        report.ParseDocuments();
        writer = std::make_unique<TFNReportBinWriter>();
        break;
      case kArchiveText:
        report.ParseDocuments();
        writer = std::make_unique<TFNReportTextWriter>();
        break;
      case kArchiveTaxService:
        report.ParseDocuments2();
        writer = std::make_unique<TFNReportBinWriter2>();
        break;
      default:
        return InvalidParam("FNArchiveType");
    }
    TSaveParams params;
    params.FileName = FileName;
    params.Only1162 = MarkingOnly;
    params.IncludeCRC = true;
    writer->SaveToFile(report, params);
    return ClearResult();
  });
}
