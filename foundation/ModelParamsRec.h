/*
 * Holds one device's capabilities as plain data: yes/no flags first, then one-byte sizes and digit
 * counts, default passwords, length limits and table numbers. Declaration order is the layout, so
 * the packing and the closing size check together keep each field at a fixed byte offset. A
 * default-built record reads as a device with no capabilities and zero limits.
 */
#pragma once
// The device's capability record, as the model-parameters command returns it
// (80 bytes). It lives in the foundation because the device context of the
// driver state holds one; the typed commands of the link fill it.

#include <cstdint>

#pragma pack(push, 1)
// With one-byte packing the 52 flags take offsets 0 to 51 and seven byte fields 52 to 58, so
// DefaultTaxPassword starts at 59, off its natural alignment. Copy such a field to a local instead
// of binding a pointer or reference to it.
struct TModelParamsRec {
  bool CapJrnSensor = false;
  bool CapRecSensor = false;
  bool CapJrnOpticalSensor = false;
  bool CapRecOpticalSensor = false;
  bool CapCoverSensor = false;
  bool CapJrnLeverSensor = false;
  bool CapRecLeverSensor = false;
  bool CapSlpDocumentHiSensor = false;
  bool CapSlpDocumentLoSensor = false;
  bool CapPresenter = false;
  bool CapPresenterCommands = false;
  bool CapEKLZOverflowSensor = false;
  bool CapEJournal = false;
  bool CapCutterPresent = false;
  bool CapCashDrawerAsPresenter = false;
  bool CapCashDrawerSensor = false;
  bool CapPrsPaperInSensor = false;
  bool CapPrsPaperOutSensor = false;
  bool CapBillAcceptor = false;
  bool CapTaxKeyboard = false;
  bool CapJournal = false;
  bool CapSlip = false;
  bool CapNonfiscalDocument = false;
  bool CapVazuRovo = false;
  bool CapInnLeadingZeros = false;
  bool CapRnmLeadingZeros = false;
  bool SwapLineBytes = false;
  bool CapTaxPasswordLock = false;
  bool CapAltProtocol = false;
  bool CapWrapNonFiscalString = false;
  bool CapWrapWithFontNonFiscapString = false;
  bool CapWrapFiscalString = false;
  bool CapWrapWithFontFiscalString = false;
  bool CapChiefCashier = false;
  bool CapLastPrintResult = false;
  bool CapLoadBlockGraphics = false;
  bool CapErrorDescription = false;
  bool CapPrintFlagsGraphics = false;
  bool CapSKNO = false;
  bool CapMFP = false;
  bool CapEJ5 = false;
  bool CapDrawScale = false;
  bool CapGraphics512 = false;
  bool CapFN = false;
  bool CapEoD = false;
  bool CapTagAutoPrint = false;
  bool Cap2DBarcodeFooter = false;
  bool CapFN11 = false;
  bool CapCorrectionAsRec = false;
  bool CapExtendedErrorCode = false;
  bool CapFDExtendedAnswer = false;
  bool CapAuthorization = false;
  uint8_t Font1Width = 0;
  uint8_t Font2Width = 0;
  uint8_t FirstDrawLine = 0;
  uint8_t InnDigitCount = 0;
  uint8_t RnmDigitCount = 0;
  uint8_t LongRnmDigitCount = 0;
  uint8_t LongSerialDigitCount = 0;
  uint32_t DefaultTaxPassword = 0;
  uint32_t DefaultSysPassword = 0;
  uint8_t BluetoothTableNumber = 0;
  uint8_t TaxCalcField = 0;
  uint16_t MaxCmdLength = 0;
  uint8_t MaxLineWidth = 0;
  uint8_t MaxLineWidth512 = 0;
  uint16_t MaxLineCount512 = 0;
  uint8_t FSTableNumber = 0;
  uint8_t OFDTableNumber = 0;
  uint8_t EmbeddedTableNumber = 0;
  uint8_t FFDVersionTableNumber = 0;
  uint8_t FFDVersionFieldNumber = 0;

  // Compares field by field in declaration order, so a newly added field joins the comparison by
  // itself.
  friend bool operator==(const TModelParamsRec&, const TModelParamsRec&) = default;
};
#pragma pack(pop)

// 52 + 7 + 8 + 2 + 2 + 2 + 2 + 5 = 80. This catches lost packing or a changed field size, but not
// two swapped fields of equal size.
static_assert(sizeof(TModelParamsRec) == 80);
