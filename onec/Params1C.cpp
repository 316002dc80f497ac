/*
 * Reads the host's values arrays by element index, either into the driver's parameters or into a
 * log line. Every typed read goes through ReadElement, which turns a failed call or conversion
 * into false. The callers decide what false means: a required field raises an error with its name,
 * an optional one takes its default, and log text shows a mark in its place. The main array and
 * the logo array have different layouts, so each has its own reader and its own log function, and
 * the indexes in such a pair must be changed together.
 */
#include "onec/Params1C.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <type_traits>

#include "foundation/DriverError.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "platform/com/LateBound.h"
#include "platform/com/OleVariant.h"

namespace {

// Shared by both readers, so the two arrays fall back to the same port.
constexpr int32_t kDefaultTCPPort = 211;

// The element's variant, converted by Convert; false when the call or the
// conversion fails.
template <typename T, typename F>
bool ReadElement(IDispatch* Values, int32_t Index, T& Value, F&& Convert) {
  // A null array counts as an unreadable element: required fields then raise and optional ones
  // take their defaults.
  if (!Values) return false;
  try {
    velkor::com::TLateBound array{ComPtr<IDispatch>(Values)};
    const OleVariant v = array.Call("Get", {OleVariant(Index)});
    // Value is assigned only after Convert has returned, so an exception from the call or the
    // conversion leaves the caller's variable as it was.
    Value = Convert(v.Deref());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

template <typename T>
std::string AsString(bool Ok, const T& Value) {
  return Ok ? fmt::format("{}", Value) : "<?\?>";
}

// Required elements raise with their name; optional ones keep the default.
template <typename T, typename Reader>
void Required(IDispatch* Values, int32_t Index, const char* Name, T& Field, Reader&& Read) {
  // Read writes straight into Field, so a failed read leaves its earlier value in place, and the
  // exception ends the whole fill.
  if (!Read(Values, Index, Field)) RaiseInvalidValue(Name);
}

// type_identity_t keeps Default out of template deduction: T comes from Field alone, and an
// argument such as 0 or std::string() just converts to it.
template <typename T, typename Reader>
void Optional(IDispatch* Values, int32_t Index, T& Field, const std::type_identity_t<T>& Default,
              Reader&& Read) {
  T value{};
  // A failed read overwrites Field with the default, whatever it held before.
  Field = Read(Values, Index, value) ? value : Default;
}

}  // namespace

bool GetIntParamValue(IDispatch* Values, int32_t Index, int32_t& Value) {
  return ReadElement(Values, Index, Value, [](const OleVariant& v) { return v.AsInteger(); });
}

bool GetBoolParamValue(IDispatch* Values, int32_t Index, bool& Value) {
  return ReadElement(Values, Index, Value, [](const OleVariant& v) { return v.AsBool(); });
}

bool GetSingleParamValue(IDispatch* Values, int32_t Index, float& Value) {
  return ReadElement(Values, Index, Value, [](const OleVariant& v) {
    const double d = v.AsDouble();
    // Checked before the cast, because converting a double outside the float range is undefined.
    // For example, 1e39 is above the float maximum of about 3.4e38, so it throws, and ReadElement
    // reports false. NaN and infinity are refused in the same way.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
      throw EConvertError("single-precision overflow");
    return static_cast<float>(d);
  });
}

bool GetStrParamValue(IDispatch* Values, int32_t Index, std::string& Value) {
  return ReadElement(Values, Index, Value, [](const OleVariant& v) { return v.AsString(); });
}

void RaiseInvalidValue(const std::string& Name) {
  RaiseError(-9,
             GetRes("Не удается прочитать параметр из массива значений") + ", \"" + Name + "\"");
}

std::string GetIntParamValueAsString(IDispatch* Values, int32_t Index) {
  int32_t v = 0;
  const bool ok = GetIntParamValue(Values, Index, v);
  return AsString(ok, v);
}

std::string GetBoolParamValueAsString(IDispatch* Values, int32_t Index) {
  bool v = false;
  // Does not use AsString, since fmt would print a bool in lower case.
  if (!GetBoolParamValue(Values, Index, v)) return "<?\?>";
  return v ? "True" : "False";
}

std::string GetSingleParamValueAsString(IDispatch* Values, int32_t Index) {
  float v = 0;
  if (!GetSingleParamValue(Values, Index, v)) return "<?\?>";
  // fmt writes a point here whatever the locale, so the loop below can swap it for the configured
  // separator: 2.5 becomes "2.50", then "2,50" when that is a comma.
  std::string text = fmt::format("{:.2f}", v);
  for (char& c : text)
    if (c == '.') c = FormatSettings.DecimalSeparator;
  return text;
}

std::string GetStrParamValueAsString(IDispatch* Values, int32_t Index) {
  std::string v;
  const bool ok = GetStrParamValue(Values, Index, v);
  return AsString(ok, v);
}

std::string ValuesArrayToStr(IDispatch* Values, bool WithSerialNumber) {
  // Indexes 2 and 3 hold the passwords and are passed over. An unreadable element only puts its
  // mark in the text; the rest are still logged.
  std::string s = "Port: " + GetIntParamValueAsString(Values, 0);
  s += "; Speed: " + GetIntParamValueAsString(Values, 1);
  s += "; Timeout: " + GetIntParamValueAsString(Values, 4);
  s += "; Tax1: " + GetSingleParamValueAsString(Values, 6);
  s += "; Tax2: " + GetSingleParamValueAsString(Values, 7);
  s += "; Tax3: " + GetSingleParamValueAsString(Values, 8);
  s += "; Tax4: " + GetSingleParamValueAsString(Values, 9);
  s += "; CloseSession: " + GetBoolParamValueAsString(Values, 10);
  s += "; EnableLog: " + GetBoolParamValueAsString(Values, 11);
  s += "; PayName1: " + GetStrParamValueAsString(Values, 12);
  s += "; PayName2: " + GetStrParamValueAsString(Values, 13);
  s += "; PrintLogo: " + GetBoolParamValueAsString(Values, 14);
  s += "; LogoSize: " + GetIntParamValueAsString(Values, 15);
  s += "; ConnectionType: " + GetIntParamValueAsString(Values, 16);
  s += "; ComputerName: " + GetStrParamValueAsString(Values, 17);
  s += "; IPAddress: " + GetStrParamValueAsString(Values, 18);
  s += "; TCPPort: " + GetIntParamValueAsString(Values, 19);
  // The serial number is element 5 but comes last, and only on request.
  if (WithSerialNumber) s += "; SerialNumber: " + GetStrParamValueAsString(Values, 5);
  return s;
}

std::string LogoValuesArrayToStr(IDispatch* Values) {
  std::string s = "Port: " + GetIntParamValueAsString(Values, 0);
  s += "; Speed: " + GetIntParamValueAsString(Values, 1);
  // This array has a single password, at index 2, so the timeout is at 3 here and not at 4, and
  // the connection settings follow it directly.
  s += "; Timeout: " + GetIntParamValueAsString(Values, 3);
  s += "; ConnectionType: " + GetIntParamValueAsString(Values, 4);
  s += "; ComputerName: " + GetStrParamValueAsString(Values, 5);
  s += "; IPAddress: " + GetStrParamValueAsString(Values, 6);
  s += "; TCPPort: " + GetIntParamValueAsString(Values, 7);
  return s;
}

void ReadValuesArray(IDispatch* Values, T1CDriverParams& Params) {
  T1CDriverParams& p = Params;
  Required(Values, 0, "Port", p.Port, GetIntParamValue);
  Required(Values, 1, "Speed", p.Speed, GetIntParamValue);
  Required(Values, 2, "UserPassword", p.UserPassword, GetStrParamValue);
  Required(Values, 3, "AdminPassword", p.AdminPassword, GetStrParamValue);
  Required(Values, 4, "Timeout", p.Timeout, GetIntParamValue);
  // Index 5, logged elsewhere as the serial number, is not read into Params. The four tax rates at
  // 6 to 9 go to Tax[0] to Tax[3].
  Required(Values, 6, "Tax1", p.Tax[0], GetSingleParamValue);
  Required(Values, 7, "Tax2", p.Tax[1], GetSingleParamValue);
  Required(Values, 8, "Tax3", p.Tax[2], GetSingleParamValue);
  Required(Values, 9, "Tax4", p.Tax[3], GetSingleParamValue);
  Required(Values, 10, "CloseSession", p.CloseSession, GetBoolParamValue);
  Required(Values, 11, "EnableLog", p.EnableLog, GetBoolParamValue);
  Required(Values, 12, "PayName1", p.PayNames[0], GetStrParamValue);
  Required(Values, 13, "PayName2", p.PayNames[1], GetStrParamValue);
  // From here on elements are optional, so a host whose Get fails for indexes 14 and up is still
  // accepted, with the defaults in those fields.
  Optional(Values, 14, p.PrintLogo, false, GetBoolParamValue);
  Optional(Values, 15, p.LogoSize, 0, GetIntParamValue);
  Optional(Values, 16, p.ConnectionType, 0, GetIntParamValue);
  Optional(Values, 17, p.ComputerName, std::string(), GetStrParamValue);
  Optional(Values, 18, p.IPAddress, std::string(), GetStrParamValue);
  Optional(Values, 19, p.TCPPort, kDefaultTCPPort, GetIntParamValue);
  Optional(Values, 20, p.ProtocolType, 0, GetIntParamValue);
  Optional(Values, 21, p.BufferStrings, false, GetBoolParamValue);
}

void ReadLogoValuesArray(IDispatch* Values, T1CDriverParams& Params) {
  // Only the fields named below are touched; others, such as the tax rates and the administrator
  // password, keep what Params already held.
  T1CDriverParams& p = Params;
  Required(Values, 0, "Port", p.Port, GetIntParamValue);
  Required(Values, 1, "Speed", p.Speed, GetIntParamValue);
  Required(Values, 2, "UserPassword", p.UserPassword, GetStrParamValue);
  Required(Values, 3, "Timeout", p.Timeout, GetIntParamValue);
  Optional(Values, 4, p.ConnectionType, 0, GetIntParamValue);
  Optional(Values, 5, p.ComputerName, std::string(), GetStrParamValue);
  Optional(Values, 6, p.IPAddress, std::string(), GetStrParamValue);
  Optional(Values, 7, p.TCPPort, kDefaultTCPPort, GetIntParamValue);
  Optional(Values, 8, p.ProtocolType, 0, GetIntParamValue);
}
