/*
 * Holds the shared bodies behind the add-in methods: calls to the driver wrapped in debug logging,
 * and the helpers that decide what may be written to the log. A wrapper logs the call, runs the
 * driver, then logs the outcome, so a call that throws leaves its first line without a second.
 * Password values are filtered by parameter name, by position in a method's arguments, or by a
 * mask over raw bytes. The wrappers return the driver's result unchanged.
 */
#include "onec/AddinMember.h"

#include <fmt/format.h>

#include "foundation/BinUtils.h"
#include "foundation/PasswordMask.h"
#include "foundation/TextEncoding.h"
#include "platform/text/Utf8.h"
#include "settings/TranslationUtil.h"

// The maker's page that GetDescription names for downloads (a value of the build).
#ifndef VELKOR_ABOUT_WEB_ADDRESS
#define VELKOR_ABOUT_WEB_ADDRESS "https://korvath.example/"
#endif

namespace velkor::onec {

// Lists the text as UTF-16 code units in hex, each followed by a space, so "A" gives "PrintText2
// 0041 ".
std::string PrintText2Line(const std::string& Text) {
  std::string line = "PrintText2 ";
  velkor::ForEachCodePoint(Text, [&](char32_t Cp) {
    if (Cp >= 0x10000) {
      // Code points above FFFF take two units, a surrogate pair. For U+1F600, v is F600; its upper
      // bits 3D give D83D and its lower ten bits 200 give DE00.
      const char32_t v = Cp - 0x10000;
      line += fmt::format("{:04X} {:04X} ", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
    } else {
      // The cast is needed because fmt does not format char32_t as a number.
      line += fmt::format("{:04X} ", static_cast<uint32_t>(Cp));
    }
  });
  return line;
}

// The match is exact, including case. Both the check by argument position and SetParameterLine
// rely on it, so a new password parameter has to be added here.
bool IsPasswordName(const std::string& Name) {
  return Name == "AdminPassword" || Name == "UserPassword";
}

// Tells whether the argument at a zero-based Index has to be hidden for this method. Only
// SetParameter looks at the values; the other methods are decided by name and position alone.
bool IsSecretAddinParam(const std::string& Method, uint32_t Index, const OleVariant* Elements,
                        uint32_t Count) {
  if (Method == "DeviceControl" || Method == "DeviceControlHEX") return Index == 1;
  // A ConnectionParameters document may carry the administrator password.
  if (Method == "ConnectEquipment") return Index == 2;
  if (Method == "EquipmentTest") return Index == 1;
  // The value in SetParameter is argument 1, and whether it is secret depends on the name in
  // argument 0. Count is checked before Elements is read. ("UserPassword", x) hides x but not the
  // name.
  if (Method != "SetParameter" || Index != 1 || Count < 2) return false;
  try {
    return IsPasswordName(VarToStr(Elements[0].Deref()));
  } catch (...) {
    // A name that cannot be turned into text cannot be ruled out as a password, so the value is
    // hidden.
    return true;
  }
}

// The request is needed as well as the answer, since the mask for the answer is worked out from
// both.
std::string MaskedRxHex(const std::string& Tx, const std::string& Rx) {
  return MaskedHex(Rx, AnswerPasswordMask(Tx, Rx));
}

std::string SetParameterLine(const std::string& Name, const OleVariant& Value) {
  // A password's value stays out of the log: its name alone.
  if (IsPasswordName(Name)) return fmt::format("SetParameter({})", Name);
  // Logging must not make the call fail: a value that has no text form leaves text empty, and the
  // line reads "SetParameter(Name, )".
  std::string text;
  try {
    text = VarToStr(Value);
  } catch (...) {
  }
  return fmt::format("SetParameter({}, {})", Name, text);
}

// Fills in the description of the add-in. The name, texts and revision come from the caller; the
// rest is the same for every caller. All output pointers are written without a check, so none may
// be null.
void Describe(const char* AName, const char* ADescription, const char* AEquipmentType,
              int32_t Revision, std::string* Name, std::string* Description,
              std::string* EquipmentType, int32_t* InterfaceRevision,
              VARIANT_BOOL* IntegrationLibrary, VARIANT_BOOL* MainDriverInstalled,
              std::string* DownloadURL, VARIANT_BOOL* Res) {
  *Name = AName;
  *Description = ADescription;
  *EquipmentType = AEquipmentType;
  *InterfaceRevision = Revision;
  *IntegrationLibrary = VARIANT_TRUE;
  *MainDriverInstalled = VARIANT_TRUE;
  *DownloadURL = VELKOR_ABOUT_WEB_ADDRESS;
  *Res = VARIANT_TRUE;
}

void SetLang(int32_t LangID) {
  // Only 0 selects Russian; any other value, negative ones included, selects English.
  SetCustomTranslationLanguage(LangID == 0 ? "RU" : "EN");
}

std::string GetVersion(const TLogger& Logger, TDriver1CBase& Driver) {
  Logger.Debug("GetVersion");
  std::string version = Driver.GetVersion();
  Logger.Debug(fmt::format("{}: {}", "GetVersion", version));
  return version;
}

int32_t GetLastError(const TLogger& Logger, TDriver1CBase& Driver, std::string& ErrorDescription) {
  Logger.Debug("GetLastError");
  // The driver fills ErrorDescription during this call, so the text can be logged only afterwards.
  const int32_t code = Driver.GetLastError(ErrorDescription);
  Logger.Debug(fmt::format("{}(ErrorDescription: {}): {}", "GetLastError", ErrorDescription, code));
  return code;
}

bool OpenCheck(const TLogger& Logger, TDriver1Cst& Driver, const std::string& DeviceID,
               VARIANT_BOOL IsFiscalCheck, VARIANT_BOOL IsReturnCheck,
               VARIANT_BOOL CancelOpenedCheck, int32_t& CheckNumber, int32_t& SessionNumber) {
  Logger.Debug(fmt::format(
      "{}(DeviceID: {}, IsFiscalCheck: {}, IsReturnCheck: {},CancelOpenedCheck: {})", "OpenCheck",
      DeviceID, BoolText(IsFiscalCheck), BoolText(IsReturnCheck), BoolText(CancelOpenedCheck)));
  const bool ok = Driver.OpenCheck(DeviceID, IsFiscalCheck, IsReturnCheck, CancelOpenedCheck,
                                   CheckNumber, SessionNumber);
  // The numbers are outputs of the driver and are logged whatever the result, so after a failure
  // they may be just what the caller passed in.
  Logger.Debug(fmt::format("{}(CheckNumber: {}; SessionNumber: {}): {}", "OpenCheck", CheckNumber,
                           SessionNumber, BoolText(ok)));
  return ok;
}

bool PrintFiscalString(const TLogger& Logger, TDriver1Cst& Driver, const std::string& DeviceID,
                       const std::string& Name, double Quantity, double Price, double Amount,
                       int32_t Department, float Tax) {
  // The rounding is for the log only: a quantity of 1.5 shows as 1.500 and a price of 99.9 as
  // 99.90, while the driver gets the values as they came.
  Logger.Debug(
      fmt::format("{}(DeviceID: {}, Name: {}, Quantity: {:.3f}, Price: {:.2f},Amount: {:.2f}, "
                  "Department: {}, Tax: {:.2f})",
                  "PrintFiscalString", DeviceID, Name, Quantity, Price, Amount, Department, Tax));
  const bool ok =
      Driver.PrintFiscalString(DeviceID, Name, Quantity, Price, Amount, Department, Tax);
  Logger.Debug(fmt::format("{}: {}", "PrintFiscalString", BoolText(ok)));
  return ok;
}

bool PrintNonFiscalString(const TLogger& Logger, TDriver1Cst& Driver, const std::string& DeviceID,
                          const std::string& TextString, bool WithCodes) {
  Logger.Debug(fmt::format("{}(DeviceID: {}, TextString: {})", "PrintNonFiscalString", DeviceID,
                           TextString));
  const bool ok = Driver.PrintNonFiscalString(DeviceID, TextString);
  // Adds the text's code units for callers that ask for them, which shows characters that look
  // alike or do not print. It comes after the driver call, so it is missing if that call throws.
  if (WithCodes) Logger.Debug(PrintText2Line(TextString));
  Logger.Debug(fmt::format("{}: {}", "PrintNonFiscalString", BoolText(ok)));
  return ok;
}

bool DeviceControlHex(const TLogger& Logger, TDriver1Cst& Driver, const std::string& DeviceID,
                      const std::string& TxData, std::string& RxData) {
  // The bytes may carry a password: the log shows them masked.
  const std::string tx = HexToStr(UnicodeToAnsi(TxData, CP_ACP));
  Logger.Debug(
      fmt::format("DeviceControlHex({}, Tx: \"{}\")", DeviceID, TDriver1Cst::HexTxLogText(TxData)));
  const bool ok = Driver.DeviceControlHex(DeviceID, TxData, RxData);
  // RxData is decoded only here, after the driver has filled it, and passes through the mask
  // before it is logged. The caller still gets RxData unmasked.
  Logger.Debug(fmt::format("DeviceControlHex({}, Rx: \"{}\"): {}", DeviceID,
                           MaskedRxHex(tx, HexToStr(UnicodeToAnsi(RxData, CP_ACP))), BoolText(ok)));
  return ok;
}

}  // namespace velkor::onec
