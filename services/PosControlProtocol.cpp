/*
 * Turns the driver's properties around each command into lines of text. BeforeCommand fetches what
 * has to be read before the command runs, the next cash document number or the receipt's subtotal;
 * AfterCommand, once the command has succeeded, picks the lines by its code. The first item or an
 * explicit opening puts out the stamp and the title, and FReceiptOpened holds them back after that
 * until the receipt is closed or voided. The lines go through AddLine, which fits them to the
 * model's width and queues them in FPackets.
 */
#include "services/PosControlProtocol.h"

#include <fmt/format.h>

#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/text/Utf8.h"
#include "services/DBReceiptFilePlugin.h"

namespace {

std::string Amount(double X) {
  return TCashControlFrame::AmountToStr(X);
}

std::string Summ2Str(double X) {
  return "=" + Amount(X);
}

// "%.4d".
std::string Number4(int32_t N) {
  return N < 0 ? "-" + fmt::format("{:04d}", -static_cast<int64_t>(N)) : fmt::format("{:04d}", N);
}

// The last Count characters of Text.
std::string Tail(const std::string& Text, size_t Count) {
  // Skips the first length - Count characters; the early return keeps that unsigned difference
  // from wrapping round.
  size_t length = journaltext::Length(Text);
  if (length <= Count) return Text;
  size_t pos = 0;
  for (size_t i = 0; i < length - Count; ++i) velkor::NextCodePoint(Text, pos);
  return Text.substr(pos);
}

std::string Head(const std::string& Text, size_t Count) {
  size_t pos = 0;
  for (size_t i = 0; i < Count && pos < Text.size(); ++i) velkor::NextCodePoint(Text, pos);
  return Text.substr(0, pos);
}

}  // namespace

int32_t TPosControlProtocol::Width() {
  return journaltext::DefaultPrintWidth(FDriver.FUModel);
}

void TPosControlProtocol::AddLine(const std::string& Text) {
  FPackets.push_back(UnicodeToAnsi(Tail(Text, static_cast<size_t>(Width())), 1251));
}

// Right is given up when no blank can part the two: at a width of 36, lengths 30 and 6 leave Left
// alone. AddLine keeps the end of a long line, so Left is cut here first to keep its beginning.
void TPosControlProtocol::AddPair(const std::string& Left, const std::string& Right) {
  const int64_t w = Width();
  const int64_t gap = w - static_cast<int64_t>(journaltext::Length(Left)) -
                      static_cast<int64_t>(journaltext::Length(Right));
  if (gap > 0)
    AddLine(Left + std::string(static_cast<size_t>(gap), ' ') + Right);
  else
    AddLine(Head(Left, static_cast<size_t>(w)));
}

std::string TPosControlProtocol::TaxData() {
  return journaltext::TaxLetters(FDriver.Tax1, FDriver.Tax2, FDriver.Tax3, FDriver.Tax4);
}

// A failed read gives 0, so the callers, which add 1, then print number 1.
int32_t TPosControlProtocol::ReadOperationRegister(int32_t Number) {
  FDriver.RegisterNumber = Number;
  if (FDriver.GetOperationReg() != 0) return 0;
  return FDriver.FContentsOfOperationRegister;
}

// GetECRStatus may change the driver's properties, which the lines after the stamp still need as
// the command left them. The state is therefore copied first and put back on both ways out, before
// an exception goes on.
void TPosControlProtocol::PrintStamp() {
  auto saved = std::make_unique<TDriverState>();
  saved->Assign(FDriver);
  try {
    AddLine("");
    if (!Params.PosControlReceiptSeparator.empty()) AddLine(Params.PosControlReceiptSeparator);
    FDriver.GetECRStatus();
    int64_t serial = 0;
    try {
      // Text that does not start with a number makes stoll throw; that and a value outside 32 bits
      // both become 0, printed as "00000000".
      serial = std::stoll(FDriver.SerialNumber);
      if (serial < INT32_MIN || serial > INT32_MAX) serial = 0;
    } catch (...) {
      serial = 0;
    }
    const std::string serialText = serial == -1 ? "????????" : fmt::format("{:08d}", serial);
    int64_t inn = 0;
    try {
      size_t used = 0;
      // used tells how far stoll read, so an INN with other characters behind its digits counts as
      // 0 and not as its leading part.
      inn = std::stoll(FDriver.INN, &used);
      if (used != FDriver.INN.size()) inn = 0;
    } catch (...) {
      inn = 0;
    }
    const int digits = FDriver.GetPrinterModel().GetInnDigitCount();
    // The inner braces take the width from digits: an inn of 7701 with 12 digits gives
    // "000000007701".
    const std::string innText =
        inn == 0xFFFFFFFFFFFFLL ? "????????????" : fmt::format("{:0{}d}", inn, digits);
    AddLine(fmt::format("ККМ {} ИНН {}  #{}", serialText, innText,
                        Number4(FDriver.DocumentNumber + 1)));
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    DecodeDate(FDriver.FECRDate, y, mo, d);
    DecodeTime(FDriver.FECRTime, h, mi, s, ms);
    AddPair(fmt::format("{:02d}.{:02d}.{:02d} {:02d}:{:02d}", d, mo, y % 100, h, mi),
            GetOperatorName());
  } catch (...) {
    FDriver.Assign(*saved);
    throw;
  }
  FDriver.Assign(*saved);
}

void TPosControlProtocol::OpenReceipt(TDocType Type) {
  // PrintItem calls this for each item, so the flag keeps the stamp and title to one per receipt.
  if (FReceiptOpened) return;
  PrintStamp();
  static const char* const kNames[] = {"ПРОДАЖА", "ПОКУПКА", "ВОЗВРАТ ПОКУПКИ", "ВОЗВРАТ ПРОДАЖИ",
                                       ""};
  const auto index = static_cast<int32_t>(Type);
  // The type picks the register, from 148 for the first to 151 for the fourth, and the value plus
  // one is printed: 41 gives "№0042". An unknown type has no register and prints 1.
  const int32_t number = Type == TDocType::dtUnknown ? 1 : ReadOperationRegister(148 + index) + 1;
  AddPair(kNames[index], "№" + Number4(number));
  FReceiptOpened = true;
}

void TPosControlProtocol::PrintItem(TDocType Type) {
  OpenReceipt(Type);
  AddLine(FDriver.StringForPrinting);
  AddPair("", TCashControlFrame::QuantityToStr(FDriver.Quantity) + " X " + Amount(FDriver.Price));
  AddPair(fmt::format("{:02d}", FDriver.Department),
          Summ2Str(FDriver.Quantity * FDriver.Price) + TaxData());
}

// FDocNumber must already have been set by BeforeCommand for the same command.
void TPosControlProtocol::CashDocument(const std::string& Title) {
  PrintStamp();
  AddPair(Title, "№" + Number4(FDocNumber));
  AddPair("", Summ2Str(CurrencyToDouble(FDriver.Summ1)));
}

void TPosControlProtocol::CloseCheck() {
  FReceiptOpened = false;
  AddLine(FDriver.StringForPrinting);
  double total = FRecSumm;
  if (FDriver.DiscountOnCheck >= 0.005) {
    AddPair("ВСЕГО", Summ2Str(FRecSumm));
    // The sum times the percentage is already in hundredths, so it is rounded there and then
    // divided: 150.50 at 10 % is 1505, which gives 15.05.
    const double discount = static_cast<double>(Round2(FRecSumm * FDriver.DiscountOnCheck)) / 100;
    AddPair("СКИДКА " + Amount(FDriver.DiscountOnCheck) + " %", Summ2Str(discount) + TaxData());
    total = FRecSumm - discount;
  }
  AddPair("ИТОГ", Summ2Str(total));
  const std::pair<Currency, const char*> payments[] = {{FDriver.Summ1, "НАЛИЧНЫМИ"},
                                                       {FDriver.Summ2, "КРЕДИТОМ"},
                                                       {FDriver.Summ3, "ТАРОЙ"},
                                                       {FDriver.Summ4, "ПЛАТ. КАРТОЙ"}};
  for (const auto& [amount, name] : payments)
    if (amount > 0) AddPair(name, Summ2Str(CurrencyToDouble(amount)));
  if (FDriver.Change > 0) AddPair("СДАЧА", Summ2Str(CurrencyToDouble(FDriver.Change)));
}

void TPosControlProtocol::BeforeCommand(int32_t Code) {
  TCashProtocol::BeforeCommand(Code);
  switch (Code) {
    case 0x50:
      FDocNumber = ReadOperationRegister(155) + 1;
      break;
    case 0x51:
      FDocNumber = ReadOperationRegister(156) + 1;
      break;
    case 0x85:
      // Cleared first, so that a failed subtotal does not leave the previous receipt's sum for
      // CloseCheck.
      FRecSumm = 0;
      if (FDriver.CheckSubTotal() == 0) FRecSumm = CurrencyToDouble(FDriver.Summ1);
      break;
    default:
      break;
  }
}

void TPosControlProtocol::AfterCommand(int32_t Code) {
  TCashProtocol::AfterCommand(Code);
  // A command that failed adds no lines and leaves FReceiptOpened as it was.
  if (FDriver.ResultCode != 0) return;
  auto textAndPair = [&](const char* Title) {
    AddLine(FDriver.StringForPrinting);
    AddPair(Title, Summ2Str(CurrencyToDouble(FDriver.Summ1)));
  };
  switch (Code) {
    case 0x12:
    case 0x17:
    case 0x2F:
      AddLine(FDriver.StringForPrinting);
      break;
    case 0x50:
      CashDocument("ВНЕСЕНИЕ");
      break;
    case 0x51:
      CashDocument("ВЫПЛАТА");
      break;
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83:
      // The codes 0x80 to 0x83 become the enum values 0 to 3, so the order of TDocType must not
      // change.
      PrintItem(static_cast<TDocType>(Code - 0x80));
      break;
    case 0x84:
      AddLine(FDriver.StringForPrinting);
      AddPair("СТОРНО",
              TCashControlFrame::QuantityToStr(FDriver.Quantity) + " X " + Amount(FDriver.Price));
      AddPair(fmt::format("{:02d}", FDriver.Department),
              Summ2Str(FDriver.Quantity * FDriver.Price));
      break;
    case 0x85:
      CloseCheck();
      break;
    case 0x86:
      textAndPair("СКИДКА");
      break;
    case 0x87:
      textAndPair("НАДБАВКА");
      break;
    case 0x88:
      FReceiptOpened = false;
      AddLine("ЧЕК АННУЛИРОВАН");
      break;
    case 0x8A:
      textAndPair("СТОРНО СКИДКИ");
      break;
    case 0x8B:
      textAndPair("СТОРНО НАДБАВКИ");
      break;
    case 0x8D: {
      // Takes bits 4 to 7: 0x18 gives 1, which is dtBuy, and 4 to 15 give dtUnknown.
      const int32_t kind = (FDriver.FullECRMode >> 4) & 0x0F;
      OpenReceipt(kind <= 3 ? static_cast<TDocType>(kind) : TDocType::dtUnknown);
      break;
    }
    default:
      break;
  }
}
