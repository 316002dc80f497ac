// Receipt lines of interfaces 3.x and 4.x: one FN item per fiscal position
// with its tags and marking codes, the tax accumulators, and the close with
// the payments and the tax sums.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/DriverTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "onec/Devices1C3.h"
#include "onec/DriverCalls.h"

namespace {

using drivercalls::B;
using drivercalls::Call;
using drivercalls::Get;
using drivercalls::Put;

using drivercalls::kTagByteArray;
using drivercalls::kTagString;
// Tax numbers whose accumulator takes the turnover: 0 % and no VAT.
constexpr int32_t kTax0 = 3;
constexpr int32_t kTaxNone = 4;
// A marking code shorter than this goes as a text tag.
constexpr size_t kMinItemBarcode = 8;

const char* const kNonFiscalOpened = "Открыт нефискальный чек - операция невозможна";
const char* const kOperationError = "Ошибка FNOperation";
const char* const kCloseError = "Ошибка закрытия чека";

}  // namespace

// The receipt checks come before the tax amount is converted, so a closed or non-fiscal receipt is
// reported ahead of an amount that does not fit. PrintFiscalLineFN32 then gets the tax as Currency
// and repeats the checks, so it can also be called on its own.
void TDevice1C3::PrintFiscalString32(const TFiscalString32& Position, bool UseTaxSum) {
  CheckReceiptOpened();
  SetAdminPassword();
  if (!FIsFiscalCheck) RaiseError(2001, GetRes(kNonFiscalOpened));
  PrintFiscalLineFN32(Position, Money(Position.TaxSumm, "TaxValue", GetRes(kOperationError)),
                      UseTaxSum);
}

// Sells one position: checks first, then the item and its tags in the order the model wants, and
// the discount text last. The discount takes no part in the item's sums, which come from
// SumWithDiscount. A discount of 10.5 prints as 10.50 under the discount caption; -3 prints as
// 3.00 under the surcharge caption; within kTolerance of zero nothing is printed.
void TDevice1C3::PrintFiscalLineFN32(const TFiscalString32& Position, Currency TaxValue,
                                     bool UseTaxSum) {
  const TFiscalString32& p = Position;
  GetLogger().Debug(fmt::format(
      "PrintFiscalLine Name={}, Q={:.6f},  P={:.2f}, T={:.2f}, D={:.2f}, Dep={}, Tax={}, "
      "TaxValue={:.2f}, ItemCodeData={}, AgentSign={}, PayType={}, PayItem={}, "
      "CountryOrigin={}, CustomsDeclaration={}, ExciseAmount={}, AdditionalAttribute={}, "
      "MeasurementUnit={}, UseTaxSum = {}",
      p.Name, p.Quantity, p.PriceWithDiscount, p.SumWithDiscount, p.DiscountSum, p.Department,
      p.Tax, CurrencyToDouble(TaxValue), p.Marking, p.AgentType, p.SignMethodCalculation,
      p.SignCalculationObject, p.CountryOfOfigin, p.CustomsDeclaration, p.ExciseAmount,
      p.AdditionalAttribute, p.MeasurementUnit, BoolToStr(UseTaxSum)));
  GetLogger().Debug("MarkingCode = " + p.MarkingCode);
  CheckReceiptOpened();
  if (!FIsFiscalCheck) RaiseError(2001, GetRes(kNonFiscalOpened));
  SetAdminPassword();
  // The discount is only printed: beyond any amount it would run over the
  // paper, so it is refused before the item goes out.
  Money(p.DiscountSum, "DiscountAmount", GetRes(kOperationError));
  // The second model family takes an item's tags before the item, the
  // industry attribute then as one container.
  if (IsModelType2(GetModelID())) {
    // A tag that fails here stops the method before FNOperation, so neither the item nor its share
    // of TaxValues is recorded.
    BindTags32(p, true);
    DoOperation32(p, TaxValue, UseTaxSum);
  } else {
    // Here FNOperation has to succeed first, as the tags that follow belong to the item just
    // registered.
    DoOperation32(p, TaxValue, UseTaxSum);
    BindTags32(p, false);
  }
  // fmt writes "." whatever the locale.
  if (p.DiscountSum > kTolerance)
    PrintPair(GetRes("СКИДКА"), fmt::format("{:.2f}", p.DiscountSum));
  else if (p.DiscountSum < -kTolerance)
    PrintPair(GetRes("НАДБАВКА"), fmt::format("{:.2f}", -p.DiscountSum));
}

// Fills the driver's properties, lets FNOperation register the item from them and then adds the
// item to TaxValues. Whatever can be refused by range is converted at the top, before the first
// property is set. Properties an item does not use are written as zero or empty, so that no value
// from an earlier call goes out with it.
void TDevice1C3::DoOperation32(const TFiscalString32& Position, Currency TaxValue, bool UseTaxSum) {
  IVelkor49& d = GetDriver();
  const bool ffd12 = FFFDVersion >= kFFD12;
  // Refused before the item goes out, as the device refuses 9e14.
  const std::string operationError = GetRes(kOperationError);
  const Currency price = ItemPrice(Position.PriceWithDiscount, operationError);
  // This one amount serves twice: as the line total in Summ1 and, for two of the tax numbers, as
  // the turnover added to the accumulator.
  const Currency total = Money(Position.SumWithDiscount, "Summ1", operationError);
  // Tag 2108 holds one byte.
  if (ffd12 && (Position.MeasureOfQuantity < 0 || Position.MeasureOfQuantity > 255))
    RefuseValue("MeasureOfQuantity", operationError);
  // The close reports the turnover at 0 % and without VAT, the tax amount
  // at every other rate.
  const bool accumulated = Position.Tax >= 1 && Position.Tax <= 10;
  // For example, a line of 100.00 with tax number 3 adds 100.00 to TaxValues[2], whatever its
  // TaxValue; a line with tax number 1 and TaxValue 20.00 adds 20.00 to TaxValues[0].
  const bool turnover = Position.Tax == kTax0 || Position.Tax == kTaxNone;
  // The new sum is worked out now but stored only after FNOperation, so a sum that overflows is
  // refused while the item can still be held back. A tax number outside 1 to 10 has no
  // accumulator; such an item is still sent, with its number in Tax1.
  const Currency accumulator =
      accumulated ? MoneySum(TaxValues[Position.Tax - 1], turnover ? total : TaxValue,
                             "TaxValue" + std::to_string(Position.Tax), operationError)
                  : 0;
  Put(d, &IVelkor49::Set_Tax1, Position.Tax);
  Put(d, &IVelkor49::Set_Tax2, 0);
  Put(d, &IVelkor49::Set_Tax3, 0);
  Put(d, &IVelkor49::Set_Tax4, 0);
  Put(d, &IVelkor49::Set_StringForPrinting, Position.Name);
  Put(d, &IVelkor49::Set_Price, price);
  Put(d, &IVelkor49::Set_Quantity, Position.Quantity);
  // The line total as 1C gave it, not price times quantity.
  Put(d, &IVelkor49::Set_Summ1Enabled, VARIANT_TRUE);
  Put(d, &IVelkor49::Set_Summ1, total);
  Put(d, &IVelkor49::Set_Department, Position.Department);
  Put(d, &IVelkor49::Set_BarCode, std::string("0"));
  Put(d, &IVelkor49::Set_DiscountName, std::string());
  // UseTaxSum decides only whether the driver is given the tax amount. The accumulator takes it
  // either way, and CloseCheckFN32 has its own flag for sending the totals.
  Put(d, &IVelkor49::Set_TaxValueEnabled, B(UseTaxSum));
  Put(d, &IVelkor49::Set_TaxValue, UseTaxSum ? TaxValue : Currency(0));
  Put(d, &IVelkor49::Set_PaymentTypeSign, Position.SignMethodCalculation);
  Put(d, &IVelkor49::Set_PaymentItemSign, Position.SignCalculationObject);
  // Before FFD 1.2 the unit is sent as 0 here and travels as text in tag 1197 instead, see
  // BindTags32.
  Put(d, &IVelkor49::Set_MeasureUnit, ffd12 ? Position.MeasureOfQuantity : 0);
  Put(d, &IVelkor49::Set_DivisionalQuantity, B(ffd12 && Position.FractionalQuantity.Enabled));
  // The fraction is passed as two strings. DivisionalQuantity above tells whether it applies, so
  // both are written even for a whole quantity.
  if (ffd12) {
    Put(d, &IVelkor49::Set_Numerator, std::to_string(Position.FractionalQuantity.Numerator));
    Put(d, &IVelkor49::Set_Denominator, std::to_string(Position.FractionalQuantity.Denominator));
  }
  GetLogger().Debug(fmt::format("TaxValue = {:.2f}", CurrencyToDouble(TaxValue)));
  Put(d, &IVelkor49::Set_CheckType, fRecType);
  // FNOperation takes no arguments and works from the properties set above, so every Put has to
  // come before it.
  Check(Call(d, &IVelkor49::FNOperation), operationError);
  // Reached only when the item was accepted: a refused one must not appear in the tax sums of the
  // close.
  if (accumulated) TaxValues[Position.Tax - 1] = accumulator;
}

void TDevice1C3::BindTags32(const TFiscalString32& Position, bool Container) {
  GetLogger().Debug("BindTags");
  GetLogger().Debug("FFFDVersion = " + std::to_string(FFFDVersion));
  IVelkor49& d = GetDriver();
  const std::string tag1162 = GetRes("Ошибка передачи тега 1162");
  if (FFFDVersion == kFFD105 || FFFDVersion == kFFD11) {
    GetLogger().Debug("Marking = " + StrToHex2(Position.Marking));
    // "00" stands for no marking just as an empty string does; both lead to the code data in the
    // other branch.
    if (!Position.Marking.empty() && Position.Marking != "00") {
      Put(d, &IVelkor49::Set_TagNumber, 1162);
      Put(d, &IVelkor49::Set_TagType, kTagByteArray);
      Put(d, &IVelkor49::Set_TagValueBin, Position.Marking);
      Check(Call(d, &IVelkor49::FNSendTagOperation), tag1162);
    } else {
      // A copy is taken because GetItemCodeData fills ItemCodeData inside the object, and Position
      // is const.
      TGoodCodeData goods = Position.GoodCodeData;
      goods.GetItemCodeData();
      const TItemCodeData3& code = goods.ItemCodeData;
      // A negative type means there is no code to send, and the item then goes without one. Zero
      // is a valid type.
      if (code.MarkingType >= 0) {
        Put(d, &IVelkor49::Set_MarkingType, code.MarkingType);
        Put(d, &IVelkor49::Set_GTIN, code.GTIN);
        Put(d, &IVelkor49::Set_SerialNumber, code.SerialNumber);
        Put(d, &IVelkor49::Set_BarCode, code.Barcode);
        Check(Call(d, &IVelkor49::FNSendItemCodeData), tag1162);
      }
    }
  } else if (FFFDVersion == kFFD12) {
    // The item is flagged as special accounting when RequestKM remembered exactly this code. An
    // empty code is dropped inside SendMarkingCode.
    SendMarkingCode(Position.MarkingCode, IsOSUCode(Position.MarkingCode));
    const TGoodCodeData& g = Position.GoodCodeData;
    // Each filled field goes out as a code of its own, never with the OSU sign. The empty ones
    // cost no driver call, since SendMarkingCode returns at once for them.
    if (g.Enabled)
      for (const std::string* code :
           {&g.NotIdentified, &g.EAN8, &g.EAN13, &g.ITF14, &g.GS1_0, &g.GS1_M, &g.KMK, &g.MI,
            &g.EGAIS20, &g.EGAIS30, &g.F1, &g.F2, &g.F3, &g.F4, &g.F5, &g.F6})
        SendMarkingCode(*code, false);
    const TIndustryAttribute& a = Position.IndustryAttribute;
    if (a.Enabled) {
      const std::pair<int32_t, const std::string*> tags[] = {{1262, &a.IdentifierFOIV},
                                                             {1263, &a.DocumentDate},
                                                             {1264, &a.DocumentNumber},
                                                             {1265, &a.AttributeValue}};
      // The order matters in the container form: tag 1260 is begun, the four inner tags are added,
      // and only then is it sent with the item. In the other form each tag is sent to the item
      // separately.
      if (Container) {
        BeginSTLVTag(1260);
        for (const auto& [tag, value] : tags) AddTagStr(tag, *value);
        SendSTLVTagOperation(1260);
      } else {
        for (const auto& [tag, value] : tags) SendTagStrOperation(tag, *value);
      }
    }
  }
  SendStrTagOperation(1230, Position.CountryOfOfigin);
  SendStrTagOperation(1231, Position.CustomsDeclaration);
  SendStrTagOperation(1191, Position.AdditionalAttribute);
  // From FFD 1.2 on the unit has already gone as a number through MeasureUnit in DoOperation32.
  if (FFFDVersion < kFFD12) SendStrTagOperation(1197, Position.MeasurementUnit);
  SendExciseAmountOperation(Position.ExciseAmount, GetRes("Ошибка передачи тега 1229"));
  SendAgentDataOperation32(Position.AgentData, Position.VendorData, Position.AgentType);
}

// Copies the 3.x records field by field into the older types and leaves the sending to
// SendAgentDataOperation. A field added to the 3.x records does not reach the device until it is
// copied here too.
void TDevice1C3::SendAgentDataOperation32(const Positions1C3::TAgentData& AgentData,
                                          const TVendorData& VendorData,
                                          const std::string& AgentSign) {
  if (AgentData.Enabled) GetLogger().Debug("SendAgentDataOperation");
  // The tags are those of interfaces 1.7 and 2.2, under the names of 3.x.
  Positions1C::TAgentData agent;
  // The Enabled flags are carried over and not acted on here: the call below is made even when
  // both are off.
  agent.Enabled = AgentData.Enabled;
  agent.PayingAgentOperation = AgentData.AgentOperation;
  agent.PayingAgentPhone = AgentData.AgentPhone;
  agent.ReceivePaymentsOperatorPhone = AgentData.PaymentProcessorPhone;
  agent.MoneyTransferOperatorPhone = AgentData.AcquirerOperatorPhone;
  agent.MoneyTransferOperatorName = AgentData.AcquirerOperatorName;
  agent.MoneyTransferOperatorAddress = AgentData.AcquirerOperatorAddress;
  agent.MoneyTransferOperatorVATIN = AgentData.AcquirerOperatorINN;
  TPurveyorData vendor;
  vendor.Enabled = VendorData.Enabled;
  vendor.PurveyorPhone = VendorData.VendorPhone;
  vendor.PurveyorName = VendorData.VendorName;
  vendor.PurveyorVATIN = VendorData.VendorINN;
  SendAgentDataOperation(agent, vendor, AgentSign);
}

// Picks the way by length in bytes: "1234567" has 7 and goes as text in tag 1300, "12345678" has 8
// and goes through FNSendItemBarcode. The OSU sign exists only on the second way.
void TDevice1C3::SendMarkingCode(const std::string& Code, bool OSU) {
  GetLogger().Debug("SendMarkingCode Code: " + Code + " OSU: " + BoolToStr(OSU));
  if (Code.empty()) return;
  IVelkor49& d = GetDriver();
  if (Code.size() >= kMinItemBarcode) {
    GetLogger().Debug("SendMarkingCode. OSU = " + BoolToStr(OSU));
    // Hex keeps the code intact, as marking codes can contain control characters such as the GS1
    // group separator.
    Put(d, &IVelkor49::Set_BarcodeHex, StrToHex(Code));
    Put(d, &IVelkor49::Set_MCOSUSign, B(OSU));
    Check(Call(d, &IVelkor49::FNSendItemBarcode), GetRes("Ошибка привязки КМ"));
    return;
  }
  GetLogger().Debug("Длина КМ < 8, привязка тега 1300");
  Put(d, &IVelkor49::Set_TagNumber, 1300);
  Put(d, &IVelkor49::Set_TagType, kTagString);
  Put(d, &IVelkor49::Set_TagValueStr, Code);
  Check(Call(d, &IVelkor49::FNSendTagOperation), GetRes("ошибка передачи тега 1300 в операции"));
}

// The list is null until GetOSUCodes first creates it, which here simply means no such code is
// known. The match is exact, byte for byte, so the item must carry the code in the same form as
// the request did.
bool TDevice1C3::IsOSUCode(const std::string& Code) {
  if (!FOSUCodes) return false;
  return std::find(FOSUCodes->begin(), FOSUCodes->end(), Code) != FOSUCodes->end();
}

// Closes the open receipt. A non-fiscal one is only cut and counted. A fiscal one gets its
// payments and the TaxValues collected by DoOperation32, then the closing command that suits its
// rates. On failure the receipt is cancelled before the error goes up, and FIsOpenedCheck drops
// only if that cancel succeeds.
void TDevice1C3::CloseCheckFN32(double Cash, double ElectronicPayment, double AdvancePayment,
                                double Credit, double CashProvision, int32_t ATaxType,
                                double TotalSumm, bool UseTaxSum) {
  GetLogger().Debug(fmt::format(
      "CloseCheckFN32: Cash={:.2f}, ElectronicPayment={:.2f}, AdvancePayment={:.2f}, "
      "Credit={:.2f}, CashProvision={:.2f}, ATaxType={}, TotalSumm={:.2f}, "
      "TaxValues[1]={:.2f}, TaxValues[2]={:.2f}, TaxValues[3]={:.2f}, TaxValues[4]={:.2f}, "
      "TaxValues[5]={:.2f}, TaxValues[6]={:.2f}, UseTaxSum = {}",
      Cash, ElectronicPayment, AdvancePayment, Credit, CashProvision, ATaxType, TotalSumm,
      CurrencyToDouble(TaxValues[0]), CurrencyToDouble(TaxValues[1]),
      CurrencyToDouble(TaxValues[2]), CurrencyToDouble(TaxValues[3]),
      CurrencyToDouble(TaxValues[4]), CurrencyToDouble(TaxValues[5]), BoolToStr(UseTaxSum)));
  SetAdminPassword();
  CheckReceiptOpened();
  if (!FIsFiscalCheck) {
    FeedAndCut();
    // The counter runs from 1 to 9999 and then starts again at 1. SaveToReg follows at once so
    // that the new number is stored.
    FNonFiscalCheckNumber = FNonFiscalCheckNumber == 9999 ? 1 : FNonFiscalCheckNumber + 1;
    SaveToReg();
    FIsOpenedCheck = false;
    return;
  }
  IVelkor49& d = GetDriver();
  using TSetter = HRESULT (IVelkor49::*)(Currency);
  // Index i stands for Summ(i + 1), so the order of this table must not change: sums[13] has to
  // reach Summ14.
  const TSetter kSumms[16] = {
      &IVelkor49::Set_Summ1,  &IVelkor49::Set_Summ2,  &IVelkor49::Set_Summ3,
      &IVelkor49::Set_Summ4,  &IVelkor49::Set_Summ5,  &IVelkor49::Set_Summ6,
      &IVelkor49::Set_Summ7,  &IVelkor49::Set_Summ8,  &IVelkor49::Set_Summ9,
      &IVelkor49::Set_Summ10, &IVelkor49::Set_Summ11, &IVelkor49::Set_Summ12,
      &IVelkor49::Set_Summ13, &IVelkor49::Set_Summ14, &IVelkor49::Set_Summ15,
      &IVelkor49::Set_Summ16};
  // Index i stands for tax number i + 1, the same layout as TaxValues.
  const TSetter kTaxValues[10] = {&IVelkor49::Set_TaxValue1, &IVelkor49::Set_TaxValue2,
                                  &IVelkor49::Set_TaxValue3, &IVelkor49::Set_TaxValue4,
                                  &IVelkor49::Set_TaxValue5, &IVelkor49::Set_TaxValue6,
                                  &IVelkor49::Set_TaxValue7, &IVelkor49::Set_TaxValue8,
                                  &IVelkor49::Set_TaxValue9, &IVelkor49::Set_TaxValue10};
  // Starts at zero because only five slots are filled below; Summ3 to Summ13 are sent as zero.
  Currency sums[16] = {};
  try {
    const std::string closeError = GetRes(kCloseError);
    // All five conversions are done before the first Put, so a refused amount leaves the driver's
    // closing properties untouched.
    sums[0] = Money(Cash, "Summ1", closeError);
    sums[1] = Money(ElectronicPayment, "Summ2", closeError);
    sums[13] = Money(AdvancePayment, "Summ14", closeError);
    sums[14] = Money(Credit, "Summ15", closeError);
    sums[15] = Money(CashProvision, "Summ16", closeError);
  } catch (...) {
    // Refused as a failed close is: the receipt does not stay open.
    if (Call(d, &IVelkor49::CancelCheck) == 0) FIsOpenedCheck = false;
    throw;
  }
  Put(d, &IVelkor49::Set_RoundingSumm, 0);
  for (int i = 0; i < 16; ++i) Put(d, kSumms[i], sums[i]);
  for (int i = 0; i < 10; ++i) Put(d, kTaxValues[i], UseTaxSum ? TaxValues[i] : Currency(0));
  Put(d, &IVelkor49::Set_TaxType, ATaxType);
  // DoOperation32 left the last item's name here and its tax number in Tax1. Both are cleared, so
  // that they do not go into the close.
  Put(d, &IVelkor49::Set_StringForPrinting, std::string());
  Put(d, &IVelkor49::Set_DiscountOnCheck, 0.0);
  Put(d, &IVelkor49::Set_Tax1, 0);
  Put(d, &IVelkor49::Set_Tax2, 0);
  Put(d, &IVelkor49::Set_Tax3, 0);
  Put(d, &IVelkor49::Set_Tax4, 0);
  // The rates of 5 and 7 % have a closing of their own.
  bool newRates = false;
  // Reads back what was just written for tax numbers 7 to 10. With UseTaxSum off those are zeros,
  // whatever TaxValues holds. Get stands first in the expression, so all four are read even after
  // one has matched.
  for (auto getter : {&IVelkor49::Get_TaxValue7, &IVelkor49::Get_TaxValue8,
                      &IVelkor49::Get_TaxValue9, &IVelkor49::Get_TaxValue10})
    newRates = Get(d, getter) > 0 || newRates;
  const int32_t r =
      newRates ? Call(d, &IVelkor49::FNCloseCheckEx3) : Call(d, &IVelkor49::FNCloseCheckEx);
  // The result is not checked at once: the flag, the description and the cancel below have to come
  // before the error is raised.
  FPrintedOK = r == 0;
  // Taken before CancelCheck, which is another driver call with a result of its own; the error
  // must describe the failed close.
  const std::string description = Get(d, &IVelkor49::Get_ResultCodeDescription);
  if (r != 0) {
    // A receipt the device cancelled is no longer open: the port may go.
    if (Call(d, &IVelkor49::CancelCheck) == 0) FIsOpenedCheck = false;
    CheckCustom(r, description, GetRes(kCloseError));
  }
  WaitForPrinting();
  FIsOpenedCheck = false;
}
