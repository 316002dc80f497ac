// velkor-script: runs an automation script against an object, one line at a
// time, through IDispatch by name.
//
//   velkor-script [--progid PROGID] [--addin] [--keep-going] [--json] FILE|-
//   velkor-script [--progid PROGID] --list [--describe]
//
// Lines: "# comment" and blank lines are skipped; "Name = value" puts a
// property, the value read by the property's declared type; "Name" reads a
// property ("Name = value") or calls a method ("Name: RESULT"); "Name(a, b)"
// calls a method with arguments; "sleep MS" waits MS milliseconds; a value
// "@path" is the file's text. After a method call the object's
// ResultCodeDescription follows the result and a non-zero ResultCode stops the
// script with status 1 (--keep-going runs on and still ends with 1). A line
// that cannot run stops the script with "line N: reason" and status 2; on
// standard input --keep-going runs on past it and still ends with 2.
//
// --json prints one JSON object a line run instead, for programs that drive
// the script; --list prints the object's members from its type information,
// and --describe adds what each member of the driver's object does.
//
// With --addin the object is a 1C add-in and the script plays the 1C
// platform: IInitDone::Init with a host object, GetInfo, RegisterExtensionAs,
// SetLocale and one walk of the property and method lists; then each line
// goes through ILanguageExtender. "Name(a, b)" calls a method by its English
// or Russian name with exactly its parameter count, "Name = v" puts a
// property, "Name" reads one. Values are typed as 1C passes them: quoted or
// plain text a string, whole numbers 32-bit integers, other numbers doubles,
// true/false Booleans; "_" is an empty out place, ">path" one whose value is
// also written to the file, "@path" the file's text. Each out place prints
// "  Name = value" after the call; a false Boolean result prints the
// add-in's GetLastError text and stops with status 1 (--keep-going runs on).
// At the end Done and the last Release.

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "automation/VelkorMemberDescriptions.h"
#include "platform/com/AddIn1CInterface.h"
#include "platform/com/ComObj.h"
#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/LateBound.h"
#include "platform/com/OleVariant.h"
#include "platform/com/TypeInfo.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/text/CommandLine.h"

namespace {

struct Param {
  VARTYPE Type;
  uint16_t Flags;
};

struct Member {
  std::string Name;  // as the type information spells it
  DISPID Id = DISPID_UNKNOWN;
  bool HasGet = false;
  bool HasPut = false;
  bool HasMethod = false;
  VARTYPE PutType = VT_VARIANT;
  VARTYPE MethodType = VT_VOID;
  std::vector<Param> Params;
};

class LineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool IsNameChar(unsigned char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         c >= 0x80;
}

std::string Unquote(const std::string& s) {
  if (s.size() >= 2 &&
      ((s.front() == '"' && s.back() == '"') || (s.front() == '\'' && s.back() == '\'')))
    return s.substr(1, s.size() - 2);
  return s;
}

bool IsQuoted(const std::string& s) {
  return Unquote(s).size() + 2 == s.size();
}

bool LooksInteger(const std::string& s) {
  size_t i = s.size() > 1 && (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

bool LooksDecimal(const std::string& s) {
  size_t dot = s.find('.');
  if (dot == std::string::npos || s.find('.', dot + 1) != std::string::npos) return false;
  std::string digits = s.substr(0, dot) + s.substr(dot + 1);
  if (digits == "-" || digits == "+" || digits.empty()) return false;
  return LooksInteger(digits) || (digits.size() > 1 && LooksInteger(digits.substr(1)));
}

bool SameText(const std::string& a, const char* b) {
  return velkor::com::SameName(a, b);
}

// More than any value of the driver takes; /dev/zero is refused, not read
// until memory runs out.
constexpr size_t kMaxFileValue = 16 << 20;

// The text of the file a value "@path" names (relative to the current folder).
// A pipe is read to its end; a FIFO nobody writes to reads as empty rather
// than waiting for a writer.
std::string ReadFileText(const std::string& Path) {
  if (Path.empty()) throw LineError("a file name is expected after @");
  auto fail = [&](int error) {
    return LineError(fmt::format("cannot read {}: {}", Path, std::strerror(error)));
  };
  const int fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw fail(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(fd);
    throw fail(error);
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      close(fd);
      if (n < 0) throw fail(error);
      return text;
    }
    if (text.size() + static_cast<size_t>(n) > kMaxFileValue) {
      close(fd);
      throw LineError(fmt::format("cannot read {}: more than {} MB", Path, kMaxFileValue >> 20));
    }
    text.append(buffer, static_cast<size_t>(n));
  }
}

// The script's text for a value of the declared type.
OleVariant ReadText(const std::string& raw, VARTYPE type) {
  std::string text = Trim(raw);
  std::string plain = Unquote(text);
  auto convert = [&](const OleVariant& from, VARTYPE to, const char* what) {
    OleVariant r;
    HRESULT hr = VariantChangeType(r, from, 0, to);
    if (FAILED(hr))
      throw LineError(
          fmt::format("'{}' is not {}{}", plain, what, hr == DISP_E_OVERFLOW ? " in range" : ""));
    return r;
  };
  if (IsIntegerType(type)) {
    if (!LooksInteger(plain)) throw LineError(fmt::format("'{}' is not an integer", plain));
    return convert(OleVariant(plain), type, "an integer");
  }
  switch (type) {
    case VT_BOOL:
      if (SameText(plain, "true")) return OleVariant(true);
      if (SameText(plain, "false")) return OleVariant(false);
      if (LooksInteger(plain))
        return OleVariant(convert(OleVariant(plain), VT_I8, "a number").llVal() != 0);
      throw LineError(fmt::format("'{}' is not true or false", plain));
    case VT_R4:
    case VT_R8:
    case VT_CY:
      if (!LooksInteger(plain) && !LooksDecimal(plain))
        throw LineError(fmt::format("'{}' is not a number", plain));
      return convert(OleVariant(plain), type, "a number");
    case VT_DATE: {
      DATE d;
      if (!TextToDateTime(plain, d)) throw LineError(fmt::format("'{}' is not a date", plain));
      return OleVariant::FromDate(d);
    }
    case VT_BSTR:
      return OleVariant(plain);
    default: {
      // Not declared: read the value as it is written.
      if (IsQuoted(text)) return OleVariant(plain);
      if (SameText(text, "true")) return OleVariant(true);
      if (SameText(text, "false")) return OleVariant(false);
      OleVariant r;
      if (LooksInteger(text) && SUCCEEDED(VariantChangeType(r, OleVariant(text), 0, VT_I4)))
        return r;
      if (LooksDecimal(text) && SUCCEEDED(VariantChangeType(r, OleVariant(text), 0, VT_R8)))
        return r;
      DATE d;
      if (TextToDateTime(text, d)) return OleVariant::FromDate(d);
      return OleVariant(text);
    }
  }
}

// A value as the script writes it, "@path" the file's text: as it is for a
// text or an undeclared value, trimmed and read by the type for the others.
OleVariant ReadValue(const std::string& raw, VARTYPE type) {
  const std::string text = Trim(raw);
  if (text.empty() || text[0] != '@') return ReadText(text, type);
  std::string content = ReadFileText(Trim(text.substr(1)));
  const bool typed = IsIntegerType(type) || type == VT_BOOL || type == VT_R4 || type == VT_R8 ||
                     type == VT_CY || type == VT_DATE;
  return typed ? ReadText(content, type) : OleVariant(std::move(content));
}

std::string ShowValue(const OleVariant& in) {
  OleVariant v = in.Deref();
  switch (v.vt()) {
    case VT_BOOL:
      return v.boolVal() ? "true" : "false";
    case VT_ARRAY | VT_UI1: {
      std::string out;
      for (unsigned char c : v.AsBytes()) out += fmt::format("{}{:02X}", out.empty() ? "" : " ", c);
      return out;
    }
    case VT_DISPATCH:
      return v.pdispVal() ? "(object)" : "(nothing)";
    case VT_NULL:
      return "(null)";
    default:
      if (v.IsArray()) {
        std::string out = "(";
        SafeArray* a = v.parray();
        for (int32_t i = a ? a->LBound() : 0; a && i <= a->UBound(); ++i) {
          OleVariant e;
          a->GetElement(i, e);
          out += (i == a->LBound() ? "" : ", ") + ShowValue(e);
        }
        return out + ")";
      }
      return VarToStr(v);
  }
}

using Json = nlohmann::ordered_json;

// A value for a program that reads the script's JSON lines: numbers and
// Booleans as JSON's own, empty and null as null, arrays as arrays, the rest
// as the script shows it.
Json JsonValue(const OleVariant& in) {
  OleVariant v = in.Deref();
  OleVariant n;
  switch (v.vt()) {
    case VT_EMPTY:
    case VT_NULL:
      return nullptr;
    case VT_BOOL:
      return v.boolVal() != 0;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
      if (SUCCEEDED(VariantChangeType(n, v, 0, VT_I8))) return n.llVal();
      break;
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
      if (SUCCEEDED(VariantChangeType(n, v, 0, VT_UI8))) return n.ullVal();
      break;
    case VT_R4:
    case VT_R8:
    case VT_CY:
      if (SUCCEEDED(VariantChangeType(n, v, 0, VT_R8)) && std::isfinite(n.dblVal()))
        return n.dblVal();
      break;
    case VT_BSTR:
      return v.bstrVal();
    default:
      if (v.IsArray() && v.vt() != (VT_ARRAY | VT_UI1)) {
        Json out = Json::array();
        SafeArray* a = v.parray();
        for (int32_t i = a ? a->LBound() : 0; a && i <= a->UBound(); ++i) {
          OleVariant e;
          a->GetElement(i, e);
          out.push_back(JsonValue(e));
        }
        return out;
      }
      break;
  }
  return ShowValue(v);
}

// A line of the text output: the values' CR LF line ends (the device's
// documents, the driver's texts) become LF, so that a terminal, diff and grep
// see the lines as they are; --json and the files of out places keep them.
void PrintLine(std::string Text) {
  for (size_t at = 0; (at = Text.find("\r\n", at)) != std::string::npos;) Text.erase(at, 1);
  fmt::print("{}\n", Text);
}

// One JSON object a line, flushed, for a program that reads as it writes;
// text that is not UTF-8 gets replacement characters rather than failing.
void PrintJson(const Json& j) {
  fmt::print("{}\n", j.dump(-1, ' ', false, Json::error_handler_t::replace));
  std::fflush(stdout);
}

std::vector<std::string> SplitArgs(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  char quote = 0;
  for (char c : s) {
    if (quote) {
      if (c == quote) quote = 0;
      cur += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      cur += c;
    } else if (c == ',') {
      out.push_back(Trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (quote) throw LineError("a quoted text is not closed");
  if (!Trim(cur).empty() || !out.empty()) out.push_back(Trim(cur));
  return out;
}

struct RunMode {
  bool KeepGoing = false;     // run on after a failed result
  bool PastBadLines = false;  // run on after a line that cannot run (standard input)
  bool Json = false;          // a line that cannot run reports as a JSON line
};

// Runs the script's lines through RunLine(text, number) (false: the line's
// result was a failure): 0 when every line ran, 1 after a failure (at once
// unless KeepGoing), 2 at a line that cannot run (at once unless
// PastBadLines).
template <class F>
int RunLines(std::istream& in, const RunMode& mode, F&& RunLine) {
  std::string line;
  int number = 0, status = 0;
  auto report = [&](const char* reason) {
    if (mode.Json) {
      PrintJson(Json{{"line", number}, {"error", reason}});
    } else {
      std::fflush(stdout);
      fmt::print(stderr, "line {}: {}\n", number, reason);
    }
  };
  for (;;) {
    // Read here rather than by getline, so that a script without line ends
    // (/dev/zero) stops at the limit rather than when memory runs out.
    line.clear();
    int c = 0;
    while ((c = in.rdbuf()->sbumpc()) != std::char_traits<char>::eof() && c != '\n' &&
           line.size() <= kMaxFileValue)
      line += static_cast<char>(c);
    if (c == std::char_traits<char>::eof() && line.empty()) break;
    ++number;
    if (line.size() > kMaxFileValue) {
      report(fmt::format("the line is longer than {} MB", kMaxFileValue >> 20).c_str());
      return 2;
    }
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a UTF-8 mark
    std::string text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    try {
      if (!RunLine(text, number)) {
        status = std::max(status, 1);
        if (!mode.KeepGoing) return status;
      }
    } catch (const LineError& e) {
      report(e.what());
      if (!mode.PastBadLines) return 2;
      status = 2;
    }
    // A program that writes a line and waits sees its answer at once.
    std::fflush(stdout);
  }
  return status;
}

// The name of a declared type in a member list.
std::string TypeName(VARTYPE vt) {
  if (vt & VT_ARRAY) return TypeName(static_cast<VARTYPE>(vt & ~VT_ARRAY)) + "[]";
  switch (vt) {
    case VT_VOID:
      return "void";
    case VT_BOOL:
      return "bool";
    case VT_I1:
      return "int8";
    case VT_I2:
      return "int16";
    case VT_I4:
    case VT_INT:
      return "int";
    case VT_I8:
      return "int64";
    case VT_UI1:
      return "byte";
    case VT_UI2:
      return "uint16";
    case VT_UI4:
    case VT_UINT:
      return "uint";
    case VT_UI8:
      return "uint64";
    case VT_R4:
      return "float";
    case VT_R8:
      return "double";
    case VT_CY:
      return "currency";
    case VT_DATE:
      return "date";
    case VT_BSTR:
      return "string";
    case VT_VARIANT:
      return "variant";
    case VT_DISPATCH:
      return "object";
    case VT_UNKNOWN:
      return "unknown";
    default:
      return fmt::format("vt{}", vt);
  }
}

// A cell of a tab-separated line: no tab or line break inside it.
std::string Cell(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

// Calls Visit(info, function) for each function of the object's type
// information, in its order; false when the object has none.
template <class F>
bool ForEachFunction(IDispatch* obj, F&& Visit) {
  ComPtr<ITypeInfo> info;
  TYPEATTR* attr = nullptr;
  if (FAILED(obj->GetTypeInfo(0, 0, info.ReleaseAndGetAddressOf())) || !info ||
      FAILED(info->GetTypeAttr(&attr)) || !attr)
    return false;
  for (uint32_t i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(i, &f)) || !f) continue;
    Visit(*info.Get(), *f);
    info->ReleaseFuncDesc(f);
  }
  info->ReleaseTypeAttr(attr);
  return true;
}

// Whether the object's type information is an interface of the driver's
// object, whose members the member table describes.
bool IsDriverObject(IDispatch* obj) {
  ComPtr<ITypeInfo> info;
  TYPEATTR* attr = nullptr;
  if (FAILED(obj->GetTypeInfo(0, 0, info.ReleaseAndGetAddressOf())) || !info ||
      FAILED(info->GetTypeAttr(&attr)) || !attr)
    return false;
  const bool driver = velkor::automation::IsChainInterface(attr->guid);
  info->ReleaseTypeAttr(attr);
  return driver;
}

// The type a property put takes: its last parameter's.
VARTYPE PutType(const FUNCDESC& f) {
  return f.cParams > 0 ? f.lprgelemdescParam[f.cParams - 1].tdesc.vt
                       : static_cast<VARTYPE>(VT_VARIANT);
}

// The object's members from its type information, one entry a line: name,
// kind, dispid, Russian name (the help string), type, and with Describe what
// the member does; 2 without type information, or with Describe for an object
// that is not the driver's.
int ListMembers(IDispatch* obj, const std::string& progID, bool Describe) {
  std::string rows;
  const bool typed = ForEachFunction(obj, [&](ITypeInfo& info, const FUNCDESC& f) {
    std::string name, help;
    info.GetDocumentation(f.memid, &name, &help, nullptr, nullptr);
    const char* kind = "method";
    VARTYPE type = f.elemdescFunc.tdesc.vt;
    if (f.invkind == INVOKE_PROPERTYGET) kind = "get";
    if (f.invkind == INVOKE_PROPERTYPUT || f.invkind == INVOKE_PROPERTYPUTREF) {
      kind = "put";
      type = PutType(f);
    }
    rows +=
        fmt::format("{}\t{}\t{}\t{}\t{}", Cell(name), kind, f.memid, Cell(help), TypeName(type));
    if (Describe) rows += fmt::format("\t{}", velkor::automation::MemberDescription(name));
    rows += '\n';
  });
  if (!typed) {
    fmt::print(stderr, "velkor-script: {} has no type information\n", progID);
    return 2;
  }
  if (Describe && !IsDriverObject(obj)) {
    fmt::print(stderr, "velkor-script: --describe knows the members of Addin.Velkor, not of {}\n",
               progID);
    return 2;
  }
  fmt::print("name\tkind\tdispid\trussian\ttype{}\n{}", Describe ? "\tdescription" : "", rows);
  return 0;
}

class Script {
 public:
  Script(ComPtr<IDispatch> object, const RunMode& mode) : obj_(std::move(object)), mode_(mode) {
    LoadMembers();
    hasResult_ = Lookup("ResultCode") && Lookup("ResultCode")->HasGet;
    hasDescription_ = Lookup("ResultCodeDescription") && Lookup("ResultCodeDescription")->HasGet;
  }

  // 0 when every line ran, 1 after a non-zero ResultCode, 2 at a line that cannot run.
  int Run(std::istream& in) {
    return RunLines(in, mode_, [&](const std::string& text, int number) {
      line_ = number;
      return Sleep(text) || RunLine(text);
    });
  }

 private:
  // "sleep MS": waits, and is done.
  bool Sleep(const std::string& text) {
    if (text.rfind("sleep", 0) != 0 ||
        (text.size() > 5 && !std::isspace(static_cast<unsigned char>(text[5]))))
      return false;
    std::string ms = Trim(text.substr(5));
    if (ms.empty() || ms.size() > 9 || ms.find_first_not_of("0123456789") != std::string::npos)
      throw LineError("sleep needs a number of milliseconds");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(ms)));
    if (mode_.Json) PrintJson(Json{{"line", line_}, {"sleep", std::stol(ms)}});
    return true;
  }

  void LoadMembers() {
    ForEachFunction(obj_.Get(), [&](ITypeInfo& info, const FUNCDESC& f) {
      std::string name;
      if (FAILED(info.GetDocumentation(f.memid, &name, nullptr, nullptr, nullptr))) return;
      Member& m = members_[velkor::com::FoldName(name)];
      m.Name = name;
      m.Id = f.memid;
      if (f.invkind == INVOKE_PROPERTYGET) m.HasGet = true;
      if (f.invkind == INVOKE_PROPERTYPUT || f.invkind == INVOKE_PROPERTYPUTREF) {
        m.HasPut = true;
        m.PutType = PutType(f);
      }
      if (f.invkind == INVOKE_FUNC) {
        m.HasMethod = true;
        m.MethodType = f.elemdescFunc.tdesc.vt;
        for (int16_t p = 0; p < f.cParams; ++p) {
          const ELEMDESC& e = f.lprgelemdescParam[p];
          VARTYPE vt = e.tdesc.vt == VT_PTR && e.tdesc.lptdesc ? e.tdesc.lptdesc->vt : e.tdesc.vt;
          m.Params.push_back({vt, e.paramdesc.wParamFlags});
        }
      }
    });
  }

  const Member* Lookup(const std::string& name) {
    auto it = members_.find(velkor::com::FoldName(name));
    if (it != members_.end()) return &it->second;
    // No type information for it: ask the object itself.
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(obj_->GetIDsOfNames(IID_NULL, &name, 1, 0, &id))) return nullptr;
    Member& m = members_[velkor::com::FoldName(name)];
    m.Name = name;
    m.Id = id;
    m.HasGet = m.HasPut = m.HasMethod = true;
    m.MethodType = VT_VARIANT;
    return &m;
  }

  const Member& Require(const std::string& name) {
    const Member* m = Lookup(name);
    if (!m) throw LineError(fmt::format("unknown name {}", name));
    return *m;
  }

  OleVariant Call(const std::string& name, DISPID id, uint16_t kind,
                  std::vector<OleVariant>& args) {
    try {
      return velkor::com::DispatchInvoke(obj_.Get(), id, kind, args.data(),
                                         static_cast<uint32_t>(args.size()));
    } catch (const EOleSysError& e) {
      throw LineError(
          fmt::format("{}: {} (0x{:08X})", name, e.what(), static_cast<uint32_t>(e.ErrorCode)));
    }
  }

  OleVariant Get(const std::string& name) {
    const Member& m = Require(name);
    std::vector<OleVariant> none;
    return Call(name, m.Id, DISPATCH_PROPERTYGET, none);
  }

  // The start of a line's JSON object.
  Json Report(const Member& m, const char* kind) const {
    return Json{{"line", line_}, {"member", m.Name}, {"kind", kind}};
  }

  // False when the object's ResultCode is not 0 after a method call.
  bool RunLine(const std::string& text) {
    size_t end = 0;
    while (end < text.size() && IsNameChar(static_cast<unsigned char>(text[end]))) ++end;
    if (end == 0) throw LineError(fmt::format("a member name is expected: {}", text));
    std::string name = text.substr(0, end);
    std::string rest = Trim(text.substr(end));

    if (!rest.empty() && rest[0] == '=') {
      const Member& m = Require(name);
      if (!m.HasPut) throw LineError(fmt::format("{} is not a writable property", name));
      std::vector<OleVariant> args{ReadValue(rest.substr(1), m.PutType)};
      Call(name, m.Id, DISPATCH_PROPERTYPUT, args);
      if (mode_.Json) PrintJson(Report(m, "put"));
      return true;
    }
    if (rest.empty()) {
      const Member& m = Require(name);
      if (m.HasGet && !m.HasMethod) {
        std::vector<OleVariant> none;
        OleVariant v = Call(name, m.Id, DISPATCH_PROPERTYGET, none);
        if (mode_.Json) {
          Json j = Report(m, "get");
          j["value"] = JsonValue(v);
          PrintJson(j);
        } else {
          PrintLine(name + " = " + ShowValue(v));
        }
        return true;
      }
      return CallMethod(name, m, {});
    }
    if (rest[0] == '(') {
      if (rest.back() != ')') throw LineError("')' is expected at the end of the line");
      const Member& m = Require(name);
      return CallMethod(name, m, SplitArgs(rest.substr(1, rest.size() - 2)));
    }
    throw LineError(fmt::format("'=' or '(' is expected after {}", name));
  }

  bool CallMethod(const std::string& name, const Member& m, const std::vector<std::string>& texts) {
    if (!m.HasMethod) throw LineError(fmt::format("{} is not a method", name));
    // Script arguments feed the in-parameters in order; out-parameters get slots of their own.
    std::vector<Param> params = m.Params;
    if (params.empty() && m.MethodType == VT_VARIANT)
      for (size_t i = 0; i < texts.size(); ++i) params.push_back({VT_VARIANT, PARAMFLAG_FIN});
    size_t inCount = 0;
    for (const Param& p : params) inCount += (p.Flags & PARAMFLAG_FOUT) ? 0 : 1;
    if (texts.size() > inCount)
      throw LineError(
          fmt::format("{} takes {} argument(s), {} given", name, inCount, texts.size()));

    std::vector<OleVariant> outs(params.size());
    std::vector<OleVariant> ordered;
    size_t next = 0;
    for (size_t i = 0; i < params.size(); ++i) {
      const Param& p = params[i];
      if (p.Flags & PARAMFLAG_FOUT) {
        ordered.push_back(OleVariant::ByRef(&outs[i]));
      } else if (next < texts.size()) {
        ordered.push_back(ReadValue(texts[next++], p.Type));
      } else if (p.Flags & PARAMFLAG_FOPT) {
        ordered.push_back(OleVariant::Missing());
      } else {
        throw LineError(
            fmt::format("{} takes {} argument(s), {} given", name, inCount, texts.size()));
      }
    }
    std::vector<OleVariant> args(ordered.rbegin(), ordered.rend());
    OleVariant result = Call(name, m.Id, DISPATCH_METHOD, args);

    int32_t code = 0;
    OleVariant description;
    if (hasResult_) {
      OleVariant c = Get("ResultCode");
      OleVariant i;
      if (SUCCEEDED(VariantChangeType(i, c, 0, VT_I4))) code = i.lVal();
      if (hasDescription_) description = Get("ResultCodeDescription");
    }
    if (mode_.Json) {
      Json j = Report(m, "method");
      if (m.MethodType != VT_VOID) j["value"] = JsonValue(result);
      if (hasResult_) j["resultCode"] = code;
      if (hasResult_ && hasDescription_) j["resultText"] = VarToStr(description.Deref());
      PrintJson(j);
      return code == 0;
    }
    std::string line = name + ":";
    if (m.MethodType != VT_VOID) line += " " + ShowValue(result);
    if (hasResult_ && m.MethodType == VT_VOID) line += " " + std::to_string(code);
    if (hasResult_ && hasDescription_) line += " " + ShowValue(description);
    PrintLine(line);
    std::fflush(stdout);
    return code == 0;
  }

  ComPtr<IDispatch> obj_;
  RunMode mode_;
  bool hasResult_ = false;
  bool hasDescription_ = false;
  int line_ = 0;  // the number of the line that runs
  std::map<std::string, Member> members_;
};

// ---------------------------------------------------------------- --addin

// The platform's own object, handed to the add-in's Init; it offers nothing
// by name.
class THostObject final : public velkor::com::TComObject<THostObject, IDispatch> {
 public:
  HRESULT GetTypeInfoCount(uint32_t* Count) override {
    if (Count) *Count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const std::string*, uint32_t Count, LCID, DISPID* Ids) override {
    for (uint32_t i = 0; Ids && i < Count; ++i) Ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, OleVariant*, EXCEPINFO*,
                 uint32_t*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

// A value as 1C passes it; an out place leaves the variant empty.
OleVariant AddinValue(const std::string& Raw) {
  const std::string text = Trim(Raw);
  if (text == "_" || (!text.empty() && text[0] == '>')) return OleVariant();
  if (!text.empty() && text[0] == '@') return OleVariant(ReadFileText(Trim(text.substr(1))));
  if (IsQuoted(text)) return OleVariant(Unquote(text));
  if (SameText(text, "true")) return OleVariant(true);
  if (SameText(text, "false")) return OleVariant(false);
  OleVariant r;
  if (LooksInteger(text) && SUCCEEDED(VariantChangeType(r, OleVariant(text), 0, VT_I4))) return r;
  if ((LooksInteger(text) || LooksDecimal(text)) &&
      SUCCEEDED(VariantChangeType(r, OleVariant(text), 0, VT_R8)))
    return r;
  return OleVariant(text);
}

class AddinScript {
 public:
  AddinScript(ComPtr<IUnknown> object, const RunMode& mode) : mode_(mode) {
    auto need = [&](REFIID iid, void** p, const char* what) {
      if (FAILED(object->QueryInterface(iid, p)))
        throw std::runtime_error(fmt::format("the object has no {}", what));
    };
    need(IID_ILanguageExtender, ext_.PutVoid(), "ILanguageExtender");
    need(IID_IInitDone, init_.PutVoid(), "IInitDone");
    ComPtr<IDispatch> dispatch;
    if (SUCCEEDED(object->QueryInterface(IID_IDispatch, dispatch.PutVoid())) && dispatch)
      dispatch->GetTypeInfo(0, 0, info_.ReleaseAndGetAddressOf());
    Start();
  }

  // Done, then the script's references go.
  ~AddinScript() {
    if (init_) init_->Done();
  }

  int Run(std::istream& in) {
    return RunLines(in, mode_, [&](const std::string& text, int) { return RunLine(text); });
  }

 private:
  static void Check(HRESULT hr, const std::string& what) {
    if (FAILED(hr))
      throw LineError(
          fmt::format("{}: {} (0x{:08X})", what, SysErrorMessage(hr), static_cast<uint32_t>(hr)));
  }

  // What the platform does once the object is made.
  void Start() {
    host_ = ComPtr<IDispatch>(new THostObject());
    Check(init_->Init(host_.Get()), "Init");
    SafeArray info(VT_VARIANT, 1);
    SafeArray* infoPtr = &info;
    Check(init_->GetInfo(&infoPtr), "GetInfo");
    std::string name;
    Check(ext_->RegisterExtensionAs(&name), "RegisterExtensionAs");
    Check(ext_->SetLocale("ru_RU"), "SetLocale");
    int32_t props = 0, methods = 0;
    ext_->GetNProps(&props);
    for (int32_t i = 0; i < props; ++i) {
      std::string eng, rus;
      int32_t readable = 0, writable = 0;
      ext_->GetPropName(i, 0, &eng);
      ext_->GetPropName(i, 1, &rus);
      ext_->IsPropReadable(i, &readable);
      ext_->IsPropWritable(i, &writable);
    }
    ext_->GetNMethods(&methods);
    for (int32_t i = 0; i < methods; ++i) {
      std::string eng, rus;
      int32_t params = 0, retVal = 0;
      ext_->GetMethodName(i, 0, &eng);
      ext_->GetMethodName(i, 1, &rus);
      ext_->GetNParams(i, &params);
      ext_->HasRetVal(i, &retVal);
    }
  }

  // The parameter names of a method from the object's type information.
  std::vector<std::string> ParamNames(const std::string& name) {
    std::vector<std::string> names;
    MEMBERID id = MEMBERID_NIL;
    if (!info_ || FAILED(info_->GetIDsOfNames(&name, 1, &id))) return names;
    std::vector<std::string> all(64);
    uint32_t count = 0;
    if (FAILED(info_->GetNames(id, all.data(), static_cast<uint32_t>(all.size()), &count)))
      return names;
    for (uint32_t i = 1; i < count; ++i) names.push_back(all[i]);
    return names;
  }

  bool RunLine(const std::string& text) {
    size_t end = 0;
    while (end < text.size() && IsNameChar(static_cast<unsigned char>(text[end]))) ++end;
    if (end == 0) throw LineError(fmt::format("a member name is expected: {}", text));
    const std::string name = text.substr(0, end);
    const std::string rest = Trim(text.substr(end));
    if (rest.empty() || rest[0] == '=') {
      int32_t index = -1;
      if (ext_->FindProp(name, &index) != S_OK || index < 0)
        throw LineError(fmt::format("unknown property {}", name));
      if (rest.empty()) {
        OleVariant value;
        Check(ext_->GetPropVal(index, &value), name);
        PrintLine(name + " = " + ShowValue(value));
        return true;
      }
      int32_t writable = 0;
      ext_->IsPropWritable(index, &writable);
      if (!writable) throw LineError(fmt::format("{} is not a writable property", name));
      OleVariant value = AddinValue(rest.substr(1));
      Check(ext_->SetPropVal(index, &value), name);
      return true;
    }
    if (rest[0] != '(' || rest.back() != ')')
      throw LineError(fmt::format("'=' or '(...)' is expected after {}", name));
    return CallMethod(name, SplitArgs(rest.substr(1, rest.size() - 2)));
  }

  bool CallMethod(const std::string& name, const std::vector<std::string>& texts) {
    int32_t index = -1;
    if (ext_->FindMethod(name, &index) != S_OK || index < 0)
      throw LineError(fmt::format("unknown method {}", name));
    int32_t count = 0;
    Check(ext_->GetNParams(index, &count), name);
    if (static_cast<int32_t>(texts.size()) != count)
      throw LineError(fmt::format("{} takes {} argument(s), {} given", name, count, texts.size()));
    SafeArray params(VT_VARIANT, static_cast<uint32_t>(count));
    std::vector<std::string> files(static_cast<size_t>(count));
    std::vector<bool> outs(static_cast<size_t>(count), false);
    for (int32_t i = 0; i < count; ++i) {
      OleVariant def;
      ext_->GetParamDefValue(index, i, &def);
      const std::string t = Trim(texts[static_cast<size_t>(i)]);
      outs[static_cast<size_t>(i)] = t == "_" || (!t.empty() && t[0] == '>');
      if (!t.empty() && t[0] == '>') files[static_cast<size_t>(i)] = Trim(t.substr(1));
      *static_cast<OleVariant*>(params.ElementPtr(i)) = AddinValue(t);
    }
    int32_t hasRet = 0;
    ext_->HasRetVal(index, &hasRet);
    SafeArray* array = &params;
    OleVariant result;
    std::string eng;
    ext_->GetMethodName(index, 0, &eng);
    Check(hasRet ? ext_->CallAsFunc(index, &result, &array) : ext_->CallAsProc(index, &array),
          name);

    PrintLine(name + (hasRet ? ": " + ShowValue(result) : ""));
    const std::vector<std::string> names = ParamNames(eng);
    for (int32_t i = 0; i < count; ++i) {
      if (!outs[static_cast<size_t>(i)]) continue;
      const OleVariant& v = *static_cast<OleVariant*>(params.ElementPtr(i));
      const std::string shown = ShowValue(v);
      const std::string pname =
          static_cast<size_t>(i) < names.size() ? names[static_cast<size_t>(i)] : std::to_string(i);
      PrintLine("  " + pname + " = " + shown);
      if (!files[static_cast<size_t>(i)].empty()) {
        std::ofstream f(files[static_cast<size_t>(i)], std::ios::binary | std::ios::trunc);
        f << shown;
        if (!f) throw LineError(fmt::format("cannot write {}", files[static_cast<size_t>(i)]));
      }
    }
    std::fflush(stdout);
    OleVariant plain = result.Deref();
    if (hasRet && plain.vt() == VT_BOOL && !plain.boolVal()) {
      PrintLine("  " + LastError());
      std::fflush(stdout);
      return false;
    }
    return true;
  }

  // The add-in's own error text, asked as the platform asks it.
  std::string LastError() {
    int32_t index = -1;
    if (ext_->FindMethod("GetLastError", &index) != S_OK || index < 0) return {};
    int32_t count = 0;
    ext_->GetNParams(index, &count);
    SafeArray params(VT_VARIANT, static_cast<uint32_t>(count));
    SafeArray* array = &params;
    OleVariant code;
    if (FAILED(ext_->CallAsFunc(index, &code, &array)) || count < 1) return {};
    return ShowValue(*static_cast<OleVariant*>(params.ElementPtr(0)));
  }

  RunMode mode_;
  ComPtr<ILanguageExtender> ext_;
  ComPtr<IInitDone> init_;
  ComPtr<ITypeInfo> info_;
  ComPtr<IDispatch> host_;
};

constexpr const char* kUsage = "Usage: velkor-script [OPTION]... FILE|-\n";

constexpr const char* kHelp = R"(       velkor-script [--progid PROGID] --list [--describe]
Runs an automation script against a COM object, one line at a time, through
IDispatch by name. FILE "-" reads the script from standard input.

Options:
  --progid PROGID  the object's ProgID or class id {...} (default Addin.Velkor)
  --addin          the object is a 1C add-in: play the 1C platform
  --keep-going     run on after a method that failed (ResultCode not 0, or an
                   add-in's false); on standard input also after a line that
                   cannot run; the exit status still tells
  --json           print one JSON object a line run, for programs that drive
                   the script (not with --addin)
  --list           print the object's members from its type information
                   (name, kind, dispid, Russian name, type) and exit
  --describe       with --list: add what each member does (the driver's
                   object only)
  -h, --help       print this help and exit

Script lines:
  # text           a comment (blank lines are skipped too)
  Name = value     put a property; the value is read by the property's type
  Name             read a property, or call a method without arguments
  Name(a, b)       call a method with arguments
  sleep MS         wait MS milliseconds
Values: "text" or 'text' is a text as it is; true or false; numbers with a
point (46.50); dates dd.mm.yyyy [h:mm:ss]; @path the text of the file (a path
from the current folder), e.g. DeclarativeInput = @receipt.json.
With --addin a method takes all its parameters, "_" an out place and ">path"
one also written to the file.

Exit status: 0 every line ran, 1 a method failed, 2 a line could not run, a
bad option, or no object could be made.

Example: the driver's status from a register on COM1
  printf 'ComNumber = 1\nBaudRate = 6\nPassword = 30\nConnect\nGetECRStatus\n' |
    velkor-script --json -
See velkor-script(1) and velkor-script(5).
)";

// A usage error: one line, status 2.
int Refuse(const std::string& text) {
  return velkor::cmdline::Refuse("velkor-script", text);
}

bool IsHint(HRESULT hr, const std::string& progID) {
  return hr == REGDB_E_CLASSNOTREG || (hr == CO_E_CLASSSTRING && progID.rfind('{', 0) != 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string progID = "Addin.Velkor", file;
  bool keepGoing = false, addin = false, json = false, list = false, describe = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fmt::print("{}{}", kUsage, kHelp);
      return 0;
    } else if (arg == "--progid") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0')
        return Refuse("option '--progid' needs a ProgID");
      progID = argv[++i];
    } else if (arg.rfind("--progid=", 0) == 0) {
      progID = arg.substr(9);
      if (progID.empty()) return Refuse("option '--progid' needs a ProgID");
    } else if (arg == "--keep-going") {
      keepGoing = true;
    } else if (arg == "--addin") {
      addin = true;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--list") {
      list = true;
    } else if (arg == "--describe") {
      describe = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Refuse(fmt::format("unknown option '{}'", arg));
    } else if (!file.empty()) {
      return Refuse(fmt::format("one script only, not '{}' too", arg));
    } else {
      file = arg;
    }
  }
  if (list && !file.empty()) return Refuse("--list takes no script");
  if (describe && !list) return Refuse("--describe goes with --list");
  if (json && addin) return Refuse("--json does not go with --addin");
  if (file.empty() && !list) {
    fmt::print(stderr, "{}Try 'velkor-script --help' for more.\n", kUsage);
    return 2;
  }

  std::ifstream stream;
  if (!file.empty() && file != "-") {
    stream.open(file);
    // A folder opens, and would read as an empty script that ran.
    std::error_code ec;
    const int error = !stream ? errno : std::filesystem::is_directory(file, ec) ? EISDIR : 0;
    if (error != 0) {
      fmt::print(stderr, "velkor-script: cannot open {}: {}\n", file, std::strerror(error));
      return 2;
    }
  }

  CoInitialize(nullptr);
  int status;
  {
    // End-of-thread notifications (a finished firmware update) run here.
    velkor::dispatch::DispatcherThread dispatcher;
    CLSID clsid;
    HRESULT hr = CLSIDFromString(progID, &clsid);
    ComPtr<IUnknown> object;
    if (SUCCEEDED(hr))
      hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                            addin ? IID_IUnknown : IID_IDispatch, object.PutVoid());
    if (FAILED(hr)) {
      ComPtr<IErrorInfo> info;
      std::string detail;
      if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info)
        info->GetDescription(&detail);
      fmt::print(stderr, "velkor-script: cannot create {}: {} (0x{:08X}){}{}\n", progID,
                 SysErrorMessage(hr), static_cast<uint32_t>(hr),
                 detail.empty() ? "" : ": " + detail,
                 IsHint(hr, progID) ? "; run velkor-regsvr on libvelkor.so" : "");
      return 2;
    }
    std::istream& in = file == "-" ? std::cin : stream;
    const RunMode mode{keepGoing, keepGoing && file == "-", json};
    if (list) {
      ComPtr<IDispatch> dispatch;
      if (FAILED(object->QueryInterface(IID_IDispatch, dispatch.PutVoid())) || !dispatch) {
        fmt::print(stderr, "velkor-script: {} has no IDispatch\n", progID);
        status = 2;
      } else {
        status = ListMembers(dispatch.Get(), progID, describe);
      }
    } else if (addin) {
      try {
        AddinScript script(std::move(object), mode);
        status = script.Run(in);
      } catch (const std::exception& e) {
        fmt::print(stderr, "velkor-script: {}\n", e.what());
        status = 2;
      }
    } else {
      ComPtr<IDispatch> dispatch(static_cast<IDispatch*>(object.Get()));
      Script script(dispatch, mode);
      status = script.Run(in);
    }
  }
  CoUninitialize();
  return status;
}
