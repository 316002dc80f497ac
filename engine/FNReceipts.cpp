// FN receipts: items with their additional tags, discounts and charges, the
// closing with sixteen payment sums, and the customer's and sender's
// contacts.

#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "engine/AnswerFields.h"
#include "engine/DocumentText.h"
#include "engine/FiscalPrinter.h"
#include "engine/ItemTags.h"
#include "fiscal/FormatTLV.h"
#include "foundation/LangUtils.h"
#include "foundation/TextEncoding.h"
#include "foundation/untUtil.h"

namespace {

// Device texts as the bytes of the commands.
using velkor::answer::AnsiBytes;

constexpr int32_t kTagCustomerEmail = 1008;
constexpr int32_t kTagSenderEmail = 1117;
constexpr size_t kContactChars = 64;

// Text limits of the commands, in characters.
constexpr size_t kItemTextChars = 128;
constexpr size_t kCloseTextChars = 64;
// FF44h's text field; a longer text goes as its first kTaxItemShortChars.
constexpr size_t kTaxItemTextBytes = 215;
constexpr size_t kTaxItemShortChars = 38;

// The item command's tax byte: taxes 1..6 as bits 0..5, and 7..10 as bits
// 0..3 with bit 7 set.
uint8_t ItemTaxByte(uint8_t Tax) {
  if (Tax >= 7 && Tax <= 10) return static_cast<uint8_t>(0x80 | (1 << (Tax - 7)));
  return TFiscalPrinter::SetTaxBit(0, Tax);
}

// The discount commands carry rates 1..6 as bits only: 7..10 would reach
// the FN as an item of no rate.
void CheckRateCarried(int32_t Tax1) {
  if (Tax1 >= 7 && Tax1 <= 10) InvalidProp("Tax1");
}

}  // namespace

uint8_t TFiscalPrinter::SetTaxBit(uint8_t Value, int32_t TaxNumber) {
  if (TaxNumber < 1 || TaxNumber > 6) return Value;
  return static_cast<uint8_t>(Value | (1 << (TaxNumber - 1)));
}

std::string TFiscalPrinter::GetBarcodeInt() {
  int64_t value = 0;
  try {
    value = StrToInteger64(BarCode, "BarCode");
  } catch (const std::exception&) {
    InvalidProp("Barcode");
  }
  return Int64ToECRS(value, 5);
}

// --- Items ---

namespace {

// Numerator and Denominator go as numbers: text that is none would leave the
// previous value in TagValueBin and send that in its place.
int32_t CheckFraction(TFiscalPrinter& P) {
  if (!P.DivisionalQuantity) return 0;
  return P.Guarded([&] {
    for (const auto& [text, name] :
         {std::pair{&P.Numerator, "Numerator"}, std::pair{&P.Denominator, "Denominator"}}) {
      int64_t value = -1;
      try {
        value = TFiscalPrinter::StrToInteger64(*text, name);
      } catch (const std::exception&) {
      }
      // A fraction of nothing is no quantity.
      const bool denominator = text == &P.Denominator;
      if (value < 0 || (denominator && value == 0)) InvalidProp(name);
    }
    return 0;
  });
}

}  // namespace

int32_t TFiscalPrinter::FNOperationSendAdditionalTags() {
  const int32_t checked = CheckFraction(*this);
  if (checked != 0) return checked;
  if (MeasureUnit != 0) {
    GetLogger().Debug("FNOperation Additional Tag: 2108");
    TagNumber = kTagMeasureUnit;
    TagType = ttByte;
    TagValueInt = MeasureUnit;
    const int32_t r = FNSendTagOperation();
    if (r != 0) return r;
  }
  if (DivisionalQuantity) {
    GetLogger().Debug("FNOperation Additional Tag: 1293, 1294");
    TagNumber = kTagNumerator;
    TagType = ttVLN;
    Set_TagValueVLN(Numerator);
    const int32_t r = FNSendTagOperation();
    if (r != 0) return r;
    TagNumber = kTagDenominator;
    TagType = ttVLN;
    Set_TagValueVLN(Denominator);
    return FNSendTagOperation();
  }
  return 0;
}

int32_t TFiscalPrinter::FNOperation() {
  return FNItemWithTags({});
}

int32_t TFiscalPrinter::FNItemWithTags(const std::function<int32_t()>& TagsOfItem) {
  int32_t r = CheckFraction(*this);
  if (r != 0) return r;
  // A quantity of less than a millionth goes out as none, a price is never
  // negative, and a tax is a byte: refused before the session opening or a
  // tag of the item sends anything.
  uint8_t tax = 0;
  r = Guarded([&] {
    if (!DivisionalQuantity && !(std::fabs(Quantity * 1000000.0) >= 0.5)) InvalidProp("Quantity");
    GetPrice();
    CheckItemName();
    tax = ItemTaxByte(GetTax1());
    return 0;
  });
  if (r != 0) return r;
  r = SafeOpenSession();
  if (r != 0) return r;
  // A cash-core model binds an item's tags to the item that follows them.
  const bool tagsFirst = GetPrinterModelRef().GetCapVazuRovo();
  auto tags = [&] {
    const int32_t t = FNOperationSendAdditionalTags();
    return t != 0 || !TagsOfItem ? t : TagsOfItem();
  };
  if (tagsFirst) {
    r = tags();
    if (r != 0) return r;
  }
  r = Guarded([&] {
    UpdateStringForPrinting();
    std::string command = FNHead(0x46) + FPassw() + Code(GetCheckType());
    command += GetQuantity6();
    command += GetPrice();
    command += GetSumm1_();
    command += GetTaxValue_();
    command += Code(tax);
    command += Code(GetDepartment());
    command += Code(static_cast<uint8_t>(PaymentTypeSign));
    command += Code(static_cast<uint8_t>(PaymentItemSign));
    command += AnsiBytes(velkor::FirstChars(GetPrintString(), kItemTextChars));
    const int32_t sent = Send(command);
    // A receipt is open: a sharing server can cancel it if its till goes.
    DrvOpenCheck();
    return sent;
  });
  if (r != 0 || tagsFirst) return r;
  return tags();
}

int32_t TFiscalPrinter::FNDiscountOperation() {
  // A negative price is refused before the session opening sends anything;
  // so are a discount's name that the device would end at a NUL and a rate
  // the command cannot carry or a tax past a byte.
  uint8_t tax = 0;
  int32_t r = Guarded([&] {
    GetPrice();
    CheckItemName();
    CheckNoNul(DiscountName, "DiscountName");
    CheckRateCarried(Tax1);
    tax = SetTaxBit(0, GetTax1());
    return 0;
  });
  if (r != 0) return r;
  r = SafeOpenSession();
  if (r != 0) return r;
  return Guarded([&] {
    UpdateStringForPrinting();
    std::string command = FNHead(0x0D) + FPassw() + Code(GetCheckType());
    command += GetQuantity();
    command += GetPrice();
    command += GetDiscountValue();
    command += GetChargeValue();
    command += Code(GetDepartment());
    command += Code(tax);
    command += GetBarcodeInt();
    command += AnsiBytes(GetPrintString()) + '\0' + AnsiBytes(DiscountName) + '\0';
    const int32_t sent = Send(command);
    DrvOpenCheck();
    return sent;
  });
}

int32_t TFiscalPrinter::FNDiscountTaxOperation() {
  // A negative price, a rate the command cannot carry or a tax past a byte
  // is refused before the session opening sends anything.
  uint8_t tax = 0;
  int32_t r = Guarded([&] {
    GetPrice();
    CheckItemName();
    CheckRateCarried(Tax1);
    tax = SetTaxBit(0, GetTax1());
    return 0;
  });
  if (r != 0) return r;
  r = SafeOpenSession();
  if (r != 0) return r;
  return Guarded([&] {
    std::string command = FNHead(0x44) + FPassw() + Code(GetCheckType());
    command += GetQuantity();
    command += GetPrice();
    command += GetDiscountValue();
    command += GetChargeValue();
    command += GetTaxValue();
    command += Code(GetDepartment());
    command += Code(tax);
    command += GetBarcodeInt();
    const std::string text = GetPrintString();
    if (velkor::CharCount(text) < kTaxItemTextBytes) {
      std::string bytes = AnsiBytes(text);
      bytes.resize(kTaxItemTextBytes, '\0');
      command += bytes;
    } else {
      command += AnsiBytes(velkor::FirstChars(text, kTaxItemShortChars));
    }
    const int32_t sent = Send(command);
    DrvOpenCheck();
    return sent;
  });
}

int32_t TFiscalPrinter::FNDiscountChargeRN() {
  return Guarded([&] {
    const uint8_t tax = SetTaxBit(0, GetTax1());
    CheckItemName();
    CheckRateCarried(Tax1);
    std::string command = FNHead(0x4B) + FPassw();
    command += GetDiscountValue();
    command += GetChargeValue();
    command += Code(tax);
    command += AnsiBytes(velkor::FirstChars(GetPrintString(), kItemTextChars));
    return Send(command);
  });
}

int32_t TFiscalPrinter::FNStorno() {
  return NotSupported();
}

// --- Closing ---

namespace {

// A receipt is made under one tax system; the FN refuses several with its 9,
// which does not say why. Reading a registration leaves all of its systems
// in TaxType, so a till that never sets it would meet that 9 on every close.
void CheckOneTaxSystem(int32_t TaxType) {
  const unsigned systems = static_cast<uint8_t>(TaxType) & 0x3Fu;
  if ((systems & (systems - 1)) == 0) return;
  InvalidProp("TaxType",
              GetRes("Чек пробивается по одной системе налогообложения, а TaxType называет "
                     "несколько: чтение отчета о регистрации записывает в TaxType все системы "
                     "регистрации. Задайте TaxType перед закрытием чека"));
}

// FF45h with six tax amounts, FF76h with ten.
std::string CloseCommand(TFiscalPrinter& P, uint8_t SubCode, int TaxCount) {
  std::string command = FNHead(SubCode) + P.FPassw();
  for (int i = 1; i <= 16; ++i) command += P.GetSumm(i);
  command += Code(static_cast<uint8_t>(P.RoundingSumm));
  for (int i = 1; i <= TaxCount; ++i) command += P.GetTaxValueN(i);
  CheckOneTaxSystem(P.TaxType);
  command += Code(static_cast<uint8_t>(P.TaxType));
  command += AnsiBytes(velkor::FirstChars(P.GetPrintString(), kCloseTextChars));
  return command;
}

int32_t Close(TFiscalPrinter& P, uint8_t SubCode, int TaxCount) {
  const int32_t r = P.Guarded([&] { return P.SendAuth(CloseCommand(P, SubCode, TaxCount)); });
  // The connection driver hears of every attempt; it acts on a success only.
  P.DrvCloseCheck();
  return r;
}

}  // namespace

int32_t TFiscalPrinter::FNCloseCheckEx() {
  return Close(*this, 0x45, 6);
}

int32_t TFiscalPrinter::FNCloseCheckEx3() {
  return Close(*this, 0x76, 10);
}

int32_t TFiscalPrinter::FNOperationMdlp() {
  // The code and the item's requisite are refused before the item is
  // registered.
  const int32_t r = Guarded([&] {
    CheckSentMarkingCode();
    CheckNoNul(UserAttributeValue, "UserAttributeValue");
    return 0;
  });
  if (r != 0) return r;
  return FNItemWithTags([&] {
    TagNumber = 1191;
    TagType = ttString;
    TagValueStr = velkor::FirstChars(UserAttributeValue, 64);
    const int32_t r = FNSendTagOperation();
    if (r != 0) return r;
    return FNSendItemBarcode();
  });
}

int32_t TFiscalPrinter::FNCloseCheckMdlp() {
  // What the close would refuse is refused before the attribute goes: sent
  // again with the close retried, the attribute would stand twice.
  int32_t r = Guarded([&] {
    CloseCommand(*this, 0x45, 6);
    return 0;
  });
  if (r != 0) return r;
  r = FNSendUserAttribute();
  if (r != 0) return r;
  return FNCloseCheckEx();
}

// --- Contacts ---

namespace {

std::string ContactTLV(int32_t Tag, const std::string& Text, const char* Property) {
  TFiscalPrinter::CheckNoNul(Text, Property);
  const std::string value = TFormatTLV::ASCII2ValueTLV(
      AnsiToUnicode(AnsiBytes(velkor::FirstChars(Text, kContactChars)), CP_ACP));
  return TLVHeader(Tag, static_cast<int64_t>(value.size())) + value;
}

}  // namespace

int32_t TFiscalPrinter::FNSendCustomerEmail() {
  return Guarded([&] {
    TLVData = AnsiToUnicode(ContactTLV(kTagCustomerEmail, CustomerEmail, "CustomerEmail"), CP_ACP);
    return FNSendTLV();
  });
}

int32_t TFiscalPrinter::FNSendSenderEmail() {
  return Guarded([&] {
    TLVData = AnsiToUnicode(ContactTLV(kTagSenderEmail, EmailAddress, "EmailAddress"), CP_ACP);
    return FNSendTLV();
  });
}
