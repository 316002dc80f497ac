// Every frame kind of Cash Control 2.11 as the monitoring side expects it:
// the fields written out by hand in their order, each field with a value of
// its own so that a field left out, doubled or swapped shows, and the
// checksum and code page of the wire.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/BinUtils.h"
#include "services/CashFrame211.h"
#include "services/tests/CashPeer.h"

namespace {

// Compares, byte for byte, what TCashFrame211 makes of filled records with texts written by hand.
// A table pairs a kind with its encoding call, the fields after the header and the checksum; one
// loop joins these to the fixed start of the frame, converts the text to the wire's code page and
// compares. The last value here, 69, is missing from the header text because it closes the frame,
// after the kind's own fields. The printed line has a test of its own, as its record is filled
// field by field. Both tests reuse a codec, so that anything left from an earlier frame shows.
const TCashHeaderRec kHeader = {
    "16", "Shop",   "00001234", EncodeDate(2024, 12, 31) + EncodeTime(23, 5, 9, 0),
    "3",  "Кассир", 99,         69};
// The header's fields after the kind, as they go out.
constexpr const char* kHeaderText = "\"Korvath\";16;Shop;00001234;31122024230509;3;Кассир;99;";

// Sets the field where the record has one.
#define FIELD(Name, Value) \
  if constexpr (requires { R{}.Name; }) r.Name = Value

// Builds one record type per call from a single list of values, so that a field has the same value
// in whatever frame it appears. The test for a member depends on R, so for a record without that
// member the assignment is dropped instead of failing to compile. A renamed member is therefore
// skipped without a message and keeps its initial value; only the text of a case that prints it
// then differs. R needs a Header and must be constructible from empty braces.
template <class R>
R Filled() {
  R r{};
  r.Header = kHeader;
  FIELD(DocumentType, 2);
  FIELD(DocumentID, "D5");
  FIELD(FODocumentNumber, "F6");
  FIELD(FiscalDeviceID, "7701234567");
  FIELD(ShiftNumber, 12);
  FIELD(ExtraInfo, "extra");
  FIELD(GoodsPosID, 4);
  FIELD(BarCode, "4600");
  FIELD(GoodsItem, "art");
  FIELD(GoodsName, "Хлеб");
  // One decimal here, two on the wire: 10.5 must go out as 10.50, which shows the padding.
  FIELD(GoodsPrice, 10.5);
  // Goes out as 2.500 in the item frames but as 2.50 in 2032 and 2036, so the number of decimals
  // belongs to the frame kind and not to the field.
  FIELD(GoodsQuant, 2.5);
  FIELD(GoodsAmount, 26.25);
  FIELD(CurrencyCode, 810);
  FIELD(Amount, 30.75);
  // Expected in 2002 and 5000 only, before the card type; the frames that change an item go from
  // the amount straight to the card type.
  FIELD(InputKind, 5);
  FIELD(CardType, 6);
  FIELD(CardNumber, "1111");
  FIELD(GoodsPosDiscount, 1.25);
  // Its place depends on the kind: right after the amount in 2018, 2022, 2024 and 2031, but after
  // the card number in 2027 and 2035.
  FIELD(DiscountAmount, 0.5);
  FIELD(Tax, 2.1);
  FIELD(TaxDescription, "НДС");
  FIELD(Payback, 4.25);
  FIELD(CashRegisterMode, 9);
  FIELD(PayType, 3);
  FIELD(CardSystemName, "sys");
  FIELD(OperationType, 8);
  FIELD(ContragentName, "org");
  FIELD(CreditNumber, "cr7");
  // A whole amount still gets its decimals, 40.00, while counts and codes go out bare.
  FIELD(Payment, 40);
  FIELD(Text, "line");
  FIELD(FiscalDocNumber, 42);
  FIELD(SaleAmount, 100);
  FIELD(ReturnAmount, 11);
  FIELD(CashReinforcement, 12.5);
  FIELD(CashCollect, 13.75);
  // The six counts from here on rise by one in the order report 4040 sends them, so its text must
  // read 21;22;23;24;25;26.
  FIELD(DocsDrawUp, 21);
  FIELD(IncludingBills, 22);
  FIELD(SaleCount, 23);
  FIELD(ReturnCount, 24);
  FIELD(CashReinforcementCnt, 25);
  FIELD(CashCollectCnt, 26);
  FIELD(CashBoxAmount, 99.25);
  FIELD(AllSaleAmount, 1000);
  FIELD(AllReturn, 50.5);
  FIELD(CardHolderName, "holder");
  FIELD(Activity, 7);
  // Agrees with the four letters of the field below, so that frame 9000 reads 4;free.
  FIELD(FreeFieldLen, 4);
  FIELD(FreeField, "free");
  FIELD(Action, "act");
  FIELD(Description, "desc");
  FIELD(FormName, "form");
  return r;
}

#undef FIELD

// Makes one byte of each Cyrillic letter, where UTF-8 has two. Convert throws if the conversion
// fails, so an expected text the code page cannot hold ends the test instead of being compared.
std::string Wire(const std::string& Text) {
  return cashpeer::Convert(Text, "UTF-8", "CP866");
}

TEST(CashFrame211, EveryKindCarriesItsFieldsInOrderThenTheErrorCode) {
  const struct {
    int Kind;
    // Takes the codec by reference, so that the calls of the whole table run on the same object.
    std::function<std::string(TCashFrame211&)> Encode;
    const char* Fields;  // after the header
    // XOR of the low bytes of the UTF-16 units from after "#CREP;" through the "*", as two capital
    // hex digits; a Cyrillic letter counts by its Unicode value, not its CP866 byte. Kinds with
    // equal fields differ by their digits alone: 1001 gives 04, and '1' XOR '3' is 02, so 1003
    // gives 06. An XOR is blind to order, so swapped fields show only in the compared text.
    const char* Checksum;
  } cases[] = {
      {1001, [](TCashFrame211& C) { return C.EncodeLogin(kHeader); }, "69", "04"},
      {1003, [](TCashFrame211& C) { return C.EncodeLogout(kHeader); }, "69", "06"},
      {1005, [](TCashFrame211& C) { return C.EncodeSelect(Filled<TCashSelectRec>()); },
       "7701234567;69", "3B"},
      {1006, [](TCashFrame211& C) { return C.EncodeOpenDay(Filled<TCashDayRec>()); }, "12;69",
       "3B"},
      {1007, [](TCashFrame211& C) { return C.EncodeCloseDay(Filled<TCashDayRec>()); }, "12;69",
       "3A"},
      {2000, [](TCashFrame211& C) { return C.EncodeBeginDoc(Filled<TCashDocRec>()); },
       "2;D5;F6;7701234567;12;extra;69", "4C"},
      {2001, [](TCashFrame211& C) { return C.EncodeEndDoc(Filled<TCashDocRec>()); },
       "2;D5;F6;7701234567;12;extra;69", "4D"},
      {2002, [](TCashFrame211& C) { return C.EncodeAddItem(Filled<TCashAddItemRec>()); },
       "2;D5;F6;4;4600;art;Хлеб;10.50;2.500;26.25;810;30.75;5;6;1111;1.25;0.50;69", "7F"},
      // The changes of an item carry no price, though the record has one.
      {2003, [](TCashFrame211& C) { return C.EncodeEditQuantity(Filled<TCashItemRec>()); },
       "2;D5;F6;4;4600;art;Хлеб;2.500;26.25;810;30.75;6;1111;1.25;0.50;69", "61"},
      {2006, [](TCashFrame211& C) { return C.EncodeDelItem(Filled<TCashItemRec>()); },
       "2;D5;F6;4;4600;art;Хлеб;2.500;26.25;810;30.75;6;1111;1.25;0.50;69", "64"},
      {2009, [](TCashFrame211& C) { return C.EncodeEditPrice(Filled<TCashItemRec>()); },
       "2;D5;F6;4;4600;art;Хлеб;2.500;26.25;810;30.75;6;1111;1.25;0.50;69", "6B"},
      {2012, [](TCashFrame211& C) { return C.EncodeAddItemDsc(Filled<TCashItemRec>()); },
       "2;D5;F6;4;4600;art;Хлеб;2.500;26.25;810;30.75;6;1111;1.25;0.50;69", "61"},
      {2015, [](TCashFrame211& C) { return C.EncodeVoidDoc(Filled<TVoidDocRec>()); },
       "2;D5;F6;30.75;0.50;69", "3E"},
      {2016, [](TCashFrame211& C) { return C.EncodeSaveDoc(Filled<TCashDocRec>()); },
       "2;D5;F6;7701234567;12;extra;69", "4B"},
      {2017, [](TCashFrame211& C) { return C.EncodeLoadDoc(Filled<TCashDocRec>()); },
       "2;D5;F6;7701234567;12;extra;69", "4A"},
      {2018, [](TCashFrame211& C) { return C.EncodeDocSubtotal(Filled<TCashSubtotalRec>()); },
       "2;D5;F6;810;30.75;0.50;69", "31"},
      // The total's register mode stays out.
      {2022, [](TCashFrame211& C) { return C.EncodeDocTotal(Filled<TCashTotalRec>()); },
       "2;D5;F6;810;30.75;0.50;69", "38"},
      {2024, [](TCashFrame211& C) { return C.EncodePayment(Filled<TCashPaymentRec>()); },
       "2;D5;F6;810;30.75;0.50;3;6;1111;sys;8;org;cr7;40.00;69", "0C"},
      {2025, [](TCashFrame211& C) { return C.EncodePrintDoc(Filled<TCashTextRec>()); },
       "2;D5;F6;9;line;69", "3E"},
      // The shift comes second here.
      {2026, [](TCashFrame211& C) { return C.EncodeRegisterDoc(Filled<TCashRegRec>()); },
       "2;12;D5;F6;7701234567;42;9;69", "36"},
      {2027, [](TCashFrame211& C) { return C.EncodeAddDocDsc(Filled<TCashDiscountRec>()); },
       "2;D5;F6;810;30.75;6;1111;0.50;69", "0B"},
      {2031, [](TCashFrame211& C) { return C.EncodeChange(Filled<TCashChangeRec>()); },
       "2;D5;F6;810;30.75;0.50;4.25;69", "1C"},
      // The taxed item's quantity has two decimals.
      {2032, [](TCashFrame211& C) { return C.EncodeAddItemTax(Filled<TCashItemTaxRec>()); },
       "2;D5;F6;4;4600;art;Хлеб;10.50;2.50;26.25;2.10;НДС;810;30.75;69", "42"},
      {2033, [](TCashFrame211& C) { return C.EncodeAddDocTax(Filled<TCashDocTaxRec>()); },
       "2;D5;F6;2.10;НДС;810;30.75;69", "2D"},
      {2034, [](TCashFrame211& C) { return C.EncodeDelItemDsc(Filled<TCashItemRec>()); },
       "2;D5;F6;4;4600;art;Хлеб;2.500;26.25;810;30.75;6;1111;1.25;0.50;69", "65"},
      {2035, [](TCashFrame211& C) { return C.EncodeDelDocDsc(Filled<TCashDiscountRec>()); },
       "2;D5;F6;810;30.75;6;1111;0.50;69", "08"},
      {2036, [](TCashFrame211& C) { return C.EncodeDelItemTax(Filled<TCashItemTaxRec>()); },
       "2;D5;F6;4;4600;art;Хлеб;10.50;2.50;26.25;2.10;НДС;810;30.75;69", "46"},
      {2037, [](TCashFrame211& C) { return C.EncodeDelDocTax(Filled<TCashDocTaxRec>()); },
       "2;D5;F6;2.10;НДС;810;30.75;69", "29"},
      {3000, [](TCashFrame211& C) { return C.EncodeOpenDrawer(Filled<TCashOpenDrawerRec>()); },
       "2;D5;F6;7701234567;69", "34"},
      {3001, [](TCashFrame211& C) { return C.EncodeCashOut(Filled<TCashAmountRec>()); },
       "2;D5;F6;7701234567;42;9;810;30.75;69", "1C"},
      {3002, [](TCashFrame211& C) { return C.EncodeCashIn(Filled<TCashAmountRec>()); },
       "2;D5;F6;7701234567;42;9;810;30.75;69", "1F"},
      {4040, [](TCashFrame211& C) { return C.EncodeReport(Filled<TCashReportRec>()); },
       "2;D5;F6;7701234567;42;9;810;100.00;11.00;12.50;13.75;21;22;23;24;25;26;99.25;1000.00;"
       "50.50;69",
       "29"},
      {5000, [](TCashFrame211& C) { return C.EncodeCardReg(Filled<TCashCardRec>()); },
       "2;D5;F6;5;6;1111;holder;sys;8;69", "53"},
      {7000, [](TCashFrame211& C) { return C.EncodeActivity(Filled<TCashActivityRec>()); }, "7;69",
       "0F"},
      {9000, [](TCashFrame211& C) { return C.EncodeFreeField(Filled<TCashFreeFieldRec>()); },
       "4;free;69", "2D"},
      {9002, [](TCashFrame211& C) { return C.EncodeMessage(Filled<TCashMessageRec>()); },
       "act;desc;form;69", "45"},
  };
  // One codec for all: each frame starts afresh.
  TCashFrame211 codec;
  for (const auto& c : cases) {
    // The cases share one EXPECT_EQ, so a failure needs the kind to tell which one it was; the
    // loop then goes on with the rest.
    SCOPED_TRACE(c.Kind);
    // The checksum is appended as given, never computed here. A single CR LF ends the codec's
    // result: the empty line that ParseCashControl looks for after a frame is not part of it.
    EXPECT_EQ(c.Encode(codec), Wire("#CREP;211;" + std::to_string(c.Kind) + ";" + kHeaderText +
                                    c.Fields + "*" + c.Checksum + "\r\n"));
  }
}

// The cashier's fields and the 99 after them, present in the common header, must be absent here.
// The expected text is plain ASCII, the same bytes in CP866, so it needs no Wire.
TEST(CashFrame211, APrintedLineHasTenFieldsAndNoCashier) {
  TCashPrintTextRec r;
  r.ModelID = kHeader.ModelID;
  r.RetailerName = kHeader.RetailerName;
  r.CashRegisterID = kHeader.CashRegisterID;
  r.DateTime = kHeader.DateTime;
  r.Text = "line";
  r.ErrorCode = 69;
  TCashFrame211 codec;
  // The result is dropped on purpose: this frame carries the cashier, which would turn up in the
  // next one if the codec kept its text.
  codec.EncodeLogin(kHeader);
  EXPECT_EQ(codec.EncodePrintText(r),
            "#CREP;211;9001;\"Korvath\";16;Shop;00001234;31122024230509;line;69*63\r\n");
}

}  // namespace
