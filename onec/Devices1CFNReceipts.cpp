// FN receipts of interfaces 1.7 and 2.2: the receipt package registered item
// by item with its tags, the closings, the text document, and the recovery
// from a device that lost its FN in the middle of a receipt.

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/DriverTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/untUtil.h"
#include "onec/Devices1C.h"
#include "onec/DriverCalls.h"
#include "onec/Positions1C.h"
#include "onec/XmlUtils.h"
#include "platform/com/OleVariant.h"
#include "platform/text/Utf8.h"

namespace {

using drivercalls::B;
using drivercalls::Call;
using drivercalls::Get;
using drivercalls::Put;
using drivercalls::TFinally;

// The device lost its FN (2Fh); a reboot brings it back.
constexpr int32_t kErrorFNLost = 47;
// The table, row and field that keep the next document off the paper.
using drivercalls::kPrintRow;
using drivercalls::kPrintSuppressField;
using drivercalls::kPrintTable;
using drivercalls::kTagByte;
using drivercalls::kTagString;
using drivercalls::kTagVLN;
// Payment-object signs whose items print no name and quantity.
constexpr int32_t kNonSaleIncome = 15;
constexpr int32_t kInsurance = 16;
// Slack for comparing sums held as doubles, where a difference of one hundredth can come out a
// hair above or below 0.01.
constexpr double kTolerance = 1e-8;

const char* const kNonFiscalOpened = "Открыт нефискальный чек - операция невозможна";

// Two decimals whatever the value, so 5 prints as "5.00"; used for printed text, while the sums
// sent to the driver go through Money and ItemPrice.
std::string Fixed2(double Value) {
  return fmt::format("{:.2f}", Value);
}

}  // namespace

// The byte with bit n set, n being the trimmed Sign as a decimal 0..7; a
// sign that is not such a number raises EConvertError.
int32_t TDevice1C::AgentSignBit(const std::string& Sign) {
  const std::string text = Trim2(Sign);
  int32_t n = -1;
  try {
    // stoi stops at the first character that is not a digit, so "3x" would pass as 3; comparing
    // used with the length turns it away. "6" gives 1 << 6 = 64. Empty text makes stoi throw and
    // ends in the same EConvertError.
    size_t used = 0;
    n = std::stoi(text, &used);
    if (used != text.size()) n = -1;
  } catch (const std::exception&) {
    n = -1;
  }
  if (n < 0 || n > 7) throw EConvertError("'" + Sign + "' is not a valid integer value");
  return 1 << n;
}

// ---------------------------------------------------------------- tags

void TDevice1C::AddStrTag(int32_t Tag, const std::string& Value) {
  // Adds one string to the structured tag opened by FNBeginSTLVTag, so it belongs between that
  // call and FNSendSTLVTag or FNSendSTLVTagOperation. An empty value is left out of the structure
  // and is no error.
  if (Value.empty()) return;
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, Tag);
  Put(d, &IVelkor49::Set_TagType, kTagString);
  Put(d, &IVelkor49::Set_TagValueStr, Value);
  Check(Call(d, &IVelkor49::FNAddTag));
}

// Sends a string tag for the receipt as a whole. The properties must be set before FNSendTag,
// which takes its tag from them. An empty value sends nothing, so callers pass optional fields
// unchecked.
void TDevice1C::SendStrTag(int32_t Tag, const std::string& Value) {
  if (Value.empty()) return;
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, Tag);
  Put(d, &IVelkor49::Set_TagType, kTagString);
  Put(d, &IVelkor49::Set_TagValueStr, Value);
  Check(Call(d, &IVelkor49::FNSendTag), GetRes("Ошибка передачи тега ") + std::to_string(Tag));
}

// The counterpart of SendStrTag for a single item: FNSendTagOperation ties the tag to an
// operation, and the error text says so. Empty values are skipped here too.
void TDevice1C::SendStrTagOperation(int32_t Tag, const std::string& Value) {
  if (Value.empty()) return;
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, Tag);
  Put(d, &IVelkor49::Set_TagType, kTagString);
  Put(d, &IVelkor49::Set_TagValueStr, Value);
  Check(Call(d, &IVelkor49::FNSendTagOperation),
        GetRes("Ошибка передачи тега ") + std::to_string(Tag) + GetRes(" в операции"));
}

// Operation chooses between a tag of the item and one of the whole receipt; Prefix is the text
// handed to Check for a failure.
void TDevice1C::SendByteTag(int32_t Tag, int32_t Value, bool Operation, const std::string& Prefix) {
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, Tag);
  Put(d, &IVelkor49::Set_TagType, kTagByte);
  Put(d, &IVelkor49::Set_TagValueInt, Value);
  Check(Operation ? Call(d, &IVelkor49::FNSendTagOperation) : Call(d, &IVelkor49::FNSendTag),
        Prefix);
}

void TDevice1C::SetSenderEmail(const std::string& Email) {
  GetLogger().Debug("SetSenderEmail: " + Email);
  if (Email.empty()) return;
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, 1117);
  Put(d, &IVelkor49::Set_TagType, kTagString);
  Put(d, &IVelkor49::Set_TagValueStr, Email);
  Check(Call(d, &IVelkor49::FNSendTag), GetRes("Ошибка передачи тега 1117"));
}

// Sends the agent and purveyor data of one item. Tags 1223 and 1224 are structures: begin, add the
// filled fields, send. Each begin must be followed by its own send before the next structure
// starts, as both use the same driver object and its TagNumber.
void TDevice1C::SendAgentDataOperation(const Positions1C::TAgentData& AgentData,
                                       const TPurveyorData& PurveyorData,
                                       const std::string& AgentSign) {
  IVelkor49& d = GetDriver();
  if (AgentData.Enabled) {
    Put(d, &IVelkor49::Set_TagNumber, 1223);
    Check(Call(d, &IVelkor49::FNBeginSTLVTag));
    AddStrTag(1044, AgentData.PayingAgentOperation);
    AddStrTag(1073, AgentData.PayingAgentPhone);
    AddStrTag(1074, AgentData.ReceivePaymentsOperatorPhone);
    AddStrTag(1075, AgentData.MoneyTransferOperatorPhone);
    AddStrTag(1026, AgentData.MoneyTransferOperatorName);
    AddStrTag(1005, AgentData.MoneyTransferOperatorAddress);
    AddStrTag(1016, AgentData.MoneyTransferOperatorVATIN);
    Check(Call(d, &IVelkor49::FNSendSTLVTagOperation),
          GetRes("Ошибка передачи тега 1223 в операции"));
  }
  if (PurveyorData.Enabled) {
    Put(d, &IVelkor49::Set_TagNumber, 1224);
    Check(Call(d, &IVelkor49::FNBeginSTLVTag));
    GetLogger().Debug("PurveyorPhone: " + PurveyorData.PurveyorPhone);
    AddStrTag(1171, PurveyorData.PurveyorPhone);
    GetLogger().Debug("PurveyorName: " + PurveyorData.PurveyorName);
    AddStrTag(1225, PurveyorData.PurveyorName);
    Check(Call(d, &IVelkor49::FNSendSTLVTagOperation),
          GetRes("Ошибка передачи тега 1224 в операции"));
  }
  // The purveyor's VATIN is a tag of its own outside structure 1224, and depends on being filled,
  // not on PurveyorData.Enabled.
  if (!PurveyorData.PurveyorVATIN.empty()) {
    Put(d, &IVelkor49::Set_TagNumber, 1226);
    Put(d, &IVelkor49::Set_TagType, kTagString);
    Put(d, &IVelkor49::Set_TagValueStr, PurveyorData.PurveyorVATIN);
    Check(Call(d, &IVelkor49::FNSendTagOperation), GetRes("Ошибка передачи тега 1226 в операции"));
  }
  GetLogger().Debug("AgentSign: " + AgentSign);
  if (AgentSign.empty()) return;
  // The item's agent sign goes as a bit mask: sign "5" is sent as 32. A sign outside 0 to 7 raises
  // before anything is sent for this tag.
  SendByteTag(1222, AgentSignBit(AgentSign), true, GetRes("Ошибка передачи тега 1222 в операции"));
}

// ---------------------------------------------------------------- item lines

std::string TDevice1C::PaymentTypeSignToStr(int32_t Sign) {
  static const char* const kNames[] = {
      "ПРЕДОПЛАТА 100%",           "ПРЕДОПЛАТА",        "АВАНС",         "ПОЛНЫЙ РАСЧЕТ",
      "ЧАСТИЧНЫЙ РАСЧЕТ И КРЕДИТ", "ПЕРЕДАЧА В КРЕДИТ", "ОПЛАТА КРЕДИТА"};
  // Signs count from 1 and the array from 0, so sign 4 takes kNames[3], "ПОЛНЫЙ РАСЧЕТ". A sign
  // out of range gets the text for unknown instead of an error.
  if (Sign >= 1 && Sign <= 7) return GetRes(kNames[Sign - 1]);
  return GetRes("НЕИЗВ.");
}

std::string TDevice1C::PaymentItemSignToStr(int32_t Sign) {
  static const char* const kNames[] = {"ТОВАР",
                                       "АТ",
                                       "РАБОТА",
                                       "УСЛУГА",
                                       "СТАВКА ИГРЫ",
                                       "ВЫИГРЫШ АИ",
                                       "СТАВКА ЛОТЕРЕИ",
                                       "ВЫИГРЫШ ЛОТЕРЕИ",
                                       "РИД",
                                       "ПЛАТЕЖ",
                                       "АВ",
                                       "СПР",
                                       "ИПР",
                                       "ИМУЩЕСТВЕННОЕ ПРАВО",
                                       "ВНЕРЕЛЕАЛИЗАЦИОННЫЙ ДОХОД",
                                       "СТРАХОВЫЕ ВЗНОСЫ",
                                       "ТОРГОВЫЙ СБОР",
                                       "КУРОРТНЫЙ СБОР",
                                       "ЗАЛОГ"};
  // The bound must grow together with kNames: 19 names for signs 1 to 19.
  if (Sign >= 1 && Sign <= 19) return GetRes(kNames[Sign - 1]);
  return GetRes("НЕИЗВ.");
}

std::string TDevice1C::QuantityToStr(double Value) {
  // The shortest text that reads back as the same double, so 0.1 prints as "0.1" with no padding
  // zeros, unlike the sums.
  return fmt::format("{}", Value);
}

// Sets Left and Right at the two edges of the paper line by filling the gap with spaces. With a
// line of 32, "СКИДКА" (6) and "10.00" (5) get 21 spaces between them. When the two do not fit, or
// the line length is not positive, one space parts them and PrintStringWithWrap deals with the
// length.
void TDevice1C::PrintPair(const std::string& Left, const std::string& Right) {
  // Counted in UTF-16 units, since the strings are UTF-8 and a Cyrillic letter takes two bytes
  // there; byte lengths would make the gap too short.
  const size_t used = Utf16Length(Left) + Utf16Length(Right);
  const size_t length = FLineLength > 0 ? static_cast<size_t>(FLineLength) : 0;
  const std::string line =
      length <= used ? Left + " " + Right : Left + std::string(length - used, ' ') + Right;
  GetLogger().Debug(">>" + line);
  PrintStringWithWrap(line);
}

// Registers an item whose Amount may not equal Price times Quantity. The unit price is worked out
// again from Amount, and what is lost against the original price is shown as a discount, or as a
// surcharge when negative. If one rounded price can't yield the amount, the item is split into two
// lines whose totals add up to it.
void TDevice1C::PrintFiscalStringFN2(const std::string& Name, double Quantity, double Price,
                                     double Amount, int32_t Department, int32_t Tax) {
  CheckReceiptOpened();
  SetAdminPassword();
  if (!FIsFiscalCheck) RaiseError(2001, GetRes(kNonFiscalOpened));
  const double discount = ExRound(Price * Quantity - Amount, 0.01);
  // These items carry no codes, agent data or extra tags of their own; they are registered with
  // payment sign 4 and item sign 1, "ПОЛНЫЙ РАСЧЕТ" and "ТОВАР" in the tables above.
  auto line = [&](double Q, double P, double T, double D) {
    PrintFiscalLineFN(Name, Q, P, T, D, Department, Tax, {}, {}, {}, {}, 4, 1, {}, {}, {}, {}, {});
  };
  // A quantity of 0 is registered as 1, which also keeps the division below from dividing by zero.
  // The amount itself becomes the price, so nothing needs rounding to fit.
  if (Quantity == 0 || Quantity == 1) {
    line(1, ExRound(Amount, 0.01), ExRound(Amount, 0.01), ExRound(Price - Amount, 0.01));
    return;
  }
  // For 3 units at 40.00 with an amount of 100.00, calcPrice is 33.33, newAmount 99.99 and diff
  // -0.01.
  const double calcPrice = ExRound(Amount / Quantity, 0.01);
  const double newAmount = ExRound(Quantity * calcPrice, 0.01);
  const double diff = newAmount - Amount;
  GetLogger().Debug(fmt::format("Calc price {:.2f}", calcPrice));
  GetLogger().Debug(fmt::format("New amount {:.2f}", newAmount));
  GetLogger().Debug(fmt::format("Diff {:.2f}", diff));
  // One hundredth off is accepted on a single line, because the total is passed along and stays
  // exact: 3 at 33.33 with total 100.00 and discount 20.00. kTolerance is needed because 99.99 -
  // 100 as doubles may fall slightly below -0.01.
  if (diff >= -0.01 - kTolerance && diff <= 0.01 + kTolerance) {
    line(ExRound(Quantity, 0.000001), calcPrice, ExRound(Amount, 0.01), discount);
    return;
  }
  // Price times quantity can't meet the amount: some units go one hundredth
  // cheaper (or dearer) on a second line.
  const double n = std::fabs(ExRound(diff / 0.01, 0.000001));
  // For 7 units and 100.00, calcPrice is 14.29, newAmount 100.03 and diff 0.03, so n is 3 and
  // price2 is 14.28. The lines are 4 at 14.29 = 57.16 and 3 at 14.28 = 42.84, together 100.00.
  // With a negative diff, as for 7 units and 50.00 (7.14, diff -0.02), price2 is dearer: 5 at 7.14
  // and 2 at 7.15.
  const double price2 = calcPrice - ExRound(diff / n, 0.01);
  // The rounded price is off by at most half a hundredth, so n stays near half the quantity at
  // most and this line keeps a positive quantity. The discount is left for the second line, so
  // that it is printed once for the item.
  line(Quantity - n, calcPrice, ExRound((Quantity - n) * calcPrice, 0.01), 0);
  line(n, price2, ExRound(n * price2, 0.01), discount);
}

// Items of interface 2.2 come with the discounted price and sum already worked out, so they are
// passed on without the recalculation and splitting done in PrintFiscalStringFN2.
void TDevice1C::PrintFiscalString22(const TFiscalString22& Item) {
  CheckReceiptOpened();
  SetAdminPassword();
  if (!FIsFiscalCheck) RaiseError(2001, GetRes(kNonFiscalOpened));
  PrintFiscalLineFN(Item.Name, Item.Quantity, Item.PriceWithDiscount, Item.SumWithDiscount,
                    Item.DiscountSum, Item.Department, Item.Tax, Item.ItemCodeData, Item.AgentData,
                    Item.PurveyorData, Item.AgentSign, Item.SignMethodCalculation,
                    Item.SignCalculationObject, Item.CountryOfOfigin, Item.CustomsDeclaration,
                    Item.ExciseAmount, Item.AdditionalAttribute, Item.MeasurementUnit);
}

// Prints the readable lines of an item and registers it with its tags. The printed text and the
// registered operation are separate steps fed from the same arguments, so a change to one of them
// usually needs the other looked at as well.
void TDevice1C::PrintFiscalLineFN(
    const std::string& Name, double Quantity, double Price, double Total, double Discount,
    int32_t Department, int32_t Tax, const TItemCodeData& ItemCodeData,
    const Positions1C::TAgentData& AgentData, const TPurveyorData& PurveyorData,
    const std::string& AgentSign, int32_t PaymentTypeSign, int32_t PaymentItemSign,
    const std::string& CountryOfOrigin, const std::string& CustomsDeclaration,
    const std::string& ExciseAmount, const std::string& AdditionalAttribute,
    const std::string& MeasurementUnit) {
  CheckReceiptOpened();
  SetAdminPassword();
  if (!FIsFiscalCheck) RaiseError(2001, GetRes(kNonFiscalOpened));
  // Refused before the lines above the item are printed: a discount is only
  // printed, and printed as it stands it would run over the paper.
  const std::string operationError = GetRes("Ошибка FNOperation");
  // Called for their checks alone, the results being dropped; DoOperation converts the price and
  // total again when it sets them.
  ItemPrice(Price, operationError);
  Money(Total, "Summ1", operationError);
  Money(Discount, "DiscountSum", operationError);
  PrintTextLines(Name, Quantity, Price, Total, Discount, Department, Tax, ItemCodeData,
                 PaymentTypeSign, PaymentItemSign);
  auto bind = [&] {
    BindTags(ItemCodeData, AgentData, PurveyorData, AgentSign, CountryOfOrigin, CustomsDeclaration,
             ExciseAmount, AdditionalAttribute, MeasurementUnit);
  };
  auto operation = [&] {
    DoOperation(Name, Quantity, Price, Total, Department, Tax, PaymentTypeSign, PaymentItemSign);
  };
  // The second model family takes an item's tags before the item.
  if (IsModelType2(GetModelID())) {
    bind();
    operation();
  } else {
    operation();
    bind();
  }
}

void TDevice1C::PrintTextLines(const std::string& Name, double Quantity, double Price, double Total,
                               double Discount, int32_t Department, int32_t Tax,
                               const TItemCodeData& ItemCodeData, int32_t PaymentTypeSign,
                               int32_t PaymentItemSign) {
  // Items with signs 15 and 16 skip the whole block, leaving just the tax name and the discount
  // line; DoOperation passes their name without the "//" prefix.
  if (PaymentItemSign != kNonSaleIncome && PaymentItemSign != kInsurance) {
    PrintText(Name, true);
    PrintPair("", QuantityToStr(Quantity) + " \x0B " + Fixed2(Price));
    // Department 0 means none and prints a blank on the left; 1 to 16 index FDepartments from 0,
    // so the check must stay ahead of the lookup.
    if (Department < 0 || Department > 16) throw std::runtime_error("Invalid Department value");
    PrintPair(Department == 0 ? std::string(" ") : FDepartments[Department - 1],
              "\x1F" + Fixed2(Total));
    // The mark shows only for an item with both a stamp type and a GTIN, though BindTags sends the
    // item code for the stamp type alone.
    if (!ItemCodeData.StampType.empty() && !ItemCodeData.GTIN.empty()) PrintPair("", "[M]");
    if (FFFDVersion == 2 && FParams.EnablePaymentSignPrint) {
      // Payment sign 4 is left unnamed and only the kind of item is printed; any other sign is
      // printed to the left of it.
      if (PaymentTypeSign == 4)
        PrintPair("", PaymentItemSignToStr(PaymentItemSign));
      else
        PrintPair(PaymentTypeSignToStr(PaymentTypeSign), PaymentItemSignToStr(PaymentItemSign));
    }
  }
  // Tax numbers 1 to 6 name a rate in FTaxNames; any other value, 0 among them, prints no tax
  // line.
  if (Tax >= 1 && Tax <= 6) PrintText(FTaxNames[Tax - 1], false);
  // Differences within kTolerance are rounding noise and print nothing. A negative discount is a
  // surcharge and is printed with its sign turned, so -1.50 shows as 1.50.
  if (Discount > kTolerance)
    PrintPair(GetRes("СКИДКА"), Fixed2(Discount));
  else if (Discount < -kTolerance)
    PrintPair(GetRes("НАДБАВКА"), Fixed2(-Discount));
}

// Registers one item through FNOperation. All the properties are filled in first, including the
// unused ones, because the driver object is shared with the other calls, and a value set earlier,
// such as BarCode in BindTags, must not slip into this item.
void TDevice1C::DoOperation(const std::string& Name, double Quantity, double Price, double Total,
                            int32_t Department, int32_t Tax, int32_t PaymentTypeSign,
                            int32_t PaymentItemSign) {
  IVelkor49& d = GetDriver();
  const std::string operationError = GetRes("Ошибка FNOperation");
  // Both conversions come before the first Put, so a value that does not fit leaves the driver's
  // properties untouched.
  const Currency price = ItemPrice(Price, operationError);
  const Currency total = Money(Total, "Summ1", operationError);
  Put(d, &IVelkor49::Set_Tax1, Tax);
  Put(d, &IVelkor49::Set_Tax2, 0);
  Put(d, &IVelkor49::Set_Tax3, 0);
  Put(d, &IVelkor49::Set_Tax4, 0);
  const bool bare = PaymentItemSign == kNonSaleIncome || PaymentItemSign == kInsurance;
  // Names already printed by PrintTextLines are passed with the "//" prefix; those of signs 15 and
  // 16, which it does not print, are passed as they are.
  Put(d, &IVelkor49::Set_StringForPrinting, bare ? Name : "//" + Name);
  Put(d, &IVelkor49::Set_Price, price);
  Put(d, &IVelkor49::Set_Quantity, Quantity);
  // The total is given explicitly, since it may differ from price times quantity: 3 at 33.33 must
  // register as 100.00 and not as 99.99.
  Put(d, &IVelkor49::Set_Summ1Enabled, VARIANT_TRUE);
  Put(d, &IVelkor49::Set_Summ1, total);
  Put(d, &IVelkor49::Set_Department, Department);
  Put(d, &IVelkor49::Set_BarCode, std::string("0"));
  Put(d, &IVelkor49::Set_DiscountName, std::string());
  Put(d, &IVelkor49::Set_TaxValueEnabled, VARIANT_FALSE);
  Put(d, &IVelkor49::Set_PaymentTypeSign, PaymentTypeSign);
  Put(d, &IVelkor49::Set_PaymentItemSign, PaymentItemSign);
  Put(d, &IVelkor49::Set_CheckType, fRecType);
  Check(Call(d, &IVelkor49::FNOperation), operationError);
}

// Sends what belongs to one item beyond its price: marking, item code, string tags, excise and
// agent data. Depending on the model it runs just before or just after DoOperation, so it must not
// assume that the item is already registered.
void TDevice1C::BindTags(const TItemCodeData& ItemCodeData,
                         const Positions1C::TAgentData& AgentData,
                         const TPurveyorData& PurveyorData, const std::string& AgentSign,
                         const std::string& CountryOfOrigin, const std::string& CustomsDeclaration,
                         const std::string& ExciseAmount, const std::string& AdditionalAttribute,
                         const std::string& MeasurementUnit) {
  IVelkor49& d = GetDriver();
  // The marking code is bound only while a marking-code session is open, and not on the second
  // model family. doProcessCheck clears FSessionRegOpened when it ends, so the flag holds for one
  // receipt.
  if (!IsModelType2(GetModelID()) && !ItemCodeData.MarkingCode.empty() && FSessionRegOpened) {
    Put(d, &IVelkor49::Set_BarCode, ItemCodeData.MarkingCode);
    Check(Call(d, &IVelkor49::FNBindMarkingItem));
  }
  GetLogger().Debug("M StampType = " + ItemCodeData.StampType);
  GetLogger().Debug("M Stamp = " + ItemCodeData.Stamp);
  GetLogger().Debug("M SerialNumber = " + ItemCodeData.SerialNumber);
  GetLogger().Debug("M GTIN = " + ItemCodeData.GTIN);
  if (!ItemCodeData.StampType.empty()) {
    try {
      const std::string text = Trim2(ItemCodeData.StampType);
      size_t used = 0;
      const int32_t t = std::stoi(text, &used);
      if (used != text.size()) throw EConvertError(text);
      // Type 1520 arrives as decimal digits but is meant as hexadecimal: it is sent as 0x1520,
      // which is 5408. Other types go as the number they spell. Text with trailing characters is
      // refused through the throw above, reworded by the catch.
      Put(d, &IVelkor49::Set_MarkingType, t == 1520 ? 0x1520 : t);
    } catch (const std::exception&) {
      throw std::runtime_error("Invalid Stamp Type value " + ItemCodeData.StampType);
    }
    // For marking type 2 the Stamp field takes the place of the serial number. The type is read
    // back from the driver, which was given it just above.
    Put(d, &IVelkor49::Set_SerialNumber,
        Get(d, &IVelkor49::Get_MarkingType) == 2 ? ItemCodeData.Stamp : ItemCodeData.SerialNumber);
    Put(d, &IVelkor49::Set_GTIN, ItemCodeData.GTIN);
    Check(Call(d, &IVelkor49::FNSendItemCodeData));
  }
  SendStrTagOperation(1230, CountryOfOrigin);
  SendStrTagOperation(1231, CustomsDeclaration);
  SendStrTagOperation(1191, AdditionalAttribute);
  SendStrTagOperation(1197, MeasurementUnit);
  SendExciseAmountOperation(ExciseAmount);
  SendAgentDataOperation(AgentData, PurveyorData, AgentSign);
}

// Sends the excise amount as a whole number of hundredths. Unlike the other item tags, a bad
// amount or a refused tag is logged and not raised, so the receipt goes on without tag 1229.
void TDevice1C::SendExciseAmountOperation(const std::string& ExciseAmount,
                                          const std::string& Prefix) {
  if (ExciseAmount.empty()) return;
  try {
    Currency amount = 0;
    if (!TryStrToCurrency1C(ExciseAmount, amount))
      throw EConvertError("'" + ExciseAmount + "' is not a valid floating point value");
    // Currency is a scaled integer with four decimals, so the division leaves hundredths and cuts
    // off the rest: "12.34" is held as 123400 and becomes 1234, and so does "12.3456".
    const int64_t kopecks = amount / (kCurrencyScale / 100);
    IVelkor49& d = GetDriver();
    Put(d, &IVelkor49::Set_TagNumber, 1229);
    Put(d, &IVelkor49::Set_TagType, kTagVLN);
    Put(d, &IVelkor49::Set_TagValueVLN, std::to_string(kopecks));
    Check(Call(d, &IVelkor49::FNSendTagOperation), Prefix);
  } catch (const std::exception& E) {
    GetLogger().Error(E.what());
  }
}

// ---------------------------------------------------------------- receipts

void TDevice1C::SendTags(const TPositions1C& Package) {
  // Sends the tags of the receipt as a whole, after it is opened and before its items. The
  // additional attribute is also printed, which is done separately because sending the tag is a
  // different driver call.
  SendStrTag(1192, Package.AdditionalAttribute);
  if (!Package.AdditionalAttribute.empty())
    PrintPair(GetRes("ДОП.РЕКВ."), Package.AdditionalAttribute);
  const Positions1C::TAgentData& agent = Package.AgentData;
  // On the receipt the agent's fields go as separate tags, while SendAgentDataOperation wraps the
  // same numbers in structure 1223 for an item. The sign likewise uses 1057 here and 1222 there.
  if (agent.Enabled) {
    SendStrTag(1044, agent.PayingAgentOperation);
    SendStrTag(1073, agent.PayingAgentPhone);
    SendStrTag(1074, agent.ReceivePaymentsOperatorPhone);
    SendStrTag(1075, agent.MoneyTransferOperatorPhone);
    SendStrTag(1026, agent.MoneyTransferOperatorName);
    SendStrTag(1005, agent.MoneyTransferOperatorAddress);
    SendStrTag(1016, agent.MoneyTransferOperatorVATIN);
  }
  if (Package.PurveyorData.Enabled) SendStrTag(1171, Package.PurveyorData.PurveyorPhone);
  if (!Package.AgentSign.empty()) SendByteTag(1057, AgentSignBit(Package.AgentSign), false);
  IVelkor49& d = GetDriver();
  if (Package.UserAttribute.Enabled) {
    Put(d, &IVelkor49::Set_TagNumber, 1084);
    Check(Call(d, &IVelkor49::FNBeginSTLVTag));
    // The name is cut to 64 and the value to 255 UTF-16 units, so text that is too long is
    // shortened and does not fail the receipt.
    AddStrTag(1085, std::string(velkor::Utf16Head(Package.UserAttribute.Name, 64)));
    AddStrTag(1086, std::string(velkor::Utf16Head(Package.UserAttribute.Value, 255)));
    Check(Call(d, &IVelkor49::FNSendSTLVTag));
  }
  for (const auto& [tag, value] :
       {std::pair<int32_t, const std::string*>{1227, &Package.CustomerInfo},
        {1228, &Package.CustomerINN}}) {
    if (value->empty()) continue;
    Put(d, &IVelkor49::Set_TagNumber, tag);
    Put(d, &IVelkor49::Set_TagType, kTagString);
    Put(d, &IVelkor49::Set_TagValueStr, *value);
    Check(Call(d, &IVelkor49::FNSendTag));
  }
}

// Fills in the document number alone. The fiscal sign and session number are added by
// RecoverError47 once it knows that the document is the receipt in question.
TDevice1C::TLastFNDocument TDevice1C::ReadLastFNDocument() {
  IVelkor49& d = GetDriver();
  TLastFNDocument last;
  Check(Call(d, &IVelkor49::FNGetStatus));
  last.DocumentNumber = Get(d, &IVelkor49::Get_DocumentNumber);
  return last;
}

// Runs Attempt and, if it fails with error 47, reboots the device and settles what became of the
// receipt. A receipt still open is cancelled and Attempt runs once more; one closed after all is
// handed to Closed; otherwise the first error is raised. Other errors pass straight through, and
// so does any failure of the second run. Attempt must therefore be fit to run twice from the
// start.
void TDevice1C::RecoverError47(const std::function<void()>& Attempt,
                               const std::function<void(const TLastFNDocument&)>& Closed) {
  // The FN's last document before the attempt tells, after a reboot with no
  // receipt open, whether the device closed the receipt or dropped it.
  std::optional<TLastFNDocument> before;
  try {
    // The port is released at the end of this block, before Attempt, which takes the lock itself.
    // A failure here does not stop the receipt; it leaves before empty, and a lost receipt can
    // then not be taken for a closed one.
    LockPort();
    TFinally unlock([this] { UnlockPort(); });
    SetAdminPassword();
    before = ReadLastFNDocument();
  } catch (const std::exception& E) {
    GetLogger().Debug(std::string("Last FN document unknown: ") + E.what());
  }
  std::optional<EDriverError> error;
  try {
    Attempt();
    return;
  } catch (const EDriverError& E) {
    if (E.ErrorCode != kErrorFNLost) throw;
    // Kept for later, since the recovery may yet find that nothing was closed and this is the
    // error to report.
    error = E;
  }
  bool repeat = false;
  TLastFNDocument after;
  {
    LockPort();
    TFinally unlock([this] { UnlockPort(); });
    SetAdminPassword();
    GetLogger().Debug("2F error handling");
    // The order matters: the device must answer again after the reboot, and its status be read,
    // before IsPrinterRecOpened is asked, as that answer decides between repeating the receipt and
    // looking for it in the FN.
    RebootECR();
    GetLogger().Debug("2F error handling - Waiting for connect");
    WaitForConnect();
    GetLogger().Debug("2F error handling - Checking state");
    CheckStatus();
    repeat = IsPrinterRecOpened();
    if (repeat) {
      GetLogger().Debug("2F error handling - Cancelling receipt");
      Check(DrvSysAdminCancelCheck());
    } else {
      after = ReadLastFNDocument();
    }
    // Nothing is open on the device any more.
    FIsOpenedCheck = false;
    // If the last document was 120 before and is 121 now, 121 is taken as this receipt and its
    // details are read for Closed. If it is still 120, nothing is read and the saved error is
    // thrown below.
    if (!repeat && before && after.DocumentNumber > before->DocumentNumber) {
      IVelkor49& d = GetDriver();
      Put(d, &IVelkor49::Set_DocumentNumber, after.DocumentNumber);
      Check(Call(d, &IVelkor49::FNFindDocument));
      after.FiscalSign = static_cast<uint32_t>(Get(d, &IVelkor49::Get_FiscalSign));
      Check(Call(d, &IVelkor49::FNGetCurrentSessionParams));
      after.SessionNumber = Get(d, &IVelkor49::Get_SessionNumber);
    }
  }
  if (repeat) {
    GetLogger().Debug("2F error handling - repeat receipt");
    // Runs outside the locked block, as the first attempt did, and its errors reach the caller
    // without another recovery.
    Attempt();
    return;
  }
  // The receipt was closed before the device lost its FN only when the FN
  // has a document more than before; otherwise it is lost and so reported.
  if (!before || after.DocumentNumber <= before->DocumentNumber) throw *error;
  GetLogger().Debug(
      fmt::format("2F error handling - receipt closed as document {}", after.DocumentNumber));
  Closed(after);
}

// Puts back the print setting saved by doProcessCheck; a negative FPendingPrintSetting means that
// nothing is waiting. The field is cleared only after the write succeeds, so a failed restore can
// be tried again. Errors are logged and kept in, because this runs from TFinally guards, possibly
// while another exception is on its way.
void TDevice1C::RestorePrintSetting() {
  if (FPendingPrintSetting < 0) return;
  try {
    WriteTableInt(kPrintTable, kPrintRow, kPrintSuppressField, FPendingPrintSetting);
    FPendingPrintSetting = -1;
  } catch (const std::exception& E) {
    GetLogger().Error(std::string("Print setting not restored: ") + E.what());
  }
}

// Prints a receipt package under the protection of RecoverError47. The outputs are filled either
// by doProcessCheck or, when the receipt turns out to have closed before the error, from the FN's
// last document.
void TDevice1C::ProcessCheck(const std::string& CashierName, bool Electronically,
                             const std::string& CheckPackage, int32_t& CheckNumber,
                             int32_t& SessionNumber, std::string& FiscalSign,
                             std::string& AddressSiteInspections) {
  // Before the port is locked and anything sent; as every receipt package,
  // it ends a marking-code session all the same.
  try {
    RequireReceiptPackage(CheckPackage);
  } catch (...) {
    FSessionRegOpened = false;
    throw;
  }
  // A device that lost its FN refused the setting back: it takes it after
  // the reboot.
  TFinally restorePrint([this] {
    // Usually doProcessCheck has already restored the setting, and this check then spares a
    // needless port lock. The guard stands before RecoverError47, so it runs after the reboot and
    // any second attempt.
    if (FPendingPrintSetting < 0) return;
    LockPort();
    TFinally unlock([this] { UnlockPort(); });
    RestorePrintSetting();
  });
  RecoverError47(
      [&] {
        doProcessCheck(CashierName, Electronically, CheckPackage, CheckNumber, SessionNumber,
                       FiscalSign, AddressSiteInspections);
      },
      [&](const TLastFNDocument& Last) {
        CheckNumber = Last.DocumentNumber;
        SessionNumber = Last.SessionNumber;
        FiscalSign = std::to_string(Last.FiscalSign);
        AddressSiteInspections = FAddressSiteInspections;
      });
}

// One full attempt at a receipt: read the package, open, send the receipt's tags, register the
// positions, close, and read back the number and fiscal sign. RecoverError47 may call it a second
// time, so it parses the package anew and keeps the saved print setting between runs.
void TDevice1C::doProcessCheck(const std::string& CashierName, bool Electronically,
                               const std::string& CheckPackage, int32_t& CheckNumber,
                               int32_t& SessionNumber, std::string& FiscalSign,
                               std::string& AddressSiteInspections) {
  GetLogger().Debug("ProcessCheck( Cashier " + CashierName + ")");
  GetLogger().Debug("CheckPackage: " + CheckPackage);
  LockPort();
  // Guards run in reverse order of declaration: the print setting declared below is written back
  // first, while the port is still locked, and then the port is released.
  TFinally unlock([this] {
    FSessionRegOpened = false;
    UnlockPort();
  });
  SetAdminPassword();
  AddressSiteInspections = FAddressSiteInspections;
  // An electronic receipt keeps the next document off the paper; the
  // setting goes back as found on every way out, or later documents would
  // stay unprinted too.
  TFinally restorePrint([this] { RestorePrintSetting(); });
  if (Electronically && !IsModelType2(GetModelID())) {
    // A value still pending from a failed restore is the real original. Reading the table again on
    // a second attempt could pick up the 1 written below and make it permanent.
    if (FPendingPrintSetting < 0)
      FPendingPrintSetting = ReadTableInt(kPrintTable, kPrintRow, kPrintSuppressField);
    WriteTableInt(kPrintTable, kPrintRow, kPrintSuppressField, 1);
  }
  TPositions1C package;
  package.FFDVersion = FFFDVersion;
  package.BPOVersion = GetBPOVersion();
  package.ItemNameLength = FParams.ItemNameLength;
  package.ReadFromXML(CheckPackage, false);
  // No line and a negative price are refused before the receipt opens.
  RequireFiscalLine<TFiscalString, TFiscalString22>(package);
  RefuseNegativePrices<TFiscalString22>(package);
  const bool is22 = GetBPOVersion() == 22;
  int32_t receiptNumber = 0;
  // Interface 2.2 takes the cashier from the package, earlier ones from the argument. The number
  // returned in receiptNumber is not used; CheckNumber is the document number read after the
  // close.
  OpenCheckFN(is22 ? package.CashierName : CashierName, package.PaymentType, true, receiptNumber,
              SessionNumber, false);
  IVelkor49& d = GetDriver();
  try {
    // Phone and e-mail go through the same property and call, one after the other, so a package
    // with both makes two calls.
    if (!package.CustomerPhone.empty()) {
      Put(d, &IVelkor49::Set_CustomerEmail, package.CustomerPhone);
      Check(Call(d, &IVelkor49::FNSendCustomerEmail));
    }
    if (!package.CustomerEmail.empty()) {
      Put(d, &IVelkor49::Set_CustomerEmail, package.CustomerEmail);
      Check(Call(d, &IVelkor49::FNSendCustomerEmail));
    }
    // The package's sender address comes first. The configured one is used only when the customer
    // left a phone or an e-mail; with neither, no sender is sent.
    if (!package.SenderEmail.empty())
      SetSenderEmail(package.SenderEmail);
    else if (!package.CustomerPhone.empty() || !package.CustomerEmail.empty())
      SetSenderEmail(FSenderEmail);
    SendTags(package);
    if (GetBPOVersion() > 21) SetCashierVATIN(package.CashierVATIN);
    // Positions are handled in package order, which is also the order on paper. Each is matched by
    // its class, and one of another class is passed over silently, so a new kind of position needs
    // a branch here.
    for (const auto& position : package) {
      if (auto* s = dynamic_cast<const TFiscalString*>(position.get()))
        PrintFiscalStringFN2(s->Name, s->Quantity, s->Price, s->Amount, s->Department, s->Tax);
      else if (auto* s22 = dynamic_cast<const TFiscalString22*>(position.get()))
        PrintFiscalString22(*s22);
      else if (auto* text = dynamic_cast<const TNonFiscalString*>(position.get()))
        PrintNonFiscalString(text->Text);
      else if (auto* barcode = dynamic_cast<const TBarcode*>(position.get()))
        PrintBarCode(barcode->BarcodeType, barcode->Barcode);
    }
  } catch (...) {
    // A receipt left open would block the next one, so it is cancelled if the device still has it.
    // A failure of the cancel is only logged, and the bare throw passes on the original error,
    // whose code RecoverError47 looks at.
    GetLogger().Debug("Cancelling check");
    try {
      if (IsPrinterRecOpened()) {
        CancelCheck();
        WaitForPrinting();
      }
    } catch (const std::exception& E) {
      GetLogger().Debug(std::string("Error cancelling check: ") + E.what());
    }
    throw;
  }
  // Closing lies outside the try above, so the handler there does not cancel a receipt whose close
  // fails. Interfaces below 2.2 know four payment sums, 2.2 has five of its own.
  const uint8_t taxType = TaxToBin(package.TaxVariant);
  if (GetBPOVersion() < 22)
    CloseCheckFN(CurrencyToDouble(package.Cash), CurrencyToDouble(package.Payment1),
                 CurrencyToDouble(package.Payment2), CurrencyToDouble(package.Payment3), taxType);
  else
    CloseCheckFN22(CurrencyToDouble(package.Cash), CurrencyToDouble(package.ElectronicPayment),
                   CurrencyToDouble(package.AdvancePayment), CurrencyToDouble(package.Credit),
                   CurrencyToDouble(package.CashProvision), taxType);
  CheckNumber = Get(d, &IVelkor49::Get_DocumentNumber);
  // The sign is an unsigned 32-bit number that the driver gives as a signed one; without the cast
  // a value of -1 would be shown as "-1" and not as 4294967295.
  FiscalSign = std::to_string(static_cast<uint32_t>(Get(d, &IVelkor49::Get_FiscalSign)));
  GetLogger().Debug("Fd FS " + std::to_string(CheckNumber) + " " + FiscalSign);
}

namespace {

const char* const kCloseError = "Ошибка закрытия чека";

// The receipt cancelled after its close failed; a failure of the cancel is
// logged, the close's is the one reported.
void CancelUnclosed(TDevice1C& Device) {
  try {
    Device.CancelCheck();
  } catch (const std::exception& E) {
    Device.GetLogger().Debug(std::string("Error cancelling check: ") + E.what());
  }
}

// The closing sums of an FN receipt: Summ1 to Summ16 as given (the rest 0),
// no rounding, no tax amounts, no text, no discount. A sum that does not fit
// is refused before any is set, the receipt cancelled as a failed close is.
void SetClosingSums(TDevice1C& Device, IVelkor49& D, const double (&Sums)[16], uint8_t TaxType) {
  // All sixteen sums are converted before the first Put, so the driver never holds half a set of
  // them.
  Currency money[16] = {};
  try {
    for (int i = 0; i < 16; ++i)
      money[i] = Device.Money(Sums[i], "Summ" + std::to_string(i + 1), GetRes(kCloseError));
  } catch (...) {
    CancelUnclosed(Device);
    throw;
  }
  // Tables of setters let the loops address numbered properties by index: kSumms[i] is the setter
  // of Summ i+1. The order of the entries is what ties each sum to its payment type.
  HRESULT(IVelkor49::*const kSumms[16])
  (Currency) = {&IVelkor49::Set_Summ1,  &IVelkor49::Set_Summ2,  &IVelkor49::Set_Summ3,
                &IVelkor49::Set_Summ4,  &IVelkor49::Set_Summ5,  &IVelkor49::Set_Summ6,
                &IVelkor49::Set_Summ7,  &IVelkor49::Set_Summ8,  &IVelkor49::Set_Summ9,
                &IVelkor49::Set_Summ10, &IVelkor49::Set_Summ11, &IVelkor49::Set_Summ12,
                &IVelkor49::Set_Summ13, &IVelkor49::Set_Summ14, &IVelkor49::Set_Summ15,
                &IVelkor49::Set_Summ16};
  HRESULT(IVelkor49::*const kTaxValues[6])
  (Currency) = {&IVelkor49::Set_TaxValue1, &IVelkor49::Set_TaxValue2, &IVelkor49::Set_TaxValue3,
                &IVelkor49::Set_TaxValue4, &IVelkor49::Set_TaxValue5, &IVelkor49::Set_TaxValue6};
  Put(D, &IVelkor49::Set_RoundingSumm, 0);
  for (int i = 0; i < 16; ++i) Put(D, kSumms[i], money[i]);
  for (auto setter : kTaxValues) Put(D, setter, Currency(0));
  Put(D, &IVelkor49::Set_TaxType, static_cast<int32_t>(TaxType));
  // DoOperation used StringForPrinting and Tax1 of the same driver object for the last item; they
  // are cleared so as not to carry over into the close.
  Put(D, &IVelkor49::Set_StringForPrinting, std::string());
  Put(D, &IVelkor49::Set_DiscountOnCheck, 0.0);
  Put(D, &IVelkor49::Set_Tax1, 0);
  Put(D, &IVelkor49::Set_Tax2, 0);
  Put(D, &IVelkor49::Set_Tax3, 0);
  Put(D, &IVelkor49::Set_Tax4, 0);
}

}  // namespace

// Ends a non-fiscal receipt, which has nothing to close in the FN: the paper is cut and the
// driver's own counter moves on. The counter runs from 1 to 9999 and then starts at 1 again; it is
// saved at once to outlive the process.
void TDevice1C::CloseNonFiscalFN() {
  FeedAndCut();
  FNonFiscalCheckNumber = FNonFiscalCheckNumber == 9999 ? 1 : FNonFiscalCheckNumber + 1;
  SaveToReg();
}

// Closes a receipt of the earlier interfaces, with the four payments in Summ1 to Summ4.
// FIsOpenedCheck is cleared only at the end, so an exception on the way leaves it set.
void TDevice1C::CloseCheckFN(double Cash, double PayByCard, double PayByCredit,
                             double PayBySertificate, uint8_t TaxType) {
  SetAdminPassword();
  CheckReceiptOpened();
  if (FIsFiscalCheck) {
    IVelkor49& d = GetDriver();
    const double sums[16] = {Cash, PayByCard, PayByCredit, PayBySertificate};
    SetClosingSums(*this, d, sums, TaxType);
    Check(Call(d, &IVelkor49::FNCloseCheckEx));
    WaitForPrinting();
  } else {
    CloseNonFiscalFN();
  }
  FIsOpenedCheck = false;
}

// Closes a receipt of interface 2.2. It handles a failed close itself, where CloseCheckFN leaves
// the result to Check, so that the device's description gets into the error and the receipt is
// cancelled.
void TDevice1C::CloseCheckFN22(double Cash, double ElectronicPayment, double AdvancePayment,
                               double Credit, double CashProvision, uint8_t TaxType) {
  GetLogger().Debug("!!! CloseCheckFN22");
  GetLogger().Debug(fmt::format("!!! Cash {:.2f}", Cash));
  GetLogger().Debug(fmt::format("!!! ElectronicPayment {:.2f}", ElectronicPayment));
  SetAdminPassword();
  CheckReceiptOpened();
  if (FIsFiscalCheck) {
    IVelkor49& d = GetDriver();
    // Array index i stands for Summ i+1: cash and electronic payment are Summ1 and Summ2, while
    // advance, credit and provision at 13 to 15 are Summ14 to Summ16. The sums between stay 0 from
    // the initialiser.
    double sums[16] = {Cash, ElectronicPayment};
    sums[13] = AdvancePayment;
    sums[14] = Credit;
    sums[15] = CashProvision;
    SetClosingSums(*this, d, sums, TaxType);
    const int32_t r = Call(d, &IVelkor49::FNCloseCheckEx);
    if (r != 0) {
      // Read before the cancel, whose own driver calls could replace the description with theirs;
      // r likewise keeps the result of the close.
      const std::string description = Get(d, &IVelkor49::Get_ResultCodeDescription);
      CancelUnclosed(*this);
      CheckCustom(r, GetRes(kCloseError) + ": " + description);
    }
    WaitForPrinting();
  } else {
    CloseNonFiscalFN();
  }
  FIsOpenedCheck = false;
}
