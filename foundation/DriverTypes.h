#pragma once
// Value types shared by every layer of the driver.

#include <cstdint>
#include <string>

#include "platform/registry/Registry.h"

// Money: a signed count of ten-thousandths (value x 10,000).
using Currency = int64_t;
constexpr Currency kCurrencyScale = 10000;

// Date-time: days since 30 December 1899, the fraction being the time of day.
// 0 stands for a missing date.
using TDateTime = double;

// Device date and time, laid out exactly as the device sends them.
#pragma pack(push, 1)
struct TECRDateTime {
  uint8_t Day = 0;
  uint8_t Month = 0;
  uint8_t Year = 0;  // years since 2000
  uint8_t Hour = 0;
  uint8_t Min = 0;
  uint8_t Sec = 0;
};
struct TECRDate {
  uint8_t Day = 0;
  uint8_t Month = 0;
  uint8_t Year = 0;  // years since 2000
};
struct TECRTime {
  uint8_t Hour = 0;
  uint8_t Min = 0;
  uint8_t Sec = 0;
};
#pragma pack(pop)

inline bool DRV_SUCCESS(int32_t code) {
  return code == 0;
}

// Model kind of the classic devices, set from the device metrics; 0 means no
// known kind. The kinds are referred to by number.
enum TDeviceModel : uint8_t {
  dmUnknown = 0,
  dmKind1,
  dmKind2,
  dmKind3,
  dmKind4,
  dmKind5,
  dmKind6,
  dmKind7,
  dmKind8,
  dmKind9,
  dmKind10,
  dmKind11,
  dmKind12,
  dmKind13,
  dmKind14,
  dmKind15,
  dmKind16,
  dmKind17,
  dmKind18,
  dmKind19,
  dmKind20,
  dmKind21,
  dmKind22,
  dmKind23,
  dmKind24,
  dmKind25,
  dmKind26,
  dmKind27,
  dmKind28,
};

// The registry root of the driver's settings: HKEY_CURRENT_USER when Flag is
// not 0, HKEY_LOCAL_MACHINE when it is 0.
inline HKEY GetRegRootKey(int Flag) {
  return Flag != 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// Folders of the driver's data. Folder names end with a separator.
// The per-user data folder (Korvath/Velkor below the user's data root),
// created when missing.
std::string GetUserBrenvikPath();
// The common data folder (Korvath/Ostvel below the common data root, or below
// the user's data root when that is not writable), created when missing.
std::string GetCommonBrenvikPath();
// Where this process saves the settings files it keeps "beside the library"
// (Timeouts.cfg, the cash parameters, Velkor.xml, learned catalogues): root's
// go to the common data folder, for every user; another user's to its own
// data folder, for that user alone (the common folder takes from no other
// user what root reads).
std::string GetSettingsBrenvikPath();
// The file Name to read: the first that is there of the one in this
// process's settings folder and the one in the other data folder (common or
// own) and that SettingsFileTrusted takes, else the one beside the library
// when it is there; empty when none is.
std::string GetSettingsReadFileName(const std::string& Name);
// The common data folder + Logs/Ostvel.log; the Logs folder is created.
std::string GetDefaultLogFileName();
// The user's own counterpart of the common data folder (Korvath/Ostvel below
// the user's data root), not created: where a user's log and journal go when
// the common folder's names are other users' and no name of the user's own
// can be made beside them.
std::string GetOwnBrenvikPath();
// Whether Folder is one the driver keeps its logs in: Logs of the common data
// folder or of the user's own counterpart.
bool IsLogFolder(const std::string& Folder);
// FileName with the effective user's name before its extension
// ("…/Ostvel.log" to "…/Ostvel.kassa.log"; the user id without a name): a
// name of the user's own beside one another user holds.
std::string UsersOwnFileName(const std::string& FileName);
// The per-user data folder + Tables, without a trailing separator and not
// created: the firmware updaters keep the device tables there.
std::string GetBackupTablesPath();
// Full file name of the module that holds the driver's code.
std::string GetDllFileName();

// True for the device model numbers whose settings tables follow the second
// layout (callers choose table and field numbers by it).
bool IsModelType2(int ModelId);

// The flag texts of the log lines.
inline const char* BoolTo01(bool B) {
  return B ? "1" : "0";
}

// Date (year + 2000) and time of a device record; 0 when they are not a valid
// date and time. Defined with the other date routines in BinUtils.cpp.
TDateTime ECRDateTimeToDateTime(const TECRDateTime& Value);
