#pragma once
// Utilities shared by the engine, the table editor and the connection
// dialogs: device texts, names, the device's timeout and TCP port byte codes
// and the model kind of the device metrics.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/DriverTypes.h"

// Raises EDriverError -9 "Неверное значение свойства %s." (in the user's
// language) naming the property, and Why after it when given.
[[noreturn]] void InvalidProp(const std::string& PropertyName, const std::string& Why = {});
// Data as a fixed-width text field of Len bytes (zero bytes on the right).
std::string GetStr2(const std::string& Data, int Len);
// A device date from three characters of Text at Position (1-based): day,
// month, year, each the low 8 bits of its character code.
TECRDate Str2EcrDate(const std::string& Text, int Position);

// Leading and trailing blanks and control characters removed, then the text
// cut at its first zero character (device texts come padded with zeros).
std::string Trim2(const std::string& Text);

// Name in lower case with its first letter in upper case.
std::string GetTableName(const std::string& Name);

// The client's name for the sharing server: the program's name (at most 260
// characters); there is no owning window outside a GUI program.
std::string GetAppName();

// The computer's network name, at most 15 characters; empty when unknown.
std::string GetCompName();

// Deletes Key with all its subkeys under Root; nothing when Key cannot be
// opened. Never raises.
void NTDeleteRegKey(const std::string& Key, HKEY Root);

// The time of day as "hh:nn:ss".
std::string TimeToStr1C(TDateTime Time);

// The device's one-byte timeout code in milliseconds and back.
uint32_t ByteToTimeout(uint8_t B);
uint8_t TimeoutToByte(uint32_t T);

// The device's one-byte TCP port code and back.
uint16_t DecodeTCPPort(uint8_t B);
uint8_t EncodeTCPPort(uint16_t Port);
// Every port a code carries, in the order of the codes 0 to 255.
std::vector<uint16_t> DeviceTCPPorts();

// The model kind for the values of the device-metrics answer.
TDeviceModel MetricsToModel(int Model, int MajorType, int MinorType, int MajorProtocolVersion,
                            int MinorProtocolVersion);

// A window's place and size on the screen, in pixels.
struct TWindowPlacement {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
};
// The place of a table editor window, kept under TableParams of the product
// key of Root as "Table<n>.Left", ".Top", ".Width" and ".Heigth": true with
// Placement set only when all four exist. Errors count as missing values.
bool ReadTableWindowParams(int32_t TableNumber, TWindowPlacement& Placement, HKEY Root);
// Stores the four values; errors are ignored.
void SaveTableWindowParams(int32_t TableNumber, const TWindowPlacement& Placement, HKEY Root);
