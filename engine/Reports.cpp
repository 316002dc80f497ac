// Reports, the fiscal memory of the classic devices and the protected
// control tape.

#include <fmt/format.h>

#include <string>

#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/ResultCodes.h"
#include "foundation/untUtil.h"

namespace {

constexpr int32_t kErrControlTapeNotPrinted = 208;

// The year is counted from 2000, so 24 means 2024. A day or month that forms no date, such as the
// zeros of an unfilled field, gives 0 instead of an error.
TDateTime DateOf(uint8_t Day, uint8_t Month, uint8_t Year) {
  TDateTime result = 0;
  if (!DoEncodeDate(2000 + Year, Month, Day, result)) return 0;
  return result;
}

}  // namespace

// --- Reports ---

int32_t TFiscalPrinter::PrintReportWithoutCleaning() {
  return SendPlain(*this, 0x40);
}

// Sends the report, and only if the device answers 208 and PrintJournalBeforeZReport is on prints
// the control tape and sends the report once more. With the setting off the caller gets the 208
// itself.
int32_t TFiscalPrinter::PrintReportWithCleaning() {
  int32_t r = SendPlain(*this, 0x41);
  if (r != kErrControlTapeNotPrinted || !PrintJournalBeforeZReport) return r;
  // The device wants the session's control tape printed first.
  r = GetECRStatus();
  if (r != 0) return r;
  // The status has just refreshed SessionNumber, and the journal wanted is that of the session
  // after it: 41 in the status asks for journal 42. The property keeps the raised number
  // afterwards.
  SessionNumber = static_cast<uint16_t>(SessionNumber + 1);
  r = EKLZJournalOnSessionNumber();
  if (r != 0) return r;
  // The journal has to finish printing before the report is repeated. The second answer is final,
  // even if it is 208 again.
  r = WaitForPrinting();
  if (r != 0) return r;
  return SendPlain(*this, 0x41);
}

int32_t TFiscalPrinter::PrintDepartmentReport() {
  return SendPlain(*this, 0x42);
}
int32_t TFiscalPrinter::PrintTaxReport() {
  return SendPlain(*this, 0x43);
}
int32_t TFiscalPrinter::PrintCashierReport() {
  return SendPlain(*this, 0x44);
}
int32_t TFiscalPrinter::PrintHourlyReport() {
  return SendPlain(*this, 0x45);
}
int32_t TFiscalPrinter::PrintWareReport() {
  return SendPlain(*this, 0x46);
}
int32_t TFiscalPrinter::PrintOperationReg() {
  return SendPlain(*this, 0x2C);
}
int32_t TFiscalPrinter::PrintOperationalTaxReport() {
  return SendPlain(*this, 0xE8);
}
int32_t TFiscalPrinter::ResetSummary() {
  return SendPlain(*this, 0x27);
}
int32_t TFiscalPrinter::InterruptTest() {
  return SendPlain(*this, 0x2B);
}
int32_t TFiscalPrinter::InterruptFullReport() {
  return SendPlain(*this, 0x68);
}

// Carries no password, unlike the commands sent through SendPlain, so it builds its single byte
// itself.
int32_t TFiscalPrinter::InitFM() {
  return Guarded([&] { return Send(Code(0x61)); });
}

// --- Fiscal memory ---

namespace {

// The whole text as a decimal integer in [0, Limit), else -9 naming it.
int64_t DecimalProp(const std::string& Text, int64_t Limit, const std::string& Name) {
  // Eighteen digits at most keep the sum below within 64 bits, whatever the limit. InvalidProp
  // leaves by exception, so the lines after each test can rely on it.
  if (Text.empty() || Text.size() > 18) InvalidProp(Name);
  int64_t v = 0;
  for (char c : Text) {
    // Signs, spaces and separators are refused as well; leading zeros are accepted.
    if (c < '0' || c > '9') InvalidProp(Name);
    v = v * 10 + (c - '0');
  }
  if (v >= Limit) InvalidProp(Name);
  return v;
}

// One byte each in the order day, month, year. LastDate follows the same order, and the date-range
// reports send the two back to back.
std::string FirstDate(TFiscalPrinter& P) {
  return Code(P.FFirstSessionDay) + Code(P.FFirstSessionMonth) + Code(P.FFirstSessionYear);
}

std::string LastDate(TFiscalPrinter& P) {
  return Code(P.FLastSessionDay) + Code(P.FLastSessionMonth) + Code(P.FLastSessionYear);
}

// Both numbers are read before they are joined, so a bad first number is the one reported when
// both are bad. Each takes two bytes.
std::string SessionRange(TFiscalPrinter& P) {
  uint16_t first = P.GetFirstSessionNumber();
  uint16_t last = P.GetLastSessionNumber();
  return IntToBin(first, 2) + IntToBin(last, 2);
}

}  // namespace

int32_t TFiscalPrinter::Fiscalization() {
  return Guarded([&] {
    // Below 1000000000 the password has at most nine digits and fits the four bytes it is sent in.
    if (NewPasswordTI >= 1000000000u) InvalidProp("NewPasswordTI");
    // The limit allows up to twelve digits. The largest, 999999999999, is below 2 to the power 40
    // and so fits the five bytes used here; the INN has the same limit and gets six.
    int64_t rnm = DecimalProp(RNM, 1000000000000LL, "RNM");
    int64_t inn = DecimalProp(INN, 1000000000000LL, "INN");
    return Send(Code(0x65) + FPassw() + IntToBin(NewPasswordTI, 4) + IntToBin(rnm, 5) +
                IntToBin(inn, 6));
  });
}

int32_t TFiscalPrinter::FiscalReportForDatesRange() {
  return Guarded([&] {
    return Send(Code(0x66) + FPassw() + Code(GetReportType()) + FirstDate(*this) + LastDate(*this));
  });
}

int32_t TFiscalPrinter::FiscalReportForSessionRange() {
  return Guarded(
      [&] { return Send(Code(0x67) + FPassw() + Code(GetReportType()) + SessionRange(*this)); });
}

int32_t TFiscalPrinter::GetFMRecordsSum() {
  // The flag is sent as an explicit 1 or 0 byte.
  return Guarded([&] { return Send(Code(0x62) + FPassw() + Code(TypeOfSumOfEntriesFM ? 1 : 0)); });
}

int32_t TFiscalPrinter::GetLastFMRecordDate() {
  return SendPlain(*this, 0x63);
}
int32_t TFiscalPrinter::GetRangeDatesAndSessions() {
  return SendPlain(*this, 0x64);
}

int32_t TFiscalPrinter::GetFiscalizationParameters() {
  // Tested before the cast to one byte, which would otherwise send 256 as 0. Nothing is sent for a
  // number out of range.
  if (RegistrationNumber < 0 || RegistrationNumber > 255) return InvalidParam("RegistrationNumber");
  return Guarded(
      [&] { return Send(Code(0x69) + FPassw() + Code(static_cast<uint8_t>(RegistrationNumber))); });
}

int32_t TFiscalPrinter::CheckFM() {
  return Guarded([&] { return Send(Code(0x6A) + FPassw() + Code(GetCheckingType())); });
}

// Two forms. Models with the GetCapFN capability take sixteen characters of text in a two-byte
// command without a password; the others take a decimal number in four bytes with the password.
int32_t TFiscalPrinter::SetSerialNumber() {
  if (GetPrinterModelRef().GetCapFN()) {
    // A longer number keeps its first sixteen characters, a shorter one is filled with zeros on
    // the left: "12345" becomes eleven zeros and 12345.
    std::string serial = SerialNumber.substr(0, 16);
    if (serial.size() < 16) serial.insert(0, 16 - serial.size(), '0');
    FECode = 0xF5;
    return Guarded([&] { return Send(Code(0xFE) + Code(0xF5) + serial); });
  }
  int64_t value = 0;
  try {
    // At most 99999999, which fits the four bytes sent. This runs outside Guarded, so the refusal
    // is caught here and returned as a result code.
    value = DecimalProp(SerialNumber, 100000000, "SerialNumber");
  } catch (const EDriverError&) {
    return InvalidParam("SerialNumber");
  }
  return Guarded([&] { return Send(Code(0x60) + FPassw() + IntToBin(value, 4)); });
}

// --- Control tape ---

int32_t TFiscalPrinter::EKLZDepartmentReportInDatesRange() {
  // The four range reports pair up: 0xA0 and 0xA1 add a department byte after the report type,
  // 0xA2 and 0xA3 do not; the even codes take dates and the odd ones session numbers.
  return Guarded([&] {
    return Send(Code(0xA0) + FPassw() + Code(GetReportType()) + Code(GetDepartment()) +
                FirstDate(*this) + LastDate(*this));
  });
}

int32_t TFiscalPrinter::EKLZDepartmentReportInSessionsRange() {
  return Guarded([&] {
    return Send(Code(0xA1) + FPassw() + Code(GetReportType()) + Code(GetDepartment()) +
                SessionRange(*this));
  });
}

int32_t TFiscalPrinter::EKLZSessionReportInDatesRange() {
  return Guarded([&] {
    return Send(Code(0xA2) + FPassw() + Code(GetReportType()) + FirstDate(*this) + LastDate(*this));
  });
}

int32_t TFiscalPrinter::EKLZSessionReportInSessionsRange() {
  return Guarded(
      [&] { return Send(Code(0xA3) + FPassw() + Code(GetReportType()) + SessionRange(*this)); });
}

int32_t TFiscalPrinter::ReadEKLZSessionTotal() {
  // Uses SessionNumber as it stands; the caller sets it beforehand, or a status request has left
  // it there.
  return Guarded([&] { return Send(Code(0xA4) + FPassw() + IntToBin(SessionNumber, 2)); });
}

int32_t TFiscalPrinter::ReadEKLZDocumentOnKPK() {
  // The number is checked before Guarded is entered, so a bad one is returned as a result code and
  // no command is built.
  if (!ValidKPKNumber()) return InvalidParam("KPKNumber");
  return Guarded([&] { return Send(Code(0xA5) + FPassw() + IntToBin(KPKNumber, 4)); });
}

// Also a step of PrintReportWithCleaning, which sets SessionNumber before calling it.
int32_t TFiscalPrinter::EKLZJournalOnSessionNumber() {
  return Guarded([&] { return Send(Code(0xA6) + FPassw() + IntToBin(SessionNumber, 2)); });
}

int32_t TFiscalPrinter::StopEKLZDocumentPrinting() {
  return SendPlain(*this, 0xA7);
}

int32_t TFiscalPrinter::SetEKLZResultCode() {
  // The code travels as one byte, so anything outside 0 to 255 is refused before the cast.
  if (EKLZResultCode < 0 || EKLZResultCode > 255) return InvalidParam("EKLZResultCode");
  return Guarded(
      [&] { return Send(Code(0xBC) + FPassw() + Code(static_cast<uint8_t>(EKLZResultCode))); });
}

// From here to GetEKLZSessionTotal the archive methods build no command and only return what
// NotSupported gives.
int32_t TFiscalPrinter::EKLZActivization() {
  return NotSupported();
}
int32_t TFiscalPrinter::EKLZActivizationResult() {
  return NotSupported();
}
int32_t TFiscalPrinter::CloseEKLZArchive() {
  return NotSupported();
}
int32_t TFiscalPrinter::EKLZInterrupt() {
  return NotSupported();
}
int32_t TFiscalPrinter::GetEKLZSerialNumber() {
  return NotSupported();
}
int32_t TFiscalPrinter::GetEKLZCode1Report() {
  return NotSupported();
}
int32_t TFiscalPrinter::GetEKLZCode2Report() {
  return NotSupported();
}
int32_t TFiscalPrinter::GetEKLZCode3Report() {
  return NotSupported();
}
int32_t TFiscalPrinter::TestEKLZArchiveIntegrity() {
  return NotSupported();
}
int32_t TFiscalPrinter::GetEKLZVersion() {
  return NotSupported();
}
int32_t TFiscalPrinter::InitEKLZArchive() {
  return NotSupported();
}
int32_t TFiscalPrinter::GetEKLZData() {
  return NotSupported();
}
int32_t TFiscalPrinter::GetEKLZDepartmentReportInDatesRange() {
  return NotSupported();
}
int32_t TFiscalPrinter::GetEKLZDepartmentReportInSessionsRange() {
  return NotSupported();
}
int32_t TFiscalPrinter::GetEKLZDocument() {
  return NotSupported();
}
int32_t TFiscalPrinter::GetEKLZJournal() {
  return NotSupported();
}
int32_t TFiscalPrinter::GetEKLZSessionReportInDatesRange() {
  return NotSupported();
}
int32_t TFiscalPrinter::GetEKLZSessionReportInSessionsRange() {
  return NotSupported();
}
int32_t TFiscalPrinter::GetEKLZActivizationResult() {
  return NotSupported();
}
int32_t TFiscalPrinter::GetEKLZSessionTotal() {
  return NotSupported();
}

// Built from the day, month and year already held in the fields; the device is not asked.
TDateTime TFiscalPrinter::Get_LastKPKDate() {
  return DateOf(FLastKPKDay, FLastKPKMonth, FLastKPKYear);
}

// The fields hold hours and minutes only, so the seconds are 0. A result of 0 can mean midnight as
// well as values that form no time.
TDateTime TFiscalPrinter::Get_LastKPKTime() {
  TDateTime result = 0;
  if (!DoEncodeTime(FLastKPKHour, FLastKPKMin, 0, 0, result)) return 0;
  return result;
}

bool TFiscalPrinter::Get_TypeOfLastEntryFM() {
  return FTypeOfLastEntryFM;
}
