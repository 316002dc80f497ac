#pragma once
// What the 1C driver object of interfaces 3.x and 4.x tells the host about
// its settings and itself: the settings table, the settings taken by name
// (one by one or as a ConnectionParameters document) and the
// DriverDescription document.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "onec/Devices1C.h"
#include "onec/ParamList1C.h"
#include "platform/com/OleVariant.h"

// The three pages of the settings table, built once: the computer's time
// zone is the one in force at the call.
void CreateParamList30(TParamList1C& List);

// Stores the value of the setting Name (letter case counts) in Params; a
// name that is no setting changes nothing. Raises when the value does not
// convert, leaving Params as it was.
void SetParam30(TDeviceParams17& Params, const std::string& Name, const OleVariant& Value);
// The log line of a setting: the name and the value, but no value of the
// administrator password.
std::string SetParamLogText(const std::string& Name, const OleVariant& Value);

// The Name and Value of every Parameter of the top-level Parameters, in
// document order; children of another name or without both attributes are
// skipped. EXmlError for text that is not well-formed; -8 "ConnectionParameters
// format error" without a top-level Parameters.
std::vector<std::pair<std::string, std::string>> ReadConnectionParameters(const std::string& Text);
// The document for a log line, written anew from what ReadConnectionParameters
// takes of it, without the administrator password's value. A document
// that cannot be read gives only the reason.
std::string ConnectionParametersLogText(const std::string& Text);

// What the DriverDescription document says of the installed driver.
struct TDriverDescriptionInfo {
  std::string DriverVersion;
  std::string IntegrationComponentVersion;
  std::string LogPath;  // with its trailing "/"
  bool LogIsEnabled = false;
};
// "3.2" below format version 34, else "4.6".
std::string FormatVersionText(int32_t FormatVersion);
std::string DriverDescriptionToXML(int32_t FormatVersion, const TDriverDescriptionInfo& Info);
// The info read from three new automation objects of the driver's class,
// each released before this returns. Raises when an object cannot be made.
TDriverDescriptionInfo ReadDriverDescriptionInfo();
