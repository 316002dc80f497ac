/*
 * Encodes records as Cash Control 2.11 frames, one public method per frame kind. All of them build
 * in the shared FFrame buffer: AddHeader clears it and writes the common fields, the method adds
 * its own, and Finish appends the result code and returns the encoded string. Kinds with the same
 * layout share a private helper that takes the kind number. The order of the Add calls is the
 * order of the fields, so moving a line changes the format. Because of the one buffer, a frame has
 * to be finished before the next is begun.
 */
#include "services/CashFrame211.h"

#include <type_traits>

namespace {

constexpr int32_t kFrame211Version = 211;
constexpr const char* kFrame211Maker = "Korvath";

}  // namespace

// The three fields every document frame begins with.
template <class R>
void TCashFrame211::AddDocument(const R& Rec) {
  FFrame.AddInt(Rec.DocumentType);
  FFrame.Add(Rec.DocumentID);
  FFrame.Add(Rec.FODocumentNumber);
}

// The receipt's amounts of the subtotal, total, change and payment frames.
template <class R>
void TCashFrame211::AddTally(const R& Rec) {
  // Fits only frames where these three stand together. Item and Discount put card fields between
  // the amount and the discount, so they write them one by one.
  FFrame.AddInt(Rec.CurrencyCode);
  FFrame.AddSumm(Rec.Amount);
  FFrame.AddSumm(Rec.DiscountAmount);
}

void TCashFrame211::AddHeader(int32_t Kind, const TCashHeaderRec& Rec) {
  // Drops what the previous frame left in the shared buffer; without it the frames would run
  // together.
  FFrame.Clear();
  FFrame.Add("#CREP");
  FFrame.AddInt(kFrame211Version);
  FFrame.AddInt(Kind);
  FFrame.AddStr(kFrame211Maker);
  FFrame.Add(Rec.ModelID);
  FFrame.Add(Rec.RetailerName);
  FFrame.Add(Rec.CashRegisterID);
  FFrame.AddDate(Rec.DateTime);
  FFrame.Add(Rec.CashierID);
  FFrame.Add(Rec.CashierName);
  FFrame.AddInt(Rec.CashierType);
}

// Has to come last, since the result code closes the frame. A login is the eleven header fields
// plus this one, twelve in all.
std::string TCashFrame211::Finish(const TCashHeaderRec& Rec) {
  FFrame.AddInt(Rec.ErrorCode);
  return FFrame.Encode();
}

std::string TCashFrame211::EncodeLogin(const TCashHeaderRec& Rec) {
  AddHeader(1001, Rec);
  return Finish(Rec);
}

std::string TCashFrame211::EncodeLogout(const TCashHeaderRec& Rec) {
  AddHeader(1003, Rec);
  return Finish(Rec);
}

// The device identifier is the only field between the header and the result code.
std::string TCashFrame211::EncodeSelect(const TCashSelectRec& Rec) {
  AddHeader(1005, Rec.Header);
  FFrame.Add(Rec.FiscalDeviceID);
  return Finish(Rec.Header);
}

// Opening and closing a day have the same layout and differ only in the kind.
std::string TCashFrame211::EncodeOpenDay(const TCashDayRec& Rec) {
  AddHeader(1006, Rec.Header);
  FFrame.AddInt(Rec.ShiftNumber);
  return Finish(Rec.Header);
}

std::string TCashFrame211::EncodeCloseDay(const TCashDayRec& Rec) {
  AddHeader(1007, Rec.Header);
  FFrame.AddInt(Rec.ShiftNumber);
  return Finish(Rec.Header);
}

// Layout of the begin, end, save and load frames: header, document fields, device, shift, extra
// text and result code, eighteen fields.
std::string TCashFrame211::Doc(int32_t Kind, const TCashDocRec& Rec) {
  AddHeader(Kind, Rec.Header);
  AddDocument(Rec);
  FFrame.Add(Rec.FiscalDeviceID);
  FFrame.AddInt(Rec.ShiftNumber);
  FFrame.Add(Rec.ExtraInfo);
  return Finish(Rec.Header);
}

std::string TCashFrame211::EncodeBeginDoc(const TCashDocRec& Rec) {
  return Doc(2000, Rec);
}
std::string TCashFrame211::EncodeEndDoc(const TCashDocRec& Rec) {
  return Doc(2001, Rec);
}
std::string TCashFrame211::EncodeSaveDoc(const TCashDocRec& Rec) {
  return Doc(2016, Rec);
}
std::string TCashFrame211::EncodeLoadDoc(const TCashDocRec& Rec) {
  return Doc(2017, Rec);
}

// 2002 with the price and the input kind; the changes of an item without.
template <class R>
std::string TCashFrame211::Item(int32_t Kind, const R& Rec) {
  // The record type, not the kind number, selects the layout: 29 fields for TCashAddItemRec, 27
  // for the others. With if constexpr the dropped branches are not compiled, so the other record
  // needs no InputKind.
  constexpr bool added = std::is_same_v<R, TCashAddItemRec>;
  AddHeader(Kind, Rec.Header);
  AddDocument(Rec);
  FFrame.AddInt(Rec.GoodsPosID);
  FFrame.Add(Rec.BarCode);
  FFrame.Add(Rec.GoodsItem);
  FFrame.Add(Rec.GoodsName);
  // A price set in a TCashItemRec, as for a cancelled item, does not reach the frame.
  if constexpr (added) FFrame.AddSumm(Rec.GoodsPrice);
  FFrame.AddQuantity(Rec.GoodsQuant);
  // GoodsAmount belongs to the item, while Amount below is the receipt's; GoodsPosDiscount and
  // DiscountAmount form the same pair.
  FFrame.AddSumm(Rec.GoodsAmount);
  FFrame.AddInt(Rec.CurrencyCode);
  FFrame.AddSumm(Rec.Amount);
  if constexpr (added) FFrame.AddInt(Rec.InputKind);
  FFrame.AddInt(Rec.CardType);
  FFrame.Add(Rec.CardNumber);
  FFrame.AddSumm(Rec.GoodsPosDiscount);
  FFrame.AddSumm(Rec.DiscountAmount);
  return Finish(Rec.Header);
}

// Kind 2002 has to go with TCashAddItemRec, as Item does not check that the two match.
std::string TCashFrame211::EncodeAddItem(const TCashAddItemRec& Rec) {
  return Item(2002, Rec);
}
std::string TCashFrame211::EncodeEditQuantity(const TCashItemRec& Rec) {
  return Item(2003, Rec);
}
std::string TCashFrame211::EncodeDelItem(const TCashItemRec& Rec) {
  return Item(2006, Rec);
}
std::string TCashFrame211::EncodeEditPrice(const TCashItemRec& Rec) {
  return Item(2009, Rec);
}
std::string TCashFrame211::EncodeAddItemDsc(const TCashItemRec& Rec) {
  return Item(2012, Rec);
}
std::string TCashFrame211::EncodeDelItemDsc(const TCashItemRec& Rec) {
  return Item(2034, Rec);
}

std::string TCashFrame211::EncodeVoidDoc(const TVoidDocRec& Rec) {
  AddHeader(2015, Rec.Header);
  AddDocument(Rec);
  // No currency field in this frame, so AddTally does not fit.
  FFrame.AddSumm(Rec.Amount);
  FFrame.AddSumm(Rec.DiscountAmount);
  return Finish(Rec.Header);
}

template <class R>
std::string TCashFrame211::Tally(int32_t Kind, const R& Rec) {
  // For frames with nothing after the tally; a kind with further fields cannot use it, because
  // Finish has already encoded the frame.
  AddHeader(Kind, Rec.Header);
  AddDocument(Rec);
  AddTally(Rec);
  return Finish(Rec.Header);
}

std::string TCashFrame211::EncodeDocSubtotal(const TCashSubtotalRec& Rec) {
  return Tally(2018, Rec);
}
// The register mode of the record stays out.
std::string TCashFrame211::EncodeDocTotal(const TCashTotalRec& Rec) {
  return Tally(2022, Rec);
}

// Payback follows the tally, which is why this does not go through Tally.
std::string TCashFrame211::EncodeChange(const TCashChangeRec& Rec) {
  AddHeader(2031, Rec.Header);
  AddDocument(Rec);
  AddTally(Rec);
  FFrame.AddSumm(Rec.Payback);
  return Finish(Rec.Header);
}

// Amount is the whole receipt and Payment the part paid this way. A receipt of 150 paid as 100 and
// 50 gives two frames, both with 150 in Amount, and with 100 and 50 in Payment.
std::string TCashFrame211::EncodePayment(const TCashPaymentRec& Rec) {
  AddHeader(2024, Rec.Header);
  AddDocument(Rec);
  AddTally(Rec);
  FFrame.AddInt(Rec.PayType);
  FFrame.AddInt(Rec.CardType);
  FFrame.Add(Rec.CardNumber);
  FFrame.Add(Rec.CardSystemName);
  FFrame.AddInt(Rec.OperationType);
  FFrame.Add(Rec.ContragentName);
  FFrame.Add(Rec.CreditNumber);
  FFrame.AddSumm(Rec.Payment);
  return Finish(Rec.Header);
}

std::string TCashFrame211::EncodePrintDoc(const TCashTextRec& Rec) {
  AddHeader(2025, Rec.Header);
  AddDocument(Rec);
  // Unlike in the total frame, the register mode is written here, ahead of the text.
  FFrame.AddInt(Rec.CashRegisterMode);
  FFrame.Add(Rec.Text);
  return Finish(Rec.Header);
}

std::string TCashFrame211::EncodeRegisterDoc(const TCashRegRec& Rec) {
  AddHeader(2026, Rec.Header);
  // The shift number stands between the document type and the identifiers, so AddDocument cannot
  // be used.
  FFrame.AddInt(Rec.DocumentType);
  FFrame.AddInt(Rec.ShiftNumber);
  FFrame.Add(Rec.DocumentID);
  FFrame.Add(Rec.FODocumentNumber);
  FFrame.Add(Rec.FiscalDeviceID);
  FFrame.AddInt(Rec.FiscalDocNumber);
  FFrame.AddInt(Rec.CashRegisterMode);
  return Finish(Rec.Header);
}

std::string TCashFrame211::Discount(int32_t Kind, const TCashDiscountRec& Rec) {
  AddHeader(Kind, Rec.Header);
  AddDocument(Rec);
  // The card fields separate the receipt amount from the discount, so the order differs from
  // AddTally.
  FFrame.AddInt(Rec.CurrencyCode);
  FFrame.AddSumm(Rec.Amount);
  FFrame.AddInt(Rec.CardType);
  FFrame.Add(Rec.CardNumber);
  FFrame.AddSumm(Rec.DiscountAmount);
  return Finish(Rec.Header);
}

std::string TCashFrame211::EncodeAddDocDsc(const TCashDiscountRec& Rec) {
  return Discount(2027, Rec);
}
std::string TCashFrame211::EncodeDelDocDsc(const TCashDiscountRec& Rec) {
  return Discount(2035, Rec);
}

// The quantity with two decimals here, as an amount.
std::string TCashFrame211::ItemTax(int32_t Kind, const TCashItemTaxRec& Rec) {
  AddHeader(Kind, Rec.Header);
  AddDocument(Rec);
  FFrame.AddInt(Rec.GoodsPosID);
  FFrame.Add(Rec.BarCode);
  FFrame.Add(Rec.GoodsItem);
  FFrame.Add(Rec.GoodsName);
  // Adding and removing a tax both carry the price, unlike the item frames, where only 2002 has
  // it.
  FFrame.AddSumm(Rec.GoodsPrice);
  FFrame.AddSumm(Rec.GoodsQuant);
  FFrame.AddSumm(Rec.GoodsAmount);
  FFrame.AddSumm(Rec.Tax);
  FFrame.Add(Rec.TaxDescription);
  FFrame.AddInt(Rec.CurrencyCode);
  FFrame.AddSumm(Rec.Amount);
  return Finish(Rec.Header);
}

std::string TCashFrame211::EncodeAddItemTax(const TCashItemTaxRec& Rec) {
  return ItemTax(2032, Rec);
}
std::string TCashFrame211::EncodeDelItemTax(const TCashItemTaxRec& Rec) {
  return ItemTax(2036, Rec);
}

std::string TCashFrame211::DocTax(int32_t Kind, const TCashDocTaxRec& Rec) {
  AddHeader(Kind, Rec.Header);
  AddDocument(Rec);
  // The tax comes ahead of the currency and the receipt amount, and no discount is sent.
  FFrame.AddSumm(Rec.Tax);
  FFrame.Add(Rec.TaxDescription);
  FFrame.AddInt(Rec.CurrencyCode);
  FFrame.AddSumm(Rec.Amount);
  return Finish(Rec.Header);
}

std::string TCashFrame211::EncodeAddDocTax(const TCashDocTaxRec& Rec) {
  return DocTax(2033, Rec);
}
std::string TCashFrame211::EncodeDelDocTax(const TCashDocTaxRec& Rec) {
  return DocTax(2037, Rec);
}

std::string TCashFrame211::EncodeOpenDrawer(const TCashOpenDrawerRec& Rec) {
  AddHeader(3000, Rec.Header);
  AddDocument(Rec);
  FFrame.Add(Rec.FiscalDeviceID);
  return Finish(Rec.Header);
}

// Layout of both cash movements; the direction shows only in the kind, 3001 for out and 3002 for
// in.
std::string TCashFrame211::Amount(int32_t Kind, const TCashAmountRec& Rec) {
  AddHeader(Kind, Rec.Header);
  AddDocument(Rec);
  FFrame.Add(Rec.FiscalDeviceID);
  FFrame.AddInt(Rec.FiscalDocNumber);
  FFrame.AddInt(Rec.CashRegisterMode);
  FFrame.AddInt(Rec.CurrencyCode);
  FFrame.AddSumm(Rec.Amount);
  return Finish(Rec.Header);
}

std::string TCashFrame211::EncodeCashOut(const TCashAmountRec& Rec) {
  return Amount(3001, Rec);
}
std::string TCashFrame211::EncodeCashIn(const TCashAmountRec& Rec) {
  return Amount(3002, Rec);
}

std::string TCashFrame211::EncodeReport(const TCashReportRec& Rec) {
  AddHeader(4040, Rec.Header);
  AddDocument(Rec);
  FFrame.Add(Rec.FiscalDeviceID);
  FFrame.AddInt(Rec.FiscalDocNumber);
  FFrame.AddInt(Rec.CashRegisterMode);
  FFrame.AddInt(Rec.CurrencyCode);
  // The lists fix the field order: four sums, six counts, then three sums. A value added to a list
  // shifts all the fields after it.
  for (double v : {Rec.SaleAmount, Rec.ReturnAmount, Rec.CashReinforcement, Rec.CashCollect})
    FFrame.AddSumm(v);
  for (int32_t n : {Rec.DocsDrawUp, Rec.IncludingBills, Rec.SaleCount, Rec.ReturnCount,
                    Rec.CashReinforcementCnt, Rec.CashCollectCnt})
    FFrame.AddInt(n);
  for (double v : {Rec.CashBoxAmount, Rec.AllSaleAmount, Rec.AllReturn}) FFrame.AddSumm(v);
  return Finish(Rec.Header);
}

std::string TCashFrame211::EncodeCardReg(const TCashCardRec& Rec) {
  AddHeader(5000, Rec.Header);
  AddDocument(Rec);
  // The input kind leads the card fields here, while the payment frame has no such field.
  FFrame.AddInt(Rec.InputKind);
  FFrame.AddInt(Rec.CardType);
  FFrame.Add(Rec.CardNumber);
  FFrame.Add(Rec.CardHolderName);
  FFrame.Add(Rec.CardSystemName);
  FFrame.AddInt(Rec.OperationType);
  return Finish(Rec.Header);
}

std::string TCashFrame211::EncodeActivity(const TCashActivityRec& Rec) {
  AddHeader(7000, Rec.Header);
  // No document fields: like the free field and message frames, this one goes from the header
  // straight to its own data.
  FFrame.AddInt(Rec.Activity);
  return Finish(Rec.Header);
}

std::string TCashFrame211::EncodeFreeField(const TCashFreeFieldRec& Rec) {
  AddHeader(9000, Rec.Header);
  // The length is sent as the record gives it; nothing here measures FreeField, so the caller has
  // to keep the two in step.
  FFrame.AddInt(Rec.FreeFieldLen);
  FFrame.Add(Rec.FreeField);
  return Finish(Rec.Header);
}

// Its own ten fields, no cashier.
std::string TCashFrame211::EncodePrintText(const TCashPrintTextRec& Rec) {
  // Bypasses AddHeader and Finish, so it clears the buffer and adds the result code itself. A
  // change to the leading fields in AddHeader has to be repeated here.
  FFrame.Clear();
  FFrame.Add("#CREP");
  FFrame.AddInt(kFrame211Version);
  FFrame.AddInt(9001);
  FFrame.AddStr(kFrame211Maker);
  FFrame.Add(Rec.ModelID);
  FFrame.Add(Rec.RetailerName);
  FFrame.Add(Rec.CashRegisterID);
  FFrame.AddDate(Rec.DateTime);
  FFrame.Add(Rec.Text);
  FFrame.AddInt(Rec.ErrorCode);
  return FFrame.Encode();
}

// Three text fields follow the header, in the order action, description, form name.
std::string TCashFrame211::EncodeMessage(const TCashMessageRec& Rec) {
  AddHeader(9002, Rec.Header);
  FFrame.Add(Rec.Action);
  FFrame.Add(Rec.Description);
  FFrame.Add(Rec.FormName);
  return Finish(Rec.Header);
}
