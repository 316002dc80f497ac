#pragma once
// Logical devices: named, numbered connection profiles kept in the registry,
// so that a client can switch the driver between cash registers by number.
//
// The list keeps current parameters (the values the LD properties read and
// write) beside its devices; operations move values between the two. The list
// is stored under \SOFTWARE\Korvath\Ostvel\Logical Devices, one subkey per
// device named by its position ("0", "1", ...), and loaded in the numeric
// order of those names. The system administrator's password is stored
// encrypted. Not safe for use by several threads at once: the engine calls it
// under its own lock.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/untLogger.h"
#include "platform/registry/Registry.h"

// Default passwords of a new profile: the devices' factory operator and
// tax-inspector passwords. A build can set others.
#ifndef VELKOR_DEFAULT_OPERATOR_PASSWORD
#define VELKOR_DEFAULT_OPERATOR_PASSWORD 1
#endif
#ifndef VELKOR_DEFAULT_TAX_PASSWORD
#define VELKOR_DEFAULT_TAX_PASSWORD 58261437
#endif

inline constexpr char kLogicalDevicesKey[] = "\\SOFTWARE\\Korvath\\Ostvel\\Logical Devices";
inline constexpr int kMaxLogicDevices = 256;

// The values a device and the list's current parameters share.
struct TLogicDeviceParams {
  std::string LDName;
  int32_t LDNumber = 0;
  int32_t LDTCPPort = 0;
  std::string LDEscapeIP;
  int32_t LDTimeout = 0;
  int32_t LDBaudRate = 0;
  std::string LDIPAddress;
  int32_t LDComNumber = 0;
  int32_t LDEscapePort = 0;
  std::string LDComputerName;
  bool LDUseIPAddress = false;
  int32_t LDEscapeTimeout = 0;
  int32_t LDConnectionType = 0;
  int32_t LDCharLineLength = 0;
  int32_t LD1CUserPassword = 0;
  int32_t LD1CAdminPassword = 0;
  bool LD1CIsFiscalCheck = false;
  bool LD1CIsReturnCheck = false;
  bool LD1CIsOpenedCheck = false;
  std::array<int32_t, 4> LD1CTax{};
  bool LD1CCloseSession = false;
  int32_t LD1CNonFiscalCheckNumber = 0;
  std::string LD1CSerialNumber;
  int32_t LD1CLineLength = 0;
  bool LD1CTaxProgrammed = false;
  std::array<std::string, 3> LD1CPayNames;
  bool LD1CPayProgrammed = false;
  bool LD1CCapOpenCheck = false;
  bool LD1CCapGetShortECRStatus = false;
  bool LD1CPrintLogo = false;
  int32_t LD1CLogoSize = 0;
  int32_t LDTaxPassword = 0;
  bool LDIsEnteredTaxPassword = false;
  int32_t LDSysAdminPassword = 0;
  int32_t LDProtocolType = 0;
  // Certificate authorities of the device's TLS certificate (empty: the
  // system's store), as in the connection parameters.
  std::string LDTLSCAPath;
};

class TLogicDevices;

class TLogicDevice : public TLogicDeviceParams {
 public:
  // A device with the defaults and the owner's smallest free number; the
  // owner puts it into its list.
  explicit TLogicDevice(TLogicDevices* AOwner);

  TLogicDevices* Owner() const { return FOwner; }
  // The registry key the device was loaded from or last saved to (empty when
  // it has never been in the registry), and that key's root.
  const std::string& KeyName() const { return FKeyName; }
  HKEY RootKey() const { return FRootKey; }

  // Reads the values of Reg's open key that exist; the key becomes the
  // device's key.
  void LoadParams(TRegistry& Reg);
  // Writes the values into Reg's open key; it becomes the device's key.
  void SaveParams(TRegistry& Reg);
  // Deletes the device's own key with its subkeys, and nothing else: a key
  // that is not a direct subkey of the logical-devices key is left alone.
  void DeleteKey();

 private:
  std::unique_ptr<TLogger> FLogger;
  std::string FKeyName;
  HKEY FRootKey = HKEY_CURRENT_USER;
  TLogicDevices* FOwner;
};

class TLogicDevices : public TLogicDeviceParams {
 public:
  TLogicDevices();
  ~TLogicDevices();
  TLogicDevices(const TLogicDevices&) = delete;
  TLogicDevices& operator=(const TLogicDevices&) = delete;

  int GetCount() const { return static_cast<int>(FList.size()); }
  TLogicDevice* Items(int Index) const { return FList.at(Index).get(); }
  TLogicDevice* ItemByNumber(int32_t Value) const;
  int32_t GetFreeNumber() const;

  int32_t LDIndex() const { return FLDIndex; }
  void SetLDIndex(int32_t Value) { FLDIndex = Value; }
  int32_t ActiveLDNumber() const { return FActiveLDNumber; }
  void SetActiveLDNumber(int32_t Value) { FActiveLDNumber = Value; }
  bool ValidLDIndex() const;

  // The operations raise the driver error -9 naming the property at fault
  // and then leave the list and the current parameters as they were.
  void EnumLD();
  void GetParamLD();
  void SetParamLD();
  void AddLD();
  void DeleteLD();
  void GetActiveLD();

  // RootKeyType 0: HKEY_LOCAL_MACHINE, otherwise HKEY_CURRENT_USER. After
  // Load the list holds at least one device, also when Load raises. Save
  // raises when the store cannot be written.
  void Load(int32_t RootKeyType);
  void Save(int32_t RootKeyType);

  void Clear();
  // A new device with the defaults and the smallest free number, at the end.
  TLogicDevice* Add();

  // Raises -9 naming the first value of Params out of range, so that a
  // profile is refused before any of it is applied.
  static void CheckProfile(const TLogicDeviceParams& Params);

 private:
  void CheckParams(bool Adding) const;
  void Sort();
  int IndexOf(const TLogicDevice* Device) const;
  void DeviceToCurrent(const TLogicDevice& Device);
  void CurrentToDevice(TLogicDevice& Device) const;
  void DoLoad(int32_t RootKeyType);
  void FinishLoad();

  std::unique_ptr<TLogger> FLogger;
  std::vector<std::unique_ptr<TLogicDevice>> FList;
  int32_t FLDIndex = 0;
  int32_t FActiveLDNumber = 0;
};
