#pragma once
// The firmware updater's unit. Here so far: the marking-code servers of the
// fiscal-data operators, which the automatic switch to FFD 1.2 writes into
// the device's OFD table.
//
// The servers are installation data, one REG_SZ value per operator under
// HKEY_LOCAL_MACHINE\SOFTWARE\Korvath\Ostvel\KMServers: the value's name is
// the operator's taxpayer number, its data "host:port". A value that is not
// text, whose host is missing, longer than 64 characters or holds blanks,
// control or non-ASCII characters, or whose port is outside 1..65535 is
// skipped and logged. None are shipped.

#include <cstdint>
#include <string>

// The registry key of the servers, below HKEY_LOCAL_MACHINE.
inline constexpr const char* kKMServersKey = "SOFTWARE\\Korvath\\Ostvel\\KMServers";

// The marking-code server of the operator with taxpayer number INN (blanks
// around it ignored): ServerKM and PortKM, or "" and 0 when it is not known.
// Logs the request and the answer to the process log.
void GetServerKMParams(const std::string& INN, std::string& ServerKM, int32_t& PortKM);
