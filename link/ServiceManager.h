#pragma once
// Service control as the driver's pages and the PPP port use it: installed,
// running, start and stop (which wait a bounded time), the state and the
// registered executable.

#include <cstdint>
#include <string>

bool ServiceStart(const std::string& Name);
bool ServiceStop(const std::string& Name);
// The same, waiting at most WaitMs for the stop (0: the stop is only sent).
bool ServiceStop(const std::string& Name, int WaitMs);
// 1 stopped, 2 start pending, 3 stop pending, 4 running; 1 when the service
// is unknown or its state cannot be read.
int32_t ServiceGetStatus(const std::string& Name);
bool ServiceInstalled(const std::string& Name);
bool ServiceRunning(const std::string& Name);
// The registered executable without a surrounding pair of double quotes;
// empty when the service is not installed.
std::string GetServiceExecutablePath(const std::string& Name);
// S without its first and last character when both are Quote (and S has at
// least two); otherwise S.
std::string UnQuotedStr(const std::string& S, char Quote = '"');
