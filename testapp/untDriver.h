#pragma once
// The test bench's one driver object: the driver's automation class through
// its newest interface, made on first use, and the routines the pages share
// on top of it (model parameters, tables with the FN and OFD table numbers
// corrected, tags, printing in a font, amounts, raw commands).

#include <cstdint>
#include <string>
#include <vector>

#include "automation/VelkorClient.h"
#include "foundation/DriverTypes.h"

class TDriver : public velkor::client::TVelkor {
 public:
  // Makes the driver's object; raises EOleSysError when the class is not
  // registered or its library does not load.
  TDriver();

  // A non-zero result ends the handler silently (EAbort).
  static void Check(int ResultCode);

  int ReadIntParam(int ParamID);
  bool ReadBoolParam(int ParamID);
  int CorrectTableNumber(int ANumber);
  int ReadTableInt(int ATableNumber, int ARowNumber, int AFieldNumber);
  std::string ReadTableStr(int ATableNumber, int ARowNumber, int AFieldNumber);
  int ReadTableDef(int ATableNumber, int ARowNumber, int AFieldNumber, int ADefValue);
  void WriteTableInt(int ATable, int ARow, int AField, int AValue);
  int GetModelID();
  bool IsModelType2();
  int FSTableNumber();

  // Capabilities (model parameters).
  bool CapJrnSensor();
  bool CapJrnOpticalSensor();
  bool CapJrnLeverSensor();
  bool CapRecSensor();
  bool CapRecOpticalSensor();
  bool CapRecLeverSensor();
  bool CapSlpDocumentHiSensor();
  bool CapSlpDocumentLoSensor();
  bool CapCoverSensor();
  bool CapEKLZOverflowSensor();
  bool CapTaxCalc();
  int TaxCalcField();
  bool CapCashDrawerAsPresenter();
  bool CapCashDrawerSensor();
  bool CapPrsPaperInSensor();
  bool CapPrsPaperOutSensor();
  bool CapPresenter();
  bool CapPresenterCommands();
  bool CapBillAcceptor();
  bool CapSlip();
  bool CapNonfiscalDocument();
  bool CapJournal();
  bool CapTaxKeyboard();
  int Font1Width();
  int Font2Width();
  bool SwapLineBytes();
  int FirstDrawLine();
  bool CapVazuRovo();
  int InnDigitCount();
  int RnmDigitCount();
  bool CapEJournal();
  bool GetCapEJournal();
  bool CapCutterPresent();
  int DefaultTaxPassword();
  int DefaultSysPassword();
  int LongRnmDigitCount();
  int LongSerialDigitCount();
  bool CapTaxPasswordLock();
  bool CapInnLeadingZeros();
  bool CapRnmLeadingZeros();
  bool CapAltProtocol();
  bool CapWrapNonFiscalString();
  bool CapWrapWithFontNonFiscapString();
  bool CapWrapFiscalString();
  bool CapWrapWithFontFiscalString();
  bool CapChiefCashier();
  bool CapLastPrintResult();
  bool CapLoadBlockGraphics();
  bool CapErrorDescription();
  int MaxCmdLength();
  bool CapPrintFlagsGraphics();
  int MaxLineWidth();
  bool CapSKNO();
  bool CapFN();

  // Tags of the composite being built, and tags sent.
  void AddTagByte(int ATag, int AValue);
  void AddTagCurrency(int ATag, Currency AValue);
  void AddTagStr(int ATag, const std::string& AValue);
  void AddTagUnixTime(int ATag, TDateTime AValue);
  void BeginSTLVTag(int ATag);
  void SendSTLVTag(int ATag);
  void SendSTLVTagOperation(int ATag);
  void SendTagStr(int ATag, const std::string& AValue);
  void SendTagUnixTime(int ATag, TDateTime AValue);
  void SendTagStrOperation(int ATag, const std::string& AValue);
  void SendTagUnixTimeOperation(int ATag, TDateTime AValue);

  // Summ1 … Summ16 by number; another number is a program error.
  void SetSumm(int N, Currency Value);
  // TaxValue1 … TaxValue10 by number, the same way.
  void SetTaxValue(int N, Currency Value);

  // "12,99" with two decimals when PointPosition, else the whole part.
  std::string AmountToStr(Currency Value);
  int GetPrintStringWidth(int AFont);
  void PrintText(const std::string& AStr, int AFont);

  // Raw commands: the bytes as hexadecimal text through ExchangeBytes; the
  // result is not checked.
  int SendCommand(const std::vector<uint8_t>& ABytes);
  int SendCommand(const std::vector<uint8_t>& ABytes, std::vector<uint8_t>& AResponse);
  int SendCommand(const std::string& AData);
};

namespace untDriver {

// The process's driver object, made on the first call. When it cannot be
// made the user is told that the driver is not installed, the program is
// asked to end (DriverMissing() turns true) and EAbort is raised, so the
// caller makes no further call and shows nothing more.
TDriver& Driver();
bool DriverCreated();
// Frees the object; the next Driver() makes a new one. No worker may use the
// object then: pages stop and join their workers in their destructors (and
// the print-server page before it calls this), and the main window calls it
// only after its pages are destroyed.
void FreeDriver();
// The driver could not be made: the program ends with status 1.
bool DriverMissing();

}  // namespace untDriver

using untDriver::Driver;
