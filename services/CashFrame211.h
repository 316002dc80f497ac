/*
 * Declares plain value records and the class that turns one of them into the bytes of one frame. A
 * caller fills a record and passes it to the encoder of the wanted kind; where kinds carry the
 * same fields they share a record, and the encoder called decides the kind number. The private
 * helpers work on the one FFrame member: AddHeader starts it anew, the kind's fields follow, and
 * Finish closes it and hands out the bytes. An encoder object therefore builds one frame at a
 * time, and threads need an object each or a lock.
 */
#pragma once
// The frames of Cash Control 2.11, one encoder a kind, each taking its
// record: the header, the kind's fields, then the header's error code. The
// protocol sends only some of the kinds; the others are for peers that
// expect the whole set.

#include <cstdint>
#include <string>

#include "foundation/DriverTypes.h"
#include "services/CashProtocol.h"

// Numbers start at zero and texts empty, here and in the records below, so a field the caller does
// not fill still has a defined value. Login and logout take this record alone; the others, except
// the printed line, hold one as Header.
struct TCashHeaderRec {
  std::string ModelID;
  std::string RetailerName;
  std::string CashRegisterID;
  TDateTime DateTime = 0;
  std::string CashierID;
  std::string CashierName;
  int32_t CashierType = 0;
  // The result of the command the frame reports; the frame's last field.
  int32_t ErrorCode = 0;
};

struct TCashSelectRec {
  TCashHeaderRec Header;
  std::string FiscalDeviceID;
};

// Serves both ends of a shift. Nothing in the record says whether the shift opens or closes; the
// choice between EncodeOpenDay (1006) and EncodeCloseDay (1007) does.
struct TCashDayRec {
  TCashHeaderRec Header;
  int32_t ShiftNumber = 0;
};

// Shared by the kinds that begin, end, save and load a document (2000, 2001, 2016, 2017), which is
// why Doc takes the kind as a separate argument.
struct TCashDocRec {
  TCashHeaderRec Header;
  int32_t DocumentType = 0;
  std::string DocumentID;
  std::string FODocumentNumber;
  std::string FiscalDeviceID;
  int32_t ShiftNumber = 0;
  std::string ExtraInfo;
};

// The members of TCashItemRec plus InputKind. To the compiler the two types are unrelated, so a
// change to a shared member has to be made in both, and code common to them has to be a template.
struct TCashAddItemRec {
  TCashHeaderRec Header;
  int32_t DocumentType = 0;
  std::string DocumentID;
  std::string FODocumentNumber;
  int32_t GoodsPosID = 0;
  std::string BarCode;
  std::string GoodsItem;
  std::string GoodsName;
  double GoodsPrice = 0;
  double GoodsQuant = 0;
  double GoodsAmount = 0;
  int32_t CurrencyCode = 0;
  double Amount = 0;
  int32_t InputKind = 0;
  int32_t CardType = 0;
  std::string CardNumber;
  double GoodsPosDiscount = 0;
  double DiscountAmount = 0;
};

// The item frames that change an item already in the receipt; their frames
// carry no price.
struct TCashItemRec {
  TCashHeaderRec Header;
  int32_t DocumentType = 0;
  std::string DocumentID;
  std::string FODocumentNumber;
  int32_t GoodsPosID = 0;
  std::string BarCode;
  std::string GoodsItem;
  std::string GoodsName;
  double GoodsPrice = 0;
  double GoodsQuant = 0;
  double GoodsAmount = 0;
  int32_t CurrencyCode = 0;
  double Amount = 0;
  int32_t CardType = 0;
  std::string CardNumber;
  double GoodsPosDiscount = 0;
  double DiscountAmount = 0;
};

// Against TCashItemRec this has the tax and its description but no card or discount members. The
// same record adds a tax (2032) or deletes it (2036).
struct TCashItemTaxRec {
  TCashHeaderRec Header;
  int32_t DocumentType = 0;
  std::string DocumentID;
  std::string FODocumentNumber;
  int32_t GoodsPosID = 0;
  std::string BarCode;
  std::string GoodsItem;
  std::string GoodsName;
  double GoodsPrice = 0;
  double GoodsQuant = 0;
  double GoodsAmount = 0;
  double Tax = 0;
  std::string TaxDescription;
  int32_t CurrencyCode = 0;
  double Amount = 0;
};

// Has no currency code, unlike the subtotal, change and total records, so a template that reads
// CurrencyCode would not compile for this type.
struct TVoidDocRec {
  TCashHeaderRec Header;
  int32_t DocumentType = 0;
  std::string DocumentID;
  std::string FODocumentNumber;
  double Amount = 0;
  double DiscountAmount = 0;
};

struct TCashSubtotalRec {
  TCashHeaderRec Header;
  int32_t DocumentType = 0;
  std::string DocumentID;
  std::string FODocumentNumber;
  int32_t CurrencyCode = 0;
  double Amount = 0;
  double DiscountAmount = 0;
};

// The subtotal's members plus Payback. A template written for the shared members accepts either
// record but passes Payback by, so that field needs a step of its own.
struct TCashChangeRec {
  TCashHeaderRec Header;
  int32_t DocumentType = 0;
  std::string DocumentID;
  std::string FODocumentNumber;
  int32_t CurrencyCode = 0;
  double Amount = 0;
  double DiscountAmount = 0;
  double Payback = 0;
};

// Its register mode does not go into the frame.
struct TCashTotalRec {
  TCashHeaderRec Header;
  int32_t DocumentType = 0;
  std::string DocumentID;
  std::string FODocumentNumber;
  int32_t CashRegisterMode = 0;
  int32_t CurrencyCode = 0;
  double Amount = 0;
  double DiscountAmount = 0;
};

struct TCashPaymentRec {
  TCashHeaderRec Header;
  int32_t DocumentType = 0;
  std::string DocumentID;
  std::string FODocumentNumber;
  int32_t CurrencyCode = 0;
  double Amount = 0;
  double DiscountAmount = 0;
  int32_t PayType = 0;
  int32_t CardType = 0;
  std::string CardNumber;
  std::string CardSystemName;
  int32_t OperationType = 0;
  std::string ContragentName;
  std::string CreditNumber;
  double Payment = 0;
};

// Text that belongs to a document, for kind 2025. A line with neither document nor cashier goes
// into TCashPrintTextRec as kind 9001.
struct TCashTextRec {
  TCashHeaderRec Header;
  int32_t DocumentType = 0;
  std::string DocumentID;
  std::string FODocumentNumber;
  int32_t CashRegisterMode = 0;
  std::string Text;
};

struct TCashRegRec {
  TCashHeaderRec Header;
  int32_t DocumentType = 0;
  int32_t ShiftNumber = 0;
  std::string DocumentID;
  std::string FODocumentNumber;
  std::string FiscalDeviceID;
  int32_t FiscalDocNumber = 0;
  int32_t CashRegisterMode = 0;
};

// Adding a discount (2027) and deleting one (2035) use the same members, so the kind tells the two
// apart.
struct TCashDiscountRec {
  TCashHeaderRec Header;
  int32_t DocumentType = 0;
  std::string DocumentID;
  std::string FODocumentNumber;
  int32_t CurrencyCode = 0;
  double Amount = 0;
  int32_t CardType = 0;
  std::string CardNumber;
  double DiscountAmount = 0;
};

// The counterpart of TCashItemTaxRec for a whole document: the goods members are absent, and the
// kinds are 2033 to add and 2037 to delete.
struct TCashDocTaxRec {
  TCashHeaderRec Header;
  int32_t DocumentType = 0;
  std::string DocumentID;
  std::string FODocumentNumber;
  double Tax = 0;
  std::string TaxDescription;
  int32_t CurrencyCode = 0;
  double Amount = 0;
};

struct TCashOpenDrawerRec {
  TCashHeaderRec Header;
  int32_t DocumentType = 0;
  std::string DocumentID;
  std::string FODocumentNumber;
  std::string FiscalDeviceID;
};

// Holds no direction for the money. The same record with Amount 500 becomes kind 3001 through
// EncodeCashOut and kind 3002 through EncodeCashIn.
struct TCashAmountRec {
  TCashHeaderRec Header;
  int32_t DocumentType = 0;
  std::string DocumentID;
  std::string FODocumentNumber;
  std::string FiscalDeviceID;
  int32_t FiscalDocNumber = 0;
  int32_t CashRegisterMode = 0;
  int32_t CurrencyCode = 0;
  double Amount = 0;
};

// Sums are doubles and counts are integers, in members of their own, such as CashCollect and
// CashCollectCnt. The record calculates nothing, so the caller has to supply figures that agree
// with each other.
struct TCashReportRec {
  TCashHeaderRec Header;
  int32_t DocumentType = 0;
  std::string DocumentID;
  std::string FODocumentNumber;
  std::string FiscalDeviceID;
  int32_t FiscalDocNumber = 0;
  int32_t CashRegisterMode = 0;
  int32_t CurrencyCode = 0;
  double SaleAmount = 0;
  double ReturnAmount = 0;
  double CashReinforcement = 0;
  double CashCollect = 0;
  int32_t DocsDrawUp = 0;
  int32_t IncludingBills = 0;
  int32_t SaleCount = 0;
  int32_t ReturnCount = 0;
  int32_t CashReinforcementCnt = 0;
  int32_t CashCollectCnt = 0;
  double CashBoxAmount = 0;
  double AllSaleAmount = 0;
  double AllReturn = 0;
};

struct TCashCardRec {
  TCashHeaderRec Header;
  int32_t DocumentType = 0;
  std::string DocumentID;
  std::string FODocumentNumber;
  int32_t InputKind = 0;
  int32_t CardType = 0;
  std::string CardNumber;
  std::string CardHolderName;
  std::string CardSystemName;
  int32_t OperationType = 0;
};

struct TCashActivityRec {
  TCashHeaderRec Header;
  int32_t Activity = 0;
};

struct TCashFreeFieldRec {
  TCashHeaderRec Header;
  // A plain number that starts at zero; the record does not derive it from FreeField.
  int32_t FreeFieldLen = 0;
  std::string FreeField;
};

struct TCashMessageRec {
  TCashHeaderRec Header;
  std::string Action;
  std::string Description;
  std::string FormName;
};

// A printed line: no cashier, so no header of its own.
struct TCashPrintTextRec {
  // These members repeat names of TCashHeaderRec, but the type is a different one, so the record
  // cannot be passed as it is to AddHeader or Finish.
  std::string ModelID;
  std::string RetailerName;
  std::string CashRegisterID;
  TDateTime DateTime = 0;
  std::string Text;
  int32_t ErrorCode = 0;
};

// Each encoder gives the frame's bytes as they go out, CR LF included.
class TCashFrame211 {
 public:
  // The encoders return their string by value, so a frame already obtained stays intact when the
  // next call starts FFrame again.
  std::string EncodeLogin(const TCashHeaderRec& Rec);           // 1001
  std::string EncodeLogout(const TCashHeaderRec& Rec);          // 1003
  std::string EncodeSelect(const TCashSelectRec& Rec);          // 1005
  std::string EncodeOpenDay(const TCashDayRec& Rec);            // 1006
  std::string EncodeCloseDay(const TCashDayRec& Rec);           // 1007
  std::string EncodeBeginDoc(const TCashDocRec& Rec);           // 2000
  std::string EncodeEndDoc(const TCashDocRec& Rec);             // 2001
  std::string EncodeAddItem(const TCashAddItemRec& Rec);        // 2002
  // Five kinds take TCashItemRec: 2003, 2006, 2009, 2012 and 2034. Calling the wrong one of them
  // still compiles and differs in the kind, so check the method name when changing a call.
  std::string EncodeEditQuantity(const TCashItemRec& Rec);      // 2003
  std::string EncodeDelItem(const TCashItemRec& Rec);           // 2006
  std::string EncodeEditPrice(const TCashItemRec& Rec);         // 2009
  std::string EncodeAddItemDsc(const TCashItemRec& Rec);        // 2012
  std::string EncodeVoidDoc(const TVoidDocRec& Rec);            // 2015
  std::string EncodeSaveDoc(const TCashDocRec& Rec);            // 2016
  std::string EncodeLoadDoc(const TCashDocRec& Rec);            // 2017
  std::string EncodeDocSubtotal(const TCashSubtotalRec& Rec);   // 2018
  std::string EncodeDocTotal(const TCashTotalRec& Rec);         // 2022
  std::string EncodePayment(const TCashPaymentRec& Rec);        // 2024
  std::string EncodePrintDoc(const TCashTextRec& Rec);          // 2025
  std::string EncodeRegisterDoc(const TCashRegRec& Rec);        // 2026
  std::string EncodeAddDocDsc(const TCashDiscountRec& Rec);     // 2027
  std::string EncodeChange(const TCashChangeRec& Rec);          // 2031
  std::string EncodeAddItemTax(const TCashItemTaxRec& Rec);     // 2032
  std::string EncodeAddDocTax(const TCashDocTaxRec& Rec);       // 2033
  std::string EncodeDelItemDsc(const TCashItemRec& Rec);        // 2034
  std::string EncodeDelDocDsc(const TCashDiscountRec& Rec);     // 2035
  std::string EncodeDelItemTax(const TCashItemTaxRec& Rec);     // 2036
  std::string EncodeDelDocTax(const TCashDocTaxRec& Rec);       // 2037
  std::string EncodeOpenDrawer(const TCashOpenDrawerRec& Rec);  // 3000
  std::string EncodeCashOut(const TCashAmountRec& Rec);         // 3001
  std::string EncodeCashIn(const TCashAmountRec& Rec);          // 3002
  std::string EncodeReport(const TCashReportRec& Rec);          // 4040
  std::string EncodeCardReg(const TCashCardRec& Rec);           // 5000
  std::string EncodeActivity(const TCashActivityRec& Rec);      // 7000
  std::string EncodeFreeField(const TCashFreeFieldRec& Rec);    // 9000
  std::string EncodePrintText(const TCashPrintTextRec& Rec);    // 9001
  std::string EncodeMessage(const TCashMessageRec& Rec);        // 9002

 private:
  // The frame starts again with the header's fields.
  void AddHeader(int32_t Kind, const TCashHeaderRec& Rec);
  // The error code, then the frame's bytes.
  std::string Finish(const TCashHeaderRec& Rec);
  // A template because the records share member names but no base class; it compiles for a record
  // that has the members it reads. Renaming a member in one record therefore shows up as an error
  // where the template is instantiated.
  template <class R>
  void AddDocument(const R& Rec);
  template <class R>
  void AddTally(const R& Rec);
  std::string Doc(int32_t Kind, const TCashDocRec& Rec);
  template <class R>
  std::string Item(int32_t Kind, const R& Rec);
  // Takes the kind beside the record, as the other shared builders do, so that one body can serve
  // several public encoders.
  template <class R>
  std::string Tally(int32_t Kind, const R& Rec);
  std::string ItemTax(int32_t Kind, const TCashItemTaxRec& Rec);
  std::string Discount(int32_t Kind, const TCashDiscountRec& Rec);
  std::string DocTax(int32_t Kind, const TCashDocTaxRec& Rec);
  std::string Amount(int32_t Kind, const TCashAmountRec& Rec);

  // The frame under construction, kept between helper calls. A helper that adds fields is valid
  // between AddHeader and Finish; without AddHeader first, it would add to what the previous frame
  // left.
  TCashControlFrame FFrame;
};
