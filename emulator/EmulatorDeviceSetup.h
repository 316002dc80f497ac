#pragma once
// Settings of the device that the 1C add-in of interface 3.x reads or
// changes, as a test gives them: the taxation-mode and print settings in
// the tables, the firmware version, a running clock off the computer's,
// the marking server's answers, and a device that falls silent.

#include <cstdint>
#include <string>
#include <string_view>

#include "emulator/EmulatorFNMarking.h"

namespace velkor::emu {

struct DeviceState;

// The taxation-mode setting: table 1, row 1, field 6 (the second model
// family) or 14 (the others) as an integer field holding 0 or 1.
void SetTaxModeField(DeviceState& s, uint8_t Field, uint8_t Value);
// The print setting: table 17, row 1, field 7; 0 prints, 1 suppresses the
// next document, 2 never prints.
void SetPrintSetting(DeviceState& s, uint8_t Value);
// The FFD version (2 for 1.05, 3 for 1.1, 4 for 1.2) in the field the
// device's model keeps it: table 10, row 1, field 4 on model 19, field 29 on
// the other models of the second family, table 17, row 1, field 17 on the
// rest. SetModelIdentity moves the version there when the model changes.
void SetModelFFDVersion(DeviceState& s, uint8_t Version);
// The fields a cash-core device keeps its registration settings in: the FFD
// version in table 10 field 29, the registration switch in field 32, the
// extended work modes and reason codes in table 13 fields 21 and 22, the
// vending machine's number as a 20-byte text in table 16 field 1. Fields
// there already keep their values. SetModelIdentity adds them for a cash
// core.
void AddCashCoreFields(DeviceState& s);
// The firmware version of the status answer, written "B.3".
void SetSoftVersion(DeviceState& s, std::string_view Text);
// The device's clock runs Seconds ahead of the computer's local time (behind
// for a negative value); setting the device's date or time moves the offset.
void SetClockOffset(DeviceState& s, int64_t Seconds);
// The device's clock moved on by Seconds (back for a negative value), as
// an hour or a month passing: a clock running with the computer's keeps
// running from there.
void MoveClock(DeviceState& s, int64_t Seconds);
// What the FN answers for a checked code when the marking server answered
// with Status: tag 2109 with ItemState in its data when With2109. A
// negative Status: the server gave no answer (the answer has no server part).
FNMarkingCheck MarkingServerAnswer(int Status, bool With2109, uint8_t ItemState = 1);
// After Count more commands the device answers nothing; a negative Count
// makes it answer again.
void FallSilentAfter(DeviceState& s, int Count);

// Called by the device around every command: the clock's date and time
// before, the offset after a command that set them; whether it stays silent.
void TickClock(DeviceState& s);
void TakeClockSetting(DeviceState& s, uint16_t Code);
bool SilentNow(DeviceState& s);

}  // namespace velkor::emu
