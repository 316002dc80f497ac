/*
 * Thin forwarding to the platform's service layer, with a running test built on the queried state
 * and a registered path stripped of its quotes.
 */
#include "link/ServiceManager.h"

#include "platform/service/Service.h"

bool ServiceStart(const std::string& Name) {
  return velkor::service::Start(Name);
}

bool ServiceStop(const std::string& Name) {
  return velkor::service::Stop(Name);
}

bool ServiceStop(const std::string& Name, int WaitMs) {
  return velkor::service::Stop(Name, WaitMs);
}

int32_t ServiceGetStatus(const std::string& Name) {
  return velkor::service::QueryState(Name);
}

bool ServiceInstalled(const std::string& Name) {
  return velkor::service::Installed(Name);
}

bool ServiceRunning(const std::string& Name) {
  return ServiceGetStatus(Name) == velkor::service::kRunning;
}

std::string GetServiceExecutablePath(const std::string& Name) {
  if (!ServiceInstalled(Name)) return {};
  return UnQuotedStr(velkor::service::ReadServiceValue(Name, "ImagePath"), '"');
}

std::string UnQuotedStr(const std::string& S, char Quote) {
  // The size test keeps a lone quote from matching as both ends; five characters "a b" with their
  // quotes give the three from index 1.
  if (S.size() >= 2 && S.front() == Quote && S.back() == Quote) return S.substr(1, S.size() - 2);
  return S;
}
