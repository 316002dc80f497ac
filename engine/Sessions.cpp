// Opening the session: the clock correction, the time-zone step and the
// automatic opening before the first receipt operation.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "foundation/ResultCodes.h"

namespace {

constexpr uint16_t kOpenSession = 0xE0;
constexpr int32_t kErrNotSupportedByDevice = 55;
constexpr int32_t kSessionClosed = 4;
constexpr int32_t kFNTable = 18;
constexpr int32_t kTimeZoneField = 25;
// One second short of a full day, in milliseconds: 86399000.
constexpr int64_t kMaxClockDifferenceMs = 86399 * 1000LL;

}  // namespace

int32_t TFiscalPrinter::GetSystemTimeZone() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const long hours = local.tm_gmtoff / 3600;
  // Zone numbers start one below the offset in hours: UTC+3 gives 2. Whole hours only, so UTC+5:30
  // counts as 5 and gives 4; offsets outside the range end at 1 or 11.
  return static_cast<int32_t>(std::clamp<long>(hours - 1, 1, 11));
}

bool TFiscalPrinter::NeedToChangeToFFD12() {
  // The switch to the newer document format comes with the fiscal-storage
  // side; until then no device needs it.
  return false;
}

bool TFiscalPrinter::IsReady_2025_09_01() {
  GetLogger().Debug("IsReady_2025_09_01");
  const int32_t table = TableNumber, row = RowNumber, field = FieldNumber, password = FPassword;
  // Puts the borrowed properties back on every way out, including the exceptions Check raises.
  struct TRestore {
    TFiscalPrinter& P;
    int32_t Table, Row, Field, Password;
    ~TRestore() {
      P.TableNumber = Table;
      P.RowNumber = Row;
      P.FieldNumber = Field;
      P.FPassword = Password;
    }
  } restore{*this, table, row, field, password};
  FPassword = SysAdminPassword;
  TableNumber = CorrectTableNumber(kFNTable);
  Check(GetTableStruct());
  // After GetTableStruct FieldNumber holds the table's field count: with 24 fields there is no
  // field 25 to write.
  if (FieldNumber < kTimeZoneField) {
    GetLogger().Debug(
        fmt::format("IsReady_2025_09_01: False: Нет поля 25 в таблице {}", TableNumber));
    return false;
  }
  FieldNumber = kTimeZoneField;
  Check(GetFieldStruct());
  // The field can exist and still be only a reserved place, which its name shows.
  if (FieldName == "ЗАРЕЗЕРВИРОВАНО") return false;
  GetLogger().Debug("IsReady_2025_09_01: True");
  return true;
}

// Prepares the device under the administrator's password, then opens the session under the
// caller's, which every exit restores.
int32_t TFiscalPrinter::OpenSession() {
  const int32_t saved = FPassword;
  try {
    FPassword = SysAdminPassword;
    if (NeedToChangeToFFD12()) {
      // Nothing to switch yet (see NeedToChangeToFFD12).
    }
    if (CorrectDateTimeOnOpenSession) {
      GetLogger().Debug("Correct Date and time on OpenSession");
      int32_t r = GetECRStatus();
      if (r != 0) {
        FPassword = saved;
        return r;
      }
      const TDateTime now = Now();
      const TDateTime device = FECRDate + FECRTime;
      GetLogger().Debug("Current PC time: " + DateTimeToStr(now));
      GetLogger().Debug("Current ECR time: " + DateTimeToStr(device));
      const auto differenceMs =
          static_cast<int64_t>(std::llround(std::fabs(now - device) * 86400000.0));
      // A clock two hours off is corrected; one two days off raises an error and the session stays
      // closed.
      if (differenceMs > kMaxClockDifferenceMs)
        RaiseError(E_DATETIMEMISMATCH, GetRes(SDateTimeMismatch));
      GetLogger().Debug("Correcting Date and time on OpenSession");
      // The whole part of the time is the day and the rest the time of day; the device takes them
      // in separate commands.
      const TDateTime day = std::floor(now);
      FECRDate = day;
      Check(SetDate());
      // Set again so that the confirmation names the same day, whatever SetDate left in the field.
      FECRDate = day;
      Check(ConfirmDate());
      FECRTime = now - day;
      Check(SetTime());
    }
    if (TimeZoneAutoSetup == 1 && IsReady_2025_09_01()) {
      // -1 takes the computer's zone. The clamp below turns a configured 0 into 1 and 15 into 11.
      int32_t zone = TimeZoneAutoSetupValue == -1 ? GetSystemTimeZone() : TimeZoneAutoSetupValue;
      zone = std::clamp(zone, 1, 11);
      GetLogger().Debug(fmt::format("Установка часовой зоны перед открытием смены: {}", zone));
      WriteTableIntSafe(CorrectTableNumber(kFNTable), 1, kTimeZoneField, zone);
    }
    FPassword = saved;
    return Send(std::string(1, static_cast<char>(kOpenSession)) + FPassw());
  } catch (...) {
    FPassword = saved;
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::FNOpenSession() {
  return OpenSession();
}

int32_t TFiscalPrinter::SafeOpenSession() {
  // Returning 0 tells the caller to go on with the receipt.
  if (TestMode || !AutoOpenSession) return 0;
  int32_t r = GetShortECRStatus();
  if (r != 0) return r;
  if (FECRMode != kSessionClosed) return 0;
  GetLogger().Debug("Автоматическое открытие смены по настройке");
  r = OpenSession();
  // A device that lacks the command must not block the receipt, so this counts as success.
  if (r == kErrNotSupportedByDevice) return ClearResult();
  if (r == 0) return WaitForPrinting();
  return r;
}
