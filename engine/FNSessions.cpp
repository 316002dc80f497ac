// The FN's fiscal life: registration reports and their results, opening
// (with the clock, the time zone and the automatic switch to FFD 1.2) and
// closing the session, the settlement report, closing the fiscal mode, the
// exchange and resource queries, and the slip line intervals kept beside them.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>

#include "engine/AnswerFields.h"
#include "engine/DocumentText.h"
#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "foundation/ResultCodes.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"
#include "foundation/untUtil.h"
#include "settings/TimeZoneUtil.h"

namespace {

constexpr uint16_t kOpenSession = 0xE0;
// SafeOpenSession treats this answer as success, so a device without the open command does not
// stop the work that follows.
constexpr int32_t kErrNotSupportedByDevice = 55;
constexpr int32_t kSessionClosed = 4;
constexpr int32_t kRegionalTable = 17;
constexpr int32_t kFFDVersionField = 17;
constexpr int32_t kFNTable = 18;
constexpr int32_t kOFDTable = 19;
constexpr int32_t kTimeZoneField = 25;
constexpr int32_t kFFD12 = 4;
constexpr int32_t kModelWithoutSwitch = 152;
constexpr int32_t kReregistrationForFFD = 4;
constexpr int32_t kFFD12ModeFlags = 0x200040;
// One second less than a day: clocks 23:59:59 apart are corrected, clocks a full 24 hours apart
// are refused.
constexpr int64_t kMaxClockDifferenceSeconds = 86399;
constexpr int kMessagePollMs = 500;
constexpr int kNoticePauseMs = 50;
// Interval numbers run from 1 to this count; number n is kept at index n - 1 of Intervals.
constexpr int32_t kSlipIntervalCount = 199;

const char* const kUnsentDocuments =
    "Перерегистрация на ФФД 1.2 не может быть произведена. Есть неотправленные в ОФД документы";

// One pointer shared by the whole process, not a field of the printer object. While it is null,
// ChangeToFFD12 skips the lookup and leaves the server fields of table 19 as they are.
TServerKMParamsProc ServerKMParamsProc = nullptr;

// INN, registration number, tax system and work mode as FF06h and FF34h carry them.
std::string RegistrationFields(TFiscalPrinter& P) {
  // The text goes out as given: digits only, a sign or blank would be part of
  // the taxpayer number, and a longer number would be cut to another's.
  const std::string& inn = P.INN;
  if (inn.empty() || inn.size() > 12 || inn.find_first_not_of("0123456789") != std::string::npos)
    InvalidProp("INN");
  // Converted before it is measured, so that the 20 counts the bytes sent. The resize makes the
  // field exactly 20 bytes, because the tax system and work mode bytes that follow are found by
  // position.
  std::string number = UnicodeToAnsi(P.KKTRegistrationNumber, CP_ACP);
  number.resize(20, ' ');
  return AddFinalSpaces(P.INN, 12) + number + Code(static_cast<uint8_t>(P.TaxType)) +
         Code(static_cast<uint8_t>(P.WorkMode));
}

// The result of PrintText is dropped, so an error code from one line does not end the caller's
// work. PrintText also puts StringForPrinting back after each line, so a notice leaves the
// caller's text alone.
void PrintNotice(TFiscalPrinter& P, std::initializer_list<const char*> Lines, int FeedAfter) {
  P.Feed(2);
  for (const char* line : Lines) P.PrintText(line, true);
  P.Feed(FeedAfter);
}

// A steady clock, since the wait for unsent documents measures elapsed time: moving the computer's
// wall clock must neither cut that wait short nor prolong it.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TServerKMParamsProc GetServerKMParamsProc() {
  return ServerKMParamsProc;
}

void SetServerKMParamsProc(TServerKMParamsProc Proc) {
  ServerKMParamsProc = Proc;
}

// --- Registration ---

int32_t TFiscalPrinter::FNBeginRegistrationReport() {
  return Guarded([&] { return Send(FNCommand(0x05) + Code(static_cast<uint8_t>(ReportTypeInt))); });
}

// The fields are built before anything is sent, so a refused INN never reaches the device.
int32_t TFiscalPrinter::FNBuildRegistrationReport() {
  return Guarded([&] { return SendAuth(FNCommand(0x06) + RegistrationFields(*this)); });
}

// The same fields as the first registration, plus one byte for the reason. ChangeToFFD12 relies on
// this reading the object's properties and fills INN, KKTRegistrationNumber, TaxType, WorkMode and
// RegistrationReasonCode beforehand.
int32_t TFiscalPrinter::FNBuildReregistrationReport() {
  return Guarded([&] {
    return SendAuth(FNCommand(0x34) + RegistrationFields(*this) +
                    Code(static_cast<uint8_t>(RegistrationReasonCode)));
  });
}

int32_t TFiscalPrinter::FNBeginFiscalization() {
  return 0;
}

int32_t TFiscalPrinter::FNFiscalization() {
  return 0;
}

int32_t TFiscalPrinter::FNGetFiscalizationResult() {
  return Guarded([&] { return Send(FNCommand(0x09)); });
}

int32_t TFiscalPrinter::FNGetFiscalizationResult2() {
  GetLogger().Debug("FNGetFiscalizationResult2");
  return SimpleSendCommand(FNCommand(0x09));
}

int32_t TFiscalPrinter::FNGetFiscalizationResultByNumber() {
  return Guarded(
      [&] { return Send(FNCommand(0x4C) + Code(static_cast<uint8_t>(RegistrationNumber))); });
}

// The blocks as read, each once: after a body ended on a device error
// TLVData still holds the last block, which is not added a second time.
std::string TFiscalPrinter::ReadFiscalizationParams() {
  Check(FNGetExpirationTime());  // RegistrationNumber: the re-registrations made
  TagNumber = 0xFFFF;            // the whole document
  Check(FNRequestRegistrationTLV());
  return ReadFiscalDocumentTLV();
}

// --- Sessions ---

int32_t TFiscalPrinter::GetSystemTimeZone() {
  return ::GetSystemTimeZoneNumber();
}

// Tells whether the device has a usable time zone field. The queries overwrite the table, row and
// field properties, so a local guard puts them and the password back on each way out, including a
// raised error. A failed query raises instead of returning false, and OpenSession then ends
// without opening the session.
bool TFiscalPrinter::IsReady_2025_09_01() {
  GetLogger().Debug("IsReady_2025_09_01");
  const int32_t table = TableNumber, row = RowNumber, field = FieldNumber, password = FPassword;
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
  // GetTableStruct leaves the number of fields of the table in FieldNumber. With 24 there is no
  // field 25 to ask about, and GetFieldStruct below would fail instead of giving a plain false.
  if (FieldNumber < kTimeZoneField) {
    GetLogger().Debug(
        fmt::format("IsReady_2025_09_01: False: Нет поля 25 в таблице {}", TableNumber));
    return false;
  }
  FieldNumber = kTimeZoneField;
  Check(GetFieldStruct());
  // The field can exist in the table and still be only a reserved place, which its name shows; the
  // zone is not written there.
  if (FieldName == "ЗАРЕЗЕРВИРОВАНО") return false;
  GetLogger().Debug("IsReady_2025_09_01: True");
  return true;
}

// Bit 0 of FWUpdateFFDParams permits the switch; bits 1 to 3 are read later by ChangeToFFD12. The
// model is checked before the version is read, so excluded models get no further queries.
bool TFiscalPrinter::NeedToChangeToFFD12() {
  if ((FWUpdateFFDParams & 1) == 0) {
    GetLogger().Debug("FWUpdateFFDParams is off");
    return false;
  }
  GetLogger().Debug("FWUpdateFFDParams is on");
  ModelParamNumber = MODEL_PARAM_MODELID;
  Check(ReadModelParamValue());
  const int32_t model = ModelParamValue.AsInteger();
  if (IsModelType2(model) || model == kModelWithoutSwitch) return false;
  GetLogger().Debug("Проверка версии ФФД");
  const int32_t version = ReadFFDVersion();
  GetLogger().Debug(fmt::format("Current FFD Version: {}", version));
  TableNumber = kRegionalTable;
  FieldNumber = kFFDVersionField;
  RowNumber = 1;
  Check(GetFieldStruct());
  // The field's maximum is the newest version the firmware knows.
  GetLogger().Debug(fmt::format("Current Firmware FFD version: {}", MaxValueOfField));
  // The maximum must be exactly 4 and the current version something else: maximum 4 with version 2
  // gives true, while maximum 3 or 5, or version 4 already set, gives false.
  if (MaxValueOfField != kFFD12 || version == kFFD12) return false;
  GetLogger().Debug("Необходимо обновление версии ФФД");
  return true;
}

// Polls until MessageCount, refreshed by FNGetInfoExchangeStatus, is zero. The status is asked at
// least once, even with a limit of 0; a setting of 5 gives 300000 ms. When the time runs out the
// notice is printed and an exception raised, which OpenSession turns into its result, so the
// session stays closed.
void TFiscalPrinter::CheckForSendedDocuments() {
  GetLogger().Debug("Ожидание отправки сообщений");
  // Minutes of a 32-bit setting in milliseconds need 64 bits.
  const int64_t limitMs = static_cast<int64_t>(FWUpdateFFDWaitInterval) * 60000;
  const int64_t start = SteadyMs();
  do {
    Check(FNGetInfoExchangeStatus());
    if (MessageCount == 0) {
      GetLogger().Debug("Все документы отправлены");
      return;
    }
    // The background exchange sends the messages meanwhile.
    velkor::PauseMs(kMessagePollMs);
  } while (SteadyMs() - start <= limitMs);
  PrintNotice(*this,
              {"ВНИМАНИЕ!", "НЕВОЗМОЖНО ПРОИЗВЕСТИ ПЕРЕРЕГИСТРАЦИЮ НА ФФД 1.2",
               "ИЗ-ЗА ОТСУТСТВИЯ СВЯЗИ С ОФД", "", "ВОССТАНОВИТЕ СВЯЗЬ",
               "СЛЕДУЮЩАЯ ПОПЫТКА ПЕРЕРЕГИСТРАЦИИ", "БУДЕТ ПРОИЗВЕДЕНА ПРИ ОТКРЫТИИ СМЕНЫ"},
              12);
  velkor::PauseMs(kNoticePauseMs);
  // The notice is finished and printed out before the exception leaves, because the caller does
  // nothing more with the paper.
  FinishDocument();
  WaitForPrinting();
  throw std::runtime_error(kUnsentDocuments);
}

// Each step raises on failure and ends the switch there; what was written
// before stays written.
void TFiscalPrinter::ChangeToFFD12() {
  GetLogger().Debug("Перерегистрация ККТ на ФФД 1.2");
  PrintNotice(
      *this,
      {"ПРОИЗВОДИТСЯ ПЕРЕРЕГИСТРАЦИЯ ККТ НА ФФД 1.2", "НЕ ОТКЛЮЧАЙТЕ ПИТАНИЕ КАССЫ И КОМПЬЮТЕРА",
       "ДОЖДИТЕСЬ ПЕЧАТИ СООБЩЕНИЯ", "О ЗАВЕРШЕНИИ ПЕРЕРЕГИСТРАЦИИ"},
      14);
  // The modes already set are kept and the settings only add bits. With 1 in the table and
  // FWUpdateFFDParams 0x0B, bits 1 and 3 add 0x10 and 0x40, and 0x51 is written back below.
  int32_t mode = ReadTableInt(kFNTable, 1, 21) & 0xFF;
  if (FWUpdateFFDParams & 0x02) mode |= 0x10;
  if (FWUpdateFFDParams & 0x04) mode |= 0x20;
  if (FWUpdateFFDParams & 0x08) mode |= 0x40;

  CheckForSendedDocuments();
  Check(FNBuildCalculationStateReport());
  WaitForPrinting();
  // The settlement report is itself a document for the OFD, so the queue must be empty again
  // before the re-registration. Both waits come before the first table write: a timeout in either
  // leaves the version and the modes untouched. Each wait has its own full limit.
  CheckForSendedDocuments();

  WriteTableInt(kRegionalTable, 1, kFFDVersionField, kFFD12);
  WriteTableInt(kFNTable, 1, 21, mode);
  WriteTableInt(kFNTable, 1, 22, kFFD12ModeFlags);

  RegistrationReasonCode = kReregistrationForFFD;
  // Trimmed because RegistrationFields accepts digits only: blanks left from the table would make
  // it refuse the INN.
  INN = velkor::answer::Trimmed(ReadTableStr(kFNTable, 1, 2));
  KKTRegistrationNumber = velkor::answer::Trimmed(ReadTableStr(kFNTable, 1, 3));
  TaxType = ReadTableInt(kFNTable, 1, 5);
  WorkMode = ReadTableInt(kFNTable, 1, 6);
  GetLogger().Debug("FNBuildReregistrationReport");
  Check(FNBuildReregistrationReport());
  WaitForPrinting();

  const std::string innOFD = ReadTableStr(kFNTable, 1, 12);
  GetLogger().Debug("INN OFD: " + innOFD);
  std::string server;
  int32_t port = 0;
  // With no procedure set, or one that leaves the server empty, both fields of table 19 keep their
  // values; the port is written only together with a server.
  if (TServerKMParamsProc find = GetServerKMParamsProc()) find(innOFD, server, port);
  if (!server.empty()) {
    GetLogger().Debug("Запись настроек сервера КМ");
    WriteTableStr(kOFDTable, 1, 5, server);
    WriteTableInt(kOFDTable, 1, 6, port);
  }

  PrintNotice(*this, {"ПРОИЗВЕДЕНА АВТОМАТИЧЕСКАЯ ПЕРЕРЕГИСТРАЦИЯ", "НА ФФД 1.2"}, 12);
  velkor::PauseMs(kNoticePauseMs);
  FinishDocument();
  WaitForPrinting();
}

int32_t TFiscalPrinter::FNBeginOpenSession() {
  return Guarded([&] { return Send(FNCommand(0x41)); });
}

// The preparations run under the administrator's password and the opening command itself under the
// caller's, so each exit restores FPassword. A preparation that fails ends the call before the
// opening command is sent; only a refused time zone is let through.
int32_t TFiscalPrinter::OpenSession() {
  const int32_t saved = FPassword;
  try {
    // The preparations read and write tables as the administrator.
    FPassword = SysAdminPassword;
    if (NeedToChangeToFFD12()) ChangeToFFD12();
    if (CorrectDateTimeOnOpenSession) {
      GetLogger().Debug("Correct Date and time on OpenSession");
      // Refreshes FECRDate and FECRTime, from which the device's clock is read below. This early
      // return does not pass through the catch, so it restores the password itself.
      int32_t r = GetECRStatus();
      if (r != 0) {
        FPassword = saved;
        return r;
      }
      const TDateTime now = Now();
      const TDateTime device = FECRDate + FECRTime;
      GetLogger().Debug("Current PC time: " + DateTimeToStr(now));
      GetLogger().Debug("Current ECR time: " + DateTimeToStr(device));
      // Whole seconds: the device clock has no fraction, the computer's has.
      const int64_t differenceSeconds = std::llround(std::fabs(now - device) * 86400000.0) / 1000;
      // The milliseconds are cut to whole seconds: a gap of 23:59:59.6 counts as 86399 and is
      // corrected, one of 24:00:00 counts as 86400 and is refused.
      if (differenceSeconds > kMaxClockDifferenceSeconds)
        RaiseError(E_DATETIMEMISMATCH, GetRes(SDateTimeMismatch));
      GetLogger().Debug("Correcting Date and time on OpenSession");
      // Date and time are both taken from the one reading of the clock, so midnight passing
      // between the commands cannot pair one day with another day's time. The whole part is the
      // day and the fraction the time: 45000.75 gives day 45000 and 18:00.
      const TDateTime day = std::floor(now);
      FECRDate = day;
      Check(SetDate());
      FECRDate = day;
      Check(ConfirmDate());
      FECRTime = now - day;
      Check(SetTime());
    }
    // The device is queried about the field only when the setting is 1.
    if (TimeZoneAutoSetup == 1 && IsReady_2025_09_01()) SetUpTimeZoneBeforeShift();
    // Restored before the command is built, so that it carries the caller's password.
    FPassword = saved;
    return SendAuth(Code(kOpenSession) + FPassw());
  } catch (...) {
    FPassword = saved;
    return HandleException(std::current_exception());
  }
}

// Expects IsReady_2025_09_01 to have returned true, since it writes field 25 without looking for
// it. A setting of -1 takes the computer's zone; other values are used as configured.
void TFiscalPrinter::SetUpTimeZoneBeforeShift() {
  int32_t zone = TimeZoneAutoSetupValue;
  if (zone == -1) {
    zone = GetSystemTimeZone();
    // Limited, a UTC computer would move the device to the first zone at
    // every shift: the device keeps its own instead.
    if (zone < 1 || zone > 11) {
      GetLogger().Error(fmt::format(
          "Часовая зона ПК ({}) вне диапазона ККТ 1..11: часовая зона ККТ не изменена", zone));
      return;
    }
  }
  // Only a configured value can still be out of range here: 0 becomes 1 and 15 becomes 11.
  zone = std::clamp(zone, 1, 11);
  GetLogger().Debug(fmt::format("Установка часовой зоны перед открытием смены: {}", zone));
  // A device that refuses the zone still opens its session; the log says so.
  const int32_t r = WriteTableIntSafe(CorrectTableNumber(kFNTable), 1, kTimeZoneField, zone);
  if (r != 0)
    GetLogger().Error(fmt::format("Часовая зона не установлена: {}, {}", r, ResultCodeDescription));
}

int32_t TFiscalPrinter::FNOpenSession() {
  return OpenSession();
}

// Returns 0 without asking the device when test mode is on or automatic opening is off, and also
// when the mode read is not "session closed". So 0 means the caller may go on, not that a session
// was opened.
int32_t TFiscalPrinter::SafeOpenSession() {
  if (TestMode || !AutoOpenSession) return 0;
  int32_t r = GetShortECRStatus();
  if (r != 0) return r;
  if (FECRMode != kSessionClosed) return 0;
  GetLogger().Debug("Автоматическое открытие смены по настройке");
  r = OpenSession();
  if (r == kErrNotSupportedByDevice) return ClearResult();
  // The opening prints a report; waiting for it lets the caller's next command find the printer
  // free.
  if (r == 0) return WaitForPrinting();
  return r;
}

int32_t TFiscalPrinter::FNBeginCloseSession() {
  return Guarded([&] { return Send(FNCommand(0x42)); });
}

int32_t TFiscalPrinter::FNCloseSession() {
  return PrintReportWithCleaning();
}

int32_t TFiscalPrinter::FNGetCurrentSessionParams() {
  return Guarded([&] { return Send(FNCommand(0x40)); });
}

// --- Reports and the fiscal mode ---

int32_t TFiscalPrinter::FNBeginCalculationStateReport() {
  return Guarded([&] { return Send(FNCommand(0x37)); });
}

int32_t TFiscalPrinter::FNBuildCalculationStateReport() {
  return Guarded([&] { return Send(FNCommand(0x38)); });
}

int32_t TFiscalPrinter::FNBeginCloseFiscalMode() {
  return Guarded([&] { return Send(FNCommand(0x3D)); });
}

int32_t TFiscalPrinter::FNCloseFiscalMode() {
  return Guarded([&] { return SendAuth(FNCommand(0x3E)); });
}

// --- Exchange state and resources ---

int32_t TFiscalPrinter::FNGetInfoExchangeStatus() {
  // Refreshes MessageCount, which CheckForSendedDocuments polls.
  return Guarded([&] { return Send(FNCommand(0x39)); });
}

int32_t TFiscalPrinter::FNCountersSync() {
  return Guarded([&] { return Send(FNCommand(0x62)); });
}

int32_t TFiscalPrinter::FNGetFreeMemoryResource() {
  return Guarded([&] { return Send(FNCommand(0x63)); });
}

// --- Slip line intervals ---

int32_t TFiscalPrinter::CheckIntervalNumber() {
  // The checks return a code instead of raising, so GetInterval and SetInterval must test it
  // before they index Intervals.
  if (IntervalNumber < 1 || IntervalNumber > kSlipIntervalCount)
    return InvalidParam("IntervalNumber");
  return ClearResult();
}

int32_t TFiscalPrinter::CheckIntervalValue() {
  // The value is stored in one byte: 256 would be kept as 0.
  if (IntervalValue < 0 || IntervalValue > 255) return InvalidParam("IntervalValue");
  return ClearResult();
}

int32_t TFiscalPrinter::GetInterval() {
  int32_t r = CheckIntervalNumber();
  if (r != 0) return r;
  IntervalValue = Intervals[static_cast<size_t>(IntervalNumber - 1)];
  return 0;
}

// Both checks come before the write, so a refused number or value leaves the stored interval as it
// was. The value is kept in this object only; no command is sent here.
int32_t TFiscalPrinter::SetInterval() {
  int32_t r = CheckIntervalNumber();
  if (r != 0) return r;
  r = CheckIntervalValue();
  if (r != 0) return r;
  Intervals[static_cast<size_t>(IntervalNumber - 1)] = static_cast<uint8_t>(IntervalValue);
  return 0;
}
