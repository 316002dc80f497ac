#pragma once
// The wizard's access to the driver: its one shared object (made by the
// driver's ProgID, used through IVelkor49), the result check, the device
// tables with the FN, OFD and embedded tables mapped to the model's own
// numbers, the FFD version, tags and the FN report members retried while
// the device is busy, and the baud-rate codes.

#include <cstdint>
#include <functional>
#include <string>

#include "automation/VelkorClient.h"
#include "platform/com/Unknown.h"

// A driver object of its own (the serial search makes one per port).
class TVelkorDevice : public velkor::client::TVelkor {
 public:
  // Raises EOleSysError when the driver is not installed or not registered.
  TVelkorDevice();
  // A non-zero result raises "<code>, <the object's description>".
  void Check(int ResultCode);
};

// A new object of the driver's class "Addin.Velkor" through IVelkor49;
// raises EOleSysError when the class is not registered or its library does
// not load.
ComPtr<IVelkor49> CreateVelkorObject();

// The shared object: nullptr until InitDriver.
velkor::client::TVelkor* DriverObject();
// Makes the shared object once, its background OFD exchange suspended; a
// failure to make it raises to the caller.
void InitDriver();
void FreeDriver();
// InitDriver, then the shared object.
velkor::client::TVelkor& Driver();

// The time-outs the wizard works with, set on the shared object. The user's
// values they replace are kept: the driver's settings dialog sees those and
// stores no working value of the wizard's.
void SetWorkingTimeout(int32_t Ms);
void SetWorkingTCPConnectionTimeout(int32_t Ms);
// Body (the settings dialog) runs with the user's values in the object;
// what it leaves there is the user's from then on, and the wizard's working
// values are back for its own work.
void WithUserSettings(const std::function<void()>& Body);

// Nothing for 0; otherwise raises "Ошибка <code>, <description>".
void CheckResult(int Code);

// Model tests of the shared object.
bool CapVazuRovo();
bool IsVazuRovo();
bool IsModel19();

// 18, 19 and 24 stand for the model's FN, OFD and embedded tables (model
// parameters 72, 73 and 75); other numbers are the device's own.
int CorrectTableNumber(int Table);
std::string ReadTableStr(int Table, int Row, int Field);
int ReadTableInt(int Table, int Row, int Field);
// As above, a table the device does not have (93) reading as "" and 0.
std::string ReadTableStrDef(int Table, int Row, int Field);
int ReadTableIntDef(int Table, int Row, int Field);
void WriteTableStr(int Table, int Row, int Field, const std::string& Text);
// A number into a field of either type: as text into a text field.
void WriteTableInt(int Table, int Row, int Field, int Value);
void WriteTableIntRow1(int Table, int Field, int Value);

// The FFD version in the field the model keeps it in: model 19 table 10
// field 4, the other models of the second table layout but 152 table 10
// field 29 (1 written as 0), any other table 17 field 17 (with field 3 := 2
// for a version above 0).
int GetFFDVersion();
// VersionWritten is called once the version's own field is acknowledged.
void SetFFDVersion(int V, const std::function<void()>& VersionWritten = {});

// Tags and the FN report members; while the device answers 80 (printing) or
// 75 (buffer full) the call is repeated every 50 ms for at most 30 s, then
// the last result is checked.
void SendTagStr(int Tag, const std::string& Text);
void SendTagByte(int Tag, int Value);
void SendTag();
void BeginRegistrationReport();
void BuildRegistrationReport();
void BuildReregistrationReport();

// The pause between the tries of a busy device and their bound.
inline constexpr int kBusyPauseMs = 50;
inline constexpr int kBusyLimitMs = 30000;

class TVelkorBaudrate {
 public:
  // The code of a baud rate, 6 (115200) for a rate not in the table.
  static int BaudrateToCode(int ABaudrate);
  // The rate of a code, 115200 for a code not in the table.
  static int CodeToBaudrate(int ACode);
};
