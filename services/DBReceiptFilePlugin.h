#pragma once
// The receipt journal: a driver plugin that rebuilds the text of every
// document the device makes from the commands the driver sends and from what
// it reads back, and keeps each finished document in the receipt database of
// the FN and in a text file per shift and day.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DriverPlugin.h"
#include "foundation/DriverTypes.h"
#include "foundation/NCInterfacedObject.h"
#include "foundation/untLogger.h"
#include "services/TextFile.h"
#include "services/base/DBReceiptFileParams.h"
#include "services/base/untRecDB.h"

class TFiscalPrinter;

enum class TDocType {
  dtSell,
  dtBuy,
  dtRetSell,
  dtretBuy,
  dtCorrectionSell,
  dtCorrectionBuy,
  dtCorrectionRetSell,
  dtCorrectionRetBuy,
  dtUnknown
};

// Document kinds as the rectype column stores them.
namespace rectype {
inline constexpr int32_t kUnknown = 0;
inline constexpr int32_t kSessionOpen = 5;
inline constexpr int32_t kSessionClose = 6;
inline constexpr int32_t kXReport = 11;
inline constexpr int32_t kCashIn = 12;
inline constexpr int32_t kCashOut = 13;
inline constexpr int32_t kText = 14;
}  // namespace rectype

// The shift's figures, read just before an X or Z report.
struct TPaymentRec {
  Currency Amount = 0;
  std::string Text;
};

struct TReceiptRec {
  int32_t Number = 0;  // of the last receipt of the type
  int32_t Count = 0;   // receipts of the type in the shift
  Currency Total = 0;
  std::array<TPaymentRec, 16> Payments;
};

struct TVoidReceiptRec {
  int32_t Count = 0;
  Currency Total = 0;
};

struct TCashRec {
  int32_t Number = 0;
  int32_t Count = 0;
  Currency Total = 0;
};

// In the order sale, buy, return of a sale, return of a buy.
struct TXReportRec {
  Currency SalesAmountBefore = 0;
  Currency BuyAmountBefore = 0;
  Currency ReturnSalesBefore = 0;
  Currency ReturnBuyBefore = 0;
  std::array<TReceiptRec, 4> Receipts;
  std::array<TVoidReceiptRec, 4> VoidedReceipts;
  TCashRec CashIn;
  TCashRec CashOut;
  int32_t VoidCount = 0;
  int32_t DayVoidCount = 0;
  Currency CashInDrawer = 0;
  Currency Income = 0;
  Currency SalesAmount = 0;
  Currency BuyAmount = 0;
  Currency ReturnSalesAmount = 0;
  Currency ReturnBuyAmount = 0;
};

// Line texts of the journal; W is the print width in characters.
namespace journaltext {
// Characters (not bytes) of a UTF-8 text.
size_t Length(const std::string& Text);
// Amounts with two decimals, quantities with three, "." as the separator.
std::string AmountToStr(double Value);
std::string QuantityToStr(double Value);
std::string Summ2Str(double Value);
// Pieces of W characters, each ended by CR LF; nothing for an empty text or
// W below 1.
std::string Line(const std::string& Text, int W);
// Left and right on one line when they fit, else each on its own line.
std::string Pair(const std::string& Left, const std::string& Right, int W);
// Left and right on one line, or the left alone cut to W.
std::string FittedPair(const std::string& Left, const std::string& Right, int W);
std::string MeasureUnitToStr(int32_t Unit);
std::string TaxSystemToStr(int32_t TaxType);
// "_" and the letters of the tax numbers, empty without one.
std::string TaxLetters(int32_t Tax1, int32_t Tax2, int32_t Tax3, int32_t Tax4);
int32_t GetNextNumber(int32_t Number);
// The print width of a model when its font cannot be read.
int32_t DefaultPrintWidth(int32_t UModel);
// The shift report lines of Report.
std::string XZReportText(const TXReportRec& Report, int W);
}  // namespace journaltext

class TDBReceiptFilePlugin : public TNCInterfacedObject<IDriverPlugin> {
 public:
  // Keeps the engine without owning it; the settings are loaded at once.
  explicit TDBReceiptFilePlugin(TFiscalPrinter& ADriver);
  ~TDBReceiptFilePlugin() override;

  void SaveParams() override;
  void LoadParams() override {}
  void Connect() override;
  void Disconnect() override { FConnected = false; }
  void AfterCommand(int32_t Code) override;
  void BeforeCommand(int32_t Code) override;

  TDBReceiptFileParams& Params() { return FParams; }
  // Where the journal's failures go besides the process log; syslog when
  // unset (tests see them here).
  static inline void (*SystemLogSeam)(const std::string& Text) = nullptr;
  const TXReportRec& Report() const { return FReport; }
  // The files of the current FN and shift.
  std::string DBFileName();
  std::string TextFileName();

 private:
  using TSteady = std::chrono::steady_clock;
  // The minutes of the register's clock a document was made within, from
  // its beginning to its store; not Known without a time of the register.
  struct TMinutes {
    bool Known = false;
    int64_t From = 0;
    int64_t To = 0;
  };
  // A document to write, with the files it goes to; a part done (or not to
  // be done) is not written again.
  struct TJournalEntry {
    TReceiptDBRec Rec;
    std::string TextFile;
    std::string DBFile;
    bool TextDone = true;
    bool DBDone = true;
    bool Failed = false;  // a write of it failed before
    // Stored without its fiscal number, which the line did not give: the
    // left text and the width of its "ФД:" line, to fill it in later.
    bool Unread = false;
    std::string EndLeft;
    int32_t EndWidth = 0;
    TMinutes Window;
  };
  // A row of such a document in the database.
  struct TUnreadRow {
    std::string DBFile;
    int64_t RowId = 0;
    TReceiptDBRec Rec;
    std::string EndLeft;
    int32_t EndWidth = 0;
    TMinutes Window;
  };
  // What the FN's close answered about the receipt it made; DateTime 0 when
  // the answer had no time.
  struct TMadeDocument {
    uint32_t Number = 0;
    uint32_t FiscalSign = 0;
    TDateTime DateTime = 0;
  };
  // Counts the hooks inside hooks (the journal's own reads have theirs);
  // the outermost one begins with the line not known to be lost.
  class TDepth {
   public:
    explicit TDepth(TDBReceiptFilePlugin& Owner) : FOwner(Owner) {
      if (FOwner.FDepth++ == 0) FOwner.FLineLost = false;
    }
    ~TDepth() { --FOwner.FDepth; }
    TDepth(const TDepth&) = delete;
    TDepth& operator=(const TDepth&) = delete;

   private:
    TDBReceiptFilePlugin& FOwner;
  };

  bool Enabled() const { return FParams.EnabledDB || FParams.EnabledTxt; }
  // Code, raising when it says the device did not answer.
  int32_t Tolerated(int32_t Code);
  // Runs the reads of a document the device has made; one the line does not
  // answer ends them (false), the document is stored as far as it came and
  // the hook's other reads are left out.
  bool Build(const std::function<void()>& Steps);
  // The process log and the system's.
  void ReportSystem(const std::string& Text);
  // Once the line answers again: the rows stored without their fiscal number
  // get it from the FN's last documents, when exactly one can be theirs.
  void FillUnread();
  // At a connect: the FN's documents since the journal was last whole that
  // it keeps rows of and lacks are stored from the FN's data, kGapFill at
  // most, the oldest first; those left are named.
  void FillGap();
  // Marks the moment the current document begins.
  void BeginWindow();
  // From that moment to now on the register's clock, reckoned from its last
  // reading by this host's steady clock (not its wall clock).
  TMinutes DocumentWindow() const;
  int32_t GetPrintWidth();
  void AddLine(const std::string& Text);
  void AddLines(const std::string& Left, const std::string& Right);
  void AddFitted(const std::string& Left, const std::string& Right);
  void AddAmount(const std::string& Text, Currency Amount);
  std::string TaxLetters();
  void UseSysAdminPassword();

  void ReadDeviceData();
  void BeginDocument();
  void SendNonFiscalRec();
  void PrintHeader(bool Next);
  void PrintReceiptHeader(bool Next);
  void PrintTrailer();
  // Made: the FN close's answer, which spares the read-back.
  void PrintEndDocument(bool ShowTaxSystem, bool TaxFromDevice,
                        const TMadeDocument* Made = nullptr);
  std::string GetOperatorName();
  int32_t ReadOperationRegister(int32_t Number);
  Currency ReadCashRegister(int32_t Number, bool TwoBytes);

  void OpenReceipt(TDocType DocType);
  void PrintString();
  // Opens the receipt first: of ClassicType, or by CheckType for the FN's item.
  void PrintItem(bool FNItem, TDocType ClassicType);
  void FNDiscountOperation();
  void DelWare();
  void Discount(bool IsCharge);
  void CloseCheck();
  void FNCloseCheckEx();
  // Made: the FN's close (nullptr for the classic one).
  void EndReceipt(const TMadeDocument* Made);
  void CashDocument(bool Income);
  void OpenSession();
  void NewDocument();

  void ReadXReport();
  void PrintXReport();
  void PrintZReport();

  void WriteDB();
  TJournalEntry NewEntry();
  // The documents that wait, in order: a file that fails takes no later one
  // in the same pass.
  void WritePending();
  bool WriteTextFile(const TJournalEntry& Entry, std::string& Error);
  bool WriteDBRow(const TJournalEntry& Entry, std::string& Error);
  void StoreDocument(int32_t DocType, Currency Summ);
  void MakeFolder(const std::string& Folder);

  TRecDB FDB;
  double FRecSumm = 0;
  int32_t FRecNumber = 0;
  int32_t FRecInSessionNumber = 0;
  TTextFile FTextFile;
  std::string FOperatorName;
  bool FReceiptOpened = false;
  TFiscalPrinter& FDriver;
  std::vector<std::string> FHeaderLines;
  std::vector<std::string> FTrailerLines;
  TDBReceiptFileParams FParams;
  bool FNonFiscalRec = false;
  bool FConnected = false;
  std::array<std::string, 16> FPaymentNames;
  TXReportRec FReport;
  int32_t FPrintWidth = 0;
  int32_t FSessionNumber = 0;
  std::string FFNSerialNumber;
  std::string FSerialNumber;
  std::string FRNM;
  std::string FINN;
  int32_t FFFD = 0;
  std::string FRecText;
  int32_t FTaxType = 0;
  uint32_t FFDNumber = 0;
  uint32_t FFiscalSign = 0;
  TDateTime FDateTime = 0;
  std::string FSiteFNS;
  int32_t FDocType = 0;
  std::string FKKTUserName;
  std::string FKKTAddress;
  std::string FKKTPlace;
  bool FWidthLogged = false;
  int FDepth = 0;
  // A read of this hook found no line.
  bool FLineLost = false;
  // Documents not yet written whole, oldest first.
  std::deque<TJournalEntry> FPending;
  bool FWriteFailing = false;
  size_t FWaitedWritten = 0;  // of those that failed, since the first failure
  // The document being ended lacks its fiscal number for want of a line.
  bool FEndUnread = false;
  std::string FEndLeft;
  int32_t FEndWidth = 0;
  std::vector<TUnreadRow> FUnread;
  // The register's clock as last read, and when.
  bool FClockKnown = false;
  TDateTime FClockAt = 0;
  TSteady::time_point FClockRead;
  TSteady::time_point FDocBegun;
  bool FDocBegunKnown = false;
  TLogger FLogger{"TDBReceiptFilePlugin"};
};

// The plugins the library gives every engine.
std::vector<std::shared_ptr<IDriverPlugin>> CreateDriverPlugins(TFiscalPrinter& Printer);
