/*
 * Keeps a list of connection profiles in memory and moves them to and from the registry. The list
 * object carries a set of current parameters of its own: callers fill or read those, and each
 * operation copies them into a device or out of one, found by number or by index. Load reads the
 * subkeys, orders the devices by number and settles which one is current; Save writes the devices
 * back under keys named by position and then removes surplus keys. A device's number is its
 * identity, while its index and its key name can change whenever the list is sorted or saved.
 */
#include "link/LogicDevice.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <stdexcept>
#include <string_view>

#include "firmware/cipher/AESUtils.h"
#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/PrinterModels.h"
#include "foundation/ResultCodes.h"
#include "foundation/untUtil.h"

namespace {

// Digits only: an empty name or one with a sign is no number.
bool IsNumberName(const std::string& Name) {
  return !Name.empty() &&
         std::all_of(Name.begin(), Name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Numeric names by value (compared as digit strings, so any length works),
// before the other names, which keep the registry's order.
bool NumericOrder(const std::string& A, const std::string& B) {
  const bool a = IsNumberName(A);
  const bool b = IsNumberName(B);
  if (a != b) return a;
  // Two other names count as equal, so the stable sort leaves them in the order they came.
  if (!a) return false;
  // Without leading zeros a shorter digit string is the smaller number, and equal lengths compare
  // as text: "9" comes before "10", and "007" equals "7". A name of zeros alone becomes empty and
  // sorts first.
  const std::string_view sa =
      std::string_view(A).substr(std::min(A.find_first_not_of('0'), A.size()));
  const std::string_view sb =
      std::string_view(B).substr(std::min(B.find_first_not_of('0'), B.size()));
  if (sa.size() != sb.size()) return sa.size() < sb.size();
  return sa < sb;
}

// A number name at or above Count.
bool NumberAtOrAbove(const std::string& Name, int Count) {
  if (!IsNumberName(Name)) return false;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(Name.data(), Name.data() + Name.size(), value);
  // A number too large for 64 bits is certainly above Count, so overflow answers true.
  return ec != std::errc() || value >= static_cast<uint64_t>(Count);
}

// The whole text must be the number. Value may have been written even when the result is false, as
// with "12x", so use it only after true.
bool ParseInt32(const std::string& Text, int32_t& Value) {
  const char* first = Text.data();
  const char* last = first + Text.size();
  const auto [end, ec] = std::from_chars(first, last, Value);
  return first != last && ec == std::errc() && end == last;
}

// Registry key names compare without regard to letter case; the names
// compared here are ASCII.
bool SameText(const std::string& A, const std::string& B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

constexpr const char* kDefaultName = "Устройство №";

// A name the user never changed follows the language: the default of its
// number in Russian or in English, as a session in either stored it.
bool IsDefaultName(const std::string& Name, int32_t Number) {
  // Looked up once per process and reused for each comparison.
  static const std::string english = GetResIn("EN", kDefaultName);
  const std::string number = std::to_string(Number);
  return Name == kDefaultName + number || Name == english + number;
}

std::string DeviceKeyName(const std::string& SubKey) {
  return std::string(kLogicalDevicesKey) + "\\" + SubKey;
}

}  // namespace

// --- TLogicDevice ---

TLogicDevice::TLogicDevice(TLogicDevices* AOwner)
    : FLogger(std::make_unique<TLogger>("TLogicDevice")), FOwner(AOwner) {
  // The device is not in the owner's list yet while it is being constructed, so the search for a
  // free number does not meet the device itself.
  LDNumber = AOwner ? AOwner->GetFreeNumber() : 1;
  LDName = GetRes(kDefaultName) + std::to_string(LDNumber);
  LDTCPPort = 1002;
  LDEscapeIP = "127.0.0.1";
  LDTimeout = 300;
  LDBaudRate = 1;
  LDComNumber = 1;
  LDEscapePort = 1000;
  LDComputerName = GetCompName();
  LDEscapeTimeout = 1000;
  LD1CUserPassword = VELKOR_DEFAULT_OPERATOR_PASSWORD;
  LD1CAdminPassword = VELKOR_DEFAULT_SYS_PASSWORD;
  LD1CNonFiscalCheckNumber = 1;
  LD1CLineLength = 40;
  LD1CPayNames = {GetRes("ПЛАТ. КАРТОЙ"), GetRes("КРЕДИТОМ"), ""};
  LDTaxPassword = VELKOR_DEFAULT_TAX_PASSWORD;
  LDSysAdminPassword = VELKOR_DEFAULT_SYS_PASSWORD;
}

// A value missing from the key leaves the field as the constructor set it, so profiles stored with
// fewer values still load.
void TLogicDevice::LoadParams(TRegistry& Reg) {
  FRootKey = Reg.RootKey();
  // The leading backslash gives the path the same form as kLogicalDevicesKey, which DeleteKey
  // relies on when it compares the two.
  FKeyName = "\\" + Reg.CurrentPath();
  if (Reg.ValueExists("Name")) LDName = Reg.ReadString("Name");
  if (Reg.ValueExists("TCPPort")) LDTCPPort = Reg.ReadInteger("TCPPort");
  if (Reg.ValueExists("IPAddress")) LDIPAddress = Reg.ReadString("IPAddress");
  if (Reg.ValueExists("Number")) {
    const int32_t number = Reg.ReadInteger("Number");
    // Numbers must stay unique. If an earlier device already holds the stored number, this one
    // keeps the free number it was created with; the device is already in the list here, so
    // finding itself is no conflict.
    const TLogicDevice* holder = FOwner ? FOwner->ItemByNumber(number) : nullptr;
    if (holder == nullptr || holder == this) LDNumber = number;
  }
  // Has to follow the number, because the default name contains it: a name stored in one language
  // as the default for 2 is rebuilt in the current language only if the device is number 2.
  if (IsDefaultName(LDName, LDNumber)) LDName = GetRes(kDefaultName) + std::to_string(LDNumber);
  if (Reg.ValueExists("Timeout")) LDTimeout = Reg.ReadInteger("Timeout");
  if (Reg.ValueExists("Baudrate")) LDBaudRate = Reg.ReadInteger("Baudrate");
  if (Reg.ValueExists("ComputerName")) LDComputerName = Reg.ReadString("ComputerName");
  if (Reg.ValueExists("ComNumber")) LDComNumber = Reg.ReadInteger("ComNumber");
  if (Reg.ValueExists("ConnectionType")) LDConnectionType = Reg.ReadInteger("ConnectionType");
  if (Reg.ValueExists("UseIPAddress")) LDUseIPAddress = Reg.ReadBool("UseIPAddress");
  if (Reg.ValueExists("EscapeIP")) LDEscapeIP = Reg.ReadString("EscapeIP");
  if (Reg.ValueExists("EscapePort")) LDEscapePort = Reg.ReadInteger("EscapePort");
  if (Reg.ValueExists("EscapeTimeout")) LDEscapeTimeout = Reg.ReadInteger("EscapeTimeout");
  if (Reg.ValueExists("SysAdminPassword")) {
    // The password may be stored as a plain integer or as encrypted text; SaveParams writes the
    // text form.
    if (Reg.GetDataType("SysAdminPassword") == rdInteger) {
      LDSysAdminPassword = Reg.ReadInteger("SysAdminPassword");
    } else {
      const std::string stored = Reg.ReadString("SysAdminPassword");
      // A stored password that does not decrypt to a number is skipped, so
      // the values after it still load; the device keeps its default.
      try {
        int32_t value = 0;
        if (!ParseInt32(DecryptPass(stored), value)) {
          throw EConvertError("the decrypted password is not a number");
        }
        LDSysAdminPassword = value;
      } catch (const std::exception& e) {
        FLogger->Error(
            GetRes("Ошибка чтения устройств из реестра: ") + FKeyName + "\\SysAdminPassword", e);
      }
    }
  }
  if (Reg.ValueExists("ProtocolType")) LDProtocolType = Reg.ReadInteger("ProtocolType");
  if (Reg.ValueExists("TLSCAPath")) LDTLSCAPath = Reg.ReadString("TLSCAPath");
  FLogger->Debug("LoadParams");
}

void TLogicDevice::SaveParams(TRegistry& Reg) {
  Reg.WriteString("Name", LDName);
  Reg.WriteInteger("TCPPort", LDTCPPort);
  Reg.WriteString("IPAddress", LDIPAddress);
  Reg.WriteInteger("Number", LDNumber);
  Reg.WriteInteger("Timeout", LDTimeout);
  Reg.WriteInteger("Baudrate", LDBaudRate);
  Reg.WriteString("ComputerName", LDComputerName);
  Reg.WriteInteger("ComNumber", LDComNumber);
  Reg.WriteInteger("ConnectionType", LDConnectionType);
  Reg.WriteBool("UseIPAddress", LDUseIPAddress);
  Reg.WriteString("EscapeIP", LDEscapeIP);
  Reg.WriteInteger("EscapePort", LDEscapePort);
  Reg.WriteInteger("EscapeTimeout", LDEscapeTimeout);
  Reg.WriteString("SysAdminPassword", EncryptPass(std::to_string(LDSysAdminPassword)));
  Reg.WriteInteger("ProtocolType", LDProtocolType);
  Reg.WriteString("TLSCAPath", LDTLSCAPath);
  // The line length is the connected device's, measured again by each
  // process: a width an earlier version stored here would outlive the device
  // it was measured on.
  if (Reg.ValueExists("CharLineLength")) Reg.DeleteValue("CharLineLength");
  // Save renumbers the keys: the device now lives here.
  FRootKey = Reg.RootKey();
  FKeyName = "\\" + Reg.CurrentPath();
}

// The prefix ends in a backslash, so the key of the list itself is too short to match, and a
// further backslash after it means a deeper key. "...\Logical Devices\3" is deleted, "...\Logical
// Devices\3\x" is not.
void TLogicDevice::DeleteKey() {
  const std::string prefix = DeviceKeyName("");
  const bool own = FKeyName.size() > prefix.size() &&
                   SameText(FKeyName.substr(0, prefix.size()), prefix) &&
                   FKeyName.find('\\', prefix.size()) == std::string::npos;
  if (own) NTDeleteRegKey(FKeyName, FRootKey);
  // A second call then finds an empty name and deletes nothing.
  FKeyName.clear();
}

// --- TLogicDevices ---

TLogicDevices::TLogicDevices() : FLogger(std::make_unique<TLogger>("TLogicDevices")) {
  LDTCPPort = 7778;
  LDBaudRate = 1;
  LDComNumber = 1;
  LDConnectionType = 0;
}

TLogicDevices::~TLogicDevices() = default;

// Gives null when no device has the number. The pointer belongs to the list and is valid until
// that device is deleted or the list is cleared.
TLogicDevice* TLogicDevices::ItemByNumber(int32_t Value) const {
  for (const auto& d : FList) {
    if (d->LDNumber == Value) return d.get();
  }
  return nullptr;
}

// Finds the first gap from 1 upwards: with 1, 2 and 4 taken it returns 3.
int32_t TLogicDevices::GetFreeNumber() const {
  int32_t n = 1;
  while (ItemByNumber(n) != nullptr) ++n;
  return n;
}

// The index is set from outside without a check, so test it here before using it on the list.
bool TLogicDevices::ValidLDIndex() const {
  return FLDIndex >= 0 && FLDIndex < GetCount();
}

int TLogicDevices::IndexOf(const TLogicDevice* Device) const {
  for (int i = 0; i < GetCount(); ++i) {
    if (FList[i].get() == Device) return i;
  }
  return -1;
}

void TLogicDevices::DeviceToCurrent(const TLogicDevice& Device) {
  // Copies only the shared parameter part; the device's key, root and owner are not touched.
  static_cast<TLogicDeviceParams&>(*this) = static_cast<const TLogicDeviceParams&>(Device);
}

void TLogicDevices::CurrentToDevice(TLogicDevice& Device) const {
  // The device keeps its number across the copy, so writing parameters can never create a
  // duplicate.
  const int32_t number = Device.LDNumber;
  static_cast<TLogicDeviceParams&>(Device) = static_cast<const TLogicDeviceParams&>(*this);
  Device.LDNumber = number;
}

// Checks in a fixed order and reports the first value out of range, so with several bad values
// only one is named.
void TLogicDevices::CheckProfile(const TLogicDeviceParams& Params) {
  if (Params.LDBaudRate < 0 || Params.LDBaudRate > 9) InvalidProp("LDBaudRate");
  if (Params.LDComNumber < 1 || Params.LDComNumber > 256) InvalidProp("LDComNumber");
  if (Params.LDConnectionType < 0 || Params.LDConnectionType > 7) InvalidProp("LDConnectionType");
  if (Params.LDTCPPort < 0) InvalidProp("LDTCPPort");
  if (Params.LDProtocolType != 0 && Params.LDProtocolType != 1) InvalidProp("LDProtocolType");
}

void TLogicDevices::CheckParams(bool Adding) const {
  CheckProfile(*this);
  // The limit applies before an addition: with 255 devices one more is accepted, with 256 it is
  // refused.
  if (Adding && GetCount() >= kMaxLogicDevices) {
    RaiseError(E_INVALIDPARAM, GetRes("Количество логических устройств не может быть больше 256."));
  }
}

// Only the owning pointers change places, so device pointers held by callers survive, but an index
// taken before may now mean another device.
void TLogicDevices::Sort() {
  std::stable_sort(FList.begin(), FList.end(),
                   [](const auto& A, const auto& B) { return A->LDNumber < B->LDNumber; });
}

TLogicDevice* TLogicDevices::Add() {
  FList.push_back(std::make_unique<TLogicDevice>(this));
  return FList.back().get();
}

void TLogicDevices::Clear() {
  FList.clear();
}

void TLogicDevices::EnumLD() {
  if (!ValidLDIndex()) InvalidProp("LDIndex");
  DeviceToCurrent(*FList[FLDIndex]);
}

void TLogicDevices::GetParamLD() {
  TLogicDevice* device = ItemByNumber(LDNumber);
  if (device == nullptr) InvalidProp("LDNumber");
  DeviceToCurrent(*device);
  FLDIndex = IndexOf(device);
}

void TLogicDevices::SetParamLD() {
  TLogicDevice* device = ItemByNumber(LDNumber);
  if (device == nullptr) InvalidProp("LDNumber");
  // Checked before the copy, so a refused profile leaves the device as it was.
  CheckParams(false);
  CurrentToDevice(*device);
}

void TLogicDevices::AddLD() {
  CheckParams(true);
  // A line width left over from another device must not pass into the new one.
  LDCharLineLength = 0;
  TLogicDevice* device = Add();
  CurrentToDevice(*device);
  Sort();
  // Sorting may have moved the device away from the end, for example when its number fills a gap.
  FLDIndex = IndexOf(device);
  // The current number takes the one the device was given; the caller's own value was not used for
  // it.
  LDNumber = device->LDNumber;
}

void TLogicDevices::DeleteLD() {
  TLogicDevice* device = ItemByNumber(LDNumber);
  if (device == nullptr) InvalidProp("LDNumber");
  // Otherwise a device added later, which may receive the same free number, would become the
  // active one unasked.
  if (device->LDNumber == FActiveLDNumber) FActiveLDNumber = 0;
  // Must come before the erase, which destroys the device and the key name it holds.
  device->DeleteKey();
  FList.erase(FList.begin() + IndexOf(device));
  // Deleting at index 2 of three devices leaves two, so the index falls back to 1 and that device
  // becomes current. An emptied list gives -1, and the current parameters then stay as they are.
  if (!ValidLDIndex()) {
    FLDIndex = GetCount() - 1;
    if (ValidLDIndex()) DeviceToCurrent(*FList[FLDIndex]);
  }
}

void TLogicDevices::GetActiveLD() {
  TLogicDevice* device = ItemByNumber(FActiveLDNumber);
  if (device == nullptr) InvalidProp("ActiveLDNumber");
  // Only the number and the index move; call GetParamLD to bring over the other values.
  LDNumber = FActiveLDNumber;
  FLDIndex = IndexOf(device);
}

void TLogicDevices::Load(int32_t RootKeyType) {
  try {
    DoLoad(RootKeyType);
  } catch (...) {
    // Devices read before the failure are kept, and the list is made usable before the exception
    // goes on to the caller.
    FinishLoad();
    throw;
  }
  FinishLoad();
}

void TLogicDevices::DoLoad(int32_t RootKeyType) {
  Clear();
  // Stays 0 if the list's key has no number or reading fails earlier; FinishLoad then picks a
  // device.
  LDNumber = 0;
  const HKEY root = GetRegRootKey(RootKeyType);
  TRegistry reg(root);
  if (reg.OpenKeyReadOnly(kLogicalDevicesKey) && reg.HasSubKeys()) {
    std::vector<std::string> names;
    reg.GetKeyNames(names);
    // Order matters for duplicates: the device loaded first keeps a number that two keys share.
    std::stable_sort(names.begin(), names.end(), NumericOrder);
    for (const auto& name : names) {
      TRegistry sub(root);
      if (!sub.OpenKeyReadOnly(DeviceKeyName(name))) continue;
      Add()->LoadParams(sub);
    }
  }
  TRegistry again(root);
  if (again.OpenKeyReadOnly(kLogicalDevicesKey) && again.ValueExists("Number")) {
    LDNumber = again.ReadInteger("Number");
  }
}

void TLogicDevices::FinishLoad() {
  TLogicDevice* current = nullptr;
  if (GetCount() > 0) {
    Sort();
    current = ItemByNumber(LDNumber);
    if (current != nullptr) {
      FLDIndex = IndexOf(current);
    } else {
      // The stored number matches no device, so the one with the lowest number becomes current.
      FLDIndex = 0;
      current = FList.front().get();
      LDNumber = current->LDNumber;
    }
  } else {
    // An empty store still yields one device with the defaults.
    current = Add();
    LDNumber = current->LDNumber;
  }
  DeviceToCurrent(*current);
  // The device that is current after loading is also the active one.
  FActiveLDNumber = LDNumber;
}

void TLogicDevices::Save(int32_t RootKeyType) {
  const HKEY root = GetRegRootKey(RootKeyType);
  TRegistry reg(root);
  // A store that cannot be written raises: the caller reports it.
  if (!reg.OpenKey(kLogicalDevicesKey, true))
    throw ERegistryException(std::string("Failed to create key ") + kLogicalDevicesKey);
  for (int i = 0; i < GetCount(); ++i) {
    TRegistry sub(root);
    // The key is named by position, not by the device's number: devices 2 and 7 go to "0" and "1".
    const std::string key = DeviceKeyName(std::to_string(i));
    if (!sub.OpenKey(key, true)) throw ERegistryException("Failed to create key " + key);
    FList[i]->SaveParams(sub);
  }
  // Surplus keys go only after all devices are written, so a failed write above deletes none of
  // them. After shrinking from five devices to three, "3" and "4" are removed; names that are not
  // numbers stay.
  std::vector<std::string> names;
  reg.GetKeyNames(names);
  for (const auto& name : names) {
    if (NumberAtOrAbove(name, GetCount())) reg.DeleteKey(name);
  }
  // The next Load makes the device with this number current again.
  reg.WriteInteger("Number", LDNumber);
}
