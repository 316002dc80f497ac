// Print and report buffers, the document-ending commands, the status
// request chosen by setting, the waits for the end of printing, the reset of
// the device and the table access by numbers.

#include <fmt/format.h>

#include <string>

#include "engine/DocumentText.h"
#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverTypes.h"
#include "foundation/FptrTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/ResultCodes.h"
#include "foundation/TextEncoding.h"
#include "foundation/untUtil.h"

namespace {

constexpr int kFeedAttempts = 5;
constexpr int kResetPasses = 10;

// Puts the table coordinates back on every path.
struct TTableNumbers {
  TFiscalPrinter& P;
  int32_t Table, Row, Field;
  explicit TTableNumbers(TFiscalPrinter& AP)
      : P(AP), Table(AP.TableNumber), Row(AP.RowNumber), Field(AP.FieldNumber) {}
  ~TTableNumbers() {
    P.TableNumber = Table;
    P.RowNumber = Row;
    P.FieldNumber = Field;
  }
};

}  // namespace

// --- Buffers ---

int32_t TFiscalPrinter::ClearPrintBuffer() {
  return SendPlain(*this, 0xCA);
}
int32_t TFiscalPrinter::ReadPrintBufferLineNumber() {
  return SendPlain(*this, 0xC8);
}

int32_t TFiscalPrinter::ReadPrintBufferLine() {
  return Guarded([&] { return Send(Code(0xC9) + FPassw() + IntToBin(GetLineNumber(), 2)); });
}

int32_t TFiscalPrinter::ClearReportBuffer() {
  return SendPlain(*this, 0xDC);
}

int32_t TFiscalPrinter::ReadReportBufferLine() {
  return Guarded([&] {
    // Each number travels as one byte, so the range is checked before the cast, which would turn
    // 256 into 0.
    CheckIntProp(DocumentNumber, 0, 255, "DocumentNumber");
    CheckIntProp(LineNumber, 0, 255, "LineNumber");
    return Send(Code(0xDB) + FPassw() + Code(static_cast<uint8_t>(DocumentNumber)) +
                Code(static_cast<uint8_t>(LineNumber)));
  });
}

int32_t TFiscalPrinter::PrintZReportInBuffer() {
  return SendPlain(*this, 0xC6);
}
int32_t TFiscalPrinter::PrintZReportFromBuffer() {
  return SendPlain(*this, 0xC7);
}

int32_t TFiscalPrinter::FinishDocument() {
  return Guarded([&] {
    CheckIntProp(FinishDocumentMode, 0, 255, "FinishDocumentMode");
    return Send(Code(0x53) + FPassw() + Code(static_cast<uint8_t>(FinishDocumentMode)));
  });
}

int32_t TFiscalPrinter::PrintTrailer() {
  return SendPlain(*this, 0x54);
}
int32_t TFiscalPrinter::PrintCliche() {
  return SendPlain(*this, 0x52);
}

int32_t TFiscalPrinter::OutputReceipt() {
  return Guarded([&] {
    return Send(Code(0xF1) + FPassw() + Code(static_cast<uint8_t>(ReceiptOutputType & 0xFF)));
  });
}

int32_t TFiscalPrinter::ReprintSlipDocument() {
  return SendPlain(*this, 0xE1);
}
int32_t TFiscalPrinter::OpenNonfiscalDocument() {
  return SendPlain(*this, 0xE2);
}
int32_t TFiscalPrinter::CloseNonfiscalDocument() {
  return SendPlain(*this, 0xE3);
}

int32_t TFiscalPrinter::PrintAttribute() {
  return Guarded([&] {
    CheckIntProp(AttributeNumber, 0, 255, "AttributeNumber");
    // The limit of 1 to 200 applies to the count CharCount gives for the value before its
    // conversion to the ANSI code page.
    const size_t length = velkor::CharCount(AttributeValue);
    if (length < 1 || length > 200) InvalidProp("AttributeValue");
    return Send(Code(0xE4) + FPassw() + Code(static_cast<uint8_t>(AttributeNumber)) +
                UnicodeToAnsi(AttributeValue, CP_ACP));
  });
}

// Repeats the feed only while the device answers busy, with a pause after each such answer and at
// most kFeedAttempts tries. Any other code ends the loop, be it success or failure, and is not
// passed on. UseReceiptRibbon and StringQuantity keep the values set here.
void TFiscalPrinter::Feed(int32_t LineCount) {
  UseReceiptRibbon = true;
  StringQuantity = LineCount;
  for (int attempt = 1; attempt <= kFeedAttempts; ++attempt) {
    int32_t r = FeedDocument();
    if (!velkor::IsBusy(r)) break;
    velkor::PauseMs(velkor::kBusyPauseMs);
  }
}

// --- Status and waits ---

bool TFiscalPrinter::GetCapGetShortECRStatus() {
  // True from protocol 1.2 upwards: 1.1 fails both tests, 1.2 passes the second and 2.0 the first.
  return UMajorProtocolVersion > 1 || (UMajorProtocolVersion == 1 && UMinorProtocolVersion > 1);
}

bool TFiscalPrinter::GetCapOpenCheck() {
  return GetCapGetShortECRStatus();
}

// Settings 1 and 2 force one request whatever the protocol version; other values let the version
// decide.
int32_t TFiscalPrinter::GetStatus() {
  switch (StatusCommand) {
    case 1:
      return GetShortECRStatus();
    case 2:
      return GetECRStatus();
    default:
      return GetCapGetShortECRStatus() ? GetShortECRStatus() : GetECRStatus();
  }
}

namespace {

// The waits poll the device; a device that never leaves a printing mode
// would keep them forever, so each wait asks at most this many times and
// then reports the lost device.
int32_t WaitTimedOut(TFiscalPrinter& P) {
  // The result fields are filled by hand because no device command failed here. WaitForPrinting
  // treats this same code as a lost connection, so a timeout of the inner wait is tried again
  // there until ConnectionTimeout has passed.
  P.GetLogger().Error("WaitForPrinting: the device did not finish printing");
  P.ResultCode = E_NOHARDWARE;
  P.ResultCodeDescription = GetRes(SNoHardware);
  return E_NOHARDWARE;
}

}  // namespace

// Polls the short status until ECRAdvancedMode no longer asks for waiting. Modes 4 and 5 pause and
// poll again, mode 3 first needs ContinuePrint, and modes 1 and 2 end the wait with E_NOPAPER,
// since polling alone would not get past them. A failed status read returns its code at once.
int32_t TFiscalPrinter::WaitForAdvancedMode() {
  for (int poll = 0; poll < kMaxWaitPolls; ++poll) {
    int32_t r = GetShortECRStatus();
    if (r != 0) return r;
    switch (ECRAdvancedMode) {
      case 0:
        return 0;
      case 1:
      case 2:
        ResultCode = E_NOPAPER;
        ResultCodeDescription = GetAdvancedModeDescription(ECRAdvancedMode);
        return E_NOPAPER;
      case 3:
        r = ContinuePrint();
        if (r != 0) return r;
        break;
      case 4:
      case 5:
        velkor::PauseMs(WaitForPrintingDelay);
        break;
      default:
        return 0;
    }
  }
  return WaitTimedOut(*this);
}

// Nests the advanced-mode wait in a wait on FECRMode: the first must succeed before the second is
// looked at. Modes 11, 12 and 14 count as still printing; any other mode ends the wait with 0.
int32_t TFiscalPrinter::WaitForPrinting() {
  GetLogger().Debug("WaitForPrinting");
  const uint32_t t0 = GetTickCount();
  for (int poll = 0; poll < kMaxWaitPolls; ++poll) {
    int32_t r = WaitForAdvancedMode();
    if (r == E_NOHARDWARE) {
      // A lost device is tolerated until ConnectionTimeout milliseconds after the start, though
      // each try also uses up one of the kMaxWaitPolls passes. The unsigned difference stays right
      // when the tick counter wraps: from FFFFFFF0h to 10h it gives 32.
      if (GetTickCount() - t0 >= ConnectionTimeout) return r;
      continue;
    }
    if (r != 0) return r;
    if (FECRMode == 11 || FECRMode == 12 || FECRMode == 14) {
      velkor::PauseMs(WaitForPrintingDelay);
      continue;
    }
    return 0;
  }
  return WaitTimedOut(*this);
}

int32_t TFiscalPrinter::WaitForCheckClose() {
  return WaitForPrinting();
}

// Leaves the current mode step by step. Each pass waits for printing to end, sends the command
// that ends the mode found, and looks again, because the device may then be in another mode that
// needs its own command. A mode without a case here counts as reset; a failed wait or command
// returns its code.
int32_t TFiscalPrinter::ResetECR() {
  for (int pass = 0; pass < kResetPasses; ++pass) {
    int32_t r = WaitForPrinting();
    if (r != 0) return r;
    switch (FECRMode) {
      case 1:
        r = FNInterruptFiscalDocumentReading();
        break;
      case 6:
        r = ConfirmDate();
        break;
      case 8:
        r = CancelCheck();
        break;
      case 10:
        r = InterruptTest();
        break;
      case 11:
      case 12:
      case 14:
        break;
      default:
        return 0;
    }
    if (r != 0) return r;
  }
  // Reached when kResetPasses passes did not bring the device to an accepted mode. An open FN
  // document is cancelled as a last step, but the reset is still reported as failed. The result
  // fields are set after these commands so that the reset failure is what the caller reads.
  if (FNGetStatus() == 0 && FNCurrentDocument != 0) FNCancelDocument();
  ResultCode = E_RESETFAILED;
  ResultCodeDescription = GetRes(SResetFailed);
  return E_RESETFAILED;
}

// --- Table access by numbers ---

int32_t TFiscalPrinter::CorrectTableNumber(int32_t Table) {
  // Only 18 and 19 are remapped, through model parameters 72 and 73. If the model cannot supply
  // the parameter, the number given is used unchanged.
  if (Table != 18 && Table != 19) return Table;
  try {
    return GetPrinterModel().GetIntParamValue(Table == 18 ? 72 : 73);
  } catch (...) {
    return Table;
  }
}

int32_t TFiscalPrinter::ReadTableInt(int32_t Table, int32_t Row, int32_t Field) {
  TTableNumbers keep(*this);
  TableNumber = CorrectTableNumber(Table);
  RowNumber = Row;
  FieldNumber = Field;
  Check(ReadTable());
  return Get_ValueOfFieldInteger();
}

// Only the three table coordinates are put back afterwards; ValueOfFieldString keeps the text just
// read, whereas the writing methods restore it.
std::string TFiscalPrinter::ReadTableStr(int32_t Table, int32_t Row, int32_t Field) {
  TTableNumbers keep(*this);
  TableNumber = CorrectTableNumber(Table);
  RowNumber = Row;
  FieldNumber = Field;
  Check(ReadTable());
  return ValueOfFieldString;
}

namespace {

int32_t WriteInt(TFiscalPrinter& P, int32_t Table, int32_t Row, int32_t Field, int32_t Value) {
  TTableNumbers keep(P);
  const std::string value = P.ValueOfFieldString;
  P.TableNumber = Table;
  P.RowNumber = Row;
  P.FieldNumber = Field;
  // The structure comes first because FieldType decides the form of the value: for a string field
  // 15 is stored as the text "15", otherwise as a number. If this read fails, nothing is written
  // and its code is returned.
  int32_t r = P.ReadFieldStruct();
  if (r == 0) {
    if (P.FieldType)
      P.ValueOfFieldString = fmt::format("{}", Value);
    else
      P.Set_ValueOfFieldInteger(Value);
    r = P.WriteTable();
  }
  P.ValueOfFieldString = value;
  return r;
}

}  // namespace

void TFiscalPrinter::WriteTableInt(int32_t Table, int32_t Row, int32_t Field, int32_t Value) {
  Check(WriteInt(*this, CorrectTableNumber(Table), Row, Field, Value));
}

// Unlike WriteTableInt, it takes the table number as given, without remapping 18 and 19, and hands
// a failure back as a code.
int32_t TFiscalPrinter::WriteTableIntSafe(int32_t Table, int32_t Row, int32_t Field,
                                          int32_t Value) {
  return WriteInt(*this, Table, Row, Field, Value);
}

void TFiscalPrinter::WriteTableStr(int32_t Table, int32_t Row, int32_t Field,
                                   const std::string& Value) {
  TTableNumbers keep(*this);
  const std::string value = ValueOfFieldString;
  TableNumber = CorrectTableNumber(Table);
  RowNumber = Row;
  FieldNumber = Field;
  ValueOfFieldString = Value;
  int32_t r = WriteTable();
  // Restored before Check, so that a raised error also leaves the caller's text in place.
  ValueOfFieldString = value;
  Check(r);
}

// The version sits in a different table and field depending on the model. Model 152 is excluded
// from the second test and so reads table 17, like the models that IsModelType2 rejects.
int32_t TFiscalPrinter::ReadFFDVersion() {
  const int32_t model = GetPrinterModel().ModelID;
  if (model == 19) return ReadTableInt(10, 1, 4);
  if (IsModelType2(model) && model != 152) return ReadTableInt(10, 1, 29);
  return ReadTableInt(17, 1, 17);
}

// This method and the two below only clear the result; they build no device command.
int32_t TFiscalPrinter::CardPayProperties() {
  return ClearResult();
}
int32_t TFiscalPrinter::BeginDocument() {
  return ClearResult();
}
int32_t TFiscalPrinter::EndDocument() {
  return ClearResult();
}
