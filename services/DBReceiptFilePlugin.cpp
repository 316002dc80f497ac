#include "services/DBReceiptFilePlugin.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <syslog.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/FileUtils.h"
#include "foundation/ResultCodes.h"
#include "foundation/StringUtils.h"
#include "services/base/JournalPlace.h"

namespace jt = journaltext;

namespace {

constexpr int kPostAttempts = 3;
constexpr int kBusyPauseMs = 300;
// Documents kept in memory while the journal cannot write them.
constexpr size_t kMaxWaiting = 10000;
// How far back from the FN's last document a row without its number is
// looked for.
constexpr int32_t kFillBack = 8;
// How many of the FN's documents a connect reads at most to fill the rows the
// journal lacks (another till's, an object that ended with documents
// unwritten, a process killed before its write): a connect stays short, and
// the rows it makes stay among the last 64, where a till's own row of the
// number takes their place.
constexpr int32_t kGapFill = 32;
// Minutes a document's window is widened by on each side: the FN keeps
// minutes, the clock is read in seconds, and a shift's document is made just
// before the journal hears of it.
constexpr int64_t kWindowSlack = 1;
constexpr int32_t kThroughNumberRegister = 152;

double Amount(Currency Value) {
  return static_cast<double>(Value) / kCurrencyScale;
}

// Tax numbers, device numbers as texts: 0 when not a number.
int32_t IntOf(const std::string& Text) {
  try {
    size_t used = 0;
    const long long v = std::stoll(Text, &used);
    return used == Text.size() ? static_cast<int32_t>(v) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

std::string Serial16(const std::string& Text) {
  return AddLeadingZeros(Text, 16);
}

TDocType DocTypeOfCheckType(int32_t CheckType, bool& Known) {
  Known = true;
  switch (CheckType) {
    case 1:
      return TDocType::dtSell;
    case 2:
      return TDocType::dtRetSell;
    case 3:
      return TDocType::dtBuy;
    case 4:
      return TDocType::dtretBuy;
    default:
      Known = false;
      return TDocType::dtUnknown;
  }
}

struct TReceiptTitle {
  const char* Title;
  int32_t Kind;
};

TReceiptTitle TitleOf(TDocType DocType) {
  switch (DocType) {
    case TDocType::dtSell:
      return {"КАССОВЫЙ ЧЕК/ПРИХОД", 1};
    case TDocType::dtBuy:
      return {"КАССОВЫЙ ЧЕК/РАСХОД", 2};
    case TDocType::dtRetSell:
      return {"КАССОВЫЙ ЧЕК/ВОЗВРАТ ПРИХОДА", 3};
    case TDocType::dtretBuy:
      return {"КАССОВЫЙ ЧЕК/ВОЗВРАТ РАСХОДА", 4};
    case TDocType::dtCorrectionSell:
      return {"ЧЕК КОРРЕКЦИИ/ПРИХОД", 101};
    case TDocType::dtCorrectionBuy:
      return {"ЧЕК КОРРЕКЦИИ/РАСХОД", 102};
    case TDocType::dtCorrectionRetSell:
      return {"ЧЕК КОРРЕКЦИИ/ВОЗВРАТ ПРИХОДА", 103};
    case TDocType::dtCorrectionRetBuy:
      return {"ЧЕК КОРРЕКЦИИ/ВОЗВРАТ РАСХОДА", 104};
    default:
      return {nullptr, rectype::kUnknown};
  }
}

std::string DateTimeText(TDateTime Value) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  DecodeDate(Value, y, mo, d);
  DecodeTime(Value, h, mi, s, ms);
  return fmt::format("{:02d}.{:02d}.{:02d} {:02d}:{:02d}", d, mo, y % 100, h, mi);
}

// The minute a time falls in, counted from the epoch of TDateTime.
int64_t MinuteOf(TDateTime Value) {
  return static_cast<int64_t>(std::floor(Value * 1440 + 1e-6));
}

std::string Digits4(int32_t Value) {
  const int64_t v = Value;
  return v < 0 ? "-" + fmt::format("{:04d}", -v) : fmt::format("{:04d}", v);
}

// Results of a read no answer came to: the line is gone, and every read
// after it would wait as long.
bool NoLine(int32_t Code) {
  return Code == E_NOHARDWARE || Code == E_PORTUNAVAILABLE || Code == E_PORTBUSY;
}

// The syslog of the process, left as the till's program opened it (a library
// must not take over its name); "velkor" tells the lines apart.
void WriteSystemLog(const std::string& Text) {
  syslog(LOG_USER | LOG_ERR, "velkor: %.*s", static_cast<int>(Text.size()), Text.c_str());
}

// The driver's reads of one hook sent once each: a read the line does not
// answer is waited for once, not once per retry.
class TOneTry {
 public:
  explicit TOneTry(TFiscalPrinter& Driver)
      : FDriver(Driver), FSaved(Driver.Get_CommandRetryCount()) {
    FDriver.Set_CommandRetryCount(1);
  }
  ~TOneTry() { FDriver.Set_CommandRetryCount(FSaved); }
  TOneTry(const TOneTry&) = delete;
  TOneTry& operator=(const TOneTry&) = delete;

 private:
  TFiscalPrinter& FDriver;
  int32_t FSaved;
};

}  // namespace

TDBReceiptFilePlugin::TDBReceiptFilePlugin(TFiscalPrinter& ADriver) : FDriver(ADriver) {
  FParams.Load();
}

TDBReceiptFilePlugin::~TDBReceiptFilePlugin() {
  if (FPending.empty()) return;
  std::string numbers;
  // A document stored before its number was read has none yet.
  for (const TJournalEntry& e : FPending)
    numbers += (numbers.empty() ? "" : ", ") +
               (e.Rec.FDNumber != 0 ? std::to_string(e.Rec.FDNumber) : std::string("unread"));
  ReportSystem(fmt::format(
      "the receipt journal lacks {} documents it could not write (FD numbers {}); they are in "
      "the FN",
      FPending.size(), numbers));
}

void TDBReceiptFilePlugin::ReportSystem(const std::string& Text) {
  FLogger.Error(Text);
  if (SystemLogSeam)
    SystemLogSeam(Text);
  else
    WriteSystemLog(Text);
}

int32_t TDBReceiptFilePlugin::Tolerated(int32_t Code) {
  if (NoLine(Code)) {
    FLineLost = true;
    RaiseError(Code, FDriver.ResultCodeDescription);
  }
  return Code;
}

bool TDBReceiptFilePlugin::Build(const std::function<void()>& Steps) {
  if (FLineLost) return false;
  try {
    Steps();
    return true;
  } catch (const EDriverError& E) {
    if (!NoLine(E.ErrorCode)) throw;
    FLineLost = true;
    FLogger.Error(std::string("The device did not answer, the document is stored without what "
                              "was still to be read: ") +
                  E.what());
    return false;
  }
}

void TDBReceiptFilePlugin::SaveParams() {
  FParams.Load();
}

// --- Lines ---

int32_t TDBReceiptFilePlugin::GetPrintWidth() {
  if (!FParams.AutoPrintWidth) {
    if (FParams.CustomPrintWidth >= 1) return FParams.CustomPrintWidth;
    // Empty documents would be stored otherwise.
    if (!FWidthLogged)
      FLogger.Error(
          fmt::format("CustomPrintWidth {} is below 1, 48 is used", FParams.CustomPrintWidth));
    FWidthLogged = true;
    return 48;
  }
  if (FPrintWidth > 0) return FPrintWidth;
  // Without a line the model's width serves this document; the font is read
  // at the next one.
  if (FLineLost) return jt::DefaultPrintWidth(FDriver.FUModel);
  UseSysAdminPassword();
  FDriver.FontType = 1;
  const int32_t r = FDriver.GetFontMetrics();
  if (NoLine(r)) {
    FLineLost = true;
    return jt::DefaultPrintWidth(FDriver.FUModel);
  }
  if (r == 0 && FDriver.FCharWidth > 0) FPrintWidth = FDriver.FPrintWidth / FDriver.FCharWidth;
  if (FPrintWidth <= 0) FPrintWidth = jt::DefaultPrintWidth(FDriver.FUModel);
  return FPrintWidth;
}

void TDBReceiptFilePlugin::AddLine(const std::string& Text) {
  FRecText += jt::Line(Text, GetPrintWidth());
}

void TDBReceiptFilePlugin::AddLines(const std::string& Left, const std::string& Right) {
  FRecText += jt::Pair(Left, Right, GetPrintWidth());
}

void TDBReceiptFilePlugin::AddFitted(const std::string& Left, const std::string& Right) {
  FRecText += jt::FittedPair(Left, Right, GetPrintWidth());
}

void TDBReceiptFilePlugin::AddAmount(const std::string& Text, Currency Value) {
  AddLines(Text, jt::Summ2Str(Amount(Value)));
}

std::string TDBReceiptFilePlugin::TaxLetters() {
  return jt::TaxLetters(FDriver.Tax1, FDriver.Tax2, FDriver.Tax3, FDriver.Tax4);
}

void TDBReceiptFilePlugin::UseSysAdminPassword() {
  FDriver.FPassword = FDriver.SysAdminPassword;
}

// --- Device data ---

void TDBReceiptFilePlugin::Connect() {
  if (!Enabled()) return;
  ReadDeviceData();
  if (FParams.EnabledDB) FillGap();
}

namespace {

// An FN document as the journal read it back; Timed when its kind has a time.
struct TReadDocument {
  int32_t Number = 0;
  int32_t Type = 0;
  int32_t Operation = 0;
  Currency Summ = 0;
  uint32_t FiscalSign = 0;
  TDateTime DateTime = 0;
  bool Timed = false;
};

TReadDocument DocumentRead(const TFiscalPrinter& D, int32_t Number) {
  TReadDocument doc;
  doc.Number = Number;
  doc.Type = D.DocumentType;
  doc.Operation = D.OperationType;
  doc.Summ = D.Summ1;
  doc.FiscalSign = static_cast<uint32_t>(D.FiscalSign);
  doc.DateTime = D.FECRDate + D.FECRTime;
  // The kinds whose answer begins with the document's time.
  static const std::set<int32_t> kTimed = {1, 2, 3, 4, 5, 6, 11, 21, 31};
  doc.Timed = kTimed.count(doc.Type) != 0;
  return doc;
}

// The stored kind of an FN document the journal keeps a row of; 0 for the
// others.
int32_t KindOfFNDocument(int32_t Type, int32_t Operation) {
  // The kind whose calculation sign the document has.
  int32_t byOperation = 0;
  for (int32_t k = 1; k <= 4 && byOperation == 0; ++k)
    if (RecTypeCalculationSign(k) == Operation) byOperation = k;
  switch (Type) {
    case 2:
      return rectype::kSessionOpen;
    case 5:
      return rectype::kSessionClose;
    case 3:
      return byOperation;
    case 31:
      return byOperation != 0 ? 100 + byOperation : 0;
    default:
      return 0;
  }
}

const char* TitleOfKind(int32_t Kind) {
  for (int t = 0; t < static_cast<int>(TDocType::dtUnknown); ++t) {
    const TReceiptTitle title = TitleOf(static_cast<TDocType>(t));
    if (title.Kind == Kind) return title.Title;
  }
  return "";
}

}  // namespace

namespace {

// "3, 5 to 9, 12": the numbers, ascending, runs joined.
std::string NumberRuns(const std::vector<int64_t>& Numbers) {
  std::string text;
  for (size_t i = 0; i < Numbers.size();) {
    size_t j = i;
    while (j + 1 < Numbers.size() && Numbers[j + 1] == Numbers[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(Numbers[i]);
    if (j > i) text += (j == i + 1 ? ", " : " to ") + std::to_string(Numbers[j]);
    i = j + 1;
  }
  return text;
}

}  // namespace

void TDBReceiptFilePlugin::FillGap() {
  // The FN's documents since the journal was last whole that it lacks (those
  // of other tills, of a process killed before or inside its write) and
  // keeps rows of get rows from the FN's data (no text was kept of them),
  // the oldest first, kGapFill a connect; those left are named.
  TFiscalPrinter& d = FDriver;
  try {
    // No folder is made for it: a journal without one has no gap.
    const std::string file = UsersReceiptDBFileName(FParams.FilePathDB, FFNSerialNumber);
    TRecDB db;
    db.SetFileName(file);
    std::vector<TRecDB::TNumberedRow> rows;
    uint32_t whole = 0;
    try {
      // A journal that holds nothing numbered knows of no gap.
      if (!db.NumberedRowsSince(whole, rows) || rows.empty()) return;
    } catch (const std::exception& E) {
      ReportSystem(
          fmt::format("the receipt journal cannot look for the FN documents it lacks in {}: {}",
                      file, E.what()));
      return;
    }
    std::map<uint32_t, TRecDB::TNumberedRow> have;
    for (const TRecDB::TNumberedRow& row : rows) have.emplace(row.FDNumber, row);
    UseSysAdminPassword();
    if (Tolerated(d.FNGetStatus()) != 0) {
      FLogger.Error(
          "The journal's missing documents are not looked for: the FN status cannot be read: " +
          d.ResultCodeDescription);
      return;
    }
    const int64_t last = d.DocumentNumber;
    std::set<int64_t> waiting;
    for (const TJournalEntry& e : FPending) waiting.insert(e.Rec.FDNumber);
    const auto lacks = [&](int64_t N) {
      return have.count(static_cast<uint32_t>(N)) == 0 && waiting.count(N) == 0;
    };
    // Below that number too, among the last rows: a hole a write rolled back
    // left while the next went in.
    std::set<int64_t> holes;
    const size_t window = std::min(rows.size(), static_cast<size_t>(TRecDB::kLastRows));
    const auto [low, high] =
        std::minmax_element(rows.begin(), rows.begin() + static_cast<ptrdiff_t>(window),
                            [](const TRecDB::TNumberedRow& A, const TRecDB::TNumberedRow& B) {
                              return A.FDNumber < B.FDNumber;
                            });
    for (int64_t n = static_cast<int64_t>(low->FDNumber) + 1;
         n < std::min<int64_t>(high->FDNumber, static_cast<int64_t>(whole) + 1); ++n)
      if (lacks(n)) holes.insert(n);
    for (int64_t n = static_cast<int64_t>(whole) + 1; n <= last; ++n)
      if (lacks(n)) holes.insert(n);
    const std::vector<int64_t> lacking(holes.begin(), holes.end());
    if (lacking.empty()) {
      if (last > whole && waiting.empty()) db.KeepWhole(static_cast<uint32_t>(last));
      return;
    }
    const size_t reading = std::min(lacking.size(), static_cast<size_t>(kGapFill));
    const int32_t width = GetPrintWidth();
    // Looked at: written, declined, of another kind, or not given by the FN.
    std::set<int64_t> done;
    std::vector<int64_t> unreadable,
        left(lacking.begin() + static_cast<ptrdiff_t>(reading), lacking.end());
    std::vector<TReceiptDBRec> recs;
    // A document takes the shift of the one before it: a stored row's, or
    // the shift the one read before it opened or closed.
    int32_t shift = FSessionNumber;
    int64_t previous = -1;
    for (size_t i = 0; i < reading; ++i) {
      const int64_t n = lacking[i];
      if (previous != n - 1) {
        const auto above = have.lower_bound(static_cast<uint32_t>(n));
        if (above != have.begin()) shift = std::prev(above)->second.SessionNumber;
      }
      previous = n;
      d.DocumentNumber = static_cast<int32_t>(n);
      if (Tolerated(d.FNFindDocument()) != 0) {
        FLogger.Error(fmt::format("FN document {} cannot be read: {}", n, d.ResultCodeDescription));
        unreadable.push_back(n);
        done.insert(n);
        continue;
      }
      const TReadDocument doc = DocumentRead(d, static_cast<int32_t>(n));
      const int32_t kind = KindOfFNDocument(doc.Type, doc.Operation);
      if (doc.Type == 2 || doc.Type == 5) shift = d.SessionNumber;
      const int32_t session = shift;
      if (kind == 0) {
        done.insert(n);
        continue;
      }
      TReceiptDBRec rec;
      rec.FDNumber = static_cast<uint32_t>(n);
      rec.FiscalSign = doc.FiscalSign;
      rec.RecDateTime = doc.DateTime;
      rec.RecType = kind;
      rec.SessionNumber = session;
      const bool receipt = kind != rectype::kSessionOpen && kind != rectype::kSessionClose;
      rec.Summ = receipt ? doc.Summ : 0;
      std::string text = jt::Line("ВОССТАНОВЛЕН ИЗ ФН", width);
      text += jt::Pair(fmt::format("СМЕНА:{}", session), DateTimeText(rec.RecDateTime), width);
      if (receipt) {
        text += jt::Line(TitleOfKind(kind), width);
        text += jt::FittedPair("ИТОГ", jt::Summ2Str(Amount(rec.Summ)), width);
      } else {
        text +=
            jt::Line(kind == rectype::kSessionOpen ? "ОТКРЫТИЕ СМЕНЫ" : "ЗАКРЫТИЕ СМЕНЫ", width);
      }
      text += jt::Pair("", fmt::format("ФД:{} ФП:{}", rec.FDNumber, rec.FiscalSign), width);
      if (!receipt)
        text += jt::Line(kind == rectype::kSessionOpen ? "СМЕНА ОТКРЫТА" : "СМЕНА ЗАКРЫТА", width);
      rec.RecText = std::move(text);
      recs.push_back(std::move(rec));
    }
    std::vector<int64_t> written, declined, failed;
    for (const TReceiptDBRec& rec : recs) {
      bool writeFailed = false;
      if (db.PostFromFN(rec, &writeFailed))
        written.push_back(rec.FDNumber);
      else
        (writeFailed ? failed : declined).push_back(rec.FDNumber);
      if (!writeFailed) done.insert(rec.FDNumber);
    }
    // Whole up to the first number still lacking.
    int64_t now = whole;
    while (now < last &&
           (have.count(static_cast<uint32_t>(now + 1)) != 0 || done.count(now + 1) != 0))
      ++now;
    if (now > whole) db.KeepWhole(static_cast<uint32_t>(now));
    if (!written.empty())
      ReportSystem(fmt::format(
          "the receipt journal lacked {} documents, now written from the FN's data without "
          "their text (FD numbers {})",
          written.size(), NumberRuns(written)));
    if (!declined.empty() || !failed.empty()) {
      std::vector<int64_t> all = declined;
      all.insert(all.end(), failed.begin(), failed.end());
      std::sort(all.begin(), all.end());
      ReportSystem(fmt::format(
          "the receipt journal did not write FN documents {} from the FN's data: a row of that "
          "number, or one without a number of the same kind and total, is there, or the write "
          "failed (the driver's log says); they are in the FN",
          NumberRuns(all)));
    }
    if (!unreadable.empty())
      ReportSystem(fmt::format(
          "the receipt journal lacks FN documents {}, which the FN did not give (the driver's "
          "log says why)",
          NumberRuns(unreadable)));
    left.insert(left.end(), failed.begin(), failed.end());
    std::sort(left.begin(), left.end());
    if (!left.empty())
      ReportSystem(fmt::format(
          "the receipt journal lacks FN documents {}; the next connects write them from the "
          "FN's data, {} at a time",
          NumberRuns(left), kGapFill));
  } catch (const std::exception& E) {
    FLogger.Error(std::string("The journal's missing documents are not read from the FN: ") +
                  E.what());
  }
}

void TDBReceiptFilePlugin::ReadDeviceData() {
  if (!Enabled()) return;
  FLogger.Debug("Connect.begin");
  TFiscalPrinter& d = FDriver;
  UseSysAdminPassword();
  if (!FConnected) {
    std::vector<std::string> header, trailer;
    for (int row : {12, 13, 14}) header.push_back(d.ReadTableStr(4, row, 1));
    for (int row : {1, 2, 3}) trailer.push_back(d.ReadTableStr(4, row, 1));
    std::array<std::string, 16> names;
    for (int k = 0; k < 16; ++k) names[static_cast<size_t>(k)] = d.ReadTableStr(5, k + 1, 1);
    FHeaderLines = std::move(header);
    FTrailerLines = std::move(trailer);
    FPaymentNames = std::move(names);
    FConnected = true;
  }
  d.Check(d.GetECRStatus());
  FSessionNumber = d.SessionNumber + 1;
  d.Check(d.FNGetSerial());
  FFNSerialNumber = Serial16(d.SerialNumber);
  d.Check(d.ReadSerialNumber());
  FSerialNumber = Serial16(d.SerialNumber);
  d.Check(d.FNGetFiscalizationResult());
  FRNM = d.KKTRegistrationNumber;
  FINN = d.INN;
  FSiteFNS = d.ReadTableStr(18, 1, 13);
  FFFD = d.ReadFFDVersion();
  FKKTUserName = d.ReadTableStr(18, 1, 7);
  FKKTAddress = d.ReadTableStr(18, 1, 9);
  FKKTPlace = d.ReadTableStr(18, 1, 14);
  FLogger.Debug("Connect.end");
}

std::string TDBReceiptFilePlugin::GetOperatorName() {
  UseSysAdminPassword();
  const int32_t number = FDriver.OperatorNumber;
  if (number < 1 || number > 30) return {};
  try {
    return FDriver.ReadTableStr(2, number, 2);
  } catch (const EDriverError& E) {
    if (NoLine(E.ErrorCode)) throw;
    return {};
  } catch (const std::exception&) {
    return {};
  }
}

int32_t TDBReceiptFilePlugin::ReadOperationRegister(int32_t Number) {
  FDriver.RegisterNumber = Number;
  return Tolerated(FDriver.GetOperationReg()) == 0 ? FDriver.FContentsOfOperationRegister : 0;
}

Currency TDBReceiptFilePlugin::ReadCashRegister(int32_t Number, bool TwoBytes) {
  FDriver.RegisterNumber = Number;
  const int32_t r = Tolerated(TwoBytes ? FDriver.GetCashRegEx() : FDriver.GetCashReg());
  return r == 0 ? FDriver.ContentsOfCashRegister : 0;
}

// --- Documents ---

void TDBReceiptFilePlugin::BeginDocument() {
  // A pending text block is stored before this document also when the line
  // is gone.
  try {
    ReadDeviceData();
  } catch (const EDriverError& E) {
    if (NoLine(E.ErrorCode)) SendNonFiscalRec();
    throw;
  }
  SendNonFiscalRec();
}

void TDBReceiptFilePlugin::SendNonFiscalRec() {
  if (FNonFiscalRec && !FRecText.empty()) {
    FFDNumber = 0;
    FFiscalSign = 0;
    FRecNumber = 0;
    FRecInSessionNumber = 0;
    FTaxType = 0;
    StoreDocument(rectype::kText, 0);
  }
  FNonFiscalRec = false;
}

void TDBReceiptFilePlugin::PrintHeader(bool Next) {
  for (const std::string& line : FHeaderLines) AddLine(line);
  PrintReceiptHeader(Next);
}

void TDBReceiptFilePlugin::PrintReceiptHeader(bool Next) {
  TFiscalPrinter& d = FDriver;
  FLogger.Debug(std::string("PrintReceiptHeader ") + BoolToStr(Next));
  Tolerated(d.WaitForPrinting());
  d.Check(d.GetECRStatus());
  const TDateTime now = d.FECRDate + d.FECRTime;
  // Documents without an end of their own keep the time of their header.
  FDateTime = now;
  const int32_t operatorNumber = d.OperatorNumber;
  if (Tolerated(d.FNGetCurrentSessionParams()) != 0) {
    d.SessionNumber = static_cast<uint16_t>(FSessionNumber);
    d.ReceiptNumber = FRecInSessionNumber > 0 ? FRecInSessionNumber - 1 : 0;
  }
  AddLines("РН ККТ:" + FRNM, DateTimeText(now));
  FSessionNumber = d.SessionNumber;
  FRecInSessionNumber = jt::GetNextNumber(d.ReceiptNumber);
  AddLines("ЗН ККТ:" + FSerialNumber,
           fmt::format("СМЕНА:{} ЧЕК {}", FSessionNumber, FRecInSessionNumber));
  AddLines("ИНН:" + FINN, "ФН:" + FFNSerialNumber);
  d.OperatorNumber = operatorNumber;
  FOperatorName = GetOperatorName();
  UseSysAdminPassword();
  FRecNumber = ReadOperationRegister(kThroughNumberRegister);
  if (Next) FRecNumber = jt::GetNextNumber(FRecNumber);
  AddLines(FOperatorName, "#" + Digits4(FRecNumber));
  AddLines("Сайт ФНС:", FSiteFNS);
  AddLine(FKKTUserName);
  AddLine(FKKTAddress);
  AddLines("МЕСТО РАСЧЕТОВ", FKKTPlace);
}

void TDBReceiptFilePlugin::PrintTrailer() {
  for (const std::string& line : FTrailerLines) AddLine(line);
}

void TDBReceiptFilePlugin::PrintEndDocument(bool ShowTaxSystem, bool TaxFromDevice,
                                            const TMadeDocument* Made) {
  TFiscalPrinter& d = FDriver;
  const int32_t driverTaxType = d.TaxType;
  UseSysAdminPassword();
  // A document that cannot be read back is still kept, without its number.
  FTaxType = driverTaxType;
  FFDNumber = 0;
  FFiscalSign = 0;
  const bool answered = Made && Made->Number != 0;
  if (answered) {
    FFDNumber = Made->Number;
    FFiscalSign = Made->FiscalSign;
    if (Made->DateTime > 0) FDateTime = Made->DateTime;
  }
  const bool read = Build([&] {
    if (TaxFromDevice) FTaxType = d.ReadTableInt(18, 1, 5);
    // The FN's close answered with all of it.
    if (answered && Made->DateTime > 0) return;
    if (!answered && Tolerated(d.FNGetStatus()) != 0) {
      FLogger.Error("The FN status cannot be read: " + d.ResultCodeDescription);
      return;
    }
    if (answered) d.DocumentNumber = static_cast<int32_t>(Made->Number);
    if (Tolerated(d.FNFindDocument()) != 0) {
      FLogger.Error("The fiscal document cannot be read: " + d.ResultCodeDescription);
      return;
    }
    FFDNumber = static_cast<uint32_t>(d.DocumentNumber);
    FFiscalSign = static_cast<uint32_t>(d.FiscalSign);
    FDateTime = d.FECRDate + d.FECRTime;
  });
  const std::string left = ShowTaxSystem ? "СНО:" + jt::TaxSystemToStr(FTaxType) : std::string();
  FEndUnread = !read && FFDNumber == 0;
  FEndLeft = left;
  FEndWidth = GetPrintWidth();
  AddLines(left, fmt::format("ФД:{} ФП:{}", FFDNumber, FFiscalSign));
}

void TDBReceiptFilePlugin::OpenReceipt(TDocType DocType) {
  if (FReceiptOpened) return;
  BeginWindow();
  BeginDocument();
  PrintHeader(true);
  const TReceiptTitle title = TitleOf(DocType);
  if (title.Title) AddLine(title.Title);
  FDocType = title.Kind;
  FReceiptOpened = true;
}

void TDBReceiptFilePlugin::PrintString() {
  TFiscalPrinter& d = FDriver;
  const std::string text = d.StringForPrinting;
  if (!FReceiptOpened && !FNonFiscalRec) {
    FRecText.clear();
    Build([&] {
      if (Tolerated(d.GetECRStatus()) == 0) FDateTime = d.FECRDate + d.FECRTime;
      if (Tolerated(d.FNGetCurrentSessionParams()) == 0) FSessionNumber = d.SessionNumber;
    });
  }
  AddLine(text);
  FNonFiscalRec = !FReceiptOpened;
}

void TDBReceiptFilePlugin::PrintItem(bool FNItem, TDocType ClassicType) {
  TFiscalPrinter& d = FDriver;
  const std::string text = d.StringForPrinting;
  const bool divisional = d.DivisionalQuantity;
  const int32_t unit = d.MeasureUnit;
  const std::string numerator = d.Numerator, denominator = d.Denominator;
  const double quantity = d.Quantity, price = d.Price;
  const int32_t department = d.Department;
  const bool summ1Enabled = d.Summ1Enabled;
  const Currency summ1 = d.Summ1;
  const std::string taxes = TaxLetters();
  bool known = true;
  const TDocType type = FNItem ? DocTypeOfCheckType(d.CheckType, known) : ClassicType;
  if (known) OpenReceipt(type);
  // Lines of no receipt would end up in the next document.
  if (!FReceiptOpened) return;
  if (text.rfind("//", 0) == 0) return;
  const double q = FFFD == 4 && divisional ? 1 : quantity;
  std::string first = text;
  if (FFFD == 4) {
    first += ", " + jt::MeasureUnitToStr(unit);
    if (divisional && unit == 0)
      first += fmt::format(" (ДРОБЬ {}/{})", IntOf(numerator), IntOf(denominator));
  }
  AddLine(first);
  AddFitted("", jt::QuantityToStr(q) + " X " + jt::AmountToStr(price));
  const std::string sum =
      FNItem && summ1Enabled ? jt::Summ2Str(Amount(summ1)) : jt::Summ2Str(ExRound(q * price, 0.01));
  AddFitted(fmt::format("{:02d}", department), sum + taxes);
}

void TDBReceiptFilePlugin::FNDiscountOperation() {
  TFiscalPrinter& d = FDriver;
  const std::string text = d.StringForPrinting;
  const double quantity = d.Quantity, price = d.Price;
  const Currency charge = d.ChargeValue, discount = d.DiscountValue;
  const int32_t department = d.Department;
  const std::string taxes = TaxLetters();
  bool known = false;
  const TDocType type = DocTypeOfCheckType(d.CheckType, known);
  if (known) OpenReceipt(type);
  if (!FReceiptOpened) return;
  if (text.rfind("//", 0) == 0) return;
  AddLine(text);
  AddFitted("", jt::QuantityToStr(quantity) + " X " + jt::AmountToStr(price));
  if (charge > 0) AddFitted("НАДБАВКА", jt::AmountToStr(Amount(charge)));
  if (discount > 0) AddFitted("СКИДКА", jt::AmountToStr(Amount(discount)));
  AddFitted(fmt::format("{:02d}", department),
            jt::Summ2Str(ExRound(quantity * price, 0.01)) + taxes);
}

void TDBReceiptFilePlugin::DelWare() {
  TFiscalPrinter& d = FDriver;
  AddLine(d.StringForPrinting);
  AddFitted("СТОРНО", jt::QuantityToStr(d.Quantity) + " X " + jt::AmountToStr(d.Price));
  AddFitted(fmt::format("{:02d}", d.Department), jt::Summ2Str(d.Quantity * d.Price));
}

void TDBReceiptFilePlugin::Discount(bool IsCharge) {
  AddFitted(IsCharge ? "НАДБАВКА" : "СКИДКА", jt::Summ2Str(Amount(FDriver.Summ1)));
}

void TDBReceiptFilePlugin::CloseCheck() {
  EndReceipt(nullptr);
}

void TDBReceiptFilePlugin::FNCloseCheckEx() {
  // The close's answer: the number, the sign and (from most devices) the time
  // of the receipt it made, so that a line gone after the close costs no wait.
  TFiscalPrinter& d = FDriver;
  TMadeDocument made;
  made.Number = static_cast<uint32_t>(d.DocumentNumber);
  made.FiscalSign = static_cast<uint32_t>(d.FiscalSign);
  const TDateTime answered = d.FECRDate + d.FECRTime;
  // An answer without the time leaves the date at 1970-01-01.
  if (d.FECRDate > EncodeDate(1970, 1, 1)) made.DateTime = answered;
  EndReceipt(&made);
}

void TDBReceiptFilePlugin::EndReceipt(const TMadeDocument* Made) {
  TFiscalPrinter& d = FDriver;
  const bool FNClose = Made != nullptr;
  FReceiptOpened = false;
  const std::string text = d.StringForPrinting;
  const double subtotal = FRecSumm;
  const double discountPercent = d.DiscountOnCheck;
  const int32_t rounding = d.RoundingSumm;
  const std::string taxes = TaxLetters();
  const Currency* summs[] = {&d.Summ1,  &d.Summ2,  &d.Summ3,  &d.Summ4,  &d.Summ5,  &d.Summ6,
                             &d.Summ7,  &d.Summ8,  &d.Summ9,  &d.Summ10, &d.Summ11, &d.Summ12,
                             &d.Summ13, &d.Summ14, &d.Summ15, &d.Summ16};
  std::array<Currency, 16> payments{};
  for (size_t k = 0; k < 16; ++k) payments[k] = *summs[k];
  const Currency change = d.Change;

  AddLine(text);
  double total = subtotal;
  if (!FNClose && discountPercent >= 0.005) {
    const double discount = static_cast<double>(Round2(subtotal * discountPercent)) / 100;
    total = subtotal - discount;
    AddFitted("ВСЕГО", jt::Summ2Str(subtotal));
    AddFitted(fmt::format("СКИДКА {} %", jt::AmountToStr(discountPercent)),
              jt::Summ2Str(discount) + taxes);
  } else if (FNClose && rounding > 0) {
    total = ExRound(subtotal - rounding / 100.0, 0.01);
    AddFitted("ВСЕГО", jt::Summ2Str(subtotal));
    AddFitted("ОКРУГЛЕНИЕ", jt::Summ2Str(rounding / 100.0));
  }
  AddFitted("ИТОГ", jt::Summ2Str(total));
  for (size_t k = 0; k < 16; ++k)
    if (payments[k] > 0) AddFitted(FPaymentNames[k], jt::Summ2Str(Amount(payments[k])));
  if (change > 0) AddFitted("СДАЧА", jt::Summ2Str(Amount(change)));
  FRecSumm = total;
  PrintEndDocument(true, !FNClose, Made);
  PrintTrailer();
  StoreDocument(FDocType, DoubleToCurrency(FRecSumm));
}

void TDBReceiptFilePlugin::CashDocument(bool Income) {
  const Currency summ = FDriver.Summ1;
  Build([&] {
    BeginDocument();
    PrintHeader(false);
  });
  AddLine(Income ? "ВНЕСЕНИЕ" : "ВЫПЛАТА");
  AddFitted("", jt::Summ2Str(Amount(summ)));
  PrintTrailer();
  FFDNumber = 0;
  FFiscalSign = 0;
  FTaxType = 0;
  StoreDocument(Income ? rectype::kCashIn : rectype::kCashOut, summ);
}

void TDBReceiptFilePlugin::OpenSession() {
  BeginWindow();
  Build([&] {
    BeginDocument();
    PrintHeader(true);
  });
  AddLine("ОТКРЫТИЕ СМЕНЫ");
  PrintEndDocument(false, false);
  AddLine("СМЕНА ОТКРЫТА");
  FTaxType = 0;
  StoreDocument(rectype::kSessionOpen, 0);
}

void TDBReceiptFilePlugin::NewDocument() {
  TFiscalPrinter& d = FDriver;
  d.Check(d.GetECRStatus());
  const uint8_t status = d.FECRMode8Status;
  FLogger.Debug("Doctype: " + std::to_string(status));
  static const TDocType kTypes[] = {TDocType::dtSell,
                                    TDocType::dtBuy,
                                    TDocType::dtRetSell,
                                    TDocType::dtretBuy,
                                    TDocType::dtUnknown,
                                    TDocType::dtUnknown,
                                    TDocType::dtUnknown,
                                    TDocType::dtUnknown,
                                    TDocType::dtCorrectionSell,
                                    TDocType::dtCorrectionBuy,
                                    TDocType::dtCorrectionRetSell,
                                    TDocType::dtCorrectionRetBuy};
  OpenReceipt(status < 12 ? kTypes[status] : TDocType::dtUnknown);
}

// --- Shift report ---

void TDBReceiptFilePlugin::ReadXReport() {
  TXReportRec report;
  try {
    ReadDeviceData();
    TFiscalPrinter& d = FDriver;
    UseSysAdminPassword();
    if (d.FNGetNonClearableSumm() == 0) {
      report.SalesAmountBefore = d.Summ1;
      report.BuyAmountBefore = d.Summ3;
      report.ReturnSalesBefore = d.Summ2;
      report.ReturnBuyBefore = d.Summ4;
    }
    for (int i = 0; i < 4; ++i) {
      TReceiptRec& r = report.Receipts[static_cast<size_t>(i)];
      r.Number = ReadOperationRegister(148 + i);
      r.Count = ReadOperationRegister(144 + i);
      for (int k = 0; k < 16; ++k) {
        TPaymentRec& p = r.Payments[static_cast<size_t>(k)];
        p.Amount = k < 4 ? ReadCashRegister(193 + i + 4 * k, false)
                         : ReadCashRegister(4144 + i + 4 * (k - 4), true);
        p.Text = FPaymentNames[static_cast<size_t>(k)];
        r.Total += p.Amount;
      }
    }
    report.CashIn = {ReadOperationRegister(155), ReadOperationRegister(153),
                     ReadCashRegister(242, false)};
    report.CashOut = {ReadOperationRegister(156), ReadOperationRegister(154),
                      ReadCashRegister(243, false)};
    report.VoidCount = ReadOperationRegister(166);
    report.DayVoidCount = ReadOperationRegister(157);
    report.CashInDrawer = ReadCashRegister(241, false);
    for (int i = 0; i < 4; ++i)
      report.VoidedReceipts[static_cast<size_t>(i)] = {ReadOperationRegister(179 + i),
                                                       ReadCashRegister(249 + i, false)};
  } catch (const std::exception& E) {
    // The report itself must go: a shift that cannot be closed is worse than
    // a journal without its figures.
    FLogger.Error("ReadXReport error: ", E);
    report = TXReportRec();
    for (size_t i = 0; i < 4; ++i)
      for (size_t k = 0; k < 16; ++k) report.Receipts[i].Payments[k].Text = FPaymentNames[k];
  }
  const auto& r = report.Receipts;
  report.Income = r[0].Total + r[3].Total - r[1].Total - r[2].Total;
  report.SalesAmount = report.SalesAmountBefore + r[0].Total;
  report.BuyAmount = report.BuyAmountBefore + r[1].Total;
  report.ReturnSalesAmount = report.ReturnSalesBefore + r[2].Total;
  report.ReturnBuyAmount = report.ReturnBuyBefore + r[3].Total;
  FReport = report;
}

void TDBReceiptFilePlugin::PrintXReport() {
  FLogger.Debug("PrintXReport");
  Build([&] {
    BeginDocument();
    PrintHeader(false);
  });
  AddLine("СУТОЧНЫЙ ОТЧЕТ БЕЗ ГАШЕНИЯ");
  FRecText += jt::XZReportText(FReport, GetPrintWidth());
  PrintTrailer();
  FFDNumber = 0;
  FFiscalSign = 0;
  FTaxType = 0;
  StoreDocument(rectype::kXReport, 0);
}

void TDBReceiptFilePlugin::PrintZReport() {
  FLogger.Debug("PrintZReport");
  BeginWindow();
  // A pending text block becomes the beginning of this document.
  Build([&] {
    ReadDeviceData();
    Tolerated(FDriver.WaitForPrinting());
    PrintHeader(false);
  });
  AddLine("ЗАКРЫТИЕ СМЕНЫ");
  FRecText += jt::XZReportText(FReport, GetPrintWidth());
  PrintEndDocument(false, false);
  AddLine("СМЕНА ЗАКРЫТА");
  PrintTrailer();
  FTaxType = 0;
  FNonFiscalRec = false;
  StoreDocument(rectype::kSessionClose, DoubleToCurrency(FRecSumm));
}

// --- Hooks ---

void TDBReceiptFilePlugin::BeforeCommand(int32_t Code) {
  if (!Enabled()) return;
  const TDepth depth(*this);
  FLogger.Debug(fmt::format("BeforeCommand.begin {:02x}", Code));
  switch (Code) {
    case 0x40:
    case 0x41:
      FRecSumm = 0;
      ReadXReport();
      break;
    case 0x85:
    case 0x8E:
    case 0xFF45:
    case 0xFF76:
      FRecSumm = 0;
      if (FDriver.CheckSubTotal() == 0) FRecSumm = Amount(FDriver.Summ1);
      break;
    default:
      break;
  }
  FLogger.Debug(fmt::format("BeforeCommand.end {:02x}", Code));
}

void TDBReceiptFilePlugin::AfterCommand(int32_t Code) {
  if (!Enabled() || FDriver.ResultCode != 0) return;
  const TDepth depth(*this);
  // The device has done the command: what is read now is only for the
  // journal, and a line gone meanwhile must not hold the caller long.
  std::optional<TOneTry> oneTry;
  if (FDepth == 1) oneTry.emplace(FDriver);
  FLogger.Debug(fmt::format("AfterCommand.begin {:02x}", Code));
  struct TEndLine {
    const TLogger& Logger;
    int32_t Code;
    ~TEndLine() { Logger.Debug(fmt::format("AfterCommand.end {:02x}", Code)); }
  } endLine{FLogger, Code};
  switch (Code) {
    case 0x11:
      FClockAt = FDriver.FECRDate + FDriver.FECRTime;
      FClockRead = TSteady::now();
      FClockKnown = true;
      break;
    case 0x21:
    case 0x22:
    case 0x23:
      // The clock set: its last reading no longer tells its time.
      FClockKnown = false;
      break;
    case 0x12:
    case 0x17:
    case 0x2F:
      PrintString();
      break;
    case 0x40:
      PrintXReport();
      break;
    case 0x41:
      PrintZReport();
      break;
    case 0x50:
    case 0x51:
      CashDocument(Code == 0x50);
      break;
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83: {
      static const TDocType kTypes[] = {TDocType::dtSell, TDocType::dtBuy, TDocType::dtRetSell,
                                        TDocType::dtretBuy};
      PrintItem(false, kTypes[Code - 0x80]);
      break;
    }
    case 0x84:
    case 0xFF0E:
      DelWare();
      break;
    case 0x85:
    case 0x8E:
      CloseCheck();
      break;
    case 0x86:
      Discount(false);
      break;
    case 0x87:
      Discount(true);
      break;
    case 0x88:
      FReceiptOpened = false;
      FRecText.clear();
      break;
    case 0x8D:
      NewDocument();
      break;
    case 0xE0:
      OpenSession();
      break;
    case 0xFF0D:
    case 0xFF44:
      FNDiscountOperation();
      break;
    case 0xFF45:
    case 0xFF76:
      FNCloseCheckEx();
      break;
    case 0xFF46:
      PrintItem(true, TDocType::dtUnknown);
      break;
    default:
      break;
  }
  if (FDepth == 1 && !FUnread.empty() && !FLineLost) FillUnread();
}

void TDBReceiptFilePlugin::BeginWindow() {
  FDocBegun = TSteady::now();
  FDocBegunKnown = true;
}

TDBReceiptFilePlugin::TMinutes TDBReceiptFilePlugin::DocumentWindow() const {
  TMinutes w;
  if (!FClockKnown || !FDocBegunKnown) return w;
  const auto at = [&](TSteady::time_point Moment) {
    const double seconds = std::chrono::duration<double>(Moment - FClockRead).count();
    return MinuteOf(FClockAt + seconds / 86400);
  };
  w.Known = true;
  w.From = at(FDocBegun) - kWindowSlack;
  w.To = at(TSteady::now()) + kWindowSlack;
  return w;
}

namespace {

// Whether an FN document is of the kind and amount a row was stored for.
bool IsDocumentOf(const TReceiptDBRec& Rec, const TReadDocument& Doc) {
  switch (Rec.RecType) {
    case 1:
    case 2:
    case 3:
    case 4:
      return Doc.Type == 3 && Doc.Operation == RecTypeCalculationSign(Rec.RecType) &&
             Doc.Summ == Rec.Summ;
    case rectype::kSessionOpen:
      return Doc.Type == 2;
    case rectype::kSessionClose:
      return Doc.Type == 5;
    default:
      return false;
  }
}

}  // namespace

void TDBReceiptFilePlugin::FillUnread() {
  // On a register other tills share, a receipt of the same kind and total
  // may be another's: a row gets a document only when its window on the
  // register's clock holds exactly one that can be its own, and the
  // documents read reach back past that window.
  std::vector<TUnreadRow> rows = std::move(FUnread);
  FUnread.clear();
  TFiscalPrinter& d = FDriver;
  std::vector<TReadDocument> docs;
  bool all = false;  // back to the FN's first document
  constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
  int64_t from = kNone;
  for (const TUnreadRow& row : rows)
    if (row.Window.Known) from = std::min(from, row.Window.From);
  // Without a time no row can be told from another till's: nothing to read.
  if (from != kNone) {
    try {
      UseSysAdminPassword();
      if (Tolerated(d.FNGetStatus()) != 0) {
        FLogger.Error(
            fmt::format("{} rows stay without their fiscal number: the FN status "
                        "cannot be read: {}",
                        rows.size(), d.ResultCodeDescription));
        return;
      }
      const int32_t last = d.DocumentNumber;
      for (int32_t n = last; n > 0 && last - n < kFillBack; --n) {
        d.DocumentNumber = n;
        // A document that cannot be read could be any row's.
        if (Tolerated(d.FNFindDocument()) != 0) {
          FLogger.Error(
              fmt::format("{} rows stay without their fiscal number: FN document {} "
                          "cannot be read: {}",
                          rows.size(), n, d.ResultCodeDescription));
          return;
        }
        docs.push_back(DocumentRead(d, n));
        if (n == 1) all = true;
        if (docs.back().Timed && MinuteOf(docs.back().DateTime) < from) break;
      }
    } catch (const std::exception& E) {
      // The line gone again: they are looked for when it is back.
      if (FLineLost) FUnread = std::move(rows);
      FLogger.Error(std::string("The rows without their fiscal number stay so: ") + E.what());
      return;
    }
  }

  const auto reaches = [&](const TMinutes& W) {
    if (all) return true;
    for (const TReadDocument& doc : docs)
      if (doc.Timed && MinuteOf(doc.DateTime) < W.From) return true;
    return false;
  };
  std::vector<std::optional<size_t>> taken(rows.size());
  std::set<size_t> given;
  std::vector<size_t> candidates(rows.size(), 0);
  std::vector<std::set<int32_t>> stored(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    TRecDB db;
    db.SetFileName(rows[i].DBFile);
    // A document stored whole already is another row's.
    for (const TReadDocument& doc : docs)
      if (IsDocumentOf(rows[i].Rec, doc) &&
          db.FindReceipt(static_cast<uint32_t>(doc.Number)).IsFound)
        stored[i].insert(doc.Number);
  }
  // One row's certain document is no other's: that may leave another row
  // one of its own.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < rows.size(); ++i) {
      const TMinutes& w = rows[i].Window;
      if (taken[i] || !w.Known || !reaches(w)) continue;
      std::optional<size_t> only;
      size_t count = 0;
      for (size_t k = 0; k < docs.size(); ++k) {
        const TReadDocument& doc = docs[k];
        const int64_t minute = MinuteOf(doc.DateTime);
        if (given.count(k) || stored[i].count(doc.Number) || !doc.Timed ||
            !IsDocumentOf(rows[i].Rec, doc) || minute < w.From || minute > w.To)
          continue;
        ++count;
        only = k;
      }
      candidates[i] = count;
      if (count != 1) continue;
      taken[i] = only;
      given.insert(*only);
      changed = true;
    }
  }

  size_t filled = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TUnreadRow& row = rows[i];
    if (!taken[i]) {
      std::string why;
      if (!row.Window.Known)
        why = "the register's time of it is not known";
      else if (!reaches(row.Window))
        why = "the FN's documents read do not reach back to its time";
      else if (candidates[i] == 0)
        why = "no FN document read is of its kind, total and time";
      else
        why = fmt::format("{} FN documents of its kind, total and time could be its own",
                          candidates[i]);
      FLogger.Error(fmt::format("The row {} stays without its fiscal number: {}", row.RowId, why));
      continue;
    }
    const TReadDocument& doc = docs[*taken[i]];
    TReceiptDBRec rec = row.Rec;
    rec.FDNumber = static_cast<uint32_t>(doc.Number);
    rec.FiscalSign = doc.FiscalSign;
    rec.RecDateTime = doc.DateTime;
    const std::string unread = jt::Pair(row.EndLeft, "ФД:0 ФП:0", row.EndWidth);
    const size_t at = rec.RecText.rfind(unread);
    if (at != std::string::npos)
      rec.RecText.replace(
          at, unread.size(),
          jt::Pair(row.EndLeft, fmt::format("ФД:{} ФП:{}", rec.FDNumber, rec.FiscalSign),
                   row.EndWidth));
    TRecDB db;
    db.SetFileName(row.DBFile);
    if (db.FillReceipt(row.RowId, rec)) {
      FLogger.Debug(fmt::format("The row {} now has FN document {}", row.RowId, doc.Number));
      ++filled;
    }
  }
  if (filled < rows.size())
    FLogger.Error(fmt::format("{} rows stay without their fiscal number", rows.size() - filled));
}

// --- Storing ---

void TDBReceiptFilePlugin::MakeFolder(const std::string& Folder) {
  // Every missing level, none readable by others.
  if (!ForceDirectories(Folder, TTextFile::kFolderMode))
    FLogger.Error("Error Creating directory :" + Folder);
}

std::string TDBReceiptFilePlugin::DBFileName() {
  const std::string folder =
      FParams.FilePathDB.empty() ? TDBReceiptFileParams::DefaultFilePathDB() : FParams.FilePathDB;
  MakeFolder(folder);
  const std::string file = UsersReceiptDBFileName(folder, FFNSerialNumber);
  // The user's own folder, where the shared names are other users'.
  MakeFolder(std::filesystem::path(file).parent_path().string());
  return file;
}

std::string TDBReceiptFilePlugin::TextFileName() {
  const std::string folder = FParams.FilePathTxt.empty()
                                 ? TDBReceiptFileParams::DefaultFilePathTxt()
                                 : FParams.FilePathTxt;
  MakeFolder(folder);
  int y = 0, m = 0, d = 0;
  DecodeDate(Date(), y, m, d);
  const std::string name =
      fmt::format("FS{}_{:04d}{:02d}{:02d}_{}.txt", ReceiptDBSerial(FFNSerialNumber), y, m, d,
                  Digits4(FSessionNumber));
  const std::string file = UsersJournalFile((std::filesystem::path(folder) / name).string(),
                                            TDBReceiptFileParams::OwnFilePathTxt(), false);
  MakeFolder(std::filesystem::path(file).parent_path().string());
  return file;
}

void TDBReceiptFilePlugin::StoreDocument(int32_t DocType, Currency Summ) {
  FDocType = DocType;
  FRecSumm = Amount(Summ);
  WriteDB();
}

void TDBReceiptFilePlugin::WriteDB() {
  FLogger.Debug("WriteDB");
  FLogger.Debug(FRecText);
  TJournalEntry entry;
  try {
    entry = NewEntry();
  } catch (...) {
    FRecText.clear();
    throw;
  }
  FRecText.clear();
  if (entry.TextDone && entry.DBDone) return;
  // After the documents that wait: the files keep the order they were made in.
  FPending.push_back(std::move(entry));
  WritePending();
}

TDBReceiptFilePlugin::TJournalEntry TDBReceiptFilePlugin::NewEntry() {
  TJournalEntry e;
  TReceiptDBRec& rec = e.Rec;
  rec.FDNumber = FFDNumber;
  rec.RecText = FRecText;
  rec.FiscalSign = FFiscalSign;
  rec.RecDateTime = FDateTime;
  rec.SessionNumber = FSessionNumber;
  rec.RecType = FDocType;
  rec.Summ = DoubleToCurrency(FRecSumm);
  rec.Operator = FOperatorName;
  rec.RecNumber = FRecNumber;
  rec.RecInSession = FRecInSessionNumber;
  rec.TaxType = FTaxType;
  e.Unread = FEndUnread;
  e.EndLeft = FEndLeft;
  e.EndWidth = FEndWidth;
  if (e.Unread) e.Window = DocumentWindow();
  FEndUnread = false;
  // A name that cannot be made (an FN number that is no number) never will
  // be: that part is logged and left out, not kept to be tried again.
  // Done at once: off, or no name.
  const auto target = [this](bool On, std::string (TDBReceiptFilePlugin::*Name)(),
                             std::string& File, const char* Error) {
    if (!On) return true;
    try {
      File = (this->*Name)();
      return false;
    } catch (const std::exception& E) {
      FLogger.Error(Error + std::string(E.what()));
      return true;
    }
  };
  e.TextDone = target(FParams.EnabledTxt, &TDBReceiptFilePlugin::TextFileName, e.TextFile,
                      "Error Write Text file : ");
  e.DBDone =
      target(FParams.EnabledDB, &TDBReceiptFilePlugin::DBFileName, e.DBFile, "Error Write to DB: ");
  return e;
}

void TDBReceiptFilePlugin::WritePending() {
  // A file that failed takes none of the later documents in this pass, so
  // that each keeps their order; the other files go on.
  std::set<std::string> failed;
  std::string error;
  for (TJournalEntry& e : FPending) {
    if (!e.TextDone && failed.count(e.TextFile) == 0) {
      e.TextDone = WriteTextFile(e, error);
      if (!e.TextDone) failed.insert(e.TextFile);
    }
    if (!e.DBDone && failed.count(e.DBFile) == 0) {
      e.DBDone = WriteDBRow(e, error);
      if (!e.DBDone) failed.insert(e.DBFile);
    }
    if (e.TextDone && e.DBDone) continue;
    // Once a failure: the system's log, outside the folder that may be full.
    if (!e.Failed && !FWriteFailing)
      ReportSystem(fmt::format(
          "the receipt journal cannot write a document (FD {}, kind {}, shift {}): {}; it is "
          "kept and written with the next document",
          e.Rec.FDNumber, e.Rec.RecType, e.Rec.SessionNumber, error));
    e.Failed = true;
    FWriteFailing = true;
  }
  // Those written, also behind one that still waits.
  for (auto it = FPending.begin(); it != FPending.end();) {
    if (it->TextDone && it->DBDone) {
      if (it->Failed) ++FWaitedWritten;
      it = FPending.erase(it);
    } else {
      ++it;
    }
  }
  if (FPending.size() > kMaxWaiting) {
    const TJournalEntry& e = FPending.front();
    ReportSystem(fmt::format(
        "the receipt journal gives up a document it could not write (FD {}, kind {}, shift {}); "
        "it is in the FN",
        e.Rec.FDNumber, e.Rec.RecType, e.Rec.SessionNumber));
    FPending.pop_front();
  }
  if (FWriteFailing && FPending.empty()) {
    ReportSystem(
        fmt::format("the receipt journal writes again: the {} documents that waited are written",
                    FWaitedWritten));
    FWriteFailing = false;
    FWaitedWritten = 0;
  }
}

bool TDBReceiptFilePlugin::WriteTextFile(const TJournalEntry& Entry, std::string& Error) {
  try {
    FTextFile.SetFileName(Entry.TextFile);
    // The document and its two empty lines in one write.
    FTextFile.Write(Entry.Rec.RecText + "\r\n");
    FLogger.Debug("Write TextFile. OK " + Entry.TextFile);
    return true;
  } catch (const std::exception& E) {
    Error = E.what();
    FLogger.Error("Error Write Text file " + Entry.TextFile + ": " + E.what());
    return false;
  }
}

bool TDBReceiptFilePlugin::WriteDBRow(const TJournalEntry& Entry, std::string& Error) {
  const std::string& fileName = Entry.DBFile;
  FDB.SetFileName(fileName);
  try {
    // Said as it is, rather than as the failure of the file's creation.
    CheckJournalFile(fileName);
  } catch (const std::exception& E) {
    Error = E.what();
    FLogger.Error("Error Write to DB " + fileName + ": " + E.what());
    return false;
  }
  // A missing file, and one a writer killed while making it left empty or
  // part-made: each would keep every later document out.
  if (!FDB.HasTables()) {
    if (FDB.CreateDB())
      FLogger.Debug("Create DB. OK " + fileName);
    else
      FLogger.Error("Error Create DB " + fileName + ": its tables were not made");
  }
  try {
    for (int attempt = 1; attempt <= kPostAttempts; ++attempt) {
      int32_t result = -1;
      FDB.PostReceipt(Entry.Rec, result);
      if (result == TRecDB::kDone) {
        FLogger.Debug("Write DB. OK " + fileName);
        if (Entry.Unread && FDB.LastRowId() > 0)
          FUnread.push_back(
              {fileName, FDB.LastRowId(), Entry.Rec, Entry.EndLeft, Entry.EndWidth, Entry.Window});
        return true;
      }
      if (result != TRecDB::kBusy) {
        Error = fmt::format("{}: result {}", fileName, result);
        FLogger.Error(fmt::format("Error Write to DB {}: result {}", fileName, result));
        return false;
      }
      if (attempt == kPostAttempts) {
        Error = fileName + ": the database stays busy";
        FLogger.Error("ERROR SQLITE BUSY. can't write");
        return false;
      }
      FLogger.Debug("SQLITE BUSY. REPEAT ");
      std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPauseMs));
    }
  } catch (const std::exception& E) {
    Error = fileName + ": " + E.what();
    FLogger.Error("Error Write to DB " + fileName + ": " + E.what());
  }
  return false;
}

std::vector<std::shared_ptr<IDriverPlugin>> CreateDriverPlugins(TFiscalPrinter& Printer) {
  return {std::make_shared<TDBReceiptFilePlugin>(Printer)};
}
