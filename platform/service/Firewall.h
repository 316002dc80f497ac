#pragma once
// Firewall rules of a service. A service records the rules it wants under its
// key (subkey FirewallRules, one value per rule); nothing is opened by that.
// An administrator applies rules with nft, into a table of the service's own
// that is replaced whole, and only for the loopback interface.

#include <cstdint>
#include <string>
#include <vector>

namespace velkor::service {

struct TFirewallRule {
  std::string Name;  // e.g. vellinkservice_7777_IN
  int32_t LocalPort = 0;
  bool Inbound = true;  // dir=IN, else dir=OUT
};

// The rule's recorded text: "protocol=TCP localport=<port> action=allow dir=IN".
std::string FirewallRuleText(const TFirewallRule& Rule);

// Record and forget rules under the service's key; raise when the key cannot
// be written.
void RecordFirewallRule(const std::string& Service, const TFirewallRule& Rule);
void DeleteFirewallRule(const std::string& Service, const std::string& RuleName);
// The names of the recorded rules (none when the key cannot be read).
std::vector<std::string> RecordedFirewallRules(const std::string& Service);

// The nft script that replaces the table Table with rules accepting the
// rules' TCP ports on the loopback interface only.
std::string NftScript(const std::string& Table, const std::vector<TFirewallRule>& Rules);

// Runs nft with the script; false with Error set when nft is missing or
// refuses it.
bool ApplyNftScript(const std::string& Script, std::string& Error);

}  // namespace velkor::service
