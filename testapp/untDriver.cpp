/*
 * Wraps the driver's COM-style interface, where properties are set, a method is run and its result
 * code tells success, in calls that return values or throw. Most methods follow that path and hand
 * the code to Check, which turns a nonzero one into EAbort; ReadTableDef and SendCommand report
 * failure through their return value instead. One TDriver serves the whole program:
 * untDriver::Driver() creates it on first use, and FreeDriver destroys it. Since all callers share
 * its properties, a method sets those its command needs just before running it.
 */
#include "testapp/untDriver.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/BinUtils.h"
#include "foundation/FormatSettings.h"
#include "foundation/StringUtils.h"
#include "foundation/ui/BaseForm.h"
#include "platform/com/OleVariant.h"
#include "platform/ui/Forms.h"

namespace {

using TSummSetter = void (velkor::client::TVelkor::*)(Currency);
// The position is the number less one, so the order of the entries must follow the numbers in the
// names.
const TSummSetter kSummSetters[] = {
    &TDriver::Set_Summ1,  &TDriver::Set_Summ2,  &TDriver::Set_Summ3,  &TDriver::Set_Summ4,
    &TDriver::Set_Summ5,  &TDriver::Set_Summ6,  &TDriver::Set_Summ7,  &TDriver::Set_Summ8,
    &TDriver::Set_Summ9,  &TDriver::Set_Summ10, &TDriver::Set_Summ11, &TDriver::Set_Summ12,
    &TDriver::Set_Summ13, &TDriver::Set_Summ14, &TDriver::Set_Summ15, &TDriver::Set_Summ16};
const TSummSetter kTaxValueSetters[] = {&TDriver::Set_TaxValue1, &TDriver::Set_TaxValue2,
                                        &TDriver::Set_TaxValue3, &TDriver::Set_TaxValue4,
                                        &TDriver::Set_TaxValue5, &TDriver::Set_TaxValue6,
                                        &TDriver::Set_TaxValue7, &TDriver::Set_TaxValue8,
                                        &TDriver::Set_TaxValue9, &TDriver::Set_TaxValue10};

// The package a user installs to get the driver.
constexpr const char* kDriverPackage = "Mirelda: Ostvel 64-bit";

// Results of PrintStringWithFont that a moment cures: the device still
// prints the previous command, or its receipt buffer is full.
constexpr int kPrintingInProgress = 80;
constexpr int kBufferFull = 75;
// Five attempts with four pauses between them wait 200 ms at most for one piece of text.
constexpr int kPrintAttempts = 5;
constexpr auto kPrintRetryPause = std::chrono::milliseconds(50);

std::unique_ptr<TDriver> GDriver;
// Set once the driver could not be created and not cleared again, not even by FreeDriver.
bool GDriverMissing = false;

bool IsTrue(VARIANT_BOOL Value) {
  return Value != VARIANT_FALSE;
}

// The lines of a text as a string list holds them: broken at CR LF, LF or
// CR; a break at the very end opens no further line.
std::vector<std::string> TextLines(const std::string& Text) {
  // "a\r\nb\n" gives "a" and "b", "a\n\nb" gives "a", an empty line and "b", and an empty text
  // gives no line at all.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < Text.size()) {
    const size_t end = Text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(Text.substr(start));
      break;
    }
    lines.push_back(Text.substr(start, end - start));
    start = end + 1;
    if (Text[end] == '\r' && start < Text.size() && Text[start] == '\n') ++start;
  }
  return lines;
}

// The byte length of the first Count characters of a UTF-8 text.
size_t CharsPrefix(const std::string& Text, size_t Count) {
  size_t i = 0;
  for (size_t n = 0; n < Count && i < Text.size(); ++n) {
    // Bytes of the form 10xxxxxx continue a character, so they are taken along with its first byte
    // and no character is split. Two characters of "Да1" are 4 bytes; a text shorter than Count
    // gives its whole size.
    ++i;
    while (i < Text.size() && (static_cast<unsigned char>(Text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

// The tag properties of a text or a date-time tag.
void SetStrTag(TDriver& D, int Tag, const std::string& Value) {
  D.Set_TagNumber(Tag);
  D.Set_TagType(ttString);
  D.Set_TagValueStr(Value);
}

void SetUnixTimeTag(TDriver& D, int Tag, TDateTime Value) {
  D.Set_TagNumber(Tag);
  D.Set_TagType(ttUnixTime);
  D.Set_TagValueDateTime(Value);
}

}  // namespace

TDriver::TDriver() = default;

// Since a failure leaves by exception, the code after a Check may rely on the properties the
// command filled in.
void TDriver::Check(int ResultCode) {
  if (ResultCode != 0) throw velkor::ui::EAbort();
}

// The value arrives as a variant and goes through text, so a number and its text form are both
// accepted. A refused parameter throws instead of giving a default.
int TDriver::ReadIntParam(int ParamID) {
  Set_ModelParamNumber(ParamID);
  Check(ReadModelParamValue());
  return StrToInt(VarToStr(Get_ModelParamValue()));
}

bool TDriver::ReadBoolParam(int ParamID) {
  Set_ModelParamNumber(ParamID);
  Check(ReadModelParamValue());
  // Compared as a variant is: the driver may hand the truth as its text.
  const OleVariant value = Get_ModelParamValue();
  // A value that cannot be read as a truth value counts as false, while a failed read has already
  // thrown above.
  try {
    return value.AsBool();
  } catch (const EOleSysError&) {
    return false;
  }
}

// Tables 18 and 19 do not have the same number on every model, so these two are replaced by the
// number the driver reports for the connected one. That takes a parameter read of its own, which
// may throw.
int TDriver::CorrectTableNumber(int ANumber) {
  if (ANumber == 18) return ReadIntParam(mpFSTableNumber);
  if (ANumber == 19) return ReadIntParam(mpOFDTableNumber);
  return ANumber;
}

int TDriver::ReadTableInt(int ATableNumber, int ARowNumber, int AFieldNumber) {
  Set_RowNumber(ARowNumber);
  Set_TableNumber(CorrectTableNumber(ATableNumber));
  Set_FieldNumber(AFieldNumber);
  Check(ReadTable());
  return Get_ValueOfFieldInteger();
}

std::string TDriver::ReadTableStr(int ATableNumber, int ARowNumber, int AFieldNumber) {
  Set_RowNumber(ARowNumber);
  Set_TableNumber(CorrectTableNumber(ATableNumber));
  Set_FieldNumber(AFieldNumber);
  Check(ReadTable());
  return Get_ValueOfFieldString();
}

// The table number is used as given, and any failure of the read, whatever its code, gives
// ADefValue instead of throwing.
int TDriver::ReadTableDef(int ATableNumber, int ARowNumber, int AFieldNumber, int ADefValue) {
  Set_RowNumber(ARowNumber);
  Set_TableNumber(ATableNumber);
  Set_FieldNumber(AFieldNumber);
  if (ReadTable() != 0) return ADefValue;
  return Get_ValueOfFieldInteger();
}

void TDriver::WriteTableInt(int ATable, int ARow, int AField, int AValue) {
  Set_TableNumber(ATable);
  Set_RowNumber(ARow);
  Set_FieldNumber(AField);
  Set_ValueOfFieldInteger(AValue);
  Check(WriteTable());
}

int TDriver::GetModelID() {
  return ReadIntParam(mpModelID);
}

// The model is asked for on each call, and a failed read throws. An ID that is not listed answers
// false, so a new model of this type has to be added here.
bool TDriver::IsModelType2() {
  switch (GetModelID()) {
    case 16:
    case 19:
    case 20:
    case 21:
    case 27:
    case 28:
    case 29:
    case 30:
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
    case 38:
    case 39:
    case 40:
    case 41:
    case 42:
    case 45:
    case 46:
      return true;
    default:
      return false;
  }
}

int TDriver::FSTableNumber() {
  return ReadIntParam(mpFSTableNumber);
}

// From here to CapFN each method reads its parameter from the driver anew. Nothing is cached, so
// the answer follows a change of model, and each call can throw EAbort when the driver refuses the
// read.
bool TDriver::CapJrnSensor() {
  return ReadBoolParam(mpCapJrnSensor);
}
bool TDriver::CapJrnOpticalSensor() {
  return ReadBoolParam(mpCapJrnOpticalSensor);
}
bool TDriver::CapJrnLeverSensor() {
  return ReadBoolParam(mpCapJrnLeverSensor);
}
bool TDriver::CapRecSensor() {
  return ReadBoolParam(mpCapRecSensor);
}
bool TDriver::CapRecOpticalSensor() {
  return ReadBoolParam(mpCapRecOpticalSensor);
}
bool TDriver::CapRecLeverSensor() {
  return ReadBoolParam(mpCapRecLeverSensor);
}
bool TDriver::CapSlpDocumentHiSensor() {
  return ReadBoolParam(mpCapSlpDocumentHiSensor);
}
bool TDriver::CapSlpDocumentLoSensor() {
  return ReadBoolParam(mpCapSlpDocumentLoSensor);
}
bool TDriver::CapCoverSensor() {
  return ReadBoolParam(mpCapCoverSensor);
}
bool TDriver::CapEKLZOverflowSensor() {
  return ReadBoolParam(mpCapEKLZOverflowSensor);
}
bool TDriver::CapTaxCalc() {
  return ReadBoolParam(mpCapTaxCalc);
}
int TDriver::TaxCalcField() {
  return ReadIntParam(mpTaxCalcField);
}
bool TDriver::CapCashDrawerAsPresenter() {
  return ReadBoolParam(mpCapCashDrawerAsPresenter);
}
bool TDriver::CapCashDrawerSensor() {
  return ReadBoolParam(mpCapCashDrawerSensor);
}
bool TDriver::CapPrsPaperInSensor() {
  return ReadBoolParam(mpCapPrsPaperInSensor);
}
bool TDriver::CapPrsPaperOutSensor() {
  return ReadBoolParam(mpCapPrsPaperOutSensor);
}
bool TDriver::CapPresenter() {
  return ReadBoolParam(mpCapPresenter);
}
bool TDriver::CapPresenterCommands() {
  return ReadBoolParam(mpCapPresenterCommands);
}
bool TDriver::CapBillAcceptor() {
  return ReadBoolParam(mpCapBillAcceptor);
}
bool TDriver::CapSlip() {
  return ReadBoolParam(mpCapSlip);
}
bool TDriver::CapNonfiscalDocument() {
  return ReadBoolParam(mpCapNonfiscalDocument);
}
bool TDriver::CapJournal() {
  return ReadBoolParam(mpCapJournal);
}
bool TDriver::CapTaxKeyboard() {
  return ReadBoolParam(mpCapTaxKeyboard);
}
int TDriver::Font1Width() {
  return ReadIntParam(mpFont1Width);
}
int TDriver::Font2Width() {
  return ReadIntParam(mpFont2Width);
}
bool TDriver::SwapLineBytes() {
  return ReadBoolParam(mpSwapLineBytes);
}
int TDriver::FirstDrawLine() {
  return ReadIntParam(mpFirstDrawLine);
}
bool TDriver::CapVazuRovo() {
  return ReadBoolParam(mpCapVazuRovo);
}
int TDriver::InnDigitCount() {
  return ReadIntParam(mpInnDigitCount);
}
int TDriver::RnmDigitCount() {
  return ReadIntParam(mpRnmDigitCount);
}
bool TDriver::CapEJournal() {
  return ReadBoolParam(mpCapEJournal);
}
bool TDriver::GetCapEJournal() {
  return ReadBoolParam(mpCapEJournal);
}
bool TDriver::CapCutterPresent() {
  return ReadBoolParam(mpCapCutterPresent);
}
int TDriver::DefaultTaxPassword() {
  return ReadIntParam(mpDefaultTaxPassword);
}
int TDriver::DefaultSysPassword() {
  return ReadIntParam(mpDefaultSysPassword);
}
int TDriver::LongRnmDigitCount() {
  return ReadIntParam(mpLongRnmDigitCount);
}
int TDriver::LongSerialDigitCount() {
  return ReadIntParam(mpLongSerialDigitCount);
}
bool TDriver::CapTaxPasswordLock() {
  return ReadBoolParam(mpCapTaxPasswordLock);
}
bool TDriver::CapInnLeadingZeros() {
  return ReadBoolParam(mpCapInnLeadingZeros);
}
bool TDriver::CapRnmLeadingZeros() {
  return ReadBoolParam(mpCapRnmLeadingZeros);
}
bool TDriver::CapAltProtocol() {
  return ReadBoolParam(mpCapAltProtocol);
}
bool TDriver::CapWrapNonFiscalString() {
  return ReadBoolParam(mpCapWrapNonFiscalString);
}
bool TDriver::CapWrapWithFontNonFiscapString() {
  return ReadBoolParam(mpCapWrapWithFontNonFiscapString);
}
bool TDriver::CapWrapFiscalString() {
  return ReadBoolParam(mpCapWrapFiscalString);
}
bool TDriver::CapWrapWithFontFiscalString() {
  return ReadBoolParam(mpCapWrapWithFontFiscalString);
}
bool TDriver::CapChiefCashier() {
  return ReadBoolParam(mpCapChiefCashier);
}
bool TDriver::CapLastPrintResult() {
  return ReadBoolParam(mpCapLastPrintResult);
}
bool TDriver::CapLoadBlockGraphics() {
  return ReadBoolParam(mpCapLoadBlockGraphics);
}
bool TDriver::CapErrorDescription() {
  return ReadBoolParam(mpCapErrorDescription);
}
int TDriver::MaxCmdLength() {
  return ReadIntParam(mpMaxCmdLength);
}
bool TDriver::CapPrintFlagsGraphics() {
  return ReadBoolParam(mpCapPrintFlagsGraphics);
}
int TDriver::MaxLineWidth() {
  return ReadIntParam(mpMaxLineWidth);
}
bool TDriver::CapSKNO() {
  return ReadBoolParam(mpCapSKNO);
}
bool TDriver::CapFN() {
  return ReadBoolParam(mpCapFN);
}

void TDriver::SetSumm(int N, Currency Value) {
  // Numbers count from 1: N = 1 uses entry 0, N = 16 the last one, and 0 or 17 throws before the
  // table is touched.
  if (N < 1 || N > static_cast<int>(std::size(kSummSetters)))
    throw std::out_of_range("Summ" + std::to_string(N));
  TVelkor& self = *this;
  (self.*kSummSetters[N - 1])(Value);
}

void TDriver::SetTaxValue(int N, Currency Value) {
  if (N < 1 || N > static_cast<int>(std::size(kTaxValueSetters)))
    throw std::out_of_range("TaxValue" + std::to_string(N));
  TVelkor& self = *this;
  (self.*kTaxValueSetters[N - 1])(Value);
}

void TDriver::AddTagByte(int ATag, int AValue) {
  Set_TagNumber(ATag);
  Set_TagType(ttByte);
  // Only the low byte is kept: 256 becomes 0 and -1 becomes 255.
  Set_TagValueInt(AValue & 0xFF);
  Check(FNAddTag());
}

void TDriver::AddTagCurrency(int ATag, Currency AValue) {
  Set_TagNumber(ATag);
  Set_TagType(ttVLN);
  // A currency value is an integer scaled by kCurrencyScale. With the usual scale of 10000,
  // 12.3456 is held as 123456 and divided by 100, which gives 1234.
  Set_TagValueLength(6);
  // Kopecks, the fraction of a kopeck cut off.
  Set_TagValueVLN(std::to_string(AValue / (kCurrencyScale / 100)));
  Check(FNAddTag());
}

// SetStrTag leaves the number, type and value in the driver, where the next command finds them.
// SendTagStr and SendTagStrOperation prepare the tag the same way and differ in that command
// alone; the date-time methods follow the same pattern.
void TDriver::AddTagStr(int ATag, const std::string& AValue) {
  SetStrTag(*this, ATag, AValue);
  Check(FNAddTag());
}

void TDriver::AddTagUnixTime(int ATag, TDateTime AValue) {
  SetUnixTimeTag(*this, ATag, AValue);
  Check(FNAddTag());
}

void TDriver::BeginSTLVTag(int ATag) {
  Set_TagNumber(ATag);
  Check(FNBeginSTLVTag());
}

void TDriver::SendSTLVTag(int ATag) {
  Set_TagNumber(ATag);
  Check(FNSendSTLVTag());
}

void TDriver::SendSTLVTagOperation(int ATag) {
  Set_TagNumber(ATag);
  Check(FNSendSTLVTagOperation());
}

void TDriver::SendTagStr(int ATag, const std::string& AValue) {
  SetStrTag(*this, ATag, AValue);
  Check(FNSendTag());
}

void TDriver::SendTagUnixTime(int ATag, TDateTime AValue) {
  SetUnixTimeTag(*this, ATag, AValue);
  Check(FNSendTag());
}

void TDriver::SendTagStrOperation(int ATag, const std::string& AValue) {
  SetStrTag(*this, ATag, AValue);
  Check(FNSendTagOperation());
}

void TDriver::SendTagUnixTimeOperation(int ATag, TDateTime AValue) {
  SetUnixTimeTag(*this, ATag, AValue);
  Check(FNSendTagOperation());
}

std::string TDriver::AmountToStr(Currency Value) {
  // Without the decimal point only whole units are shown and the fraction is cut off, not rounded.
  if (!IsTrue(Get_PointPosition())) return std::to_string(Value / kCurrencyScale);
  // Hundredths, the half rounded away from zero.
  constexpr Currency kHundredth = kCurrencyScale / 100;
  const bool negative = Value < 0;
  // The sign is removed in unsigned arithmetic, because negating the lowest 64-bit value as a
  // signed number would overflow.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(Value) : Value;
  // At a scale of 10000, 12.345 is 123450; adding 50 and dividing by 100 gives 1235, hence 12.35.
  // An amount such as -0.004 rounds to 0 and is shown without the minus sign.
  const uint64_t hundredths = (magnitude + kHundredth / 2) / kHundredth;
  std::string text = negative && hundredths != 0 ? "-" : "";
  const uint64_t cents = hundredths % 100;
  text += std::to_string(hundredths / 100);
  text += FormatSettings.DecimalSeparator;
  // The two digits are written one by one to keep a leading zero: 5 hundredths give "05".
  text += static_cast<char>('0' + cents / 10);
  text += static_cast<char>('0' + cents % 10);
  return text;
}

// Gives how many characters of the font fit on a line: a printing width of 576 dots with
// characters 12 dots wide gives 48. The metrics are requested under the system administrator's
// password, which replaces the current one for the length of the call.
int TDriver::GetPrintStringWidth(int AFont) {
  const int password = Get_Password();
  // As a destructor it puts the password back on every way out, also when Check throws. It must
  // not let an exception escape, since one leaving a destructor ends the program.
  struct TRestore {
    TDriver& Driver;
    int Password;
    ~TRestore() {
      try {
        Driver.Set_Password(Password);
      } catch (...) {
        // The call's own error is the one to report.
      }
    }
  } restore{*this, password};
  Set_Password(Get_SysAdminPassword());
  Set_FontType(AFont);
  Check(GetFontMetrics());
  const int charWidth = Get_CharWidth();
  // A zero character width would make the division below fail, so 40 characters are assumed.
  if (charWidth == 0) return 40;
  return Get_PrintWidth() / charWidth;
}

// Font 0 leaves the wrapping to the driver. For another font the text is broken here into lines
// and then into pieces of the font's width: 100 characters at a width of 48 print as 48, 48 and 4.
// A failure in the middle throws, and the pieces already printed stay on the paper.
void TDriver::PrintText(const std::string& AStr, int AFont) {
  if (AFont == 0) {
    Set_StringForPrinting(AStr);
    Check(PrintStringWithWrap());
    return;
  }
  // At least 1, since a width of 0 would cut nothing from rest and the loop would not end, and a
  // negative one would become a huge size.
  const auto width = static_cast<size_t>(std::max(GetPrintStringWidth(AFont), 1));
  for (const std::string& line : TextLines(AStr)) {
    std::string rest = line;
    // The body runs at least once, so that an empty line is printed as a blank one.
    do {
      const size_t cut = CharsPrefix(rest, width);
      Set_StringForPrinting(rest.substr(0, cut));
      int result = 0;
      for (int attempt = 1; attempt <= kPrintAttempts; ++attempt) {
        Set_FontType(AFont);
        result = PrintStringWithFont();
        // Success and errors that waiting does not cure both leave the loop at once. If the fifth
        // attempt is still refused, the Check below throws with that result.
        if (result != kPrintingInProgress && result != kBufferFull) break;
        if (attempt < kPrintAttempts) std::this_thread::sleep_for(kPrintRetryPause);
      }
      Check(result);
      rest.erase(0, cut);
    } while (!rest.empty());
  }
}

// The bytes travel as hexadecimal text, and the conversion mode has to be set to match. The result
// code is returned unchecked, so the caller decides what a refusal means.
int TDriver::SendCommand(const std::vector<uint8_t>& ABytes) {
  Set_BinaryConversion(BINARY_CONVERSION_HEX);
  Set_TransferBytes(BytesToHex(ABytes));
  return ExchangeBytes();
}

int TDriver::SendCommand(const std::vector<uint8_t>& ABytes, std::vector<uint8_t>& AResponse) {
  const int result = SendCommand(ABytes);
  // The answer replaces the request in the same property, so it is read after the exchange, and it
  // is read whatever the result was.
  AResponse = HexToBytes(Get_TransferBytes());
  return result;
}

int TDriver::SendCommand(const std::string& AData) {
  Set_BinaryConversion(BINARY_CONVERSION_HEX);
  Set_TransferBytes(StrToHex(AData));
  return ExchangeBytes();
}

namespace untDriver {

// Creates the driver on the first call and returns the same object until FreeDriver. When it
// cannot be created, the user is told once, the program is asked to end with code 1, and this call
// and later ones throw EAbort.
TDriver& Driver() {
  if (GDriver) return *GDriver;
  // The program is ending already: nothing more to say.
  if (GDriverMissing) throw velkor::ui::EAbort();
  try {
    auto driver = std::make_unique<TDriver>();
    // A library that answers the newest interface has this.
    (void)driver->Get_DriverDescription();
    // Stored only after the probe above has succeeded; if it throws, the local pointer destroys
    // the object and GDriver stays empty.
    GDriver = std::move(driver);
    return *GDriver;
  } catch (const std::exception&) {
    // Set before the box is shown: the box runs an event loop, and a handler that calls Driver()
    // meanwhile gets EAbort rather than a second box.
    GDriverMissing = true;
  }
  const QString text = ResText("Драйвер не установлен.") + "\n" + ResText("Установите") + " \"" +
                       kDriverPackage + "\"";
  velkor::ui::MessageBox(
      {nullptr, text, ResText("Ошибка"), QMessageBox::Critical, QMessageBox::Ok});
  // The exit is queued so that it takes effect once the event loop handles it; called directly
  // before the loop has started, exit would do nothing.
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(
        app, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
  throw velkor::ui::EAbort();
}

// Lets a caller ask without creating the driver, as Driver() would.
bool DriverCreated() {
  return GDriver != nullptr;
}

// References obtained from Driver() are invalid afterwards. The next Driver() call makes a new
// object with none of the properties set on the old one.
void FreeDriver() {
  GDriver.reset();
}

bool DriverMissing() {
  return GDriverMissing;
}

}  // namespace untDriver
