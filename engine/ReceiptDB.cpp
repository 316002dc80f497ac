// Documents the receipt journal stored, found again by their fiscal number
// or walked shift by shift, and printed anew with the fiscal QR code.

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "engine/FiscalPrinter.h"
#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/ResultCodes.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"
#include "services/base/DBReceiptFileParams.h"
#include "services/base/untRecDB.h"

namespace {

bool DBFileExists(const std::string& FileName) {
  std::error_code error;
  return std::filesystem::is_regular_file(FileName, error);
}

}  // namespace

int32_t TFiscalPrinter::GetDBFileName(std::string& FileName) {
  // After Connect or a status read SerialNumber holds the register's number;
  // the journal is kept under the FN's.
  if (SerialNumber.empty() || SerialNumber == FRegisterSerialNumber) {
    const int32_t r = FNGetSerial();
    if (r != 0) return r;
  }
  std::string folder = DBFilePath;
  if (folder.empty()) {
    TDBReceiptFileParams params;
    params.Load();
    folder = params.FilePathDB;
  }
  // The file this user's journal writes.
  FileName = UsersReceiptDBFileName(folder, UnicodeToAnsi(SerialNumber, CP_ACP));
  return 0;
}

void TFiscalPrinter::DBRecToDriver(const TReceiptDBRec& Rec) {
  StringForPrinting = Rec.RecText;
  FiscalSign = static_cast<int32_t>(Rec.FiscalSign);
  FECRDate = std::trunc(Rec.RecDateTime);
  FECRTime = Rec.RecDateTime - FECRDate;
  SessionNumber = static_cast<uint16_t>(Rec.SessionNumber);
  DBDocType = Rec.RecType;
  DocumentNumber = static_cast<int32_t>(Rec.FDNumber);
  Summ1 = Rec.Summ;
}

namespace {

// The database file of the current FN, which must be there (-40 naming it).
int32_t ExistingDBFile(TFiscalPrinter& P, std::string& FileName) {
  const int32_t r = P.GetDBFileName(FileName);
  if (r == 0 && !DBFileExists(FileName))
    RaiseError(E_FILENOTFOUND, GetRes(SFileNotFound) + " " + FileName);
  return r;
}

}  // namespace

int32_t TFiscalPrinter::DBFindDocument() {
  return Guarded([&] {
    ClearResult();
    std::string fileName;
    const int32_t r = ExistingDBFile(*this, fileName);
    if (r != 0) return r;
    // A database object of its own: a running shift walk goes on undisturbed.
    TRecDB db;
    db.SetFileName(fileName);
    // A journal that cannot be read says why, rather than that the document
    // is not there.
    const TReceiptDBRec rec = db.LookUpReceipt(static_cast<uint32_t>(DocumentNumber));
    if (!rec.IsFound) RaiseError(E_DOCUMENTNOTFOUND, GetRes(SDocumentNotFound));
    DBRecToDriver(rec);
    return 0;
  });
}

int32_t TFiscalPrinter::DBPrintText() {
  const std::vector<std::string> lines = SplitLines(StringForPrinting);
  std::string whole;
  for (const auto& line : lines) whole += line + "\r\n";
  int32_t r = 0;
  for (const auto& line : lines) {
    StringForPrinting = line;
    r = PrintStringWithWrap();
    if (r != 0) break;
  }
  StringForPrinting = whole;
  return r;
}

int32_t TFiscalPrinter::DBPrintDocument() {
  return Guarded([&] {
    int32_t r = DBFindDocument();
    if (r != 0) return r;
    r = DBPrintText();
    if (r != 0) return r;
    const int operation = RecTypeCalculationSign(DBDocType);
    if (operation != 0) {
      r = FNGetSerial();
      if (r != 0) return r;
      Set_BarcodeType(3);
      BarCode =
          MakeFiscalQR(FECRDate + FECRTime, Summ1, SerialNumber, std::to_string(DocumentNumber),
                       std::to_string(static_cast<uint32_t>(FiscalSign)), operation);
      BarcodeParameter1 = 0;
      BarcodeParameter2 = 0;
      BarcodeParameter3 = 5;
      BarcodeParameter4 = 0;
      BarcodeParameter5 = 2;
      Set_BarcodeAlignment(0);
      r = LoadAndPrint2DBarcode();
      if (r != 0) return r;
    }
    return FinishDocument();
  });
}

int32_t TFiscalPrinter::DBQueryDocumentsInSession() {
  return Guarded([&] {
    ClearResult();
    std::string fileName;
    const int32_t r = ExistingDBFile(*this, fileName);
    if (r != 0) return r;
    if (!FDB) FDB = std::make_shared<TRecDB>();
    FDB->SetFileName(fileName);
    FDB->StartSessionRequest(SessionNumber);
    return 0;
  });
}

int32_t TFiscalPrinter::DBGetNextDocument() {
  return Guarded([&] {
    ClearResult();
    TReceiptDBRec rec;
    if (FDB) rec = FDB->GetNextDocument();
    if (!rec.IsFound) RaiseError(E_DOCUMENTNOTFOUND, GetRes(SDocumentNotFound));
    DBRecToDriver(rec);
    return 0;
  });
}

int32_t TFiscalPrinter::DBPrintNextDocument() {
  return Guarded([&] {
    const int32_t r = DBGetNextDocument();
    if (r != 0) return r;
    return DBPrintText();
  });
}
