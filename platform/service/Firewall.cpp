/*
 * Keeps a service's firewall rules as registry values below its service key, and separately turns
 * rules into an nft script and feeds a script to nft. Recording and deleting touch only the
 * registry. The two halves are not joined here: NftScript takes its rules from the caller, not
 * from the recorded ones, and ApplyNftScript runs the text it is given.
 */
#include "platform/service/Firewall.h"

#include <stdexcept>

#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"

namespace velkor::service {

namespace {

std::string RulesKey(const std::string& Service) {
  return ServiceKey(Service) + "\\FirewallRules";
}

}  // namespace

std::string FirewallRuleText(const TFirewallRule& Rule) {
  return "protocol=TCP localport=" + std::to_string(Rule.LocalPort) +
         " action=allow dir=" + (Rule.Inbound ? "IN" : "OUT");
}

void RecordFirewallRule(const std::string& Service, const TFirewallRule& Rule) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  // The second argument lets OpenKey create the subkey, so the first rule recorded for a service
  // needs no setup.
  if (!reg.OpenKey(RulesKey(Service), true))
    throw ERegistryException("Cannot open " + RulesKey(Service));
  reg.WriteString(Rule.Name, FirewallRuleText(Rule));
}

void DeleteFirewallRule(const std::string& Service, const std::string& RuleName) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  // A missing subkey is not created here: there is nothing to forget, so the call returns quietly.
  if (!reg.OpenKey(RulesKey(Service), false)) return;
  reg.DeleteValue(RuleName);
}

std::vector<std::string> RecordedFirewallRules(const std::string& Service) {
  std::vector<std::string> names;
  try {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (reg.OpenKeyReadOnly(RulesKey(Service))) reg.GetValueNames(names);
  } catch (const std::exception&) {
    // Names gathered before the exception are dropped, so a failed read gives no partial list.
    names.clear();
  }
  return names;
}

std::string NftScript(const std::string& Table, const std::vector<TFirewallRule>& Rules) {
  // Declaring the table first makes the delete succeed when it is new; the
  // whole script is one transaction.
  std::string s = "table inet " + Table + "\n" + "delete table inet " + Table + "\n" +
                  "table inet " + Table + " {\n";
  s += "  chain input {\n    type filter hook input priority 0; policy accept;\n";
  for (const TFirewallRule& r : Rules)
    if (r.Inbound)
      s += "    iifname \"lo\" tcp dport " + std::to_string(r.LocalPort) + " accept comment \"" +
           r.Name + "\"\n";
  s += "  }\n";
  s += "  chain output {\n    type filter hook output priority 0; policy accept;\n";
  // Outbound traffic carries the service's port as its source, so these rules match sport where
  // the input chain matches dport.
  for (const TFirewallRule& r : Rules)
    if (!r.Inbound)
      s += "    oifname \"lo\" tcp sport " + std::to_string(r.LocalPort) + " accept comment \"" +
           r.Name + "\"\n";
  s += "  }\n}\n";
  return s;
}

bool ApplyNftScript(const std::string& Script, std::string& Error) {
  if (process::FindProgram("nft").empty()) {
    Error = "nft not found";
    return false;
  }
  process::TRunOptions options;
  options.TimeoutMs = 30000;
  // "-f -" makes nft read the script from its standard input, which this fills.
  options.Input = Script;
  process::TRunResult r = process::Run({"nft", "-f", "-"}, options);
  if (r.Succeeded()) return true;
  // Output explains a refusal by nft itself, Error a process that never started; the fallback
  // below keeps Error from staying empty when false is returned.
  Error = r.Started ? r.Output : r.Error;
  if (Error.empty()) Error = "nft failed";
  return false;
}

}  // namespace velkor::service
