// Reads of the connected model: its capability parameters, the modem, the
// banknote acceptor, the short reports and the last receipt, the long
// registration number, the non-clearable totals, the device's error texts,
// and the accessors that pass through to the log, the settings storage and
// the connection.

#include <fmt/format.h>

#include <string>

#include "engine/AnswerFields.h"
#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/FptrTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "foundation/ResultCodes.h"
#include "foundation/TextEncoding.h"
#include "foundation/untUtil.h"
#include "link/XmlDriverParams.h"

using namespace velkor::answer;

namespace {

// Builds the byte strings of the device commands and serves properties of the model, the log and
// the connection. A command method checks its properties first, then joins the command code, the
// password where the command takes one, and the arguments, and passes the result to Send inside
// Guarded. Values are range-checked before they are narrowed to a byte, so 256 is refused and does
// not wrap to 0. The Decode methods take an answer apart and store it in properties, so results
// are read from there and not from the return value.
uint8_t ByteProp(int64_t Value, int64_t Min, int64_t Max, const char* Name) {
  CheckIntProp(Value, Min, Max, Name);
  return static_cast<uint8_t>(Value);
}

// Day, month and year - 2000 of a session date; the year must fit the byte.
std::string SessionDateBytes(uint8_t Day, uint8_t Month, int32_t Year, const char* Name) {
  // The limits are those of one byte after 2000 is taken off: 2024 gives 24, and 2255 gives 255,
  // the largest that fits.
  if (Year < 2000 || Year > 2255) InvalidProp(Name);
  return Code(Day) + Code(Month) + Code(static_cast<uint8_t>(Year - 2000));
}

// Puts a property back when the operation ends, on every path.
template <typename T>
struct TRestore {
  // A reference, so the field must outlive this object.
  T& Field;
  T Saved;
  explicit TRestore(T& AField) : Field(AField), Saved(AField) {}
  ~TRestore() { Field = Saved; }
  // A copy would write the saved value back a second time, perhaps over a newer one.
  TRestore(const TRestore&) = delete;
  TRestore& operator=(const TRestore&) = delete;
};

}  // namespace

// --- Answers ---

void TFiscalPrinter::Decode04(const std::string& Data) {
  // The length is checked before byte 0 is read, so an empty answer does not get as far as the
  // properties.
  CheckMinLength(Data, 1);
  OperatorNumber = Byte(Data, 0);
  ParameterValue = AnsiText(Rest(Data, 1));
}

void TFiscalPrinter::Decode05(const std::string& Data) {
  CheckMinLength(Data, 1);
  OperatorNumber = Byte(Data, 0);
}

// --- Model parameters ---

int32_t TFiscalPrinter::ReadModelParam() {
  ClearResult();
  return Guarded([&] {
    // An index outside the list fails with the list's own error.
    const TModelParam& param = *GetPrinterModel().Params().Items(ModelParamIndex);
    // The number and the description are stored before the value is read, and stay changed if that
    // read fails.
    ModelParamNumber = param.ID();
    ModelParamDescription = param.Text();
    // The value as ReadModelParamValue gives it.
    return ReadModelParamValue();
  });
}

// Looks the parameter up by its ID in ModelParamNumber, where ReadModelParam goes by its place in
// the list.
int32_t TFiscalPrinter::ReadModelParamDescription() {
  ClearResult();
  return Guarded([&] {
    const TModelParam* param = GetPrinterModel().Params().ItemByID(ModelParamNumber);
    // InvalidProp must not return: the next line uses the pointer.
    if (param == nullptr) InvalidProp(fmt::format("ModelParamNumber, {}", ModelParamNumber));
    ModelParamDescription = param->Text();
    return 0;
  });
}

int32_t TFiscalPrinter::GetModelParamCount() {
  return GetPrinterModel().Params().Count();
}

std::string TFiscalPrinter::GetModelNames() {
  return GetDevicecontext().ModelName;
}

// Returns a result code; the length itself is left in LDCharLineLength.
int32_t TFiscalPrinter::GetCharLineLength() {
  TLogicDevices& devices = GetDevices();
  // Zero means not measured yet. Any other value is kept as it is, and the device is not asked
  // again.
  if (devices.LDCharLineLength != 0) return ClearResult();
  int32_t r = 0;
  {
    // The inner block ends before the result is looked at, so the caller's FontType is back even
    // when the metrics can't be read.
    TRestore<int32_t> font(FontType);
    FontType = 1;
    r = GetFontMetricsAsAdmin();
  }
  if (r != 0) return r;
  // Whole characters only: a print width of 580 with characters 12 wide gives 48. A zero width
  // would divide by zero, so it gives 40 instead.
  devices.LDCharLineLength = FCharWidth == 0 ? 40 : FPrintWidth / FCharWidth;
  // Kept with the logical device while this engine lives, never in the
  // settings: the next engine on the profile measures the register it finds.
  return SetParamLD();
}

// --- Modem parameters ---

void TFiscalPrinter::CheckStrProp(const std::string& Value, int Min, int Max,
                                  const std::string& Name) {
  // The length is counted after conversion to the ANSI code page, because those are the bytes
  // WriteModemParameter sends. Both limits are allowed values.
  const auto length = static_cast<int64_t>(UnicodeToAnsi(Value, CP_ACP).size());
  if (length >= Min && length <= Max) return;
  std::string text = GetRes(SInvalidPropLength);
  // Each pass replaces the first '%' left and the character after it, so the text must name the
  // property, the minimum and the maximum in that order. A text such as "%s: %d..%d" becomes
  // "ParameterValue: 0..128". An inserted name must hold no '%', or the next pass would replace
  // that one.
  for (const std::string& part : {Name, std::to_string(Min), std::to_string(Max)}) {
    const size_t at = text.find('%');
    // A text with fewer placeholders, or with a lone '%' at its end, is used as far as it has been
    // filled.
    if (at == std::string::npos || at + 1 >= text.size()) break;
    text.replace(at, 2, part);
  }
  RaiseError(E_INVALIDPARAM, text);
}

int32_t TFiscalPrinter::ReadModemParameter() {
  return Guarded([&] {
    const uint8_t number = ByteProp(ParameterNumber, 0, 255, "ParameterNumber");
    return Send(Code(0x04) + FPassw() + Code(number));
  });
}

int32_t TFiscalPrinter::WriteModemParameter() {
  return Guarded([&] {
    const uint8_t number = ByteProp(ParameterNumber, 0, 255, "ParameterNumber");
    // An empty value is accepted; the upper limit is 128 bytes.
    CheckStrProp(ParameterValue, 0, 128, "ParameterValue");
    return Send(Code(0x05) + FPassw() + Code(number) + UnicodeToAnsi(ParameterValue, CP_ACP));
  });
}

// --- Registration numbers, error texts, EKLZ and short reports ---

int32_t TFiscalPrinter::WriteRNMTj() {
  return Guarded([&] {
    std::string rnm = UnicodeToAnsi(RNM, CP_ACP);
    // The field is always 16 bytes: a 12-byte number gets four zero bytes at its end, and a longer
    // one is cut.
    rnm.resize(16, '\0');
    return Send(Code(0x0E) + FPassw() + rnm);
  });
}

int32_t TFiscalPrinter::ReadRNMTj() {
  return Guarded([&] { return Send(Code(0x0F) + FPassw()); });
}

// Throws on a value outside 0 to 255, so callers that return a result code use it inside Guarded,
// as ReadErrorDescription does.
int32_t TFiscalPrinter::GetErrorCode() {
  CheckIntProp(ErrorCode, 0, 255, "ErrorCode");
  return ErrorCode;
}

int32_t TFiscalPrinter::ReadErrorDescription() {
  return Guarded([&] {
    const uint8_t code = static_cast<uint8_t>(GetErrorCode());
    // The send path must not take this answer for its own error-text request.
    struct TClear {
      // Clears the flag on return and on an exception alike; left set, it would affect later
      // commands.
      bool& Flag;
      ~TClear() { Flag = false; }
    } clear{FReadErrorDescription};
    FReadErrorDescription = true;
    return Send(Code(0x6B) + Code(code));
  });
}

int32_t TFiscalPrinter::ReadEKLZActivizationParams() {
  return Guarded([&] {
    // Numbers start at 1 here, so zero is refused, unlike a modem parameter's number.
    const uint8_t number = ByteProp(RegistrationNumber, 1, 255, "RegistrationNumber");
    return Send(Code(0xCD) + FPassw() + Code(number));
  });
}

int32_t TFiscalPrinter::GetShortReportInSessionRange() {
  return Guarded([&] {
    CheckIntProp(FirstSessionNumber, 0, 9999, "FirstSessionNumber");
    CheckIntProp(LastSessionNumber, 0, 9999, "LastSessionNumber");
    return Send(Code(0xD2) + FPassw() + Word(FirstSessionNumber) + Word(LastSessionNumber));
  });
}

int32_t TFiscalPrinter::GetShortReportInDatesRange() {
  return Guarded([&] {
    // Both dates are built before Send, so a wrong year in either one means that nothing is sent.
    const std::string first = SessionDateBytes(FFirstSessionDay, FFirstSessionMonth,
                                               FFirstSessionYearFull, "FirstSessionDate");
    const std::string last = SessionDateBytes(FLastSessionDay, FLastSessionMonth,
                                              FLastSessionYearFull, "LastSessionDate");
    return Send(Code(0xD3) + FPassw() + first + last);
  });
}

int32_t TFiscalPrinter::ReadLastReceipt() {
  return Guarded([&] { return Send(Code(0xD5) + FPassw()); });
}

int32_t TFiscalPrinter::ReadLastReceiptLine() {
  return Guarded([&] { return Send(Code(0xD6) + FPassw()); });
}

int32_t TFiscalPrinter::ReadLastReceiptMac() {
  return Guarded([&] { return Send(Code(0xD7) + FPassw()); });
}

int32_t TFiscalPrinter::FNGetNonClearableSummEx() {
  return Guarded([&] {
    const uint8_t type = ByteProp(CheckType, 0, 5, "CheckType");
    // Set after the check, so a refused CheckType leaves FECode as it was.
    FECode = 0xF4FF;
    // Six bytes in all: two of command code, the type and three zero bytes. No password is added.
    return Send(Code(0xFE) + Code(0xF4) + Code(type) + std::string(3, '\0'));
  });
}

int32_t TFiscalPrinter::InitEEPROM() {
  return Guarded([&] { return Send(Code(0xFF) + Code(0x16)); });
}

std::string TFiscalPrinter::ReadUIN() {
  return ReadTableStr(23, 1, 11);
}

// --- Banknote acceptor ---

int32_t TFiscalPrinter::GetCashAcceptorStatus() {
  return Guarded([&] { return Send(Code(0xE5) + FPassw()); });
}

int32_t TFiscalPrinter::GetCashAcceptorRegisters() {
  // The register number is fetched inside Guarded, so a failure there is handled like one in Send.
  return Guarded([&] { return Send(Code(0xE6) + FPassw() + Code(GetCARegisterNumber())); });
}

int32_t TFiscalPrinter::CashAcceptorReport() {
  return Guarded([&] { return Send(Code(0xE7) + FPassw()); });
}

// Sends no command: the count comes from the Banknotes array, which must have been filled before.
int32_t TFiscalPrinter::ReadBanknoteCount() {
  return Guarded([&] {
    // Guards the index on the next line; 24 types, 0 to 23, are allowed.
    CheckIntProp(BanknoteType, 0, 23, "BanknoteType");
    BanknoteCount = Banknotes[static_cast<size_t>(BanknoteType)];
    return ClearResult();
  });
}

// Describes the two stored poll bytes and does not ask the acceptor for new ones.
std::string TFiscalPrinter::GetPollDescription() {
  return PollToDescription(Poll1, Poll2);
}

// --- Pass-through accessors ---

std::string TFiscalPrinter::GetUCodePageText() {
  return GetLanguageName(UCodePage);
}

bool TFiscalPrinter::GetConnected() {
  // HasDriver is asked first, so without a driver the answer is false and GetDriver is not called.
  return HasDriver() && GetDriver()->GetPortOpened();
}

// The current state is not looked at: setting true twice calls Connect twice. A caller that needs
// to know whether it worked must read the result afterwards.
void TFiscalPrinter::SetConnected(bool Value) {
  if (Value) {
    Connect();  // the result stays in ResultCode
  } else {
    Disconnect();
  }
}

int32_t TFiscalPrinter::GetLogMaxFileCount() {
  return Logger()->GetMaxFileCount();
}
void TFiscalPrinter::SetLogMaxFileCount(int32_t Value) {
  Logger()->SetMaxFileCount(Value);
}
int32_t TFiscalPrinter::GetLogMaxFileSize() {
  return Logger()->GetMaxFileSize();
}
void TFiscalPrinter::SetLogMaxFileSize(int32_t Value) {
  Logger()->SetMaxFileSize(Value);
}

int32_t TFiscalPrinter::GetSaveSettingsType() {
  return GetStorageType();
}
void TFiscalPrinter::SetSaveSettingsType(int32_t Value) {
  SetStorageType(Value);
}
