/*
 * Turns a JSON description of a receipt into commands to the fiscal printer and answers with JSON,
 * either the data of the closed receipt or an error. Loading parses and range-checks the whole
 * document first, so that bad input is refused before the device is touched. Rendering then brings
 * the shift into a usable state, opens the receipt, sends its tags, its lines and finally its
 * totals. The engine object is the shared state: commands take their arguments from its
 * properties, which keep their values from one command to the next, so each step sets what its
 * command needs. A failure after the device was used cancels the receipt.
 */
#include "services/DeclarativeCheck.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/StringUtils.h"
#include "foundation/untLogger.h"
#include "foundation/untUtil.h"
#include "services/Amounts.h"
#include "services/base/JsonObjectHelper.h"

namespace {

// Type codes for tags: the excise puts kTagVLN into the engine's TagType, and kTagByte is passed
// where a tag's value is a single byte.
constexpr int32_t kTagByte = 0;
constexpr int32_t kTagVLN = 3;
// The two values of FECRMode that Render acts on before it opens a receipt: 4 makes it open a
// shift, 8 makes it cancel the document left open.
constexpr int32_t kModeSessionClosed = 4;
constexpr int32_t kModeDocumentOpen = 8;
// Amounts beyond this many roubles do not fit the engine's currency.
constexpr double kMaxAmount = 9e14;

// Faults of the document's values: the answer's -100.
[[noreturn]] void InputError(const std::string& Message) {
  // As the function never returns, the mapping functions below can end in it without a return
  // value of their own.
  throw EJsonError(Message);
}

// Roubles to the engine's currency, to the nearest ten-thousandth.
Currency ToCurrency(const TOptional<double>& Value) {
  // A missing amount becomes 0, so an absent total or tax sum clears the engine's field instead of
  // leaving an older value there.
  return Value.HasValue ? AmountToCurrency(Value.Value) : 0;
}
// Whole hundredths (kopecks) of an amount, truncated.
int64_t Kopecks(double Value) {
  // Currency counts ten-thousandths, so the divisor is 100: 12.3456 is held as 123456 and gives
  // 1234. Anything under one kopeck gives 0.
  return AmountToCurrency(Value) / (kCurrencyScale / 100);
}

// What the engine's five-byte amount fields take, in kopecks: sums, tax
// sums and prices 0 .. 2^40 - 1; a line's total and tax, sent only when
// above 0, only the upper bound.
enum class TAmountField { Sum, LineSum };
// In roubles the first amount refused is 10995116277.76; 10995116277.75 still fits.
constexpr double kAmountFieldLimit = 1099511627776.0;  // 2^40
// The item command's quantity field.
constexpr double kMaxQuantity = 2e8;

// Raises an input error naming Path when the amount cannot be carried; a missing value passes.
// With LineSum a negative amount gets through, -5.00 for one, because RenderItem then leaves the
// field disabled.
void CheckAmount(const TOptional<double>& Value, const std::string& Path,
                 TAmountField Field = TAmountField::Sum) {
  if (!Value.HasValue) return;
  // Below 0 by any amount is refused: rounded to kopecks, -0.001 would pass
  // as 0 and fail only at the device, after the shift was opened.
  bool fits =
      std::fabs(Value.Value) < kMaxAmount && (Field != TAmountField::Sum || Value.Value >= 0);
  // The conversion runs only after the rouble bound holds, since a larger value would overflow the
  // 64-bit currency. NaN fails the comparison above and is refused as well.
  if (fits) {
    // Rounded here to the nearest kopeck, not truncated as in Kopecks, so an amount just under the
    // limit that rounds up to 2^40 is refused.
    const double kopecks =
        std::round(static_cast<double>(AmountToCurrency(Value.Value)) / (kCurrencyScale / 100));
    fits = kopecks >= -kAmountFieldLimit && kopecks < kAmountFieldLimit;
  }
  if (!fits) InputError(Path + ": amount out of range");
}

std::string IsoDateTimeText(TDateTime Value) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  DecodeDate(Value, y, mo, d);
  DecodeTime(Value, h, mi, s, ms);
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}Z", y, mo, d, h, mi, s, ms);
}

// A NUL would end a name or text on its way to the FN: the 1C road's XML
// cannot carry one either. Path names the value in the document.
void CheckNoNul(const nlohmann::json& Value, const std::string& Path) {
  // Walks the document depth first and stops at the first offending string. Only values are looked
  // at, not the keys. The root has an empty path, so a top-level key starts its path without a
  // dot, as in customer.name.
  if (Value.is_string()) {
    if (Value.get_ref<const std::string&>().find('\0') != std::string::npos)
      InputError(Path + ": text holds a NUL character");
  } else if (Value.is_array()) {
    for (size_t i = 0; i < Value.size(); ++i)
      CheckNoNul(Value[i], TJsonObjectHelper::ElementPath(Path, i));
  } else if (Value.is_object()) {
    for (const auto& [key, item] : Value.items())
      CheckNoNul(item, Path.empty() ? key : Path + "." + key);
  }
}

std::string JsonText(const nlohmann::ordered_json& Json) {
  // Gives one line with UTF-8 left unescaped. Invalid UTF-8, which a text from the device or an
  // error message might hold, is replaced; the default handler would throw, and after a closed
  // receipt that would turn success into an error.
  return Json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

// Numbering for opening a receipt, which differs from the one for its lines below: "out" is 1 here
// and 3 there. The match is exact, so an empty or differently cased text is an input error.
int32_t OperationTypeToOpenCheckType(const std::string& Value) {
  if (Value == "in") return 0;
  if (Value == "out") return 1;
  if (Value == "in_return") return 2;
  if (Value == "out_return") return 3;
  InputError("unknown operation_type value");
}

// Numbering for the CheckType of a line. RenderItem puts it in the same engine property that held
// the opening number, so the two must not be swapped.
int32_t OperationTypeToOperationType(const std::string& Value) {
  if (Value == "in") return 1;
  if (Value == "out") return 3;
  if (Value == "in_return") return 2;
  if (Value == "out_return") return 4;
  InputError("unknown operation_type value");
}

// Maps the document's 1-based VAT code to the device's tax number: 3 becomes 5 and 5 becomes 3.
// The range is checked before the table is indexed.
int32_t VatTypeToDrv(int32_t Code) {
  static const int32_t kTaxes[] = {1, 2, 5, 6, 3, 4, 7, 8, 9, 10};
  if (Code < 1 || Code > 10) InputError("unknown vat_type value");
  return kTaxes[Code - 1];
}

// Checks everything that would otherwise fail halfway through the receipt. It changes nothing and
// raises at the first fault, with the path of the value.
void ValidateCheckParams(const TCheckParamsRec& Params) {
  // Called only for its exception on an unknown type; the number is worked out again when the
  // receipt is opened.
  OperationTypeToOpenCheckType(Params.operation_type);
  CheckAmount(Params.total_cash, "total_cash");
  CheckAmount(Params.total_cashless, "total_cashless");
  CheckAmount(Params.total_prepay, "total_prepay");
  CheckAmount(Params.total_postpay, "total_postpay");
  CheckAmount(Params.total_counter_grant, "total_counter_grant");
  for (int i = 0; i < 10; ++i) CheckAmount(Params.vat_sum[i], fmt::format("vat{}_sum", i + 1));
  for (size_t i = 0; i < Params.items.size(); ++i) {
    const TCheckItemRec& it = Params.items[i];
    // RenderItem leaves such a line after printing its text, so its price, quantity and tax are
    // never used and need not be valid.
    if (it.text_single) continue;
    const std::string path = TJsonObjectHelper::ElementPath("items", i);
    VatTypeToDrv(it.vat_type);
    // In millionths, as the item command carries it: less is no quantity.
    if (!(it.quantity >= 0 && it.quantity <= kMaxQuantity) || std::llround(it.quantity * 1e6) == 0)
      InputError(path + ".quantity: quantity out of range");
    // A numerator of 0 is accepted; the denominator must be positive.
    if (it.fraction.HasValue &&
        (it.fraction.Value.numerator < 0 || it.fraction.Value.denominator <= 0))
      InputError(path + ".fraction: fraction out of range");
    // The price is a plain number, wrapped here so that it goes through the same check as the
    // optional amounts; it may be 0 but not negative.
    TOptional<double> price;
    price.SetValue(it.price);
    CheckAmount(price, path + ".price");
    CheckAmount(it.total, path + ".total", TAmountField::LineSum);
    CheckAmount(it.vat_total, path + ".vat_total", TAmountField::LineSum);
    CheckAmount(it.excise, path + ".excise");
    if (it.item_code.HasValue && it.item_code.Value.codes.HasValue) {
      std::string bytes;
      const auto& codes = it.item_code.Value.codes.Value.value;
      for (size_t j = 0; j < codes.size(); ++j) {
        // Decoding is tried here, although the result is dropped, so that a bad code is found now
        // and not in SendItemTags, when the receipt is already open.
        if (!DecodeBase64(codes[j], bytes)) InputError("wrong marking code");
        const std::string codePath = TJsonObjectHelper::ElementPath(path + ".item_code.codes", j);
        if (!TFiscalPrinter::IsMarkingCodeText(bytes))
          InputError(codePath + ": marking code holds a control or non-ASCII character");
        // FF67h's own bound, met only after the line went out.
        if (bytes.size() > TFiscalPrinter::kMaxSentMarkingCode)
          InputError(codePath + ": marking code too long");
      }
    }
  }
}

// Returns parameters that are ready to render, or raises an input error. It sends nothing to the
// device.
TCheckParamsRec LoadCheckParams(const std::string& Input) {
  nlohmann::json json;
  if (!ParseJson(Input, json)) InputError("Json parse error");
  // The parser keeps one of the values of a key given twice: which one the
  // caller meant is not known. A key the document does not read is ignored
  // as it is once.
  const std::vector<std::string> repeated = RepeatedKeyPaths(Input);
  // Must exist before Load runs, because refuseRepeated asks it afterwards which of the repeated
  // keys were read.
  TJsonKeysRead read;
  const auto refuseRepeated = [&] {
    for (const std::string& path : repeated)
      if (read.Has(path)) InputError(path + ": key given twice");
  };
  TCheckParamsRec params;
  try {
    params.Load(json);
  } catch (const EJsonError&) {
    // A repeated key that was read takes precedence over the fault Load reported, which may only
    // stem from the wrong one of the two values. If there is none, the original exception goes on.
    refuseRepeated();
    throw;
  }
  refuseRepeated();
  CheckNoNul(json, "");
  ValidateCheckParams(params);
  return params;
}

// The error code alone picks the branch: 0 writes the receipt's data, any other value only the
// code and description. The ordered JSON type keeps the fields in the order they are added here.
void TDeclarativeAnswer::ToJSON(nlohmann::ordered_json& Json) const {
  if (error_code == 0) {
    Json["status"] = "done";
    nlohmann::ordered_json r = nlohmann::ordered_json::object();
    r["number"] = document_number;
    r["fp"] = fp;
    r["datetime"] = IsoDateTimeText(document_datetime);
    r["change"] = change;
    r["session_number"] = session_number;
    r["check_number_in_session"] = check_number_in_session;
    r["serial_number"] = serial_number;
    r["inn"] = inn;
    r["rnm"] = rnm;
    r["fs_serial_number"] = fs_serial_number;
    r["ofd_inn"] = ofd_inn;
    r["tax_office_url"] = tax_office_url;
    Json["result"] = std::move(r);
  } else {
    Json["status"] = "error";
    nlohmann::ordered_json e = nlohmann::ordered_json::object();
    e["code"] = error_code;
    e["description"] = error_description;
    Json["error"] = std::move(e);
  }
}

TDeclarativeCheck::TDeclarativeCheck(TFiscalPrinter& ADriver)
    : TDeclarativeDocument(ADriver, "TDeclarativeCheck") {}

// Returns 0 with a "done" answer in AOutput, or a nonzero code with an "error" answer there and
// the same message in AErrorDescription. On success AErrorDescription is left as it was.
int32_t TDeclarativeCheck::Render(const std::string& AInput, std::string& AOutput,
                                  std::string& AErrorDescription) {
  TFiscalPrinter& p = Driver();
  Logger().Debug("TDeclarativeCheck.Render");
  Logger().Debug(AInput);
  TDeclarativeAnswer answer;
  // Input faults are found before the first command and send nothing.
  bool deviceUsed = false;
  int32_t code = 0;
  std::string message;
  try {
    const TCheckParamsRec params = LoadCheckParams(AInput);
    Logger().Debug("TDeclarativeCheck Parsed:");
    Logger().Debug(params.ToString());
    // A receipt of text lines alone would be closed with nothing sold.
    if (std::none_of(params.items.begin(), params.items.end(),
                     [](const TCheckItemRec& It) { return !It.text_single; }))
      InputError("items: receipt has no items");
    for (size_t i = 0; i < params.items.size(); ++i)
      if (!params.items[i].text_single && p.NameLostOnDevice(params.items[i].name))
        InputError(TJsonObjectHelper::ElementPath("items", i) +
                   ".name: no character of it reaches the device");
    // Set before the first command, not after it, so that a failure of that very command also
    // leads to the cancel below.
    deviceUsed = true;
    {
      // The enclosing block limits this scope to the status check and the rendering. It ends
      // before the answer is gathered and, when something throws, before the cancel in the error
      // path.
      TPasswordScope scope(p, p.SysAdminPassword);
      // The switch covers everything the render prints, a shift it opens
      // for the receipt included.
      if (params.meta.HasValue && params.meta.Value.print_document.HasValue)
        EnablePrint(params.meta.Value.print_document.Value == 1);
      // Has to come before the mode is tested. Modes other than the two handled go straight on to
      // opening the receipt.
      Check(p.GetECRStatus());
      if (p.FECRMode == kModeSessionClosed)
        Check(p.OpenSession());
      else if (p.FECRMode == kModeDocumentOpen)
        Check(p.SysAdminCancelCheck());
      // These six texts are read before doRender, so an exception raised by a read comes while no
      // receipt of this document is open yet.
      answer.serial_number = Trim2(ReadTableStr(18, 1, 1));
      answer.inn = Trim2(ReadTableStr(18, 1, 2));
      answer.rnm = Trim2(ReadTableStr(18, 1, 3));
      answer.fs_serial_number = Trim2(ReadTableStr(18, 1, 4));
      answer.ofd_inn = Trim2(ReadTableStr(18, 1, 12));
      answer.tax_office_url = Trim2(ReadTableStr(18, 1, 13));
      doRender(params, answer);
    }
    answer.error_code = 0;
    answer.error_description = p.ResultCodeDescription;
    answer.document_number = p.DocumentNumber;
    answer.fp = p.GetFiscalSignAsString();
    // Both sides are made double before dividing, which keeps the fraction: 12500 gives 1.25.
    answer.change = static_cast<double>(p.Change) / static_cast<double>(kCurrencyScale);
    // The receipt is closed: these reads only add to the answer.
    p.FNFindDocument();
    answer.document_datetime = p.FECRDate + p.FECRTime;
    // Like the search before it, this call is not wrapped in Check: a failing code must not send
    // an already closed receipt down the error path.
    p.FNGetCurrentSessionParams();
    answer.session_number = p.SessionNumber;
    answer.check_number_in_session = p.ReceiptNumber;
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    answer.ToJSON(json);
    AOutput = JsonText(json);
    Logger().Debug("TDeclarativeCheck.Render Answer:");
    Logger().Debug(AOutput);
    return 0;
  } catch (const EDriverError& e) {
    // Driver errors keep their own code; every other exception is reported as -100.
    code = e.ErrorCode;
    message = e.WideMessage;
  } catch (const std::exception& e) {
    code = -100;
    message = e.what();
  } catch (...) {
    code = -100;
    message = "Unknown error";
  }
  // A driver error carrying code 0 would make ToJSON write "done" and the caller see success, so
  // it is turned into -100.
  if (code == 0) code = -100;
  answer = TDeclarativeAnswer{};
  answer.error_code = code;
  answer.error_description = message;
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  answer.ToJSON(json);
  AOutput = JsonText(json);
  AErrorDescription = message;
  Logger().Error("TDeclarativeCheck.Render Error: " + message);
  Logger().Debug(AOutput);
  // After an input fault nothing was sent, so nothing is cancelled; a document someone else left
  // open on the device stays untouched.
  if (deviceUsed) {
    Logger().Debug("Cancel check due error");
    try {
      // The code and message were saved earlier, so the caller gets the first error whatever the
      // cancel does; an exception from it is only logged.
      p.SysAdminCancelCheck();
    } catch (const std::exception& e) {
      Logger().Error("Cancel check", e);
    }
  }
  // Reached on every error, even when EnablePrint was not called. On success doRender has already
  // done it.
  RestorePrint();
  return code;
}

// Runs the receipt from opening to closing in the order the device needs: receipt tags, then
// lines, then totals. A failing Check throws out of here, and Render does the cancelling.
void TDeclarativeCheck::doRender(const TCheckParamsRec& Params, TDeclarativeAnswer&) {
  TFiscalPrinter& p = Driver();
  const bool hasMeta = Params.meta.HasValue;
  p.CheckType = OperationTypeToOpenCheckType(Params.operation_type);
  Check(p.OpenCheck());

  SendTag(1021, Params.cashier);
  SendTag(1203, Params.cashier_inn);
  SendTag(1009, Params.calculation_address);
  SendTag(1187, Params.calculation_place);
  SendTag(1008, Params.contact);
  SendTag(1117, Params.sender_email);
  // Sent as a byte, unlike the tags around it, which use the default type.
  SendTag(1057, Params.agent_type, kTagByte);
  SendTag(1075, Params.payment_transfer_operator_phones);
  SendTag(1044, Params.payment_agent_operation);
  SendTag(1073, Params.payment_agent_phones);
  SendTag(1074, Params.payment_receiving_operator_phones);
  SendTag(1026, Params.payment_operator_name);
  SendTag(1005, Params.payment_operator_address);
  SendTag(1016, Params.payment_operator_inn);
  SendTag(1171, Params.supplier_phones);
  SendTag(1192, Params.additional_property);
  SendTag(1036, Params.automate_number);

  if (Params.customer.HasValue) {
    const TCustomerRec& c = Params.customer.Value;
    // Tags added from here on collect inside 1256 until SendSTLV sends them as one structure, so a
    // group must be finished before the next one begins.
    BeginSTLV(1256);
    AddTag(1227, c.name);
    AddTag(1228, c.inn);
    AddTag(1243, c.birthdate);
    AddTag(1244, c.citizenship);
    AddTag(1245, c.doc_type);
    AddTag(1246, c.doc_data);
    AddTag(1254, c.address);
    SendSTLV();
  }
  if (Params.operation_property.HasValue) {
    const TOperationPropertyRec& o = Params.operation_property.Value;
    BeginSTLV(1270);
    if (o.datetime.HasValue) AddTagDateTime(1273, o.datetime.Value);
    AddTag(1271, o.id, kTagByte);
    AddTag(1272, o.value);
    SendSTLV();
  }
  if (Params.additional_user_property.HasValue) {
    BeginSTLV(1084);
    AddTag(1085, Params.additional_user_property.Value.name);
    AddTag(1086, Params.additional_user_property.Value.value);
    SendSTLV();
  }
  if (Params.industry_property.HasValue) {
    const TIndustryPropertyRec& r = Params.industry_property.Value;
    BeginSTLV(1261);
    AddTag(1262, r.id);
    AddTag(1263, r.based_doc_date);
    AddTag(1264, r.based_doc_number);
    AddTag(1265, r.value);
    SendSTLV();
  }

  for (const TCheckItemRec& item : Params.items) RenderItem(Params, item);

  p.TaxType = Params.tax_system_type;
  // Still holds the name of the last line, which must not go out with the close.
  p.StringForPrinting.clear();
  p.RoundingSumm = Params.rounding.DefValue(0);
  Currency* summs[] = {&p.Summ1,  &p.Summ2,  &p.Summ3,  &p.Summ4,  &p.Summ5,  &p.Summ6,
                       &p.Summ7,  &p.Summ8,  &p.Summ9,  &p.Summ10, &p.Summ11, &p.Summ12,
                       &p.Summ13, &p.Summ14, &p.Summ15, &p.Summ16};
  // All sixteen are cleared because RenderItem uses Summ1 for a line's total and the others may
  // hold sums of an earlier receipt. Only five are filled below, and the close takes them all.
  for (Currency* s : summs) *s = 0;
  p.Summ1 = ToCurrency(Params.total_cash);
  p.Summ2 = ToCurrency(Params.total_cashless);
  p.Summ14 = ToCurrency(Params.total_prepay);
  p.Summ15 = ToCurrency(Params.total_postpay);
  p.Summ16 = ToCurrency(Params.total_counter_grant);
  // vatN_sum goes to TaxValueN as written: N is the device's tax number,
  // unlike a line's vat_type, which is mapped.
  Currency* taxes[] = {&p.TaxValue1, &p.TaxValue2, &p.TaxValue3, &p.TaxValue4, &p.TaxValue5,
                       &p.TaxValue6, &p.TaxValue7, &p.TaxValue8, &p.TaxValue9, &p.TaxValue10};
  for (int i = 0; i < 10; ++i) *taxes[i] = ToCurrency(Params.vat_sum[i]);

  // The presence of vat7_sum to vat10_sum decides, not their amount: a vat7_sum of 0 already
  // selects FNCloseCheckEx3.
  bool tenTaxes = false;
  for (int i = 6; i < 10; ++i) tenTaxes = tenTaxes || Params.vat_sum[i].HasValue;
  Check(tenTaxes ? p.FNCloseCheckEx3() : p.FNCloseCheckEx());

  // Waiting is the default: it is skipped only when wait_for_printing is given and is not 1.
  const bool wait = !(hasMeta && Params.meta.Value.wait_for_printing.HasValue) ||
                    Params.meta.Value.wait_for_printing.Value == 1;
  if (wait) p.WaitForPrinting();
  RestorePrint();
}

// Prints the line's own text first, then registers the line. The flags for total, tax and fraction
// are set anew for each line, so that nothing carries over from the line before.
void TDeclarativeCheck::RenderItem(const TCheckParamsRec& Params, const TCheckItemRec& Item) {
  TFiscalPrinter& p = Driver();
  if (!Item.text.empty()) PrintText(Item.text);
  if (Item.text_single) return;
  // Decides the order around FNOperation: with this capability item tags, excise, line; without it
  // line, excise, item tags.
  const bool cashCore = p.GetPrinterModel().GetCapVazuRovo();
  if (cashCore) SendItemTags(Item);

  p.CheckType = OperationTypeToOperationType(Params.operation_type);
  p.StringForPrinting = Item.name;
  p.Price = Item.price;
  p.Quantity = Item.quantity;
  p.Tax1 = VatTypeToDrv(Item.vat_type);
  p.PaymentTypeSign = Item.payment_method_type.DefValue(4);
  p.PaymentItemSign = Item.payment_attribute_type.DefValue(1);
  p.MeasureUnit = Item.measurement.DefValue(0);
  // The total is sent only from one whole kopeck up: 0.005 truncates to 0 and leaves the field
  // disabled, although Summ1 is still assigned below.
  p.Summ1Enabled = Item.total.HasValue && Kopecks(Item.total.Value) > 0;
  if (Item.total.HasValue) p.Summ1 = AmountToCurrency(Item.total.Value);
  p.TaxValueEnabled = Item.vat_total.HasValue && Kopecks(Item.vat_total.Value) > 0;
  if (Item.vat_total.HasValue) p.TaxValue = AmountToCurrency(Item.vat_total.Value);
  // When false, the numerator and denominator of an earlier line stay in the engine, so this flag
  // must be set for every line.
  p.DivisionalQuantity = Item.fraction.HasValue;
  if (Item.fraction.HasValue) {
    p.Numerator = std::to_string(Item.fraction.Value.numerator);
    p.Denominator = std::to_string(Item.fraction.Value.denominator);
  }
  // The excise goes with the line: before it where the device takes a
  // line's tags first, else right after it, bound to it.
  auto excise = [&] {
    if (!Item.excise.HasValue) return;
    p.TagNumber = 1229;
    p.TagType = kTagVLN;
    // The value goes as decimal text in kopecks: 12.34 becomes "1234".
    p.Set_TagValueVLN(std::to_string(Kopecks(Item.excise.Value)));
    Check(p.FNSendTagOperation());
  };
  if (cashCore) excise();
  Check(p.FNOperation());
  if (!cashCore) {
    excise();
    SendItemTags(Item);
  }
}

// Sends the tags that belong to one line, through the operation variants of the calls, so they are
// tied to the line and not to the receipt. RenderItem picks the moment, before or after
// FNOperation.
void TDeclarativeCheck::SendItemTags(const TCheckItemRec& Item) {
  SendTagOperation(1222, Item.agent_attribute_types, kTagByte);
  SendTagOperation(1226, Item.supplier_inn);
  SendTagOperation(1230, Item.manufacturer_country_code);
  SendTagOperation(1231, Item.customs_declaration_number);
  SendTagOperation(1191, Item.additional_attribute);
  SendTagOperation(1197, Item.measurement_name);
  if (Item.agent_info.HasValue) {
    const TAgentInfoRec& a = Item.agent_info.Value;
    BeginSTLV(1223);
    AddTag(1075, a.payment_transfer_operator_phones);
    AddTag(1044, a.payment_agent_operation);
    AddTag(1073, a.payment_agent_phones);
    AddTag(1074, a.payment_receiving_operator_phones);
    AddTag(1026, a.payment_operator_name);
    AddTag(1005, a.payment_operator_address);
    AddTag(1016, a.payment_operator_inn);
    SendSTLVOperation();
  }
  if (Item.supplier_info.HasValue) {
    BeginSTLV(1224);
    AddTag(1171, Item.supplier_info.Value.phones);
    AddTag(1225, Item.supplier_info.Value.name);
    SendSTLVOperation();
  }
  if (Item.industry_property.HasValue) {
    const TIndustryPropertyRec& r = Item.industry_property.Value;
    SendTagOperation(1262, r.id);
    SendTagOperation(1263, r.based_doc_date);
    SendTagOperation(1264, r.based_doc_number);
    SendTagOperation(1265, r.value);
  }
  if (Item.item_code.HasValue && Item.item_code.Value.codes.HasValue) {
    for (const std::string& code : Item.item_code.Value.codes.Value.value) {
      std::string bytes;
      // Validation has already decoded the same text, so this is not expected to fail; if it did,
      // the open receipt would be cancelled by Render.
      if (!DecodeBase64(code, bytes)) InputError("wrong marking code");
      SendMarkingCode(bytes, false);
    }
  }
}

void TDeclarativeCheck::PrintText(const std::vector<TTextProperty>& Lines) {
  TFiscalPrinter& p = Driver();
  for (const TTextProperty& line : Lines) {
    // Asks the engine for the default font for each line that names none.
    const int32_t font = line.font.HasValue ? line.font.Value : p.ReadDefaultFont();
    // A missing alignment and an unknown one both end up as left.
    const std::string align = line.alignment.DefValue("left");
    const TTextAlignment alignment = align == "right"    ? alRight
                                     : align == "center" ? alCenter
                                                         : alLeft;
    p.StringForPrinting = line.text_line;
    p.PrintStringWithAlign(line.text_line, font, alignment);
  }
}

// The caller owns the returned document, which goes on using Printer, so Printer must outlive it.
std::unique_ptr<IDeclarativeDocument> MakeDeclarativeCheck(TFiscalPrinter& Printer) {
  return std::make_unique<TDeclarativeCheck>(Printer);
}
