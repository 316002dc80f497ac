// velkor-script: runs an automation script against an object, one line at a
// time, through IDispatch by name.
//
//   velkor-script [--progid PROGID] [--keep-going] FILE|-
//
// Lines: "# comment" and blank lines are skipped; "Name = value" puts a
// property, the value read by the property's declared type; "Name" reads a
// property ("Name = value") or calls a method ("Name: RESULT"); "Name(a, b)"
// calls a method with arguments; "sleep MS" waits MS milliseconds. After a
// method call the object's
// ResultCodeDescription follows the result and a non-zero ResultCode stops the
// script with status 1 (--keep-going runs on and still ends with 1). A line
// that cannot run stops the script with "line N: reason" and status 2.

#include <fmt/format.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComObj.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/LateBound.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/com/OleVariant.h"
#include "platform/com/TypeInfo.h"

namespace {

struct Param {
  VARTYPE Type;
  uint16_t Flags;
};

struct Member {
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

// The script's text for a value of the declared type.
OleVariant ReadValue(const std::string& raw, VARTYPE type) {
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
  switch (type) {
    case VT_BOOL:
      if (SameText(plain, "true")) return OleVariant(true);
      if (SameText(plain, "false")) return OleVariant(false);
      if (LooksInteger(plain))
        return OleVariant(convert(OleVariant(plain), VT_I8, "a number").llVal() != 0);
      throw LineError(fmt::format("'{}' is not true or false", plain));
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
      if (!LooksInteger(plain)) throw LineError(fmt::format("'{}' is not an integer", plain));
      return convert(OleVariant(plain), type, "an integer");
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

class Script {
 public:
  Script(ComPtr<IDispatch> object, bool keepGoing)
      : obj_(std::move(object)), keepGoing_(keepGoing) {
    LoadMembers();
    hasResult_ = Lookup("ResultCode") && Lookup("ResultCode")->HasGet;
    hasDescription_ = Lookup("ResultCodeDescription") && Lookup("ResultCodeDescription")->HasGet;
  }

  // 0 when every line ran, 1 after a non-zero ResultCode, 2 at a line that cannot run.
  int Run(std::istream& in) {
    std::string line;
    int number = 0, status = 0;
    while (std::getline(in, line)) {
      ++number;
      if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a UTF-8 mark
      std::string text = Trim(line);
      if (text.empty() || text[0] == '#') continue;
      try {
        if (IsSleep(text)) continue;
        if (!RunLine(text)) {
          status = 1;
          if (!keepGoing_) return 1;
        }
      } catch (const LineError& e) {
        std::cout.flush();
        fmt::print(stderr, "line {}: {}\n", number, e.what());
        return 2;
      }
    }
    return status;
  }

 private:
  // "sleep MS": waits, and is done.
  static bool IsSleep(const std::string& text) {
    if (text.rfind("sleep", 0) != 0 ||
        (text.size() > 5 && !std::isspace(static_cast<unsigned char>(text[5]))))
      return false;
    std::string ms = Trim(text.substr(5));
    if (ms.empty() || ms.size() > 9 || ms.find_first_not_of("0123456789") != std::string::npos)
      throw LineError("sleep needs a number of milliseconds");
    std::cout.flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(ms)));
    return true;
  }

  void LoadMembers() {
    ComPtr<ITypeInfo> info;
    if (FAILED(obj_->GetTypeInfo(0, 0, info.ReleaseAndGetAddressOf())) || !info) return;
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) return;
    for (uint32_t i = 0; i < attr->cFuncs; ++i) {
      FUNCDESC* f = nullptr;
      if (FAILED(info->GetFuncDesc(i, &f))) continue;
      std::string name;
      if (SUCCEEDED(info->GetDocumentation(f->memid, &name, nullptr, nullptr, nullptr))) {
        Member& m = members_[velkor::com::FoldName(name)];
        m.Id = f->memid;
        if (f->invkind == INVOKE_PROPERTYGET) m.HasGet = true;
        if (f->invkind == INVOKE_PROPERTYPUT || f->invkind == INVOKE_PROPERTYPUTREF) {
          m.HasPut = true;
          if (f->cParams > 0) m.PutType = f->lprgelemdescParam[f->cParams - 1].tdesc.vt;
        }
        if (f->invkind == INVOKE_FUNC) {
          m.HasMethod = true;
          m.MethodType = f->elemdescFunc.tdesc.vt;
          for (int16_t p = 0; p < f->cParams; ++p) {
            const ELEMDESC& e = f->lprgelemdescParam[p];
            VARTYPE vt = e.tdesc.vt == VT_PTR && e.tdesc.lptdesc ? e.tdesc.lptdesc->vt : e.tdesc.vt;
            m.Params.push_back({vt, e.paramdesc.wParamFlags});
          }
        }
      }
      info->ReleaseFuncDesc(f);
    }
    info->ReleaseTypeAttr(attr);
  }

  const Member* Lookup(const std::string& name) {
    auto it = members_.find(velkor::com::FoldName(name));
    if (it != members_.end()) return &it->second;
    // No type information for it: ask the object itself.
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(obj_->GetIDsOfNames(IID_NULL, &name, 1, 0, &id))) return nullptr;
    Member& m = members_[velkor::com::FoldName(name)];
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
      return true;
    }
    if (rest.empty()) {
      const Member& m = Require(name);
      if (m.HasGet && !m.HasMethod) {
        std::vector<OleVariant> none;
        OleVariant v = Call(name, m.Id, DISPATCH_PROPERTYGET, none);
        fmt::print("{} = {}\n", name, ShowValue(v));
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

    std::string line = name + ":";
    if (m.MethodType != VT_VOID) line += " " + ShowValue(result);
    int32_t code = 0;
    if (hasResult_) {
      OleVariant c = Get("ResultCode");
      OleVariant i;
      if (SUCCEEDED(VariantChangeType(i, c, 0, VT_I4))) code = i.lVal();
      if (m.MethodType == VT_VOID) line += " " + std::to_string(code);
    }
    if (hasResult_ && hasDescription_) line += " " + ShowValue(Get("ResultCodeDescription"));
    fmt::print("{}\n", line);
    std::fflush(stdout);
    return code == 0;
  }

  ComPtr<IDispatch> obj_;
  bool keepGoing_;
  bool hasResult_ = false;
  bool hasDescription_ = false;
  std::map<std::string, Member> members_;
};

int Usage() {
  fmt::print(stderr, "Usage: velkor-script [--progid PROGID] [--keep-going] FILE|-\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string progID = "Addin.Velkor", file;
  bool keepGoing = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--progid" && i + 1 < argc)
      progID = argv[++i];
    else if (arg.rfind("--progid=", 0) == 0)
      progID = arg.substr(9);
    else if (arg == "--keep-going")
      keepGoing = true;
    else if (file.empty() && (arg == "-" || arg.rfind("--", 0) != 0))
      file = arg;
    else
      return Usage();
  }
  if (file.empty()) return Usage();

  std::ifstream stream;
  if (file != "-") {
    stream.open(file);
    if (!stream) {
      fmt::print(stderr, "velkor-script: cannot open {}\n", file);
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
    ComPtr<IDispatch> object;
    if (SUCCEEDED(hr))
      hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.PutVoid());
    if (FAILED(hr)) {
      ComPtr<IErrorInfo> info;
      std::string detail;
      if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info)
        info->GetDescription(&detail);
      fmt::print(stderr, "velkor-script: cannot create {}: {} (0x{:08X}){}\n", progID,
                 SysErrorMessage(hr), static_cast<uint32_t>(hr),
                 detail.empty() ? "" : ": " + detail);
      return 2;
    }
    Script script(object, keepGoing);
    status = script.Run(file == "-" ? std::cin : stream);
  }
  CoUninitialize();
  return status;
}
