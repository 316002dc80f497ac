// velkor-reg: reads and changes the system registry from the command line.
//
//   velkor-reg add KEY [/v NAME] [/t REG_SZ|REG_EXPAND_SZ|REG_DWORD|REG_BINARY] [/d DATA] [/f]
//   velkor-reg query KEY [/v NAME]
//   velkor-reg delete KEY [/v NAME] [/f]
//   velkor-reg export KEY FILE
//
// KEY begins with HKCU, HKLM, HKCR or their long names. The token after /v,
// /t and /d is always taken as the value, also when it begins with '/' (as a
// device path does). Without /f, overwriting a value or deleting asks first,
// and so does giving a port name of the serial map to a second device: with
// /f the name moves to the new device.
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/FileUtils.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialPortMap.h"
#include "platform/text/CommandLine.h"

namespace {

// Thrown for a malformed command line; main prints the message with the usage text and returns 1.
struct Usage {
  std::string message;
};

// An option the tool does not know: one line and status 2.
struct UnknownOption {
  std::string option;
};

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters stay as they
// are.
std::string Upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

struct KeyName {
  HKEY root;
  std::string rootName;  // Long form, as printed.
  std::string path;      // Below the root, without leading '\'.
  std::string Full() const { return path.empty() ? rootName : rootName + "\\" + path; }
};

KeyName ParseKey(const std::string& text) {
  // Without a backslash, find gives npos and substr takes the whole text as the root.
  // "hkcu\Software\App\" splits into root HKCU and path "Software\App", the case of the path kept.
  auto slash = text.find('\\');
  std::string root = Upper(text.substr(0, slash));
  std::string path = slash == std::string::npos ? "" : text.substr(slash + 1);
  while (!path.empty() && path.back() == '\\') path.pop_back();
  static const struct {
    const char* shortName;
    const char* longName;
    HKEY key;
  } roots[] = {{"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
               {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
               {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT}};
  // Either spelling of the root is accepted, but the long one is stored, so output reads the same
  // for both.
  for (const auto& r : roots)
    if (root == r.shortName || root == r.longName) return {r.key, r.longName, path};
  throw Usage{"Invalid key name: " + text};
}

struct Options {
  // Optional keeps an option that was not given apart from one given an empty text, such as /d "".
  std::optional<std::string> value, type, data;
  bool force = false;
  std::vector<std::string> positional;
};

Options ParseOptions(const std::vector<std::string>& args, std::size_t from) {
  Options o;
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string opt = Upper(args[i]);
    // Moves i onto the value it takes, so the loop never looks at that token as an option. With
    // "/v /dev/ttyACM0" the path lands in the slot although it begins with '/'. A second use of
    // the same option is refused rather than replacing the first.
    auto takeValue = [&](std::optional<std::string>& slot) {
      if (i + 1 >= args.size()) throw Usage{"Missing value after " + args[i]};
      if (slot) throw Usage{"Option " + args[i] + " given twice"};
      slot = args[++i];
    };
    if (opt == "/V") {
      takeValue(o.value);
    } else if (opt == "/T") {
      takeValue(o.type);
    } else if (opt == "/D") {
      takeValue(o.data);
    } else if (opt == "/F") {
      o.force = true;
    } else if (args[i].size() > 1 && (args[i][0] == '/' || args[i][0] == '-')) {
      throw UnknownOption{args[i]};
    } else {
      // A lone "/" or "-" also ends up here, as the test above asks for more than one character.
      o.positional.push_back(args[i]);
    }
  }
  return o;
}

bool Confirm(const std::string& question) {
  std::cout << question << " (Yes/No)? " << std::flush;
  std::string answer;
  // End of input counts as No, so a run without a terminal or /f changes nothing that needs a
  // question.
  if (!std::getline(std::cin, answer)) return false;
  answer = Upper(answer);
  return answer == "Y" || answer == "YES";
}

std::string Hex(const std::string& bytes, const char* sep, bool upper) {
  static const char* up = "0123456789ABCDEF";
  static const char* low = "0123456789abcdef";
  const char* digits = upper ? up : low;
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Through unsigned char, as a negative char would index before the digit table.
    auto b = static_cast<unsigned char>(bytes[i]);
    // The separator goes before every byte but the first: the bytes 1 and 171 with "," in lower
    // case give "01,ab".
    if (i) out += sep;
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

const char* TypeName(TRegDataType t) {
  switch (t) {
    case rdString:
      return "REG_SZ";
    case rdExpandString:
      return "REG_EXPAND_SZ";
    case rdInteger:
      return "REG_DWORD";
    case rdBinary:
      return "REG_BINARY";
    default:
      return "REG_NONE";
  }
}

std::string ValueLine(TRegistry& reg, const std::string& name) {
  TRegDataType type = reg.GetDataType(name);
  std::string data;
  // The longest number, "0x" with eight digits and the closing zero, takes 11 bytes.
  char buf[16];
  switch (type) {
    case rdString:
    case rdExpandString:
      data = reg.ReadString(name);
      break;
    case rdInteger:
      // Shown unsigned: a stored -1 prints as 0xffffffff.
      std::snprintf(buf, sizeof buf, "0x%x", static_cast<uint32_t>(reg.ReadInteger(name)));
      data = buf;
      break;
    default:
      data = Hex(reg.ReadBinaryData(name), "", true);
      break;
  }
  return "    " + name + "    " + TypeName(type) + "    " + data;
}

// Raised as a runtime_error, not as Usage, so main prints the message without the usage text.
[[noreturn]] void NotFound() {
  throw std::runtime_error("The system was unable to find the specified registry key or value.");
}

// The other devices already under a port name of the serial map.
std::vector<std::string> OthersMappedTo(TRegistry& reg, const KeyName& key, const std::string& name,
                                        const std::string& port) {
  std::vector<std::string> others;
  // Only the serial map under HKLM is checked; under other keys several values may hold the same
  // data. The path is stored without its leading backslash, so one is put back for the comparison.
  if (key.root != HKEY_LOCAL_MACHINE ||
      strcasecmp(("\\" + key.path).c_str(), velkor::serial::kSerialCommKey) != 0)
    return others;
  std::vector<std::string> names;
  reg.GetValueNames(names);
  for (const auto& other : names) {
    // The device's own entry is no conflict, so writing the same port to it again asks nothing
    // about moving.
    if (strcasecmp(other.c_str(), name.c_str()) == 0 || reg.GetDataType(other) != rdString)
      continue;
    if (strcasecmp(reg.ReadString(other).c_str(), port.c_str()) == 0) others.push_back(other);
  }
  return others;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& i : items) text += (text.empty() ? "" : ", ") + i;
  return text;
}

int Add(const KeyName& key, const Options& o) {
  if (!o.positional.empty()) throw Usage{"Unexpected argument: " + o.positional[0]};
  const std::string type = o.type ? Upper(*o.type) : "REG_SZ";
  const std::string data = o.data.value_or("");
  // Without /v there is no value to give a type or data to; add then only creates the key.
  if (!o.value && (o.type || o.data)) throw Usage{"/t and /d need /v"};
  uint32_t dword = 0;
  std::string bytes;
  if (type == "REG_DWORD") {
    // Decimal or 0x hex, as reg takes it: a leading zero is no octal.
    const bool hex = data.size() > 2 && data[0] == '0' && (data[1] == 'x' || data[1] == 'X');
    char* end = nullptr;
    // strtoull reports overflow through errno and does not clear it on success, so an old error
    // would be taken for a new one.
    errno = 0;
    unsigned long long v = std::strtoull(data.c_str(), &end, hex ? 16 : 10);
    // The first character must be a digit because strtoull itself accepts blanks and a sign, and
    // would wrap "-1" to a huge number. *end catches leftovers such as "12x". So "010" is 10,
    // "0x10" is 16, and 4294967296 is refused.
    if (data.empty() || !std::isdigit(static_cast<unsigned char>(data[0])) || *end || errno ||
        v > 0xFFFFFFFFull)
      throw Usage{"Invalid REG_DWORD data: " + data};
    dword = static_cast<uint32_t>(v);
  } else if (type == "REG_BINARY") {
    // Two digits make one byte, so an odd count cannot be split; empty data passes and gives an
    // empty value.
    if (data.size() % 2) throw Usage{"Invalid REG_BINARY data: " + data};
    for (std::size_t i = 0; i < data.size(); i += 2) {
      auto nib = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw Usage{"Invalid REG_BINARY data: " + data};
      };
      // "1f" becomes 1 * 16 + 15 = 31.
      bytes += static_cast<char>(nib(data[i]) * 16 + nib(data[i + 1]));
    }
  } else if (type != "REG_SZ" && type != "REG_EXPAND_SZ") {
    // The type can be dereferenced here: when it was not given, the default REG_SZ never reaches
    // this branch.
    throw Usage{"Invalid type: " + *o.type};
  }

  // Type and data are checked by now, so a malformed argument throws before the registry is opened
  // or a key created.
  TRegistry reg(key.root);
  if (!reg.OpenKey("\\" + key.path, true))
    throw std::runtime_error(reg.LastError().empty() ? "Access is denied."
                                                     : "Access is denied. " + reg.LastError());
  if (!o.value) return 0;
  const std::string& name = *o.value;
  if (reg.ValueExists(name) && !o.force && !Confirm("Value " + name + " exists, overwrite")) {
    // Returning 1 also keeps main from printing its success line.
    std::cout << "The operation was cancelled.\n";
    return 1;
  }
  // A port name under two devices opens neither: the name moves, or nothing
  // changes.
  const std::vector<std::string> others =
      type == "REG_SZ" ? OthersMappedTo(reg, key, name, data) : std::vector<std::string>{};
  if (!others.empty()) {
    // Asked apart from the overwrite question: one concerns this value, the other the entries of
    // other devices. Either refusal comes before the first change to a value.
    if (!o.force && !Confirm(data + " is mapped to " + Joined(others) + ", move it to " + name)) {
      std::cerr << "ERROR: " << data << " is already mapped to " << Joined(others)
                << "; nothing changed (/f moves the name to " << name << ").\n";
      return 1;
    }
    // The old entries go before the new one is written, so the port name is at no point under two
    // devices.
    for (const auto& other : others) reg.DeleteValue(other);
    std::cout << data << " moved from " << Joined(others) << " to " << name << ".\n";
  }
  if (type == "REG_DWORD") {
    // The cast keeps the 32 bits: 4294967295 is stored as -1, and ValueLine turns it back when
    // printing.
    reg.WriteInteger(name, static_cast<int32_t>(dword));
  } else if (type == "REG_BINARY") {
    reg.WriteBinaryData(name, bytes);
  } else if (type == "REG_EXPAND_SZ") {
    reg.WriteExpandString(name, data);
  } else {
    reg.WriteString(name, data);
  }
  return 0;
}

int Query(const KeyName& key, const Options& o) {
  if (!o.positional.empty() || o.type || o.data || o.force)
    throw Usage{"query takes KEY and /v NAME only"};
  TRegistry reg(key.root);
  // Opened read-only, so a query never creates the key it asks about.
  if (!reg.OpenKeyReadOnly("\\" + key.path)) NotFound();
  if (o.value) {
    if (!reg.ValueExists(*o.value)) NotFound();
    std::cout << "\n" << key.Full() << "\n" << ValueLine(reg, *o.value) << "\n\n";
    return 0;
  }
  std::cout << "\n" << key.Full() << "\n";
  std::vector<std::string> names;
  reg.GetValueNames(names);
  for (const auto& n : names) std::cout << ValueLine(reg, n) << "\n";
  reg.GetKeyNames(names);
  // A blank line parts the values from the subkeys, and is left out when there are none.
  if (!names.empty()) std::cout << "\n";
  for (const auto& n : names) std::cout << key.Full() << "\\" << n << "\n";
  std::cout << "\n";
  return 0;
}

int Delete(const KeyName& key, const Options& o) {
  if (!o.positional.empty() || o.type || o.data) throw Usage{"delete takes KEY, /v NAME and /f"};
  TRegistry reg(key.root);
  // With false a missing key is reported, not created just to be deleted.
  if (!reg.OpenKey("\\" + key.path, false)) NotFound();
  if (o.value) {
    if (!reg.ValueExists(*o.value)) NotFound();
    if (!o.force && !Confirm("Delete the registry value " + *o.value)) {
      std::cout << "The operation was cancelled.\n";
      return 1;
    }
    // The value may have gone while the question was waiting, so the result of the deletion is
    // checked too.
    if (!reg.DeleteValue(*o.value)) NotFound();
    return 0;
  }
  // Comes after the /v branch: a value directly under a root can be deleted, the root itself
  // cannot.
  if (key.path.empty()) throw Usage{"The root of a hive cannot be deleted"};
  if (!o.force && !Confirm("Permanently delete the registry key " + key.Full())) {
    std::cout << "The operation was cancelled.\n";
    return 1;
  }
  // The key was opened to learn that it exists before asking; it is closed so that it is not held
  // open while being deleted.
  reg.CloseKey();
  if (!reg.DeleteKey("\\" + key.path)) NotFound();
  return 0;
}

// Puts a backslash before each backslash and quote, so a quote inside the text cannot end it
// early: C:\a is written as "C:\\a".
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Writes one key with its values, then calls itself for each subkey, so a parent stands before its
// children. A subkey that cannot be opened is left out together with all below it.
void ExportKey(TRegistry& reg, const std::string& full, const std::string& path,
               std::ostream& out) {
  if (!reg.OpenKeyReadOnly("\\" + path)) return;
  out << "[" << full << "]\n";
  std::vector<std::string> names;
  reg.GetValueNames(names);
  for (const auto& n : names) {
    out << Quote(n) << "=";
    switch (reg.GetDataType(n)) {
      case rdString:
        out << Quote(reg.ReadString(n));
        break;
      case rdExpandString:
        // Written as bytes with the closing zero added: the text "%A" gives hex(2):25,41,00.
        out << "hex(2):" << Hex(reg.ReadString(n) + std::string(1, '\0'), ",", false);
        break;
      case rdInteger: {
        char buf[16];
        // Padded to eight digits: 10 becomes dword:0000000a.
        std::snprintf(buf, sizeof buf, "%08x", static_cast<uint32_t>(reg.ReadInteger(n)));
        out << "dword:" << buf;
        break;
      }
      default:
        out << "hex:" << Hex(reg.ReadBinaryData(n), ",", false);
        break;
    }
    out << "\n";
  }
  out << "\n";
  // The names must be collected before the loop, because the calls in it move the shared reg to
  // other keys.
  reg.GetKeyNames(names);
  for (const auto& n : names)
    ExportKey(reg, full + "\\" + n, path.empty() ? n : path + "\\" + n, out);
}

int Export(const KeyName& key, const Options& o) {
  if (o.positional.size() != 1 || o.value || o.type || o.data || o.force)
    throw Usage{"export takes KEY and FILE"};
  const std::string file = o.positional[0];
  TRegistry reg(key.root);
  // Checked before anything is written, so a missing key leaves an existing target file untouched.
  if (!reg.OpenKeyReadOnly("\\" + key.path)) NotFound();
  // The whole export is gathered in memory first, and the file is written in one call at the end.
  std::ostringstream out;
  out << "Velkor Registry Export Version 1.00\n\n";
  ExportKey(reg, key.Full(), key.path, out);
  // Through a fresh temporary file renamed over the target: a failure never
  // leaves half a file, and no link planted beside it is followed.
  WriteFileData(file, out.str());
  return 0;
}

const char* kUsage =
    "Usage:\n"
    "  velkor-reg add KEY [/v NAME] [/t REG_SZ|REG_EXPAND_SZ|REG_DWORD|REG_BINARY] [/d DATA] "
    "[/f]\n"
    "  velkor-reg query KEY [/v NAME]\n"
    "  velkor-reg delete KEY [/v NAME] [/f]\n"
    "  velkor-reg export KEY FILE\n"
    "KEY: HKCU|HKLM|HKCR (or HKEY_CURRENT_USER|HKEY_LOCAL_MACHINE|HKEY_CLASSES_ROOT)"
    "[\\path]\n";

const char* kHelp =
    "Reads and changes the registry of the driver and its programs.\n"
    "\n"
    "Options:\n"
    "  /v NAME   the value (without it: the key itself); NAME may begin with '/'\n"
    "  /t TYPE   the value's type for add (REG_SZ when not given)\n"
    "  /d DATA   the value's data for add (REG_DWORD: decimal or 0x hex)\n"
    "  /f        overwrite or delete without asking; for a port name already\n"
    "            mapped to another device, move the name to this one\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "Example (the device /dev/ttyACM0 becomes COM3):\n"
    "  velkor-reg add 'HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM' /v /dev/ttyACM0 /t REG_SZ /d COM3 "
    "/f\n";

bool IsHelp(const std::string& arg) {
  return arg == "--help" || arg == "-h";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // Help is looked for only in the first two places, so a later "-h", such as a value's name after
  // /v, stays data.
  if ((args.size() > 1 && IsHelp(args[1])) || (args.size() > 2 && IsHelp(args[2]))) {
    std::cout << kUsage << kHelp;
    return 0;
  }
  try {
    // Checked before the argument count, so a lone unknown option is named instead of reported as
    // a missing key.
    if (args.size() > 1 && args[1].size() > 1 && (args[1][0] == '-' || args[1][0] == '/'))
      throw UnknownOption{args[1]};
    if (args.size() < 3) throw Usage{args.size() < 2 ? "Missing operation" : "Missing key"};
    const std::string op = Upper(args[1]);
    // The key is parsed before the operation is compared, so with both wrong the key is the one
    // reported.
    const KeyName key = ParseKey(args[2]);
    // The file of export is taken as it stands, also when it begins with '/'.
    Options o = ParseOptions(args, op == "EXPORT" ? 4 : 3);
    // Put first among the positionals; any further one makes two, which Export refuses.
    if (op == "EXPORT" && args.size() > 3) o.positional.insert(o.positional.begin(), args[3]);
    int rc;
    if (op == "ADD") {
      rc = Add(key, o);
    } else if (op == "QUERY") {
      // Returns directly, so the success line is not mixed into the listing.
      return Query(key, o);
    } else if (op == "DELETE") {
      rc = Delete(key, o);
    } else if (op == "EXPORT") {
      rc = Export(key, o);
    } else {
      throw Usage{"Invalid operation: " + args[1]};
    }
    if (rc == 0) std::cout << "The operation completed successfully.\n";
    return rc;
  } catch (const UnknownOption& u) {
    return velkor::cmdline::Refuse("velkor-reg", "unknown option '" + u.option + "'");
  } catch (const Usage& u) {
    std::cerr << "ERROR: " << u.message << "\n" << kUsage;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "ERROR: " << e.what() << "\n";
    return 1;
  }
}
