#pragma once
// What the three export protocols share: the protocol base with its packet
// list and cache of operator names, the frame text of both Cash Control
// protocols with its checksum and code page, and the receipt tally.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/DriverTypes.h"
#include "services/CashParams.h"

class TFiscalPrinter;

// Fields joined by ";", "*", two hex digits of the checksum, CR LF; the
// frame goes out in CP866.
class TCashControlFrame {
 public:
  void Clear() { FParams.clear(); }
  void Add(const std::string& Text) { FParams.push_back(Text); }
  void AddInt(int64_t N) { Add(std::to_string(N)); }
  // Between double quotes; quotes inside are not escaped.
  void AddStr(const std::string& Text) { Add("\"" + Text + "\""); }
  void AddDate(TDateTime T) { Add(DateToCash(T)); }
  void AddSumm(double X) { Add(AmountToStr(X)); }
  void AddQuantity(double X) { Add(QuantityToStr(X)); }
  const std::string& GetParam(size_t I) const { return FParams.at(I); }
  const std::vector<std::string>& Params() const { return FParams; }

  static std::string AmountToStr(double X);
  static std::string QuantityToStr(double X);
  // DDMMYYYYhhmmss.
  static std::string DateToCash(TDateTime T);
  static TDateTime CashToDate(const std::string& Text);
  static double StrToDbl(const std::string& Text);

  // The frame's bytes (CP866), ending in CR LF.
  std::string Encode() const;
  // XOR of the low bytes of the UTF-16 units of Text from its 7th character.
  static uint8_t GetCRC(const std::string& Text);
  // Checks the checksum ("Invalid frame CRC.") and splits Frame (CP866
  // bytes) into fields, one pair of enclosing quotes removed from each.
  void Decode(const std::string& Frame);

 private:
  std::vector<std::string> FParams;
};

class TCashReceipt {
 public:
  void Open() {
    Total = 0;
    DiscountAmount = 0;
    Opened = true;
  }
  void Close() {
    Total = 0;
    DiscountAmount = 0;
    Opened = false;
  }
  void Discount(double Amount) { DiscountAmount += Amount; }
  void PercentDiscount(double Percents) { DiscountAmount += Total * Percents / 100; }

  double Total = 0;
  bool Opened = false;
  double DiscountAmount = 0;
};

class TCashProtocol {
 public:
  explicit TCashProtocol(TFiscalPrinter& ADriver) : FDriver(ADriver) {}
  virtual ~TCashProtocol() = default;

  virtual std::string GetOperatorName();
  virtual void AfterCommand(int32_t Code);
  virtual void BeforeCommand(int32_t) {}
  // False when the hook of this command neither sends a device command nor
  // changes the engine's properties, so that they need no saving around it.
  virtual bool TouchesDriver(bool /*Before*/, int32_t /*Code*/) const { return true; }
  // The code page of the packets' bytes.
  virtual int PacketCodePage() const { return 866; }

  // Byte strings as the peer receives them, less the CR LF the exporter
  // adds to each.
  std::vector<std::string>& Packets() { return FPackets; }
  TFiscalPrinter& Driver() { return FDriver; }

  // The settings item in force, copied in before each hook.
  TCashParamRec Params;

 protected:
  void WriteTable();
  void SetOperatorName(int32_t Number, const std::string& Name);
  bool ReadOperatorName(int32_t Number, std::string& Name);

  std::vector<std::string> FPackets;
  TFiscalPrinter& FDriver;
  std::map<int32_t, std::string> FOperatorNames;
};

// What both Cash Control protocols follow of a receipt: the tally, the
// lines printed since the last item or document event, the announced
// operator and the clocks of the document start.
class TCashReceiptProtocol : public TCashProtocol {
 public:
  using TCashProtocol::TCashProtocol;
  // The subtotal command; true when it succeeded.
  virtual bool GetSubTotal();
  // The device clock of the document start carried on by the computer's.
  virtual TDateTime GetDateTime();

 protected:
  static constexpr size_t kMaxPrintedLines = 100;
  virtual void NewDocument() = 0;
  // Only after a command that succeeded, once a receipt.
  void OpenReceipt();
  void KeepPrintedLine();
  // The computer's clock now and the device's of its last status.
  void StartDocumentClock();

  TCashReceipt FReceipt;
  TDateTime FPCBeginTime = 0;
  std::vector<std::string> FPrintedLines;
  int32_t FOperatorNumber = 0;
  TDateTime FECRBeginTime = 0;
};

// The commands that close a receipt (4 or 16 payment types, FN with six or
// ten taxes).
inline bool IsReceiptClose(int32_t Code) {
  return Code == 0x85 || Code == 0x8E || Code == 0xFF45 || Code == 0xFF76;
}

// Characters of UTF-8 text as UTF-16 counts them.
size_t CodeUnitLength(const std::string& Text);

// The document type of the mode's upper four bits: 0 and 3 give 1, 1 and 2
// give 2, others -1.
int32_t CashDocumentType(uint8_t ModeStatus);
// An amount by the device's rule: whole units when it counts whole units,
// else hundredths (halves away from zero).
double CashSumm(TFiscalPrinter& Driver, double Value);
// The quantity rounded to thousandths.
double CashQuantity(TFiscalPrinter& Driver);
// The item name: the printed line the settings choose, else the item's own text.
std::string CashWareName(const TCashParamRec& Params, bool ReceiptOpened,
                         const std::vector<std::string>& PrintedLines, const std::string& OwnText);
