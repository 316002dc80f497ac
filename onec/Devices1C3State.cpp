// The interface-3.x device's state: its registration data, the shift and FN
// state, the shift opening; and the small checks the receipt, shift and
// report operations share (firmware readiness, the document left open, the
// clock, print suppression for one document, the reason-code lists).

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/BinUtils.h"
#include "foundation/FormatSettings.h"
#include "foundation/untUtil.h"
#include "onec/Devices1C3.h"
#include "onec/DriverCalls.h"

namespace {

using drivercalls::Call;
using drivercalls::Get;
using drivercalls::ModelParamUnchecked;
using drivercalls::Put;
using drivercalls::TFinally;

// Model parameters read here.
using drivercalls::kEmbeddedTableNumber;
using drivercalls::kFSTableNumber;

// The print-suppression field: table 17, row 1, field 7.
using drivercalls::kPrintSuppressField;
using drivercalls::kPrintTable;
constexpr int32_t kPrints = 0;
constexpr int32_t kSuppressNext = 1;
// Stronger than 1: a request to suppress one document leaves this value alone, and only an
// explicit request to print overrides it.
constexpr int32_t kNeverPrints = 2;

// The FN-table field that firmware ready for the items of 1 September 2025
// has under another name than this.
constexpr int32_t kReadyField = 25;
// Compared exactly with the name the device reports, so it is data and not a message that could be
// translated or reworded.
const char* const kReservedName = "ЗАРЕЗЕРВИРОВАНО";

// The value of ECRMode at which CancelCheckIfOpened cancels a receipt.
constexpr int32_t kModeReceiptOpen = 8;
// A TDateTime counts days, with the time as a fraction, so multiplying by this gives seconds.
constexpr int64_t kSecondsPerDay = 86400;
// In seconds. A difference of 59 is tolerated and one of 60 is corrected.
constexpr int64_t kClockTolerance = 60;

}  // namespace

// ---------------------------------------------------------------- checks

bool TDevice1C3::IsReady_2025_09_01() {
  // Decides from the layout of the FN table, not from a firmware version: field 25 must exist and
  // must no longer bear the reserved name. The receipt run keeps the result in
  // FIsReady_2025_09_01, and WriteTimeZone refuses to write the zone without it.
  TLogger& log = GetLogger();
  log.Debug("IsReady_2025_09_01");
  IVelkor49& d = GetDriver();
  const int32_t table = ModelParamUnchecked(d, kFSTableNumber);
  Put(d, &IVelkor49::Set_TableNumber, table);
  Check(Call(d, &IVelkor49::GetTableStruct));
  // After GetTableStruct this property holds the number of fields in the table, so a value below
  // 25 means the field does not exist and must not be asked for.
  if (Get(d, &IVelkor49::Get_FieldNumber) < kReadyField) {
    log.Debug("IsReady_2025_09_01: False: Нет поля 25 в таблице " + std::to_string(table));
    return false;
  }
  // The property still holds the field count from the call above. Without this write,
  // GetFieldStruct would describe the last field instead of field 25.
  Put(d, &IVelkor49::Set_FieldNumber, kReadyField);
  Put(d, &IVelkor49::Set_TableNumber, table);
  Check(Call(d, &IVelkor49::GetFieldStruct));
  if (Get(d, &IVelkor49::Get_FieldName) == kReservedName) return false;
  log.Debug("IsReady_2025_09_01: True");
  return true;
}

// The version is trimmed and must then match in full: " B.3 " is accepted, "B.30" is not. Callers
// use the answer to avoid FNFindDocument and to take date and time from the status instead.
bool TDevice1C3::IsASPDMOdel(const std::string& FirmwareVersion) {
  const std::string v = Trim2(FirmwareVersion);
  return v == "B.3" || v == "D.2";
}

// Clears what an earlier operation, or another client of a shared port, left open on the device
// and then in the FN. The caller must already hold the port, or a document could be opened between
// the check and the cancel.
void TDevice1C3::CancelCheckIfOpened() {
  IVelkor49& d = GetDriver();
  Check(Call(d, &IVelkor49::GetECRStatus));
  if (Get(d, &IVelkor49::Get_ECRMode) == kModeReceiptOpen) {
    // The cancel is an administrator's command, so the password has to be in place first.
    SetAdminPassword();
    Check(Call(d, &IVelkor49::SysAdminCancelCheck));
  }
  // Asked only after the receipt is cancelled, so that the FN reports what is still open now.
  Check(Call(d, &IVelkor49::FNGetStatus));
  // 4 is a receipt, which the cancel above has taken care of.
  const int32_t document = Get(d, &IVelkor49::Get_FNCurrentDocument);
  // 0 means that nothing is open. Any other kind of document, such as a shift closing that was
  // begun and not finished, is cancelled in the FN itself.
  if (document != 4 && document != 0) Check(Call(d, &IVelkor49::FNCancelDocument));
}

void TDevice1C3::CheckClock() {
  if (!FParams.CheckClock) return;
  TLogger& log = GetLogger();
  IVelkor49& d = GetDriver();
  log.Debug("Проверка времени в ККТ");
  Check(Call(d, &IVelkor49::GetECRStatus));
  const TDateTime now = Now();
  const TDateTime device = Get(d, &IVelkor49::Get_ECRDate) + Get(d, &IVelkor49::Get_ECRTime);
  log.Debug(
      fmt::format("Текущее время: {}; Время в ККТ: {}", DateTimeToStr(now), DateTimeToStr(device)));
  // The device keeps whole seconds: so is the computer's time taken.
  const auto nowSeconds = static_cast<int64_t>(std::floor(now * kSecondsPerDay + 1e-6));
  // Rounded, not cut off: a whole second stored as a fraction of a day may come out slightly below
  // its true value, and cutting would then lose a second. The small addition to the computer's
  // time above serves the same purpose.
  const auto deviceSeconds = static_cast<int64_t>(std::llround(device * kSecondsPerDay));
  const int64_t diff = std::llabs(nowSeconds - deviceSeconds);
  // A difference of a full day or more is left alone as well. With 10:00:00 on the device, a
  // computer time of 10:00:59 changes nothing, while 10:01:00 on the same day sets the clock.
  if (diff < kClockTolerance || diff >= kSecondsPerDay) return;
  log.Debug("Установка даты и времени");
  // The time is taken anew, so the comparison and logging above do not make the new setting late.
  const TDateTime at = Now();
  // The whole part is the date and the remainder the time: 45000.75 splits into day 45000 and
  // 0.75, which is 18:00.
  const TDateTime today = std::floor(at);
  Put(d, &IVelkor49::Set_Date, today);
  Check(Call(d, &IVelkor49::SetDate));
  // ConfirmDate works with the same property, so it is filled again and does not depend on what
  // SetDate left in it.
  Put(d, &IVelkor49::Set_Date, today);
  Check(Call(d, &IVelkor49::ConfirmDate));
  Put(d, &IVelkor49::Set_Time, at - today);
  Check(Call(d, &IVelkor49::SetTime));
}

// An explicit request in the input comes first; the DisablePrintReports setting decides only when
// the input says nothing. Must be paired with RestoreNextDocumentPrintIfNeeded, which relies on
// the value saved here.
void TDevice1C3::SuppressNextDocumentPrintIfNeeded(const TInputParametersRec& InputParameters) {
  if (CapVazuRovo()) return;
  TLogger& log = GetLogger();
  log.Debug("SuppressNextDocumentPrintIfNeeded");
  FSavePrintStatus = ReadTableInt(kPrintTable, 1, kPrintSuppressField);
  if (InputParameters.PrintRequiredPresented && InputParameters.PrintRequired) {
    log.Debug("Print required");
    // An explicit request to print overrides even a device set never to print. The write is spared
    // when the device prints already.
    if (FSavePrintStatus != kPrints) WriteTableInt(kPrintTable, 1, kPrintSuppressField, kPrints);
  } else if (InputParameters.PrintRequiredPresented) {
    log.Debug("Print not required");
    // A device that never prints needs no further suppression, and its setting stays as it is.
    if (FSavePrintStatus != kNeverPrints)
      WriteTableInt(kPrintTable, 1, kPrintSuppressField, kSuppressNext);
  } else if (FParams.DisablePrintReports) {
    log.Debug("Suppress Document Print");
    if (FSavePrintStatus != kNeverPrints)
      WriteTableInt(kPrintTable, 1, kPrintSuppressField, kSuppressNext);
  }
}

void TDevice1C3::RestoreNextDocumentPrintIfNeeded(const TInputParametersRec&) {
  if (CapVazuRovo()) return;
  GetLogger().Debug("RestoreNextDocumentPrintIfNeeded");
  // The field is read again because it need not still hold what was written before the document.
  // If 2 was saved and 0 written to force printing, for example, the difference is found and 2 is
  // written back.
  if (ReadTableInt(kPrintTable, 1, kPrintSuppressField) == FSavePrintStatus) return;
  // A failed write must not hide the document's own failure.
  try {
    WriteTableInt(kPrintTable, 1, kPrintSuppressField, FSavePrintStatus);
  } catch (...) {
  }
}

// A made-up answer for the back-end that has no device to ask: both dates are the present moment
// and the numbers are constant.
TOutputParametersRec TDevice1C3::ReadOutputParametersOD() {
  TOutputParametersRec r;
  const TDateTime now = Now();
  r.ShiftNumber = 1;
  r.CheckNumber = 1;
  r.ShiftClosingCheckNumber = 1;
  r.DateTime = now;
  r.ShiftState = 2;
  r.BacklogDocumentFirstDateTime = now;
  int year = 0, month = 0, day = 0;
  DecodeDate(now, year, month, day);
  // The first day of the same month a year later: 15 March 2025 gives 1 March 2026. Day 1 exists
  // in every month, so a start on 29 February causes no invalid date.
  r.FNValidityDate = EncodeDate(year + 1, month, 1);
  return r;
}

// Turns a list of numbers into a mask with one bit for each; order and repeats make no difference.
// "1, 3" gives 2 + 8 = 10, and an empty list gives 0. EncodeReasonCodes is the reverse.
int32_t TDevice1C3::ParseReasonCodes(const std::string& Codes) {
  uint32_t bits = 0;
  size_t at = 0;
  while (at < Codes.size()) {
    // Either a comma or a blank ends an item. In "1, 3" both stand together, which produces an
    // empty item between them; the length check below skips it.
    size_t end = Codes.find_first_of(", ", at);
    if (end == std::string::npos) end = Codes.size();
    if (end > at) {
      int32_t n = 0;
      const char* last = Codes.data() + end;
      const auto [ptr, ec] = std::from_chars(Codes.data() + at, last, n);
      // An item that is no number stands for 0; a bit outside the set is none.
      if (ec != std::errc() || ptr != last) n = 0;
      // The shift is done on an unsigned value and only for 0 to 31, so it is always defined. Code
      // 40 is dropped, while "3x" has already become 0 and sets bit 0.
      if (n >= 0 && n < 32) bits |= 1u << n;
    }
    at = end + 1;
  }
  return static_cast<int32_t>(bits);
}

std::string TDevice1C3::EncodeReasonCodes(int32_t Codes) {
  // Unsigned, so that a mask with bit 31 set is handled like any other and not as a negative
  // number.
  const auto bits = static_cast<uint32_t>(Codes);
  std::string out;
  for (int n = 0; n < 32; ++n) {
    // The shift binds tighter than the mask: bit n is moved to the lowest place and then tested.
    // The mask 10 gives "1,3", in ascending order, and 0 gives an empty text.
    if ((bits >> n & 1u) == 0) continue;
    if (!out.empty()) out += ',';
    out += std::to_string(n);
  }
  return out;
}

// ---------------------------------------------------------------- state

namespace {

// Reads field Field of row 1 of a device table, its number as given; checked.
void ReadField(TDevice1C& Device, IVelkor49& D, int32_t Table, int32_t Field) {
  // The driver takes its arguments from properties and leaves the value in others, so the result
  // must be fetched before the next driver call. Both readers below do so at once.
  Put(D, &IVelkor49::Set_TableNumber, Table);
  Put(D, &IVelkor49::Set_RowNumber, 1);
  Put(D, &IVelkor49::Set_FieldNumber, Field);
  Device.Check(Call(D, &IVelkor49::ReadTable));
}

std::string ReadFieldStr(TDevice1C& Device, IVelkor49& D, int32_t Table, int32_t Field) {
  ReadField(Device, D, Table, Field);
  return Get(D, &IVelkor49::Get_ValueOfFieldString);
}

int32_t ReadFieldInt(TDevice1C& Device, IVelkor49& D, int32_t Table, int32_t Field) {
  ReadField(Device, D, Table, Field);
  return Get(D, &IVelkor49::Get_ValueOfFieldInteger);
}

bool Bit(int32_t Value, int N) {
  // Bit 0 is the lowest: for the value 10, bits 1 and 3 are set.
  return (Value >> N & 1) != 0;
}

using drivercalls::kModelAgentTag;
// The model for which the cashier's INN, field 23, is not read.
constexpr int32_t kModelNoCashierINN = 152;
// Six bits set, 0 to 5: 1 + 2 + 4 + 8 + 16 + 32.
constexpr int32_t kAllTaxationSystems = 63;
constexpr int32_t kCashRegister = 241;  // cash in the drawer

}  // namespace

// With KgKKT selected, TableParameters is left as the caller passed it.
void TDevice1C3::GetDataKKT32(std::string& TableParameters) {
  TLogger& log = GetLogger();
  log.Debug("GetDataKKT");
  if (FParams.KgKKTEnabled) {
    log.Debug("KgKKT GetDataKKT32");
    return;
  }
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  TableParameters = TableParametersToXML(ReadTableParameters());
  log.Debug(TableParameters);
}

// Expects the caller to hold the port, since it makes many driver calls that share one set of
// properties. Values left in those properties are taken before the next call can overwrite them.
TTableParametersRec TDevice1C3::ReadTableParameters() {
  TTableParametersRec r;
  IVelkor49& d = GetDriver();
  SetAdminPassword();
  const int32_t model = GetModelID();
  Check(Call(d, &IVelkor49::FNGetStatus));
  // Bit 1 of the FN's life state marks it as fiscal: a state of 3 gives true, a state of 1 gives
  // false.
  r.Fiscal = Bit(Get(d, &IVelkor49::Get_FNLifeState), 1);
  const int32_t t = ModelParamUnchecked(d, kFSTableNumber);
  Check(Call(d, &IVelkor49::GetECRStatus));
  const bool aspd = IsASPDMOdel(Get(d, &IVelkor49::Get_ECRSoftVersion));
  // The field carries the date of the firmware as text, not its version string.
  r.FirmwareVersion = DateTimeToStr(Get(d, &IVelkor49::Get_ECRSoftDate));

  r.KKTSerialNumber = ReadFieldStr(*this, d, t, 1);
  r.INN = ReadFieldStr(*this, d, t, 2);
  r.KKTNumber = ReadFieldStr(*this, d, t, 3);
  r.FNSerialNumber = ReadFieldStr(*this, d, t, 4);
  r.FNSURL = ReadFieldStr(*this, d, t, 13);
  r.SaleLocation = ReadFieldStr(*this, d, t, 14);
  r.SenderEmail = ReadFieldStr(*this, d, t, 15);
  r.CompanyName = ReadFieldStr(*this, d, t, 7);
  r.SaleAddress = ReadFieldStr(*this, d, t, 9);
  r.OFDCompany = ReadFieldStr(*this, d, t, 10);
  GetLogger().Debug(fmt::format("OFDCOMpany {}  {}", t, r.OFDCompany));
  r.OFDCompanyINN = ReadFieldStr(*this, d, t, 12);
  r.RegistrationLabelCodes = EncodeReasonCodes(ReadFieldInt(*this, d, t, 22));
  if (model != kModelAgentTag) r.AgentTypes = EncodeAgentSign(ReadFieldInt(*this, d, t, 16));

  // The work mode (field 6) and the further signs (field 21), bit 0 first.
  using Flag = bool TTableParametersRec::*;
  // The index in each array is the bit number, so the order of the entries must not change. A work
  // mode of 34, which is 2 + 32, sets IsOffline and IsOnlineOnly.
  static constexpr Flag kWorkMode[] = {&TTableParametersRec::IsEncrypted,
                                       &TTableParametersRec::IsOffline,
                                       &TTableParametersRec::IsAutomatic,
                                       &TTableParametersRec::IsService,
                                       &TTableParametersRec::BSOSing,
                                       &TTableParametersRec::IsOnlineOnly,
                                       &TTableParametersRec::IsCateringServices,
                                       &TTableParametersRec::IsWholesaleTrade};
  static constexpr Flag kSigns[] = {
      &TTableParametersRec::IsExcisable, &TTableParametersRec::IsGambling,
      &TTableParametersRec::IsLottery,   &TTableParametersRec::IsAutomaticPrinter,
      &TTableParametersRec::IsMarking,   &TTableParametersRec::IsPawnshop,
      &TTableParametersRec::IsAssurance, &TTableParametersRec::IsVendingMachine};
  const int32_t w = ReadFieldInt(*this, d, t, 6);
  for (int n = 0; n < 8; ++n) r.*kWorkMode[n] = Bit(w, n);
  // One device bit stands for both flags. XMLToTableParameters joins them into the same bit again.
  r.IsOnline = r.IsOnlineOnly;
  const int32_t x = ReadFieldInt(*this, d, t, 21);
  for (int n = 0; n < 8; ++n) r.*kSigns[n] = Bit(x, n);
  // The automatic device's number is kept in another table, whose number depends on the model, and
  // is read only when the work mode has that sign.
  if (r.IsAutomatic)
    r.AutomaticNumber = ReadFieldStr(*this, d, ReadModelParamInt(kEmbeddedTableNumber), 1);

  const int32_t result = Call(d, &IVelkor49::FNGetFiscalizationResult);
  // An FN not yet registered answers 1 or 2.
  if (result != 1 && result != 2) Check(result);
  r.RegistrationReasonCode = Get(d, &IVelkor49::Get_RegistrationReasonCode);
  // For the two firmware versions IsASPDMOdel knows, every taxation system is reported instead of
  // the registered ones.
  r.TaxationSystems = GetTaxVariant(aspd ? kAllTaxationSystems : Get(d, &IVelkor49::Get_TaxType));
  r.DocumentNumber = std::to_string(Get(d, &IVelkor49::Get_DocumentNumber));
  r.DateTime = Get(d, &IVelkor49::Get_Date) + Get(d, &IVelkor49::Get_Time);
  r.FFDVersionFN = GetFFDVersion();
  r.FFDVersionKKT = GetFFDVersion();
  r.CashierName = ReadFieldStr(*this, d, t, 8);
  if (model != kModelNoCashierINN) r.CashierINN = ReadFieldStr(*this, d, t, 23);
  return r;
}

// Collects the answer from several driver calls that reuse the same properties, so the order of
// calls and reads matters. The caller must hold the port.
TOutputParametersRec TDevice1C3::ReadOutputParameters() {
  TOutputParametersRec r;
  IVelkor49& d = GetDriver();
  SetAdminPassword();
  Check(Call(d, &IVelkor49::GetECRStatus));
  r.ShiftState = SessionStateOfMode(Get(d, &IVelkor49::Get_ECRMode));
  const bool aspd = IsASPDMOdel(Get(d, &IVelkor49::Get_ECRSoftVersion));
  // That firmware finds no FN documents: the status's own clock stands in.
  if (aspd) r.DateTime = Get(d, &IVelkor49::Get_ECRDate) + Get(d, &IVelkor49::Get_ECRTime);
  Check(Call(d, &IVelkor49::FNGetCurrentSessionParams));
  r.ShiftNumber = Get(d, &IVelkor49::Get_SessionNumber);
  r.ShiftClosingCheckNumber = Get(d, &IVelkor49::Get_ReceiptNumber);
  Check(Call(d, &IVelkor49::FNGetStatus));
  r.CheckNumber = Get(d, &IVelkor49::Get_DocumentNumber);
  if (aspd) {
    // The exchange status is not asked for on this firmware, so the backlog counter and first
    // number keep their initial values.
    r.BacklogDocumentFirstDateTime = r.DateTime;
  } else {
    // Looks up the document whose number FNGetStatus has just left in DocumentNumber; a call
    // between the two could change which document is found.
    Check(Call(d, &IVelkor49::FNFindDocument));
    r.DateTime = Get(d, &IVelkor49::Get_Date) + Get(d, &IVelkor49::Get_Time);
    // Fills Date, Time and DocumentNumber anew, this time for the first document in the backlog,
    // so the values of the last document had to be taken before it.
    Check(Call(d, &IVelkor49::FNGetInfoExchangeStatus));
    r.BacklogDocumentsCounter = Get(d, &IVelkor49::Get_MessageCount);
    r.BacklogDocumentFirstNumber = Get(d, &IVelkor49::Get_DocumentNumber);
    r.BacklogDocumentFirstDateTime = Get(d, &IVelkor49::Get_Date) + Get(d, &IVelkor49::Get_Time);
  }
  Check(Call(d, &IVelkor49::FNGetExpirationTime));
  // Date now holds the end of the FN's validity, no longer a document's date.
  r.FNValidityDate = Get(d, &IVelkor49::Get_Date);
  Put(d, &IVelkor49::Set_RegisterNumber, kCashRegister);
  Check(Call(d, &IVelkor49::GetCashReg));
  r.CashBalance = CurrencyToDouble(Get(d, &IVelkor49::Get_ContentsOfCashRegister));
  return r;
}

// Follows the same course as the other shift operations, with the clock check added. An answer for
// Orange Data is made up, and KgKKT leaves OutputParameters unchanged.
void TDevice1C3::OpenShift32(const std::string& InputParameters, std::string& OutputParameters) {
  TLogger& log = GetLogger();
  if (FParams.KgKKTEnabled) {
    log.Debug("KgKKT OpenSession32");
    return;
  }
  if (FParams.ODEnabled) {
    log.Debug("Orange data OpenSession");
    OutputParameters = OutputParametersToXML(ReadOutputParametersOD());
    return;
  }
  log.Debug("OpenShift");
  log.Debug(InputParameters);
  const TInputParametersRec input = XMLToInputParameters(InputParameters);
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetAdminPassword();
  CancelCheckIfOpened();
  // Done before the session opens, so that the shift begins with the corrected time, and after the
  // cancel, so that no document is open while the clock is set.
  CheckClock();
  SetCashierPassword(input.CashierName);
  SuppressNextDocumentPrintIfNeeded(input);
  {
    // The inner block ends before the state is read, so the print setting is back by then, while
    // the port stays held until the answer is complete.
    TFinally restore([this, &input] { RestoreNextDocumentPrintIfNeeded(input); });
    Check(Call(GetDriver(), &IVelkor49::OpenSession));
    WaitForPrinting();
  }
  OutputParameters = OutputParametersToXML(ReadOutputParameters());
  log.Debug(OutputParameters);
}
