#pragma once
// The values arrays of 1C interface 1.0: the host's automation object whose
// method "Get" gives element i (from 0). Typed reads by index, the settings
// record filled from the two arrays, and their log texts (passwords left out).

#include <cstdint>
#include <string>

#include "foundation/PrinterTypes.h"
#include "platform/com/Dispatch.h"

// True and the converted value when the call and the conversion succeed;
// false (Value untouched) when either fails.
bool GetIntParamValue(IDispatch* Values, int32_t Index, int32_t& Value);
bool GetBoolParamValue(IDispatch* Values, int32_t Index, bool& Value);
bool GetSingleParamValue(IDispatch* Values, int32_t Index, float& Value);
bool GetStrParamValue(IDispatch* Values, int32_t Index, std::string& Value);

// Raises EDriverError -9: "Не удается прочитать параметр из массива значений, "<Name>"".
[[noreturn]] void RaiseInvalidValue(const std::string& Name);

// The element as log text; "<??>" when it cannot be read. Floats with two
// decimals and the format settings' decimal separator.
std::string GetIntParamValueAsString(IDispatch* Values, int32_t Index);
std::string GetBoolParamValueAsString(IDispatch* Values, int32_t Index);
std::string GetSingleParamValueAsString(IDispatch* Values, int32_t Index);
std::string GetStrParamValueAsString(IDispatch* Values, int32_t Index);

std::string ValuesArrayToStr(IDispatch* Values, bool WithSerialNumber);
std::string LogoValuesArrayToStr(IDispatch* Values);

// Elements in index order into Params: the first required element that
// fails raises RaiseInvalidValue with its name and nothing after it is
// read; optional elements that fail take their defaults (TCPPort 211).
void ReadValuesArray(IDispatch* Values, T1CDriverParams& Params);
void ReadLogoValuesArray(IDispatch* Values, T1CDriverParams& Params);
