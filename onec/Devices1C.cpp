/*
 * Runs 1C's receipt, report, cash and setup operations on a fiscal printer by setting properties
 * of the automation driver and calling its commands. A list owns the devices, numbers them and
 * shares one driver and one clock among them. An operation usually locks the port, sets the
 * password, checks the receipt state, fills in properties and runs a command whose non-zero result
 * becomes an exception. Printing commands mostly go through a wrapper that repeats or waits. The
 * open-receipt flag links the calls: while it is set the port stays locked, and the item and
 * closing steps require it.
 */
#include "onec/Devices1C.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/DriverTypes.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "foundation/ResultCodes.h"
#include "foundation/StringUtils.h"
#include "foundation/TextCase.h"
#include "foundation/untUtil.h"
#include "onec/Driver1CParams.h"
#include "onec/DriverCalls.h"
#include "onec/Params1C.h"
#include "platform/com/HResult.h"
#include "platform/com/LateBound.h"
#include "platform/text/Utf8.h"

using drivercalls::B;
using drivercalls::Call;
using drivercalls::Get;
using drivercalls::Put;
using drivercalls::TFinally;

namespace {

// Model parameters the device engine reads.
constexpr int32_t kFirstDrawLine = 27;
constexpr int32_t kCapVazuRovo = 28;
using drivercalls::kModelID;
constexpr int32_t kCapCutterPresent = 35;
constexpr int32_t kCapFN = 71;
using drivercalls::kFSTableNumber;
constexpr int32_t kOFDTableNumber = 73;

// Device answers the repeats wait on: the device is busy printing.
constexpr int32_t kBusyPrinting = 80;
constexpr int32_t kBusyCommand = 75;
// What this answer means depends on the command: opening a receipt, cutting and the EAN13 barcode
// carry on without it, while drawing the logo turns it into error -12.
constexpr int32_t kNoSuchCommand = 55;
constexpr int32_t kNoPaper = 107;
// WaitForPrinting treats this code like 107 and asks again; GetResultCodeDescription gives it a
// text of its own.
constexpr int32_t kNoPaperDriver = -34;

// These times are milliseconds of the device clock. CheckStatus gives up after 30 seconds and
// pauses one second between questions; WaitForConnect tries again every 20 ms for about 25
// seconds.
constexpr uint64_t kReadyTimeout = 30000;
constexpr uint64_t kConnectTimeout = 24999;
constexpr uint32_t kReadyPause = 1000;
constexpr uint32_t kConnectPause = 20;
constexpr uint32_t kQRPause = 300;

const char* const kReceiptClosed = "Чек закрыт - операция невозможна";
const char* const kReceiptOpened = "Чек открыт - операция невозможна";
const char* const kLogoSizeError = "Недопустимое значение размера логотипа";

// The steady clock does not jump when the system time is set, so timeouts measured with it keep
// their length.
uint64_t SteadyMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

[[noreturn]] void RaiseInvalidParam(const std::string& Name) {
  RaiseError(-9, fmt::format("{} \"{}\"", GetRes("Некорректное значение параметра"), Name));
}

// A whole decimal number, blanks around it allowed.
bool TryStrToInt(const std::string& Text, int32_t& Value) {
  const size_t b = Text.find_first_not_of(' ');
  if (b == std::string::npos) return false;
  const size_t e = Text.find_last_not_of(' ');
  const char* first = Text.data() + b;
  const char* last = Text.data() + e + 1;
  // from_chars accepts no leading plus, so one is skipped here: "+5" gives 5. "+-5" and a lone "+"
  // are left as they are and fail below.
  if (*first == '+' && last - first > 1 && first[1] != '-') ++first;
  const auto [ptr, ec] = std::from_chars(first, last, Value, 10);
  // Both tests are needed: a number beyond int32 sets the error code, while "12a" parses as 12 and
  // is caught by the text left over.
  return ec == std::errc() && ptr == last;
}

// A decimal amount in the format settings' number form (never the process locale).
Currency LocaleStrToCurrency(const std::string& Text) {
  std::string s = Text;
  if (FormatSettings.DecimalSeparator != '.') {
    // With a comma as the separator "12,50" becomes "12.50" for the parser. A text that already
    // holds a point is refused, because the replacement would hide that it has the wrong form.
    if (s.find('.') != std::string::npos)
      throw EConvertError("'" + Text + "' is not a valid floating point value");
    for (char& c : s)
      if (c == FormatSettings.DecimalSeparator) c = '.';
  }
  try {
    return StrToCurrency(s);
  } catch (const EConvertError&) {
    // Raised anew so that the message quotes the text as it was passed in, not the copy with the
    // separator replaced.
    throw EConvertError("'" + Text + "' is not a valid floating point value");
  }
}

std::string LocaleFixed2(double Value) {
  std::string s = fmt::format("{:.2f}", Value);
  // The format call writes a point whatever the settings are, so it is exchanged afterwards: 18
  // gives "18,00" with a comma as the separator.
  for (char& c : s)
    if (c == '.') c = FormatSettings.DecimalSeparator;
  return s;
}

// The resource text with its first "%s" replaced by Value.
std::string SubstFirst(std::string Text, const std::string& Value) {
  // A plain replacement, not a format call: other percent signs in the text stay as they are, and
  // a text without the mark comes back unchanged.
  const size_t at = Text.find("%s");
  if (at != std::string::npos) Text.replace(at, 2, Value);
  return Text;
}

// -9 "Неверное значение свойства <Property>.", after Prefix as Check puts it.
[[noreturn]] void RefuseAmount(const std::string& Property, const std::string& Prefix) {
  const std::string text = SubstFirst(GetRes(SInvalidPropValue), Property);
  RaiseError(-9, Prefix.empty() ? text : Prefix + ": " + text);
}

bool StartsWith(const std::string& Text, const std::string& Prefix) {
  return Text.compare(0, Prefix.size(), Prefix) == 0;
}

}  // namespace

uint64_t TSystemDeviceClock::Ticks() {
  return SteadyMs();
}

void TSystemDeviceClock::Sleep(uint32_t Milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

TScaledDeviceClock::TScaledDeviceClock(uint32_t Scale)
    : FScale(Scale ? Scale : 1), FStart(SteadyMs()) {}

uint64_t TScaledDeviceClock::Ticks() {
  // Time runs FScale times faster than real time, and Sleep shortens its wait by the same factor.
  // With a scale of 100 a sleep of 1000 ms takes about 10 real ms and moves the ticks on by about
  // 1000, so timeouts and pauses keep their proportion. The constructor turns a scale of 0 into 1
  // to keep the division valid.
  return (SteadyMs() - FStart) * FScale;
}

void TScaledDeviceClock::Sleep(uint32_t Milliseconds) {
  // Widened to 64 bits before the multiplication, as 32 bits would overflow above roughly 4.29
  // million ms. Counting in microseconds keeps short pauses alive: 20 ms at scale 100 is 200
  // microseconds, not zero.
  std::this_thread::sleep_for(std::chrono::microseconds(uint64_t{Milliseconds} * 1000 / FScale));
}

// ---------------------------------------------------------------- the list

TDevices1C::TDevices1C(IVelkor49* ADriver)
    : FDriver(ADriver), FClock(std::make_shared<TSystemDeviceClock>()) {}

TDevices1C::~TDevices1C() {
  Clear();
}

// Deleting a device removes it from FList through its destructor, SetOwner and RemoveItem, which
// is what ends the loop. It takes the front each time because the list shrinks under it and
// iterators would not survive.
void TDevices1C::Clear() {
  while (!FList.empty()) delete FList.front();
}

// The constructor enters the device into this list, so the returned pointer is already owned here
// and is deleted by Clear.
TDevice1C* TDevices1C::Add() {
  return new TDevice1C(this);
}

// Takes the lowest unused number from 1 up: with devices 1 and 3 present the next one gets 2. A
// number becomes free again when its device is deleted.
int32_t TDevices1C::GetFreeID() const {
  int32_t id = 1;
  while (!IsFreeID(id)) ++id;
  return id;
}

bool TDevices1C::IsFreeID(int32_t ID) const {
  return ItemByID(ID) == nullptr;
}

TDevice1C* TDevices1C::ItemByID(int32_t ID) const {
  for (TDevice1C* d : FList)
    if (d->GetID() == ID) return d;
  return nullptr;
}

// A null clock is ignored and the current one stays, so the waits of the devices still have a
// clock to ask.
void TDevices1C::SetClock(std::shared_ptr<TDeviceClock> Clock) {
  if (Clock) FClock = std::move(Clock);
}

void TDevices1C::InsertItem(TDevice1C* Device) {
  FList.push_back(Device);
}

// Takes the pointer out without freeing the device, since this is reached from the device's own
// destructor.
void TDevices1C::RemoveItem(TDevice1C* Device) {
  std::erase(FList, Device);
}

// ---------------------------------------------------------------- the frame

TDevice1C::TDevice1C(TDevices1C* AOwner) {
  SetOwner(AOwner);
  // Taken after joining: the device's own 0 collides with no ID.
  if (AOwner) FID = AOwner->GetFreeID();
}

TDevice1C::~TDevice1C() {
  // A list may hold no main driver (none could be made): nothing to disconnect.
  if (FOwner && FOwner->GetDriver()) {
    // An exception must not leave a destructor, so a failing call is swallowed; the result code in
    // r is not looked at either.
    try {
      int32_t r = 0;
      FOwner->GetDriver()->Disconnect(&r);
    } catch (...) {
    }
  }
  // Comes last because the driver is reached through the owner; this step also takes the device
  // out of the list.
  SetOwner(nullptr);
}

void TDevice1C::SetOwner(TDevices1C* AOwner) {
  // The same owner returns at once, otherwise the device would be moved to the end of its own
  // list. Leaving the old list before joining the new one keeps it in one list at a time; null
  // only detaches it.
  if (AOwner == FOwner) return;
  if (FOwner) FOwner->RemoveItem(this);
  FOwner = AOwner;
  if (FOwner) FOwner->InsertItem(this);
}

TLogger& TDevice1C::GetLogger() {
  if (!FLogger) FLogger = std::make_unique<TLogger>(ClassName());
  return *FLogger;
}

IVelkor49& TDevice1C::GetDriver() const {
  // Raises -8 instead of handing out a null reference, so the methods here use the result without
  // a test. The destructor has to look at the owner's pointer itself, because it must not raise.
  if (FOwner == nullptr || FOwner->GetDriver() == nullptr)
    RaiseError(-8, "The device has no automation object");
  return *FOwner->GetDriver();
}

TDeviceClock& TDevice1C::Clock() const {
  // A device without an owner still needs a clock for its waits; devices in that state share this
  // one.
  static TSystemDeviceClock wall;
  return FOwner ? FOwner->Clock() : wall;
}

void TDevice1C::SetParams(const T1CDriverParams& P) {
  if (P.ConnectionType >= -7 && P.ConnectionType <= -1) RaiseInvalidParam("ConnectionType");
  if (P.TCPPort < 0) RaiseInvalidParam("TCPPort");
  FParams.Port = P.Port;
  FParams.Baudrate = P.Speed;
  FParams.Timeout = P.Timeout;
  FParams.IPAddress = P.IPAddress;
  FParams.TCPPort = P.TCPPort;
  FParams.LogEnabled = P.EnableLog;
  CheckGetPassword(P.UserPassword, "UserPassword");
  FParams.AdminPassword = CheckGetPassword(P.AdminPassword, "AdminPassword");
  FParams.CloseSession = P.CloseSession;
  for (int i = 0; i < 4; ++i) FTax[i] = P.Tax[i];
  for (int i = 0; i < 3; ++i) FParams.Paynames[i] = P.PayNames[i];
  FSerialNumber = P.SerialNumber;
  FPrintLogo = P.PrintLogo;
  FLogoSize = P.LogoSize;
  FParams.ConnectionType = P.ConnectionType;
  FParams.ProtocolType = P.ProtocolType;
  FParams.BarcodeFirstLine = P.BarcodeFirstLine;
  FParams.QRCodeHeight = P.QRCodeHeight;
  // New payment names may have arrived, so ProgramPayNames has to compare the printer's table
  // again at the next opening.
  FPayProgrammed = false;
  // The size matters only when the logo is switched on: 0 passes with the logo off, while 0 or
  // 1201 raises with it on. OpenCheck tests the same range again before drawing.
  if (FPrintLogo && (FLogoSize < 1 || FLogoSize > 1200)) RaiseError(-9, GetRes(kLogoSizeError));
}

void TDevice1C::SetParam(const std::string& Name, const OleVariant& Value) {
  // Password values stay out of the log.
  if (Name == "AdminPassword" || Name == "UserPassword") {
    GetLogger().Debug("SetParam " + Name);
  } else {
    std::string text;
    // A value that has no text form must not stop the setting itself, so the conversion error is
    // dropped and the name is logged alone.
    try {
      text = Value.Deref().AsString();
    } catch (...) {
    }
    GetLogger().Debug("SetParam " + Name + text);
  }
  // Names compared with regard to case; an unknown one changes nothing.
  if (SetLinkParam(FParams, Name, Value)) return;
  const OleVariant v = Value.Deref();
  // EnableLog is switched on by "True" in any letter case or by "1", CloseSession by "True" alone.
  // Any other text means off and raises nothing.
  auto flag = [&](bool AllowOne) { return SwitchText1C(v.AsString(), AllowOne); };
  if (Name == "BarcodeFirstLine") {
    FParams.BarcodeFirstLine = v.AsInteger();
  } else if (Name == "QRCodeHeight") {
    FParams.QRCodeHeight = v.AsInteger();
  } else if (Name == "EnableLog") {
    FParams.LogEnabled = flag(true);
  } else if (Name == "LogFileName") {
    FParams.LogFileName = v.AsString();
    GetLogger().Debug("LogFName = " + FParams.LogFileName);
  } else if (Name == "CloseSession") {
    FParams.CloseSession = flag(false);
  } else if (Name == "PayName1" || Name == "PayName2" || Name == "PayName3") {
    // The last character picks the slot: "PayName3" ends in '3', and '3' minus '1' is index 2. The
    // tax names below work the same way.
    FParams.Paynames[Name.back() - '1'] = v.AsString();
  } else if (Name == "Tax1" || Name == "Tax2" || Name == "Tax3" || Name == "Tax4") {
    FTax[Name.back() - '1'] = static_cast<float>(v.AsDouble());
  }
}

// Each connection setting is a row pairing its name with a member pointer, so a new one needs only
// a row in the table of its type. False means the name is not listed here, which lets SetParam go
// on to the remaining names.
bool SetLinkParam(TDeviceParams17& Params, const std::string& Name, const OleVariant& Value) {
  static const std::pair<const char*, int32_t TDeviceParams17::*> kIntegers[] = {
      {"ConnectionType", &TDeviceParams17::ConnectionType},
      {"ProtocolType", &TDeviceParams17::ProtocolType},
      {"Port", &TDeviceParams17::Port},
      {"Baudrate", &TDeviceParams17::Baudrate},
      {"Timeout", &TDeviceParams17::Timeout},
      {"TCPPort", &TDeviceParams17::TCPPort},
      {"AdminPassword", &TDeviceParams17::AdminPassword}};
  static const std::pair<const char*, std::string TDeviceParams17::*> kTexts[] = {
      {"IPAddress", &TDeviceParams17::IPAddress}, {"ComputerName", &TDeviceParams17::ComputerName}};
  for (const auto& [name, field] : kIntegers)
    if (Name == name) {
      Params.*field = Value.Deref().AsInteger();
      return true;
    }
  for (const auto& [name, field] : kTexts)
    if (Name == name) {
      Params.*field = Value.Deref().AsString();
      return true;
    }
  return false;
}

bool SwitchText1C(const std::string& Text, bool AllowOne) {
  return velkor::SameText(Text, "True") || (AllowOne && Text == "1");
}

// Copies settings and receipt state field by field but leaves owner, ID and logger alone, so the
// target keeps its place in its own list. A new field that has to carry over must be added here by
// hand.
void TDevice1C::Assign(const TDevice1C& Device) {
  FIsFiscalCheck = Device.FIsFiscalCheck;
  FIsReturnCheck = Device.FIsReturnCheck;
  FIsOpenedCheck = Device.FIsOpenedCheck;
  FPayProgrammed = Device.FPayProgrammed;
  FPrintLogo = Device.FPrintLogo;
  FLineLength = Device.FLineLength;
  FNonFiscalCheckNumber = Device.FNonFiscalCheckNumber;
  FLogoSize = Device.FLogoSize;
  FSerialNumber = Device.FSerialNumber;
  for (int i = 0; i < 4; ++i) FTax[i] = Device.FTax[i];
  const TDeviceParams17& s = Device.FParams;
  FParams.ConnectionType = s.ConnectionType;
  FParams.ProtocolType = s.ProtocolType;
  FParams.Port = s.Port;
  FParams.Baudrate = s.Baudrate;
  FParams.Timeout = s.Timeout;
  FParams.IPAddress = s.IPAddress;
  FParams.ComputerName = s.ComputerName;
  FParams.TCPPort = s.TCPPort;
  FParams.AdminPassword = s.AdminPassword;
  FParams.CloseSession = s.CloseSession;
  for (int i = 0; i < 3; ++i) FParams.Paynames[i] = s.Paynames[i];
  FParams.BarcodeFirstLine = s.BarcodeFirstLine;
  FParams.QRCodeHeight = s.QRCodeHeight;
  FParams.QRCodeDotWidth = s.QRCodeDotWidth;
}

int32_t TDevice1C::SpeedToBaudrate(int32_t Speed) {
  static constexpr int32_t kSpeeds[] = {2400,  4800,   9600,   19200,  38400,
                                        57600, 115200, 230400, 460800, 921600};
  // The driver wants the position in the table, not the speed: 9600 gives 2 and 115200 gives 6. A
  // speed that is not listed raises -9 for Baudrate.
  for (int32_t i = 0; i < 10; ++i)
    if (kSpeeds[i] == Speed) return i;
  RaiseInvalidParam("Baudrate");
}

void TDevice1C::ApplyDeviceParams() {
  // Translated first, so an unknown speed raises before any property of the driver has been
  // changed.
  const int32_t code = SpeedToBaudrate(FParams.Baudrate);
  GetLogger().Debug("Baudrate =" + std::to_string(code));
  GetLogger().Debug("ApplyDeviceParams11");
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_ConnectionType, FParams.ConnectionType);
  Put(d, &IVelkor49::Set_ProtocolType, FParams.ProtocolType);
  Put(d, &IVelkor49::Set_ComNumber, FParams.Port);
  Put(d, &IVelkor49::Set_BaudRate, code);
  Put(d, &IVelkor49::Set_Timeout, FParams.Timeout);
  Put(d, &IVelkor49::Set_IPAddress, FParams.IPAddress);
  Put(d, &IVelkor49::Set_TCPPort, FParams.TCPPort);
  Put(d, &IVelkor49::Set_TCPConnectionTimeout, FParams.Timeout);
  // Worked out from the address each time, because the driver is shared: an empty address switches
  // the flag off instead of leaving what another device had set.
  Put(d, &IVelkor49::Set_UseIPAddress, B(!FParams.IPAddress.empty()));
  Put(d, &IVelkor49::Set_ComputerName, FParams.ComputerName);
}

void TDevice1C::LockPort() {
  GetLogger().Debug("LockPort");
  IVelkor49& d = GetDriver();
  GetLogger().Debug("LockTimeout=" + std::to_string(Get(d, &IVelkor49::Get_LockTimeout)));
  // Raises when the lock is refused. The operations therefore create their unlocking guard after
  // this call, so that a lock they did not get is not released.
  Check(Call(d, &IVelkor49::LockPortTimeout));
}

void TDevice1C::UnlockPort() {
  // An open receipt keeps the port across calls, so that nobody else can get in between two items.
  // The call that closes or cancels the receipt clears the flag first, and its guard then passes
  // this line and releases the port.
  if (FIsOpenedCheck) return;
  Call(GetDriver(), &IVelkor49::UnlockPort);
}

void TDevice1C::Check(int32_t Code, const std::string& Prefix) {
  // Zero is success and returns before the driver is asked for a text. Any other code raises an
  // error carrying that code, with Prefix and a colon in front of the text if a prefix was given.
  if (Code == 0) return;
  CheckCustom(Code, GetResultCodeDescription(Code), Prefix);
}

void TDevice1C::CheckCustom(int32_t Code, const std::string& Description,
                            const std::string& Prefix) {
  if (Code == 0) return;
  RaiseError(Code, Prefix.empty() ? Description : Prefix + ": " + Description);
}

Currency TDevice1C::Money(double Value, const std::string& Property, const std::string& Prefix) {
  Currency result = 0;
  // A value that does not fit Currency ends in error -9 naming the driver property, before that
  // property is set.
  if (!TryDoubleToCurrency(Value, result)) RefuseAmount(Property, Prefix);
  return result;
}

Currency TDevice1C::ItemPrice(double Value, const std::string& Prefix) {
  // Written as a negated comparison so that NaN is refused along with negative prices: comparing
  // NaN yields false, which a test for less than zero would let through.
  if (!(Value >= 0)) RefuseAmount("Price", Prefix);
  return Money(Value, "Price", Prefix);
}

Currency TDevice1C::MoneyOfKopecks(int64_t Kopecks, const std::string& Property,
                                   const std::string& Prefix) {
  Currency result = 0;
  // Whole kopecks are multiplied by an integer factor, so nothing is rounded here. The built-in
  // reports a product that does not fit instead of letting it wrap round.
  if (__builtin_mul_overflow(Kopecks, kCurrencyScale / 100, &result))
    RefuseAmount(Property, Prefix);
  return result;
}

Currency TDevice1C::MoneySum(Currency A, Currency B, const std::string& Property,
                             const std::string& Prefix) {
  Currency result = 0;
  if (__builtin_add_overflow(A, B, &result)) RefuseAmount(Property, Prefix);
  return result;
}

void TDevice1C::RefuseValue(const std::string& Property, const std::string& Prefix) {
  RefuseAmount(Property, Prefix);
}

std::string TDevice1C::GetResultCodeDescription(int32_t Code) {
  IVelkor49& d = GetDriver();
  // Read before the switch, because GetStatus further down is a driver command itself and could
  // replace the last result.
  std::string text = Get(d, &IVelkor49::Get_ResultCodeDescription);
  switch (Code) {
    case 79:
      return GetRes(FUseAdminPassword ? "Неверный пароль администратора"
                                      : "Неверный пароль пользователя");
    case 114:
      // The status code is compared here, not passed to Check: Check would ask this method for a
      // description again and a failing printer could send the two into endless recursion. If the
      // status cannot be read, the plain text is enough.
      if (GetStatus() == 0)
        text = fmt::format("{} ({})", text, Get(d, &IVelkor49::Get_ECRAdvancedModeDescription));
      return text;
    case 115:
    case 199:
      if (GetStatus() == 0)
        text = fmt::format("{} ({})", text, Get(d, &IVelkor49::Get_ECRModeDescription));
      return text;
    case kNoPaperDriver:
      return GetRes("Нет бумаги");
    default:
      return text;
  }
}

int32_t TDevice1C::CheckGetPassword(const std::string& Value, const std::string& Name) {
  int32_t v = 0;
  // The driver takes passwords as numbers. Blanks around the digits are allowed; an empty text or
  // one with letters raises -9 with the property's name.
  if (!TryStrToInt(Value, v))
    RaiseError(-9, SubstFirst(GetRes("Некорректное значение в свойстве \"%s\""), Name));
  return v;
}

void TDevice1C::SetAdminPassword() {
  Put(GetDriver(), &IVelkor49::Set_Password, FParams.AdminPassword);
  FUseAdminPassword = true;
}

void TDevice1C::SetUserPassword() {
  Put(GetDriver(), &IVelkor49::Set_Password, FParams.AdminPassword);
}

void TDevice1C::SaveToReg() {
  TDriver1CParams::WriteCheckNumber(FSerialNumber, FNonFiscalCheckNumber);
}

void TDevice1C::LoadFromReg() {
  // The count is stored under the serial number, so the opening methods read that number from the
  // printer before they come here.
  FNonFiscalCheckNumber = TDriver1CParams::ReadCheckNumber(FSerialNumber);
}

int32_t TDevice1C::CorrectTableNumber(int32_t Table) {
  // 18 and 19 are not the printer's own numbers: the real table is looked up in a model parameter,
  // which costs a driver command. Any other number is used as it stands.
  if (Table == 18) return ReadModelParamInt(kFSTableNumber);
  if (Table == 19) return ReadModelParamInt(kOFDTableNumber);
  return Table;
}

int32_t TDevice1C::ReadTableInt(int32_t Table, int32_t Row, int32_t Field) {
  IVelkor49& d = GetDriver();
  // The table number is resolved before the property is set, since CorrectTableNumber may run a
  // driver command of its own.
  Put(d, &IVelkor49::Set_TableNumber, CorrectTableNumber(Table));
  Put(d, &IVelkor49::Set_RowNumber, Row);
  Put(d, &IVelkor49::Set_FieldNumber, Field);
  Check(Call(d, &IVelkor49::ReadTable));
  return Get(d, &IVelkor49::Get_ValueOfFieldInteger);
}

std::string TDevice1C::ReadTableStr(int32_t Table, int32_t Row, int32_t Field) {
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TableNumber, CorrectTableNumber(Table));
  Put(d, &IVelkor49::Set_RowNumber, Row);
  Put(d, &IVelkor49::Set_FieldNumber, Field);
  Check(Call(d, &IVelkor49::ReadTable));
  return Get(d, &IVelkor49::Get_ValueOfFieldString);
}

void TDevice1C::WriteTableInt(int32_t Table, int32_t Row, int32_t Field, int32_t Value) {
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TableNumber, CorrectTableNumber(Table));
  Put(d, &IVelkor49::Set_RowNumber, Row);
  Put(d, &IVelkor49::Set_FieldNumber, Field);
  // The field's structure tells whether it holds text or a number, and the value has to go into
  // the matching property: 5 is sent as the text "5" to a text field and as the integer 5
  // otherwise.
  Check(Call(d, &IVelkor49::GetFieldStruct));
  if (Get(d, &IVelkor49::Get_FieldType) != VARIANT_FALSE)
    Put(d, &IVelkor49::Set_ValueOfFieldString, std::to_string(Value));
  else
    Put(d, &IVelkor49::Set_ValueOfFieldInteger, Value);
  Check(Call(d, &IVelkor49::WriteTable));
}

int32_t TDevice1C::ReadModelParamInt(int32_t Param) {
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_ModelParamNumber, Param);
  Check(Call(d, &IVelkor49::ReadModelParamValue));
  return Get(d, &IVelkor49::Get_ModelParamValue).AsInteger();
}

bool TDevice1C::ReadModelParamBool(int32_t Param) {
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_ModelParamNumber, Param);
  Check(Call(d, &IVelkor49::ReadModelParamValue));
  return Get(d, &IVelkor49::Get_ModelParamValue).AsBool();
}

int32_t TDevice1C::GetModelID() {
  return ReadModelParamInt(kModelID);
}

int32_t TDevice1C::GetModelType(int32_t ModelID) {
  if (IsModelType2(ModelID)) return 1;
  if (ModelID == 152) return 3;
  return 0;
}

std::string TDevice1C::GetFFDVersion() {
  GetLogger().Debug("GetFFDVersion");
  // Where the version is kept depends on the model: model 19 and the type 2 models have it in
  // table 10, at fields 4 and 29, while the rest use field 17 of table 17.
  const int32_t model = GetModelID();
  int32_t v = 0;
  if (model == 152)
    v = ReadTableInt(17, 1, 17);
  else if (model == 19)
    v = ReadTableInt(10, 1, 4);
  else if (IsModelType2(GetModelID()))
    v = ReadTableInt(10, 1, 29);
  else
    v = ReadTableInt(17, 1, 17);
  FFFDVersion = v;
  GetLogger().Debug("FFFDVersion = " + std::to_string(v));
  // The number is turned into the text 1C expects: 0 and 1 give 1.0, 3 gives 1.1, 4 gives 1.2.
  // Everything else, 2 included, gives 1.0.5.
  switch (v) {
    case 0:
    case 1:
      return "1.0";
    case 3:
      return "1.1";
    case 4:
      return "1.2";
    default:
      return "1.0.5";
  }
}

int32_t TDevice1C::GetBPOVersion() const {
  return FOwner ? FOwner->GetBPOVersion() : 0;
}

bool TDevice1C::CapVazuRovo() {
  // Asked from the printer at each call, so it costs a command. The answer decides how
  // PrintAndWait and SafeOpenCheck deal with a busy device.
  return ReadModelParamBool(kCapVazuRovo);
}

bool TDevice1C::CapCut() {
  return ReadModelParamBool(kCapCutterPresent);
}

int32_t TDevice1C::GetStatus() {
  // Returns the code unchecked, so a caller may raise on it or tolerate it. The mode properties of
  // the driver are current only after this call has succeeded.
  return Call(GetDriver(), &IVelkor49::GetShortECRStatus);
}

bool TDevice1C::IsPrinterRecOpened() {
  Check(GetStatus());
  // Mode 8 is the printer's own view of an open document, while FIsOpenedCheck is what this object
  // remembers. The two can differ, for instance after a restart.
  return Get(GetDriver(), &IVelkor49::Get_ECRMode) == 8;
}

bool TDevice1C::IsSessionOpened() {
  Check(GetStatus());
  // Mode 4 alone counts as a closed session; any other mode, an open receipt included, counts as
  // open.
  return Get(GetDriver(), &IVelkor49::Get_ECRMode) != 4;
}

void TDevice1C::CheckReceiptOpened() {
  if (!FIsOpenedCheck) RaiseError(2000, GetRes(kReceiptClosed));
}

void TDevice1C::CheckPrinterRecOpened() {
  if (!IsPrinterRecOpened()) RaiseError(2000, GetRes(kReceiptClosed));
}

void TDevice1C::CheckReceiptClosed() {
  // The flag is tested besides the printer because a non-fiscal receipt opened without a title is
  // known only to this object. It also spares a driver command when it is already set.
  if (FIsOpenedCheck) RaiseError(2001, GetRes(kReceiptOpened));
  if (IsPrinterRecOpened()) RaiseError(2001, GetRes(kReceiptOpened));
}

// ---------------------------------------------------------------- opening

bool TDevice1C::Switched(const char* Operation) {
  // True tells the caller to return at once, so with either setting on the operation counts as
  // done and the driver is not used.
  if (FParams.KgKKTEnabled) {
    GetLogger().Debug(std::string("KgKKT ") + Operation);
    return true;
  }
  if (FParams.ODEnabled) {
    GetLogger().Debug(std::string("Orange data ") + Operation);
    return true;
  }
  return false;
}

void TDevice1C::ReadLineLength(int32_t Font) {
  // This value stays if the printer reports a character width of 0, for which the division below
  // is skipped.
  FLineLength = 40;
  SetAdminPassword();
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_FontType, Font);
  if (Get(d, &IVelkor49::Get_FontType) == 0) Put(d, &IVelkor49::Set_FontType, 1);
  Check(Call(d, &IVelkor49::GetFontMetrics));
  // The line length is the print width in whole characters: a width of 576 with characters of 12
  // gives 48. Integer division drops a partial character.
  const int32_t width = Get(d, &IVelkor49::Get_CharWidth);
  if (width != 0) FLineLength = Get(d, &IVelkor49::Get_PrintWidth) / width;
}

void TDevice1C::WriteSerialNumber(IDispatch* ValuesArray) {
  try {
    // The array is an object of the host, so its Set method is called by name at run time.
    // Whatever goes wrong there is reported as error -8 with one text.
    velkor::com::TLateBound(ValuesArray).Call("Set", {OleVariant(5), OleVariant(FSerialNumber)});
  } catch (...) {
    RaiseError(-8,
               GetRes("Не удалось записать в \"МассивЗначений\" значение") + " \"SerialNumber\"");
  }
}

T1CDriverParams TDevice1C::ReadValuesArray(IDispatch* ValuesArray) {
  T1CDriverParams p;
  ::ReadValuesArray(ValuesArray, p);
  return p;
}

T1CDriverParams TDevice1C::ReadLogoValuesArray(IDispatch* ValuesArray) {
  T1CDriverParams p;
  ::ReadLogoValuesArray(ValuesArray, p);
  // The logo array has no administrator password: the user's serves for both.
  p.AdminPassword = p.UserPassword;
  return p;
}

void TDevice1C::Open(IDispatch* ValuesArray) {
  const T1CDriverParams p = ReadValuesArray(ValuesArray);
  GetLogger().Debug("TCPPort: " + std::to_string(p.TCPPort));
  SetParams(p);
  OpenWithSettings(true);
  // Comes last: SetParams has stored the number that 1C passed in, and OpenWithSettings replaces
  // it with the one read from the printer, which is what 1C has to get back.
  WriteSerialNumber(ValuesArray);
}

void TDevice1C::Open2() {
  OpenWithSettings(false);
}

void TDevice1C::OpenWithSettings(bool TwoPayNames) {
  IVelkor49& d = GetDriver();
  // The driver is shared, so a connection left from earlier work is dropped before this device's
  // settings go in.
  Check(Call(d, &IVelkor49::Disconnect));
  ApplyDeviceParams();
  // The values array names two payment types only.
  if (TwoPayNames) FParams.Paynames[2].clear();
  SetUserPassword();
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  CheckStatus();
  ReadLineLength(1);
  FOldKKT = !ReadModelParamBool(kCapFN);
  // Empty names are skipped there, so when the third name was cleared above the printer keeps its
  // own text in that row.
  ProgramPayNames();
  SetUserPassword();
  // The order matters: the status command fills in the serial number, and LoadFromReg needs that
  // number to find the stored receipt count.
  Check(Call(d, &IVelkor49::GetECRStatus));
  FSerialNumber = Get(d, &IVelkor49::Get_SerialNumber);
  LoadFromReg();
}

void TDevice1C::Open3() {
  if (FParams.KgKKTEnabled) {
    GetLogger().Debug("Kg KKT Open");
    return;
  }
  if (Switched("Open")) return;
  // The settings go in before the lock, so that LockPort works with this device's port and not
  // with the one the shared driver used last.
  ApplyDeviceParams();
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  GetLogger().Debug("Open3");
  // Set before ReadTaxNames, which reads six rows instead of four when this is false.
  FOldKKT = false;
  IVelkor49& d = GetDriver();
  Check(Call(d, &IVelkor49::Disconnect));
  ApplyDeviceParams();
  SetAdminPassword();
  CheckStatus();
  // A document left open by an earlier run would stand in the way of new work. Mode 8 with status
  // 4 is closed as a non-fiscal document, and anything else in mode 8 is cancelled as a receipt.
  if (Get(d, &IVelkor49::Get_ECRMode) == 8) {
    if (Get(d, &IVelkor49::Get_ECRMode8Status) == 4)
      Check(Call(d, &IVelkor49::CloseNonFiscalDocument));
    else
      Check(Call(d, &IVelkor49::SysAdminCancelCheck));
  }
  // Cleared only after the printer itself has been put in order. From here on the guard is able to
  // release the port.
  FIsOpenedCheck = false;
  ReadLineLength(FParams.CheckFontNumber);
  ReadTaxNames();
  ReadDepartments();
  SetUserPassword();
  Check(Call(d, &IVelkor49::GetECRStatus));
  FSerialNumber = Get(d, &IVelkor49::Get_SerialNumber);
  FAddressSiteInspections = ReadTableStr(18, 1, 13);
  FSenderEmail = ReadTableStr(18, 1, 15);
  GetFFDVersion();
  LoadFromReg();
}

void TDevice1C::DeviceTestSteps(std::string& AdditionalDescription) {
  IVelkor49& d = GetDriver();
  CheckStatus();
  Check(Call(d, &IVelkor49::GetDeviceMetrics));
  // The text grows as the steps succeed, so if the status command below fails the caller's string
  // already names the device.
  AdditionalDescription = fmt::format("{} №", Trim2(Get(d, &IVelkor49::Get_UDescription)));
  Check(Call(d, &IVelkor49::GetECRStatus));
  AdditionalDescription =
      fmt::format("{} {}", AdditionalDescription, Get(d, &IVelkor49::Get_SerialNumber));
}

// Runs Body with the settings applied, the password set and the port locked. Body releases nothing
// itself, and the connection does not outlast the call.
template <class F>
void TDevice1C::OnTestConnection(bool Admin, F&& Body) {
  IVelkor49& d = GetDriver();
  // Unlocked and disconnected whatever happens.
  TFinally release([this, &d] {
    UnlockPort();
    Call(d, &IVelkor49::Disconnect);
  });
  // The guard already exists at this point, so an error in any step from here on, a refused lock
  // included, still ends with a disconnect.
  Check(Call(d, &IVelkor49::Disconnect));
  ApplyDeviceParams();
  if (Admin)
    SetAdminPassword();
  else
    SetUserPassword();
  LockPort();
  Body(d);
}

void TDevice1C::CheckFontMetrics(IVelkor49& D) {
  SetAdminPassword();
  // Font 1 is queried only to see that the command works; the metrics it returns are not used.
  Put(D, &IVelkor49::Set_FontType, 1);
  Check(Call(D, &IVelkor49::GetFontMetrics));
}

void TDevice1C::DeviceTest(IDispatch* ValuesArray, std::string& AdditionalDescription,
                           std::string& DemoModeIsActivated) {
  (void)DemoModeIsActivated;
  AdditionalDescription = "OK";
  SetParams(ReadValuesArray(ValuesArray));
  OnTestConnection(false, [&](IVelkor49& d) {
    DeviceTestSteps(AdditionalDescription);
    FSerialNumber = Get(d, &IVelkor49::Get_SerialNumber);
    WriteSerialNumber(ValuesArray);
    CheckFontMetrics(d);
  });
}

void TDevice1C::DeviceTest2(IDispatch* ValuesArray, std::string& AdditionalDescription,
                            std::string& DemoModeIsActivated) {
  (void)ValuesArray;
  (void)DemoModeIsActivated;
  // This text is the whole answer when the setup is a switched one; otherwise the test steps
  // replace it with the device name and serial number.
  AdditionalDescription = "OK";
  if (Switched("DeviceTest2")) return;
  OnTestConnection(true, [&](IVelkor49& d) {
    DeviceTestSteps(AdditionalDescription);
    CheckFontMetrics(d);
  });
}

void TDevice1C::LoadLogo(IDispatch* ValuesArray, const std::string& LogoFileName, bool CenterLogo,
                         int32_t& LogoSize, std::string& AdditionalDescription) {
  // Written ahead of the work. A failure leaves by exception, so the text counts only when the
  // call returns normally.
  AdditionalDescription = GetRes("Загрузка выполнена успешно");
  SetParams(ReadLogoValuesArray(ValuesArray));
  OnTestConnection(false, [&](IVelkor49& d) {
    Put(d, &IVelkor49::Set_FileName, LogoFileName);
    Put(d, &IVelkor49::Set_CenterImage, B(CenterLogo));
    Check(Call(d, &IVelkor49::LoadImage));
    LogoSize = Get(d, &IVelkor49::Get_LastLineNumber) - Get(d, &IVelkor49::Get_FirstLineNumber) + 1;
  });
}

void TDevice1C::Close() {
  if (Switched("Close")) return;
  SetAdminPassword();
  // The result code is dropped, so closing does not fail because the printer answered with an
  // error; a failed COM call still raises.
  Call(GetDriver(), &IVelkor49::Disconnect);
}

void TDevice1C::Disconnect() {
  if (FParams.KgKKTEnabled || FParams.ODEnabled) return;
  Call(GetDriver(), &IVelkor49::Disconnect);
}

// ---------------------------------------------------------------- waits

void TDevice1C::CheckStatus() {
  TDeviceClock& clock = Clock();
  const uint64_t start = clock.Ticks();
  IVelkor49& d = GetDriver();
  for (;;) {
    // Tested at the top of the loop because the branches below repeat with continue. Without it a
    // printer that stays busy would hold the caller, and the locked port, for ever.
    if (clock.Ticks() - start > kReadyTimeout)
      throw std::runtime_error(GetRes("Таймаут ожидания готовности ФР"));
    Check(GetStatus());
    const int32_t advanced = Get(d, &IVelkor49::Get_ECRAdvancedMode);
    if (advanced == 0) {
      const int32_t mode = Get(d, &IVelkor49::Get_ECRMode);
      // Modes 1 and 10 can be interrupted and are asked again at once, 11 and 12 are waited for, 5
      // and 9 cannot be resolved from here and raise. Any other mode is ready for work.
      switch (mode) {
        case 1:
          Check(Call(d, &IVelkor49::InterruptDataStream));
          continue;
        case 5:
          RaiseError(
              5,
              GetRes(
                  "Принтер заблокирован после ввода неправильного пароля налогового инспектора"));
        case 9:
          RaiseError(9, GetRes("Принтер находится в режиме технологического обнуления"));
        case 10:
          Check(Call(d, &IVelkor49::InterruptTest));
          continue;
        case 11:
        case 12:
          clock.Sleep(kReadyPause);
          continue;
        default:
          return;
      }
    }
    if (advanced == 3) {
      // An unfinished print is told to go on and the status is read again without a pause; the
      // timeout above still limits the repeats.
      Check(Call(d, &IVelkor49::ContinuePrint));
      continue;
    }
    if (advanced == 4 || advanced == 5) {
      // These two sub-modes are expected to pass by themselves. With one second between questions
      // the loop asks about 30 times before it times out.
      clock.Sleep(kReadyPause);
      continue;
    }
    // Sub-modes 1 and 2 (no paper) count as ready here.
    return;
  }
}

void TDevice1C::WaitForConnect() {
  TDeviceClock& clock = Clock();
  const uint64_t start = clock.Ticks();
  IVelkor49& d = GetDriver();
  int32_t r = 0;
  for (;;) {
    // Each attempt starts from a disconnected driver. The result code is ignored, as there may be
    // nothing to disconnect.
    Call(d, &IVelkor49::Disconnect);
    r = Call(d, &IVelkor49::Connect);
    if (r == 0) break;
    const uint64_t now = clock.Ticks();
    // The smaller value is subtracted from the larger, because an unsigned difference would become
    // huge if the clock ever went back.
    if ((now > start ? now - start : start - now) > kConnectTimeout) break;
    clock.Sleep(kConnectPause);
  }
  // After a success r is 0 and this passes; after the timeout it raises the error of the last
  // attempt.
  Check(r);
}

void TDevice1C::RebootECR() {
  Check(Call(GetDriver(), &IVelkor49::RebootKKT));
}

void TDevice1C::PrintAndWait(TOperation Operation, bool AWaitError) {
  // There are two ways to print. With AWaitError, or on a model with this capability, a busy
  // answer repeats the operation itself and no wait follows. Other models get a single attempt and
  // then WaitForPrinting. The operation has to take its input from driver properties set
  // beforehand, so that it can run more than once.
  if (AWaitError || CapVazuRovo()) {
    // A busy device is asked again, a bounded number of times.
    int32_t r = (this->*Operation)();
    // The counter covers the repeats only, so the operation runs at most kBusyRepeats + 1 times. A
    // printer that is still busy then raises its last code below.
    for (int i = 0; (r == kBusyPrinting || r == kBusyCommand) && i < kBusyRepeats; ++i) {
      Clock().Sleep(kBusyRepeatPause);
      r = (this->*Operation)();
    }
    Check(r);
    return;
  }
  Check((this->*Operation)());
  WaitForPrinting();
}

void TDevice1C::CheckPrintingStatus() {
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetUserPassword();
  Check(GetStatus());
  // Sub-modes 1 and 2 mean no paper, 3 an unfinished document. Unlike CheckStatus this only
  // reports: nothing is resumed, and all three raise code 107 with different texts.
  switch (Get(GetDriver(), &IVelkor49::Get_ECRAdvancedMode)) {
    case 1:
    case 2:
      RaiseError(kNoPaper, GetRes("Нет бумаги"));
    case 3:
      RaiseError(kNoPaper, GetRes("Печать предыдущего документа не завершена"));
    default:
      break;
  }
}

void TDevice1C::ContinuePrinting() {
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetUserPassword();
  Check(GetStatus());
  IVelkor49& d = GetDriver();
  // Only sub-mode 3 has something to resume; in any other state the method succeeds without doing
  // anything.
  if (Get(d, &IVelkor49::Get_ECRAdvancedMode) == 3) {
    Check(Call(d, &IVelkor49::ContinuePrint));
    WaitForPrinting();
  }
}

void TDevice1C::FeedAndCut() {
  SetAdminPassword();
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_StringQuantity, 8);
  Put(d, &IVelkor49::Set_UseSlipDocument, VARIANT_FALSE);
  Put(d, &IVelkor49::Set_UseJournalRibbon, VARIANT_TRUE);
  Put(d, &IVelkor49::Set_UseReceiptRibbon, VARIANT_TRUE);
  Put(d, &IVelkor49::Set_CarryStrings, VARIANT_TRUE);
  Put(d, &IVelkor49::Set_DelayedPrint, VARIANT_FALSE);
  // Fed before the cut, so that the last printed lines have moved past the cutter.
  Check(Call(d, &IVelkor49::FeedDocument));
  if (CapCut()) {
    Put(d, &IVelkor49::Set_CutType, VARIANT_TRUE);
    const int32_t r = Call(d, &IVelkor49::CutCheck);
    // A printer that reports a cutter but does not know the command is no failure, since the paper
    // has already been fed.
    if (r != kNoSuchCommand) Check(r);
  }
}

void TDevice1C::WaitForPrinting() {
  GetLogger().Debug("WaitForPrinting");
  try {
    // The member waits itself; it is asked again a bounded number of times.
    IVelkor49& d = GetDriver();
    int32_t r = Call(d, &IVelkor49::WaitForPrinting);
    // Starts at 1 because the call above is the first one: kWaitForPrintingRepeats is the total
    // number of calls, not of repeats as in PrintAndWait. Only the two no-paper codes are asked
    // again.
    for (int i = 1; (r == kNoPaper || r == kNoPaperDriver) && i < kWaitForPrintingRepeats; ++i)
      r = Call(d, &IVelkor49::WaitForPrinting);
    Check(r);
  } catch (const std::exception& e) {
    // A failed wait is logged and goes no further, so a command the printer has already accepted
    // is not reported as failed. Callers therefore cannot take a normal return as proof that
    // printing has ended.
    GetLogger().Error(std::string("Wait for printing error, ignore: ") + e.what());
  }
}

void TDevice1C::SetCashierPassword(const std::string& CashierName) {
  GetLogger().Debug("SetCashierName " + CashierName);
  SetAdminPassword();
  // An empty name leaves the one stored in the printer, but the administrator's password has been
  // set for the caller all the same.
  if (CashierName.empty()) {
    GetLogger().Debug("empty cashier name");
    return;
  }
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TableNumber, 2);
  Put(d, &IVelkor49::Set_RowNumber, 30);
  Put(d, &IVelkor49::Set_FieldNumber, 2);
  Put(d, &IVelkor49::Set_ValueOfFieldString, CashierName);
  Check(Call(d, &IVelkor49::WriteTable));
  SetAdminPassword();
}

void TDevice1C::SetCashierVATIN(const std::string& VATIN) {
  // The number is optional: without one no tag is sent and the call succeeds.
  if (VATIN.empty()) return;
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TagNumber, 1203);
  Put(d, &IVelkor49::Set_TagType, 7);
  Put(d, &IVelkor49::Set_TagValueStr, VATIN);
  Check(Call(d, &IVelkor49::FNSendTag));
}

void TDevice1C::ProgramPayNames() {
  if (FPayProgrammed) return;
  SetAdminPassword();
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TableNumber, 5);
  for (int32_t i = 1; i <= 3; ++i) {
    const std::string& name = FParams.Paynames[i - 1];
    if (name.empty()) continue;
    // The first row of the table is left alone: name 1 goes to row 2 and name 3 to row 4.
    Put(d, &IVelkor49::Set_RowNumber, i + 1);
    Put(d, &IVelkor49::Set_FieldNumber, 1);
    Check(Call(d, &IVelkor49::ReadTable));
    // The table is written only where the text differs, so a printer that is already set up costs
    // reads alone.
    if (Get(d, &IVelkor49::Get_ValueOfFieldString) != name) {
      // The address is set again after the read, so the write does not depend on the driver having
      // kept table, row and field.
      Put(d, &IVelkor49::Set_TableNumber, 5);
      Put(d, &IVelkor49::Set_RowNumber, i + 1);
      Put(d, &IVelkor49::Set_FieldNumber, 1);
      Put(d, &IVelkor49::Set_ValueOfFieldString, name);
      Check(Call(d, &IVelkor49::WriteTable));
    }
  }
  // Set only when all names are through, so a failure part way makes the next opening start again.
  // SetParams clears it.
  FPayProgrammed = true;
}

void TDevice1C::ReadTaxNames() {
  const int32_t n = FOldKKT ? 4 : 6;
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TableNumber, 6);
  for (int32_t r = 1; r <= n; ++r) {
    Put(d, &IVelkor49::Set_RowNumber, r);
    Put(d, &IVelkor49::Set_FieldNumber, 2);
    Check(Call(d, &IVelkor49::ReadTable));
    FTaxNames[r - 1] = Get(d, &IVelkor49::Get_ValueOfFieldString);
  }
}

void TDevice1C::ReadDepartments() {
  // Rows 1 to 16 land in slots 0 to 15. One failed read raises and so ends the opening that asked
  // for them.
  for (int32_t i = 1; i <= 16; ++i) FDepartments[i - 1] = ReadTableStr(7, i, 1);
}

// ---------------------------------------------------------------- receipts

int32_t TDevice1C::DrvSale() {
  return Call(GetDriver(), &IVelkor49::Sale);
}
int32_t TDevice1C::DrvReturnSale() {
  return Call(GetDriver(), &IVelkor49::ReturnSale);
}
int32_t TDevice1C::DrvDiscount() {
  return Call(GetDriver(), &IVelkor49::Discount);
}
int32_t TDevice1C::DrvCharge() {
  return Call(GetDriver(), &IVelkor49::Charge);
}
int32_t TDevice1C::DrvCloseCheck() {
  return Call(GetDriver(), &IVelkor49::CloseCheck);
}
int32_t TDevice1C::DrvCashIncome() {
  return Call(GetDriver(), &IVelkor49::CashIncome);
}
int32_t TDevice1C::DrvCashOutcome() {
  return Call(GetDriver(), &IVelkor49::CashOutcome);
}
int32_t TDevice1C::DrvSysAdminCancelCheck() {
  return Call(GetDriver(), &IVelkor49::SysAdminCancelCheck);
}
int32_t TDevice1C::DrvPrintDocumentTitle() {
  return Call(GetDriver(), &IVelkor49::PrintDocumentTitle);
}
int32_t TDevice1C::DrvPrintXReport() {
  return Call(GetDriver(), &IVelkor49::PrintReportWithoutCleaning);
}
int32_t TDevice1C::DrvPrintZReport() {
  return Call(GetDriver(), &IVelkor49::PrintReportWithCleaning);
}
int32_t TDevice1C::DrvOpenShift() {
  return Call(GetDriver(), &IVelkor49::OpenSession);
}
int32_t TDevice1C::DrvPrintString() {
  IVelkor49& d = GetDriver();
  // Tested inside the operation, right before printing, so a font still at 0 becomes 1 for any
  // caller that prints a line.
  if (Get(d, &IVelkor49::Get_FontType) == 0) Put(d, &IVelkor49::Set_FontType, 1);
  return Call(d, &IVelkor49::PrintStringWithFont);
}
int32_t TDevice1C::DrvFinishDocument() {
  return Call(GetDriver(), &IVelkor49::FinishDocument);
}

void TDevice1C::SafeOpenCheck() {
  IVelkor49& d = GetDriver();
  // On these models only code 80 is repeated, and 55 is an error like any other. On the rest
  // nothing is repeated and 55 is accepted.
  if (CapVazuRovo()) {
    int32_t r = Call(d, &IVelkor49::OpenCheck);
    for (int i = 0; r == kBusyPrinting && i < kBusyRepeats; ++i) {
      Clock().Sleep(kBusyRepeatPause);
      r = Call(d, &IVelkor49::OpenCheck);
    }
    Check(r);
    return;
  }
  const int32_t r = Call(d, &IVelkor49::OpenCheck);
  // 55: the model opens its receipt with the first item.
  if (r != kNoSuchCommand) Check(r);
}

void TDevice1C::OpenCheck(bool IsFiscalCheck, bool IsReturnCheck, bool CancelOpenedCheck,
                          int32_t& CheckNumber, int32_t& SessionNumber, bool AOpenNonFiscal) {
  LockPort();
  // Once the receipt is open the port stays locked until it is closed.
  TFinally unlock([this] { UnlockPort(); });
  SetUserPassword();
  WaitForPrinting();
  if (CancelOpenedCheck) CancelAnyCheck();
  // Runs after the optional cancel: if cancelling was not asked for, a receipt that is still open
  // raises 2001 here and is left as it was.
  CheckReceiptClosed();
  SetUserPassword();
  IVelkor49& d = GetDriver();
  if (FPrintLogo) {
    if (FLogoSize < 1 || FLogoSize > 1200) RaiseError(-9, GetRes(kLogoSizeError));
    Put(d, &IVelkor49::Set_FirstLineNumber, ReadModelParamInt(kFirstDrawLine));
    Put(d, &IVelkor49::Set_LastLineNumber, Get(d, &IVelkor49::Get_FirstLineNumber) + FLogoSize - 1);
    const int32_t r = Call(d, &IVelkor49::DrawEx);
    // The logo was asked for, so a model without the command is an error here and the receipt is
    // not opened.
    if (r == kNoSuchCommand)
      RaiseError(-12, GetRes("Печать логотипа не поддерживается данной моделью оборудования"));
    Check(r);
  }
  if (IsFiscalCheck) {
    // The driver's type is 2 for a return and 0 for a sale.
    Put(d, &IVelkor49::Set_CheckType, IsReturnCheck ? 2 : 0);
    SafeOpenCheck();
    WaitForPrinting();
  } else {
    Put(d, &IVelkor49::Set_DocumentName, GetRes("Нефискальный документ"));
    Put(d, &IVelkor49::Set_DocumentNumber, FNonFiscalCheckNumber);
    // Without AOpenNonFiscal no title is printed, and the receipt is open only by the flags set
    // below.
    if (AOpenNonFiscal) PrintAndWait(&TDevice1C::DrvPrintDocumentTitle, false);
  }
  FIsFiscalCheck = IsFiscalCheck;
  FIsReturnCheck = IsReturnCheck;
  // Set only after the printer has accepted the receipt. A failure before this line lets the guard
  // release the port; after it the port stays locked for the items to come.
  FIsOpenedCheck = true;
  Check(Call(d, &IVelkor49::GetECRStatus));
  CheckNumber = Get(d, &IVelkor49::Get_OpenDocumentNumber) + 1;
  SessionNumber = Get(d, &IVelkor49::Get_SessionNumber) + 1;
}

void TDevice1C::OpenCheckFN(const std::string& ACashierName, int32_t CheckType,
                            bool CancelOpenedCheck, int32_t& CheckNumber, int32_t& SessionNumber,
                            bool IsCorrection) {
  GetLogger().Debug("OpenCheckFN");
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  // With this flag set nothing is opened, and both output numbers stay as the caller left them.
  if (FSessionRegOpened) return;
  IVelkor49& d = GetDriver();
  Check(Call(d, &IVelkor49::GetShortECRStatus));
  if (CancelOpenedCheck) {
    // An interrupted print is brought to its end first. CheckStatus also reads the status again,
    // so the mode tested next is current.
    if (Get(d, &IVelkor49::Get_ECRAdvancedMode) == 3) CheckStatus();
    if (Get(d, &IVelkor49::Get_ECRMode) == 8) {
      Check(DrvSysAdminCancelCheck());
      WaitForPrinting();
    }
    // Cleared even if the printer had nothing open, which drops a receipt that only this object
    // knew of.
    FIsOpenedCheck = false;
  } else {
    CheckReceiptClosed();
  }
  SetCashierPassword(ACashierName);
  // Translates 1C's types 1 to 4 into the driver's: 2 stays 2, while 3 becomes 1 and 4 becomes 3.
  // A type outside that range leaves the driver's property as it was.
  static constexpr int32_t kCheckTypes[] = {0, 2, 1, 3};
  if (CheckType >= 1 && CheckType <= 4)
    Put(d, &IVelkor49::Set_CheckType, kCheckTypes[CheckType - 1]);
  fRecType = CheckType;
  if (IsCorrection)
    Check(Call(d, &IVelkor49::FNOpenCheckCorrection));
  else
    SafeOpenCheck();
  FIsFiscalCheck = true;
  FIsOpenedCheck = true;
  Check(Call(d, &IVelkor49::GetECRStatus));
  CheckNumber = Get(d, &IVelkor49::Get_OpenDocumentNumber) + 1;
  SessionNumber = Get(d, &IVelkor49::Get_SessionNumber) + 1;
}

int32_t TDevice1C::CheckTaxOld(float ATax) {
  GetLogger().Debug("CheckTaxOld");
  // Rates are compared as whole hundredths, since floating-point values that look equal need not
  // be: 18 becomes 1800 and matches a setting that rounds to 1800.
  const int64_t r = Round2(static_cast<double>(ATax) * 100);
  GetLogger().Debug("ATax = " + std::to_string(r));
  // Zero means no tax group and returns before the loop, where an unused setting of 0 would match
  // it.
  if (r == 0) return 0;
  for (int32_t i = 1; i <= 4; ++i) {
    const int64_t t = Round2(static_cast<double>(FTax[i - 1]) * 100);
    GetLogger().Debug("FTax[" + std::to_string(i) + "] " + std::to_string(t));
    if (t == r) return i;
  }
  RaiseError(-9, fmt::format("{} ({}%)", GetRes("Неверная налоговая ставка"),
                             LocaleFixed2(static_cast<double>(ATax))));
}

void TDevice1C::PrintItem(const std::string& AName, double AQuantity, double APrice, double AAmount,
                          int32_t ADepartment, const std::function<void()>& SetTaxes) {
  // Thousandths of the quantity, kopecks of price and amount; d is what the
  // amount 1C wants differs from price times quantity.
  const int64_t q = Round2(std::fabs(AQuantity) * 1000);
  // The signs are dropped here; whether the item is a sale or a return comes from FIsReturnCheck.
  const int64_t p = Round2(std::fabs(APrice) * 100);
  const int64_t a = Round2(std::fabs(AAmount) * 100);
  // Three pieces at 33.33 with an amount of 100.00 give 3333 * 3000 / 1000 = 9999 against 10000,
  // so d is 1 and a charge of 0.01 follows. With an amount of 99.00 d is -99 and the correction is
  // a discount of 0.99.
  const int64_t d = a - Round2(static_cast<double>(p) * static_cast<double>(q) / 1000);
  if (!FIsFiscalCheck) RaiseError(2001, GetRes("Открыт нефискальный чек - операция невозможна"));
  // Both amounts before the sale: an item is not left without its correction.
  const Currency price = MoneyOfKopecks(p, "Price");
  const Currency correction = MoneyOfKopecks(d < 0 ? -d : d, "Summ1");
  IVelkor49& drv = GetDriver();
  // Run before the sale and again before the correction, so both are booked on the same groups. A
  // rate that cannot be matched raises here, before the item is printed.
  SetTaxes();
  Put(drv, &IVelkor49::Set_StringForPrinting, AName);
  Put(drv, &IVelkor49::Set_Price, price);
  // The rounded quantity is sent, not the argument, so the printer multiplies the same figures
  // that d was worked out from.
  Put(drv, &IVelkor49::Set_Quantity, static_cast<double>(q) / 1000);
  Put(drv, &IVelkor49::Set_Department, ADepartment);
  PrintAndWait(FIsReturnCheck ? &TDevice1C::DrvReturnSale : &TDevice1C::DrvSale, false);
  GetLogger().Debug(fmt::format("Summ = {}", d));
  if (d == 0) return;
  SetUserPassword();
  Put(drv, &IVelkor49::Set_Summ1, correction);
  SetTaxes();
  // Emptied so that the item's name is not printed a second time with the correction.
  Put(drv, &IVelkor49::Set_StringForPrinting, std::string());
  PrintAndWait(d < 0 ? &TDevice1C::DrvDiscount : &TDevice1C::DrvCharge, false);
}

void TDevice1C::SetTaxes(int32_t Tax1, int32_t Tax2, int32_t Tax3, int32_t Tax4) {
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_Tax1, Tax1);
  Put(d, &IVelkor49::Set_Tax2, Tax2);
  Put(d, &IVelkor49::Set_Tax3, Tax3);
  Put(d, &IVelkor49::Set_Tax4, Tax4);
}

void TDevice1C::PrintFiscalString(const std::string& AName, double AQuantity, double APrice,
                                  double AAmount, int32_t ADepartment, float ATax) {
  CheckReceiptOpened();
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetAdminPassword();
  // The rate becomes one group number and the other three are sent as 0; PrintFiscalString2 passes
  // four given groups through instead.
  PrintItem(AName, AQuantity, APrice, AAmount, ADepartment,
            [&] { SetTaxes(CheckTaxOld(ATax), 0, 0, 0); });
}

void TDevice1C::PrintFiscalString2(const std::string& AName, double AQuantity, double APrice,
                                   double AAmount, int32_t ADepartment, int32_t ATax1,
                                   int32_t ATax2, int32_t ATax3, int32_t ATax4) {
  CheckReceiptOpened();
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetUserPassword();
  PrintItem(AName, AQuantity, APrice, AAmount, ADepartment,
            [&] { SetTaxes(ATax1, ATax2, ATax3, ATax4); });
}

void TDevice1C::PrintNonFiscalString(const std::string& TextString) {
  PrintText(TextString, true);
}

void TDevice1C::PrintText(const std::string& Text, bool Wrap) {
  // A text that begins with &charge; or &discount; is a command for the receipt and is not printed
  // as it stands. Only what neither method accepts goes on to PrintText2.
  if (PrintCharge(Text)) return;
  if (PrintDiscount(Text)) return;
  PrintText2(Text, Wrap);
}

TDevice1C::TAmountLine TDevice1C::ParseAmountLine(const std::string& Fields) {
  // Amount; tax groups 1 to 4; the text printed with it. Missing fields are 0 or empty.
  TAmountLine line;
  // The prefix is already gone: "10.50;1;0;0;0;Promo" gives the amount 10.50, the groups 1, 0, 0,
  // 0 and the text Promo, with a point as the decimal separator.
  line.Amount = LocaleStrToCurrency(GetString(Fields, 1, ";"));
  for (int i = 0; i < 4; ++i) {
    // Fields 2 to 5 are read as 64-bit numbers, so a group beyond int32 is refused instead of
    // being cut to fit.
    const int64_t group = GetInteger(Fields, i + 2, ";");
    if (group < INT32_MIN || group > INT32_MAX)
      throw EConvertError("'" + GetString(Fields, i + 2, ";") + "' is not a valid integer value");
    line.Tax[i] = static_cast<int32_t>(group);
  }
  line.Text = GetString(Fields, 6, ";");
  return line;
}

bool TDevice1C::PrintAmountLine(const std::string& Text, const std::string& Prefix,
                                TOperation Operation) {
  if (!StartsWith(Text, Prefix)) return false;
  // The whole line is parsed before the driver is touched, so a bad field raises with nothing set
  // or printed.
  const TAmountLine line = ParseAmountLine(Text.substr(Prefix.size()));
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_Summ1, line.Amount);
  SetTaxes(line.Tax[0], line.Tax[1], line.Tax[2], line.Tax[3]);
  Put(d, &IVelkor49::Set_StringForPrinting, line.Text);
  PrintAndWait(Operation, false);
  return true;
}

bool TDevice1C::PrintDiscount(const std::string& Text) {
  return PrintAmountLine(Text, "&discount;", &TDevice1C::DrvDiscount);
}

bool TDevice1C::PrintCharge(const std::string& Text) {
  return PrintAmountLine(Text, "&charge;", &TDevice1C::DrvCharge);
}

std::string TDevice1C::ReplaceDelimeter(const std::string& Text) {
  return velkor::MapCodePoints(Text, [](char32_t Cp) -> char32_t {
    if (Cp < 0x10000) return (Cp & 0xFF) == 0xA0 ? U' ' : Cp;
    const char32_t v = Cp - 0x10000;
    // Characters above FFFF are split into their two UTF-16 units so that the same test on the low
    // byte applies to both. U+1F4A0 has the low unit DCA0 and turns into one blank, not two.
    const char32_t high = 0xD800 + (v >> 10), low = 0xDC00 + (v & 0x3FF);
    return (high & 0xFF) == 0xA0 || (low & 0xFF) == 0xA0 ? U' ' : Cp;
  });
}

void TDevice1C::PrintText2(const std::string& Text, bool Wrap) {
  const std::string text = ReplaceDelimeter(Text);
  IVelkor49& d = GetDriver();
  // Carrying over is switched off in the driver because the text is cut to the line length here.
  Put(d, &IVelkor49::Set_CarryStrings, VARIANT_FALSE);
  Put(d, &IVelkor49::Set_DelayedPrint, VARIANT_FALSE);
  Put(d, &IVelkor49::Set_UseReceiptRibbon, VARIANT_TRUE);
  Put(d, &IVelkor49::Set_UseJournalRibbon, VARIANT_TRUE);
  std::vector<std::string> lines = SplitLines(text);
  // An empty text still prints one (blank) line.
  if (lines.empty()) lines.emplace_back();
  for (const std::string& line : lines) {
    // Without Wrap only the first piece is printed and the rest of the line is dropped: 50
    // characters at a length of 40 lose the last 10.
    if (Wrap)
      PrintStringWithWrap(line);
    else
      PrintStringWithWrap(LinePieces(line, FLineLength).front());
  }
}

std::vector<std::string> TDevice1C::LinePieces(const std::string& Text, int32_t LineLength) {
  // An empty text becomes one blank, so the result has at least one piece. The caller that takes
  // front() relies on this.
  std::string_view rest = Text.empty() ? std::string_view(" ") : std::string_view(Text);
  // A line length below one would never use the text up: the line goes whole.
  const size_t units = LineLength > 0 ? static_cast<size_t>(LineLength) : std::string::npos;
  std::vector<std::string> pieces;
  while (!rest.empty()) {
    // The length counts UTF-16 units although the text is UTF-8, so 85 Cyrillic letters at a
    // length of 40 give pieces of 40, 40 and 5.
    std::string_view head = velkor::Utf16Head(rest, units);
    // A character wider than the line still goes, alone.
    if (head.empty()) {
      size_t next = 0;
      velkor::NextCodePoint(rest, next);
      head = rest.substr(0, next);
    }
    pieces.emplace_back(head);
    // At least one character goes in each round, which is what ends the loop.
    rest.remove_prefix(head.size());
  }
  return pieces;
}

void TDevice1C::PrintStringWithWrap(const std::string& Text) {
  IVelkor49& d = GetDriver();
  for (const std::string& piece : LinePieces(Text, FLineLength)) {
    Put(d, &IVelkor49::Set_StringForPrinting, piece);
    Put(d, &IVelkor49::Set_FontType, FParams.CheckFontNumber);
    // Passing true repeats a line while the printer is busy and leaves out the wait for printing
    // after each piece.
    PrintAndWait(&TDevice1C::DrvPrintString, true);
  }
}

void TDevice1C::CloseCheck(double Cash, double PayByCard, double PayByCredit,
                           double PayBySertificate, double DiscountOnCheck, bool ACloseNonfiscal) {
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetUserPassword();
  CheckReceiptOpened();
  IVelkor49& d = GetDriver();
  if (FIsFiscalCheck) {
    // The flag has already said that a receipt is open; the printer has to agree before payments
    // are sent to it.
    CheckPrinterRecOpened();
    Put(d, &IVelkor49::Set_Summ1, Money(Cash, "Summ1"));
    Put(d, &IVelkor49::Set_Summ2, Money(PayByCard, "Summ2"));
    Put(d, &IVelkor49::Set_Summ3, Money(PayByCredit, "Summ3"));
    Put(d, &IVelkor49::Set_Summ4, Money(PayBySertificate, "Summ4"));
    Put(d, &IVelkor49::Set_StringForPrinting, std::string());
    Put(d, &IVelkor49::Set_DiscountOnCheck, DiscountOnCheck);
    // Clears the groups that the last item left in the driver.
    SetTaxes(0, 0, 0, 0);
    PrintAndWait(&TDevice1C::DrvCloseCheck, false);
  } else {
    if (ACloseNonfiscal) PrintAndWait(&TDevice1C::DrvFinishDocument, false);
    // The number runs from 1 to 9999 and then starts at 1 again. It is saved at once, so the next
    // opening of this printer goes on from it.
    FNonFiscalCheckNumber = FNonFiscalCheckNumber == 9999 ? 1 : FNonFiscalCheckNumber + 1;
    SaveToReg();
  }
  // Reached only when the steps above succeeded. After a failure the receipt stays open and the
  // port locked, so it can be closed again or cancelled; after a success the guard releases the
  // port.
  FIsOpenedCheck = false;
}

void TDevice1C::CancelCheck() {
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  CancelAnyCheck();
}

void TDevice1C::CancelAnyCheck() {
  SetAdminPassword();
  // A fiscal receipt, or one this object knows nothing of, is cancelled in the printer. A
  // non-fiscal one may exist only as printed lines, so it is normally ended with a note on the
  // paper, a feed and a cut.
  if (!FIsOpenedCheck || FIsFiscalCheck) {
    CancelReceipt();
  } else {
    IVelkor49& d = GetDriver();
    Check(Call(d, &IVelkor49::GetECRStatus));
    // Here the non-fiscal document is really open in the printer, so it is cancelled there and no
    // note is printed.
    if (Get(d, &IVelkor49::Get_ECRMode) == 8 && Get(d, &IVelkor49::Get_ECRMode8Status) == 4) {
      CancelReceipt();
      FIsOpenedCheck = false;
      return;
    }
    Put(d, &IVelkor49::Set_UseReceiptRibbon, VARIANT_TRUE);
    Put(d, &IVelkor49::Set_UseJournalRibbon, VARIANT_TRUE);
    Put(d, &IVelkor49::Set_StringForPrinting, GetRes("Чек аннулирован"));
    PrintAndWait(&TDevice1C::DrvPrintString, true);
    FeedAndCut();
    Check(Call(d, &IVelkor49::GetShortECRStatus));
  }
  FIsOpenedCheck = false;
}

void TDevice1C::CancelReceipt() {
  // Does nothing when the printer has no document open, so cancelling twice succeeds.
  if (IsPrinterRecOpened() && Get(GetDriver(), &IVelkor49::Get_ECRMode) == 8) {
    SetAdminPassword();
    Check(DrvSysAdminCancelCheck());
    WaitForPrinting();
  }
}

// ---------------------------------------------------------------- reports, cash, raw bytes

void TDevice1C::PrintShiftReport(const char* Name, TOperation Report) {
  if (Switched(Name)) return;
  GetLogger().Debug(Name);
  // The state is read under the lock: another client of a shared port may
  // have a receipt open.
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  CheckReceiptClosed();
  SetAdminPassword();
  PrintAndWait(Report, false);
}

void TDevice1C::PrintXReport() {
  PrintShiftReport("PrintXReport", &TDevice1C::DrvPrintXReport);
}

void TDevice1C::PrintZReport() {
  PrintShiftReport("PrintZReport", &TDevice1C::DrvPrintZReport);
}

void TDevice1C::OpenSession() {
  if (Switched("OpenSession")) return;
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetUserPassword();
  // Model 6 opens its shift by itself.
  if (GetModelID() != 6) Check(Call(GetDriver(), &IVelkor49::OpenSession));
}

void TDevice1C::OpenShift() {
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  CheckReceiptClosed();
  SetUserPassword();
  // Unlike OpenSession this refuses to run while a receipt is open, and it goes through
  // PrintAndWait, which repeats the command or waits for the printing. Model 6 is left out in
  // both.
  if (GetModelID() != 6) PrintAndWait(&TDevice1C::DrvOpenShift, false);
}

void TDevice1C::CashInOutcome(double Amount) {
  if (Switched("CashInOutcome")) return;
  CashInOutcomeBy(Amount, nullptr);
}

void TDevice1C::CashInOutcomeBy(double Amount, const std::string* CashierName) {
  // The sign only chooses the direction: -500 pays out 500, and 0 counts as income. Converting
  // before the lock lets an amount that does not fit raise with the port untouched.
  const Currency amount = Money(std::fabs(Amount), "Summ1");
  SetAdminPassword();
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  WaitForPrinting();
  CheckReceiptClosed();
  // A null pointer means the caller gave no cashier, so the name in the printer's table is not
  // touched.
  if (CashierName) SetCashierPassword(*CashierName);
  Put(GetDriver(), &IVelkor49::Set_Summ1, amount);
  PrintAndWait(Amount >= 0 ? &TDevice1C::DrvCashIncome : &TDevice1C::DrvCashOutcome, false);
  WaitForPrinting();
}

void TDevice1C::OpenCashDrawer(int32_t CashDrawerID) {
  if (Switched("OpenCashDrawer")) return;
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetUserPassword();
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_DrawerNumber, CashDrawerID);
  Check(Call(d, &IVelkor49::OpenDrawer));
}

void TDevice1C::DeviceControl(const std::string& TxData, std::string& RxData) {
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  // Emptied first, so that after a failure the caller does not take earlier bytes for an answer.
  RxData.clear();
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_TransferBytes, TxData);
  Check(Call(d, &IVelkor49::ExchangeBytes));
  // The same property carries the command before the exchange and the answer after it, so it is
  // read only once the exchange has succeeded.
  RxData = Get(d, &IVelkor49::Get_TransferBytes);
}

int32_t TDevice1C::GetLineLength() {
  if (FParams.KgKKTEnabled || FParams.ODEnabled) return 40;
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  SetAdminPassword();
  IVelkor49& d = GetDriver();
  Put(d, &IVelkor49::Set_FontType, FParams.CheckFontNumber);
  if (Get(d, &IVelkor49::Get_FontType) == 0) Put(d, &IVelkor49::Set_FontType, 1);
  Check(Call(d, &IVelkor49::GetFontMetrics));
  const int32_t width = Get(d, &IVelkor49::Get_CharWidth);
  // An unknown character width gives 0 here, where ReadLineLength would keep 40. The result goes
  // to the caller alone; FLineLength, which the text printing uses, is not changed.
  return width == 0 ? 0 : Get(d, &IVelkor49::Get_PrintWidth) / width;
}

void TDevice1C::PrintBarCode(const std::string& BarcodeType, const std::string& Barcode) {
  LockPort();
  TFinally unlock([this] { UnlockPort(); });
  IVelkor49& d = GetDriver();
  if (BarcodeType == "EAN13") {
    Put(d, &IVelkor49::Set_BarCode, Barcode);
    const int32_t r = Call(d, &IVelkor49::PrintBarCode);
    // A model without this command is accepted, and the receipt goes on without the barcode.
    if (r != kNoSuchCommand) Check(r);
    return;
  }
  if (BarcodeType == "QR") {
    GetLogger().Debug("QRCodeDotWidth: " + std::to_string(FParams.QRCodeDotWidth));
    // A size outside 3 to 8 becomes 5, and the corrected value stays in the settings for later
    // codes.
    if (FParams.QRCodeDotWidth < 3 || FParams.QRCodeDotWidth > 8) FParams.QRCodeDotWidth = 5;
    Put(d, &IVelkor49::Set_BarcodeFirstLine, 1);
    Put(d, &IVelkor49::Set_LineNumber, 200);
    Put(d, &IVelkor49::Set_BarcodeType, 3);
    Put(d, &IVelkor49::Set_BarCode, Barcode);
    Put(d, &IVelkor49::Set_BarcodeParameter1, 0);
    Put(d, &IVelkor49::Set_BarcodeParameter2, 0);
    Put(d, &IVelkor49::Set_BarcodeParameter3, FParams.QRCodeDotWidth);
    Put(d, &IVelkor49::Set_BarcodeParameter4, 0);
    Put(d, &IVelkor49::Set_BarcodeParameter5, 0);
    Put(d, &IVelkor49::Set_DelayedPrint, VARIANT_FALSE);
    Check(Call(d, &IVelkor49::LoadAndPrint2DBarcode));
    Clock().Sleep(kQRPause);
    return;
  }
  // Type names have to match exactly; any other one prints this message on the paper in place of
  // the code and raises nothing for the type itself.
  Put(d, &IVelkor49::Set_StringForPrinting, GetRes("Ошибка печати штрихкода"));
  Put(d, &IVelkor49::Set_FontType, FParams.CheckFontNumber);
  Check(Call(d, &IVelkor49::PrintString));
  WaitForPrinting();
}

// Borrows the frame of the device tests, so the driver is disconnected afterwards. The report
// command is sent once, without the repeats or the wait of PrintAndWait.
void TDevice1C::PrintReport(TOperation Report) {
  // Disconnected whatever happens from the first step on.
  OnTestConnection(true, [&](IVelkor49&) { Check((this->*Report)()); });
}

int32_t TDevice1C::DrvPrintDepartmentReport() {
  return Call(GetDriver(), &IVelkor49::PrintDepartmentReport);
}

int32_t TDevice1C::DrvPrintTaxReport() {
  return Call(GetDriver(), &IVelkor49::PrintTaxReport);
}

// The DepartmentReport action ends up here; a refused command leaves as an exception for the code
// that ran the action.
void TDevice1C::PrintDepartmentReport() {
  PrintReport(&TDevice1C::DrvPrintDepartmentReport);
}

void TDevice1C::PrintTaxReport() {
  PrintReport(&TDevice1C::DrvPrintTaxReport);
}
