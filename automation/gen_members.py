#!/usr/bin/env python3
"""Generates the automation object's code from its member table.

    gen_members.py MEMBERS.tsv INTERFACES.tsv OUTDIR
    gen_members.py --addins ADDINS.tsv CLASSES.tsv OUTDIR
                                              the 1C add-ins' interfaces
    gen_members.py --waiting MEMBERS.tsv      lists the waiting rows and what
                                              each waits for
    gen_members.py --reference MEMBERS.tsv INTERFACES.tsv FILE
                                              writes the member reference
                                              (doc/members.md) into FILE

Writes into OUTDIR:
  VelkorInterfaces.h   the interfaces IVelkor ... IVelkor49 and ITableWriter,
                       with the type library's enumerations and their GUIDs
  VelkorTypeInfo.cpp   the type information of every interface of the chain
  VelkorMemberRows.h   the member table as C++ data (rows in table order) and
                       the enumerations with their values and help strings
  VelkorMemberRows.cpp
  VelkorAddinLists.h   the members as 1C sees them: properties and methods of
  VelkorAddinLists.cpp the dispatch view of IVelkor49, in its order
  VelkorMembers.inc    the member declarations, to include in the class body
                       of the automation object
  VelkorForwarding.inc the member bodies (see the comment at its top)
  VelkorClient.h       velkor::client::TVelkor, the driver's object as a client
  VelkorClient.cpp     calls it: one value-returning member a row of the chain
  VelkorInterfacesC.h  the chain's C form: a vtable struct of function pointers
                       an interface, the IIDs, the class id and the ProgID
  VelkorCForm.cpp      the bridge that serves that C form over the C++ slots
  VelkorMemberDescriptions.h
  VelkorMemberDescriptions.cpp
                       what each member of the chain does, by name
  VelkorMemberReference.md
                       the member reference, as doc/members.md must read

With --addins, from the add-ins' table (the columns of MEMBERS.tsv) and their
classes (interface, IID, coclass, CLSID, help string, member count), into
OUTDIR/onec:
  AddinInterfaces.h    each add-in's dual interface and its class id
  AddinTypeInfo.cpp    their type information
  <interface>.inc      an interface's member declarations, for the class body
                       of the add-in that implements them (no forwarding: each
                       add-in writes its own bodies)
"""

import os
import sys

CHAIN_HELP = "Korvath: Ostvel"

# The type library's enumerations, in its order: name, GUID, help string ("" for
# none) and the values as declared. Six of them type properties; the others name the
# values of integer properties.
ENUMS = [
    ("TCashControlProtocol", "{62852BA1-BB9A-4F20-8A49-D468DD4E208D}", "",
     [("cpCashControl", 0), ("cpPOSControl", 1), ("cpCashControl_2_11", 2)]),
    ("TBarcodePrintType", "{0AA43B52-4716-412E-A98A-820E2A1AC118}", "",
     [("TBarcodePrintType_DUMMY", 0)]),
    ("TBarcodeAlignment", "{C5BF452D-714A-455F-B2C4-A8608B9AA08F}", "Выравнивание штрих-кода",
     [("baCenter", 0), ("baLeft", 1), ("baRight", 2)]),
    ("TFinishDocumentMode", "{9F03A9A9-3C13-4567-807D-21914931D3D6}", "Режим завершения документа",
     [("fdmTrailerDisabled", 0), ("fdmTrailerEnabled", 1)]),
    ("TBufferingType", "{D513C520-F51E-443C-9B9D-74B3D8EA10C2}", "",
     [("BUFFERING_TYPE_NONE", 0), ("BUFFERING_TYPE_RECEIPT", 1)]),
    ("TModelParamId", "{2487E61F-8602-4D9D-B353-429C73E7729E}", "", [
        ("mpCapJrnSensor", 1), ("mpCapJrnOpticalSensor", 2), ("mpCapJrnLeverSensor", 3),
        ("mpCapRecSensor", 4), ("mpCapRecOpticalSensor", 5), ("mpCapRecLeverSensor", 6),
        ("mpCapSlpDocumentHiSensor", 7), ("mpCapSlpDocumentLoSensor", 8), ("mpCapCoverSensor", 9),
        ("mpCapEKLZOverflowSensor", 10), ("mpCapTaxCalc", 11), ("mpTaxCalcField", 12),
        ("mpCapCashDrawerAsPresenter", 13), ("mpCapCashDrawerSensor", 14),
        ("mpCapPrsPaperInSensor", 15), ("mpCapPrsPaperOutSensor", 16), ("mpCapPresenter", 17),
        ("mpCapPresenterCommands", 18), ("mpCapBillAcceptor", 19), ("mpCapSlip", 20),
        ("mpCapNonfiscalDocument", 21), ("mpCapJournal", 22), ("mpCapTaxKeyboard", 23),
        ("mpFont1Width", 24), ("mpFont2Width", 25), ("mpSwapLineBytes", 26),
        ("mpFirstDrawLine", 27), ("mpCapVazuRovo", 28), ("mpInnDigitCount", 29),
        ("mpRnmDigitCount", 30), ("mpID", 31), ("mpModelID", 32), ("mpName", 33),
        ("mpCapEJournal", 34), ("mpCapCutterPresent", 35), ("mpOperRegNumber", 1000),
        ("mpCashRegNumber", 2000), ("mpDefaultTaxPassword", 36), ("mpDefaultSysPassword", 37),
        ("mpLongRnmDigitCount", 38), ("mpLongSerialDigitCount", 39), ("mpCapTaxPasswordLock", 40),
        ("mpCapInnLeadingZeros", 41), ("mpCapRnmLeadingZeros", 42), ("mpBluetoothTableNumber", 43),
        ("mpCapAltProtocol", 44), ("mpCapWrapNonFiscalString", 45),
        ("mpCapWrapWithFontNonFiscapString", 46), ("mpCapWrapFiscalString", 47),
        ("mpCapWrapWithFontFiscalString", 48), ("mpCapChiefCashier", 49),
        ("mpCapLastPrintResult", 50), ("mpCapLoadBlockGraphics", 51),
        ("mpCapErrorDescription", 52), ("mpMaxCmdLength", 53), ("mpCapPrintFlagsGraphics", 54),
        ("mpMaxLineWidth", 55), ("mpCapRecSensorVert", 56), ("mpCashRegNumberEx", 3000),
        ("mpCapSKNO", 57), ("mpCapDrawScale", 58), ("mpCap2DBarcode", 59), ("mpCapMFP", 60),
        ("mpCapEJ5", 61), ("mpCapGraphics512", 62), ("mpMaxLineWidth512", 63),
        ("mpMaxLineCount512", 64), ("mpHeaderTableNumber", 65), ("mpTrailerTableNumber", 66),
        ("mpHeaderStartRow", 67), ("mpTrailerStartRow", 68), ("mpNumHeaderLines", 69),
        ("mpNumTrailerLines", 70), ("mpCapFN", 71), ("mpFSTableNumber", 72),
        ("mpOFDTableNumber", 73), ("mpCapEoD", 74), ("mpEmbeddedTableNumber", 75),
        ("mpFFDVersionTableNumber", 76), ("mpFFDVersionFieldNumber", 77),
        ("mpCapTagAutoPrint", 78), ("mpCap2DBarcodeFooter", 79), ("mpCapFN11", 80),
        ("mpCapCorrectionAsRec", 81), ("mpCapExtendedErrorCode", 82),
        ("mpCapFDExtendedAnswer", 83), ("mpCapAuthorization", 84),
    ]),
    ("TStatusCommand", "{63164DEF-4ACE-4D4F-AA4F-306D920FB22D}", "",
     [("STATUS_COMMAND_DRIVER_SELECTION", 0), ("STATUS_COMMAND_SHORT", 1),
      ("STATUS_COMMAND_LONG", 2)]),
    ("TBinaryConversion", "{B2A2C5C2-47CA-4721-8B36-4D3EBD426C86}", "",
     [("BINARY_CONVERSION_NONE", 0), ("BINARY_CONVERSION_HEX", 1)]),
    ("TCodePage", "{B6E7D8B8-24E5-459D-8365-748E40050D31}", "",
     [("CODE_PAGE_DEFAULT", 0), ("CODE_PAGE_RUSSIAN", 1), ("CODE_PAGE_ARMENIAN_UNICODE", 2),
      ("CODE_PAGE_ARMENIAN_ANSI", 3), ("CODE_PAGE_KAZAKH_UNICODE", 4),
      ("CODE_PAGE_TURKMEN_UNICODE", 5)]),
    ("TTagType", "{DC4CEEB8-B627-435C-BB90-39D279622E4E}", "",
     [("ttByte", 0), ("ttUint16", 1), ("ttUInt32", 2), ("ttVLN", 3), ("ttFVLN", 4),
      ("ttBitMask", 5), ("ttUnixTime", 6), ("ttString", 7), ("ttSTLV", 8), ("ttByteArray", 9),
      ("ttStringNotFixed", 10), ("ttFVLND", 11)]),
    ("TFileType", "{E16571D2-84A8-4253-AFD9-6130DFDC84AC}", "ТипФайла",
     [("ftLoader", 0), ("ftFirmware", 1)]),
    ("TRequestDocumentType", "{A3E36025-FBDB-465D-B4B9-5B5C21BE42BA}",
     "Тип запрашиваемого документа", [("rdtDocument", 0), ("rdtRegistration", 1)]),
    ("TFwUpdateMethod", "{7255D6E8-FC86-4C74-AF92-41F7025A96C1}", "Метод обновления прошивки",
     [("umDFU", 0), ("umXModem", 1)]),
    ("TLogLevel", "{9BE57586-E608-428C-A3A9-7B7FF295A736}", "",
     [("llTrace", 0), ("llDebug", 1), ("llInfo", 2), ("llWarning", 3), ("llError", 4),
      ("llCritical", 5)]),
]
ENUM_NAMES = {e[0] for e in ENUMS}

# type -> (VARTYPE, C++ value type, C++ in-parameter type)
TYPES = {
    "int": ("VT_I4", "int32_t", "int32_t"),
    "vtint": ("VT_INT", "int32_t", "int32_t"),
    "uint": ("VT_UI4", "uint32_t", "uint32_t"),
    "bool": ("VT_BOOL", "VARIANT_BOOL", "VARIANT_BOOL"),
    "string": ("VT_BSTR", "std::string", "const std::string&"),
    "currency": ("VT_CY", "Currency", "Currency"),
    "date": ("VT_DATE", "TDateTime", "TDateTime"),
    "double": ("VT_R8", "double", "double"),
    "variant": ("VT_VARIANT", "OleVariant", "const OleVariant&"),
    "single": ("VT_R4", "float", "float"),
    "dispatch": ("VT_DISPATCH", "IDispatch*", "IDispatch*"),
}
for _e in ENUM_NAMES:
    TYPES[_e] = ("VT_I4", _e, _e)

KINDS = ("method", "get", "put", "getput")
TARGET_KINDS = ("field", "store", "acc", "op", "own")
WAITS = "waits:"
CONVERSIONS = ("-", "copy", "bool", "bool16", "wordbool", "u8", "u16", "u32", "low32", "hwnd", "price", "ansi",
               "ansitext")
FLAGS = ("secret", "nolog", "nologput", "notresult", "logu32", "logi32", "puthelp")
LOG_NAME = "log="
LOG_TEXT = "logtext="


class TableError(Exception):
    pass


class Member:
    def __init__(self, cells, line):
        (self.iface, slot, self.name, rus, dispid, self.kind, self.type, params, self.target,
         self.conv, flags) = cells[:11]
        # What the member does, one line ("" where the table has no such column).
        self.description = "" if len(cells) < 12 or cells[11] == "-" else cells[11]
        self.line = line
        self.slot = int(slot)
        if len(rus) < 2 or rus[0] != '"' or rus[-1] != '"':
            raise TableError(f"line {line}: the 1C name must be quoted")
        self.rus = rus[1:-1]
        self.dispid = None if dispid == "-" else int(dispid)
        self.params = [] if params == "-" else [tuple(p.split(":")) for p in params.split(",")]
        self.flags = set() if flags == "-" else set(flags.split(","))
        if self.kind not in KINDS:
            raise TableError(f"line {line}: unknown kind {self.kind}")
        if self.type not in TYPES and self.type != "void":
            raise TableError(f"line {line}: unknown type {self.type}")
        if self.conv not in CONVERSIONS:
            raise TableError(f"line {line}: unknown conversion {self.conv}")
        # log=NAME: the accessors log under Get_NAME and Set_NAME.
        self.log_name = self.name
        log_flags = [f for f in self.flags if f.startswith(LOG_NAME)]
        if log_flags:
            self.log_name = log_flags[0][len(LOG_NAME):]
            if len(log_flags) > 1 or not self.log_name.isidentifier() or self.kind == "method":
                raise TableError(f"line {line}: log= gives a property one log name")
        # logtext=NAME: the value line shows the engine accessor NAME's text.
        self.log_text = None
        text_flags = [f for f in self.flags if f.startswith(LOG_TEXT)]
        if text_flags:
            self.log_text = text_flags[0][len(LOG_TEXT):]
            if (len(text_flags) > 1 or not self.log_text.isidentifier() or self.kind != "get"
                    or self.type != "string"):
                raise TableError(f"line {line}: logtext= gives a string get property one accessor")
        named = {f for f in self.flags if not f.startswith(LOG_NAME) and not f.startswith(LOG_TEXT)}
        if named - set(FLAGS):
            raise TableError(f"line {line}: unknown flags {named - set(FLAGS)}")
        if "puthelp" in self.flags and self.kind != "getput":
            raise TableError(f"line {line}: puthelp is for a property read and written")
        for p in self.params:
            if len(p) != 3 or p[1] not in TYPES or p[2] not in ("in", "out", "retval"):
                raise TableError(f"line {line}: bad parameter {':'.join(p)}")
        # What a row that is not wired yet waits for; "" for the others.
        self.waits = ""
        if self.target.startswith(WAITS):
            self.waits = self.target[len(WAITS):].strip()
            if not self.waits:
                raise TableError(f"line {line}: waits: names what the member waits for")
        else:
            for part in self.target.split("|"):
                if part.startswith(WAITS):
                    raise TableError(f"line {line}: waits: stands for the whole target")
                if part not in ("-", "chain") and part.split(":", 1)[0] not in TARGET_KINDS:
                    raise TableError(f"line {line}: unknown target {part}")

    @property
    def readable(self):
        return self.kind in ("get", "getput")

    @property
    def writable(self):
        return self.kind in ("put", "getput")

    def targets(self):
        """(get target, put target) of a property, or (target, None) of a method."""
        if self.target == "-" or self.waits:
            return None, None
        if "|" in self.target:
            g, p = self.target.split("|")
            return (None if g == "-" else g), (None if p == "-" else p)
        return self.target, self.target


def table_lines(path, count):
    """(line number, cells) of every row of a tab-separated table."""
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            raw = raw.rstrip("\n")
            if not raw or raw.startswith("#"):
                continue
            cells = raw.split("\t")
            if len(cells) != count:
                raise TableError(f"{path}:{n}: {len(cells)} cells instead of {count}")
            yield n, cells


def read_rows(path, count=12):
    """The rows of a member table: the driver's has a description column (12
    cells), the add-ins' table has none (11)."""
    return [Member(cells, n) for n, cells in table_lines(path, count)]


def check_descriptions(rows):
    """Every member of the chain says what it does, in one line that a C
    comment and a Markdown table cell can hold."""
    for m in rows:
        if m.iface == "ITableWriter":
            continue
        d = m.description
        if not d:
            raise TableError(f"line {m.line}: {m.name} has no description")
        # A C comment ends at */, and a backslash or a trigraph ??/ at its end would
        # join the next line of a macro.
        if d != d.strip() or "*/" in d or "\\" in d or "??" in d:
            raise TableError(f"line {m.line}: the description of {m.name} has stray blanks, */, ?? or \\")


def read_interfaces(path):
    out = []
    with open(path, encoding="utf-8") as f:
        for raw in f:
            raw = raw.rstrip("\n")
            if raw and not raw.startswith("#"):
                name, iid, base = raw.split("\t")
                out.append((name, iid, base))
    return out


def cstr(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def accessor_names(m):
    """The C++ names of a member's vtable entries, in order."""
    if m.kind == "method":
        return [m.name]
    names = []
    if m.readable:
        names.append("Get_" + m.name)
    if m.writable:
        names.append("Set_" + m.name)
    return names


def signature(m, entry):
    vt, ctype, intype = TYPES.get(m.type, (None, None, None))
    if entry.startswith("Get_") and m.kind != "method":
        return f"HRESULT {entry}({ctype}* Value)"
    if entry.startswith("Set_") and m.kind != "method":
        return f"HRESULT {entry}({intype} Value)"
    args = []
    for pname, ptype, pdir in m.params:
        _, pc, pin = TYPES[ptype]
        args.append(f"{pc}* {pname}" if pdir in ("out", "retval") else f"{pin} {pname}")
    return f"HRESULT {entry}({', '.join(args)})"


def check(rows, ifaces):
    names = [i[0] for i in ifaces]
    by_iface = {n: [] for n in names}
    for m in rows:
        if m.iface not in by_iface:
            raise TableError(f"line {m.line}: unknown interface {m.iface}")
        by_iface[m.iface].append(m)
    for n, ms in by_iface.items():
        if [m.slot for m in ms] != list(range(1, len(ms) + 1)):
            raise TableError(f"{n}: slots are not 1..{len(ms)} in table order")
    return by_iface


# ---------------------------------------------------------------- outputs

HEADER = "// Generated by automation/gen_members.py from automation/members.tsv; do not edit.\n"


def gen_interfaces(ifaces, by_iface):
    o = [HEADER, "#pragma once\n",
         "#include <cstdint>\n#include <string>\n",
         '#include "foundation/DriverTypes.h"',
         '#include "platform/com/Dispatch.h"',
         '#include "platform/com/OleVariant.h"',
         '#include "platform/com/TypeInfo.h"',
         '#include "platform/com/Unknown.h"\n']
    # Guarded, so that a unit declaring the same enumeration for its own use
    # (the engine's barcode renderer) can share it in one translation unit.
    # The type information has no entries for enumerations: their GUIDs stand
    # here, their help strings in the row table.
    for e, guid, _, values in ENUMS:
        o.append(f"#ifndef VELKOR_ENUM_{e}")
        o.append(f"#define VELKOR_ENUM_{e}")
        if len(values) <= 3:
            body = ", ".join(f"{k} = {v}" for k, v in values)
            o.append(f"enum {e} : int32_t {{ {body} }};")
        else:
            o.append(f"enum {e} : int32_t {{")
            o.extend(f"  {k} = {v}," for k, v in values)
            o.append("};")
        o.append("#endif")
        o.append(f"inline constexpr GUID GUID_{e} = velkor::com::MakeGUID(\"{guid}\");")
    o.append("")
    for name, iid, base in ifaces:
        o.extend(interface_struct(name, iid, base, by_iface[name], name != "ITableWriter"))
        o.append("")
    return "\n".join(o) + "\n"


def interface_struct(name, iid, base, members, typeinfo):
    """The C++ declaration of one interface and its IID constant."""
    o = [f"struct {name} : {base} {{",
         f"  static constexpr IID iid = velkor::com::MakeGUID(\"{iid}\");",
         f"  using Base = {base};"]
    if typeinfo:
        o.append("  static velkor::com::TTypeInfo& TypeInfo();")
    for m in members:
        if m.description:
            o.append(f"  // {m.description}")
        for entry in accessor_names(m):
            o.append(f"  virtual {signature(m, entry)} = 0;")
    o += ["\n protected:", f"  ~{name}() = default;", "};",
          f"inline constexpr IID IID_{name} = {name}::iid;"]
    return o


def gen_typeinfo(ifaces, by_iface, include="automation/VelkorInterfaces.h", helps=None,
                 header=None, out_start=None):
    o = [header or HEADER, f'#include "{include}"\n', "namespace {\n",
         "using namespace velkor::com;\n"]
    for name, _, _ in ifaces:
        if name == "ITableWriter":
            continue
        params = []
        entries = []
        for m in by_iface[name]:
            vt = TYPES[m.type][0] if m.type != "void" else "VT_VOID"
            help_ = cstr(m.rus)
            if m.kind == "method":
                ins = [p for p in m.params if p[2] != "retval"]
                if ins:
                    pname = f"k{name}_{m.name}_Params"
                    cells = ", ".join(
                        f"{{{cstr(p[0])}, {TYPES[p[1]][0]}, "
                        f"{'PARAMFLAG_FIN' if p[2] == 'in' else 'PARAMFLAG_FOUT'}}}" for p in ins)
                    params.append(f"constexpr TParamInfo {pname}[] = {{{cells}}};")
                    entries.append(f"    Method<&{name}::{m.name}>({cstr(m.name)}, {m.dispid}, "
                                   f"{vt}, {pname}, {help_}),")
                else:
                    entries.append(f"    Method<&{name}::{m.name}>({cstr(m.name)}, {m.dispid}, "
                                   f"{vt}, {help_}),")
            else:
                if m.readable:
                    # A puthelp property gives its 1C name on the put entry alone.
                    get_help = cstr("") if "puthelp" in m.flags else help_
                    entries.append(f"    PropGet<&{name}::Get_{m.name}>({cstr(m.name)}, "
                                   f"{m.dispid}, {vt}, {get_help}),")
                if m.writable:
                    entries.append(f"    PropPut<&{name}::Set_{m.name}>({cstr(m.name)}, "
                                   f"{m.dispid}, {vt}, {help_}),")
        o.extend(params)
        o.append(f"constexpr TMemberInfo k{name}Members[] = {{")
        o.extend(entries)
        o.append("};\n")
    o.append("}  // namespace\n")
    for name, _, base in ifaces:
        if name == "ITableWriter":
            continue
        base_info = "nullptr" if base == "IDispatch" else f"&{base}::TypeInfo()"
        o.append(f"velkor::com::TTypeInfo& {name}::TypeInfo() {{")
        help_ = helps[name] if helps else CHAIN_HELP
        extra = f", velkor::com::TOutStart::{out_start}" if out_start else ""
        o.append(f"  static velkor::com::TTypeInfo info({name}::iid, \"{name}\", "
                 f"k{name}Members, {base_info}, {cstr(help_)}{extra});")
        o.append("  return info;")
        o.append("}\n")
    return "\n".join(o) + "\n"


def gen_rows(rows):
    h = [HEADER, "#pragma once\n", "#include <cstdint>\n#include <span>\n",
         "namespace velkor::automation {\n",
         "// One row of the member table, as the table file gives it (\"\" for \"-\").",
         "struct TMemberRow {",
         "  const char* Interface;",
         "  int Slot;",
         "  const char* Name;",
         "  const char* RusName;",
         "  int32_t DispId;  // -1 for ITableWriter's rows",
         "  const char* Kind;",
         "  const char* Type;",
         "  const char* Params;",
         "  const char* Target;",
         "  const char* Conversion;",
         "  const char* Flags;",
         "  const char* Waits;  // what a waits: row waits for, \"\" for the others",
         "};\n",
         "// Every row, in table order.",
         "std::span<const TMemberRow> MemberRows();\n",
         "// The type library's enumerations, in its order.",
         "struct TEnumValueRow {",
         "  const char* Name;",
         "  int32_t Value;",
         "};",
         "struct TEnumRow {",
         "  const char* Name;",
         "  const char* Guid;",
         "  const char* HelpString;  // \"\" for none",
         "  std::span<const TEnumValueRow> Values;  // in declaration order",
         "};",
         "std::span<const TEnumRow> EnumRows();\n",
         "}  // namespace velkor::automation"]
    c = [HEADER, '#include "automation/VelkorMemberRows.h"\n', "namespace velkor::automation {\n",
         "namespace {\n", "constexpr TMemberRow kRows[] = {"]

    def cell(v):
        return cstr("" if v == "-" else v)

    for m in rows:
        params = ",".join(":".join(p) for p in m.params)
        flags = ",".join(sorted(m.flags))
        c.append(f"    {{{cstr(m.iface)}, {m.slot}, {cstr(m.name)}, {cstr(m.rus)}, "
                 f"{-1 if m.dispid is None else m.dispid}, {cstr(m.kind)}, {cstr(m.type)}, "
                 f"{cstr(params)}, {cell(m.target)}, {cell(m.conv)}, {cstr(flags)}, "
                 f"{cstr(m.waits)}}},")
    c.append("};\n")
    for e, _, _, values in ENUMS:
        cells = ", ".join(f"{{{cstr(k)}, {v}}}" for k, v in values)
        c.append(f"constexpr TEnumValueRow k{e}Values[] = {{{cells}}};")
    c.append("constexpr TEnumRow kEnums[] = {")
    for e, guid, help_, _ in ENUMS:
        c.append(f"    {{{cstr(e)}, {cstr(guid)}, {cstr(help_)}, k{e}Values}},")
    c += ["};", "}  // namespace\n",
          "std::span<const TMemberRow> MemberRows() { return kRows; }",
          "std::span<const TEnumRow> EnumRows() { return kEnums; }\n",
          "}  // namespace velkor::automation"]
    return "\n".join(h) + "\n", "\n".join(c) + "\n"


def gen_addin(ifaces, by_iface):
    h = [HEADER, "#pragma once\n", "#include <cstdint>\n#include <span>\n",
         '#include "platform/com/OleVariant.h"\n',
         "namespace velkor::automation {\n",
         "// The automation object's members as 1C's add-in interface lists them:",
         "// the dispatch view of the default interface, base first.",
         "struct TAddinPropInfo {",
         "  int32_t MemId;",
         "  const char* EngName;",
         "  const char* RusName;",
         "  bool IsReadable;",
         "  bool IsWritable;",
         "  VARTYPE vt;",
         "};",
         "struct TAddinParamInfo {",
         "  VARTYPE vt;",
         "  uint16_t wParamFlags;",
         "};",
         "struct TAddinFuncInfo {",
         "  int32_t MemId;",
         "  const char* EngName;",
         "  const char* RusName;",
         "  VARTYPE retType;  // VT_VOID when the method has no value",
         "  const TAddinParamInfo* Params;  // the declared parameters but the value",
         "  uint16_t ParamCount;",
         "};\n",
         "std::span<const TAddinPropInfo> VelkorAddinProps();",
         "std::span<const TAddinFuncInfo> VelkorAddinFuncs();\n",
         "}  // namespace velkor::automation"]
    c = [HEADER, '#include "automation/VelkorAddinLists.h"\n', "namespace velkor::automation {\n",
         "namespace {"]
    props, funcs, params = [], [], []
    for name, _, _ in ifaces:
        if name == "ITableWriter":
            continue
        for m in by_iface[name]:
            vt = TYPES[m.type][0] if m.type != "void" else "VT_VOID"
            if m.kind == "method":
                ins = [p for p in m.params if p[2] != "retval"]
                pref = "nullptr"
                if ins:
                    pref = f"k{m.name}_Params"
                    cells = ", ".join(
                        f"{{{TYPES[p[1]][0]}, {1 if p[2] == 'in' else 2}}}" for p in ins)
                    params.append(f"constexpr TAddinParamInfo {pref}[] = {{{cells}}};")
                funcs.append(f"    {{{m.dispid}, {cstr(m.name)}, {cstr(m.rus)}, {vt}, {pref}, "
                             f"{len(ins)}}},")
            elif m.readable:
                props.append(f"    {{{m.dispid}, {cstr(m.name)}, {cstr(m.rus)}, true, "
                             f"{'true' if m.writable else 'false'}, {vt}}},")
    c += params
    c += ["constexpr TAddinPropInfo kProps[] = {"] + props + ["};"]
    c += ["constexpr TAddinFuncInfo kFuncs[] = {"] + funcs + ["};"]
    c += ["}  // namespace\n",
          "std::span<const TAddinPropInfo> VelkorAddinProps() { return kProps; }",
          "std::span<const TAddinFuncInfo> VelkorAddinFuncs() { return kFuncs; }\n",
          "}  // namespace velkor::automation"]
    return "\n".join(h) + "\n", "\n".join(c) + "\n"


def gen_declarations(ifaces, by_iface):
    o = [HEADER, "// Included inside the class body of the automation object: one override a",
         "// vtable entry of the chain; ITableWriter's entries share them by name.", ""]
    for name, _, _ in ifaces:
        if name == "ITableWriter":
            continue
        o.append(f"// {name}")
        for m in by_iface[name]:
            for entry in accessor_names(m):
                o.append(f"{signature(m, entry)} override;")
    o.append("")
    o.append("// The member log, out of line (VelkorForwarding.inc): one call a member body.")
    for decl, _ in FORWARD_LOG_HELPERS:
        o.append(f"void {decl};")
    return "\n".join(o) + "\n"


# -------------------------------------------------------------- forwarding

def log_value(m, expr, setter):
    """The call that writes the value line: one out-of-line helper a kind of
    value (FORWARD_LOG_HELPERS), so a member body builds no text or variant."""
    if "logu32" in m.flags:
        return f"ForwardLogU32(@NAME@, static_cast<uint32_t>({expr}))"
    if "logi32" in m.flags:
        return f"ForwardLogI32(@NAME@, static_cast<int32_t>({expr}))"
    t = m.type
    if t == "bool":
        return f"ForwardLogBool(@NAME@, ({expr}) != 0)"
    if t in ENUM_NAMES or t == "uint":
        return f"ForwardLogU32(@NAME@, static_cast<uint32_t>({expr}))"
    if t in ("int", "vtint"):
        return f"ForwardLogI32(@NAME@, static_cast<int32_t>({expr}))"
    if t == "currency":
        return f"ForwardLogCurrency(@NAME@, {expr})"
    if t == "date":
        return f"ForwardLogDate(@NAME@, {expr})"
    if t == "double":
        return f"ForwardLogR8(@NAME@, static_cast<double>({expr}))"
    if t == "string":
        return f"ForwardLogText(@NAME@, {expr})"
    if t == "variant":
        return f"ForwardLogVariant(@NAME@, {expr})"
    return f"ForwardLogVariant(@NAME@, OleVariant({expr}))"


# The helpers the member bodies log through: (declaration, body) after
# "void VELKOR_MEMBER_CLASS::".
FORWARD_LOG_HELPERS = [
    ("ForwardLogName(const char* Name)", "LogMethodName(Name);"),
    ("ForwardLogBool(const char* Name, bool Value)", "LogMethodValue(Name, OleVariant(Value));"),
    ("ForwardLogI32(const char* Name, int32_t Value)", "LogMethodValue(Name, OleVariant(Value));"),
    ("ForwardLogU32(const char* Name, uint32_t Value)", "LogMethodValue(Name, OleVariant(Value));"),
    ("ForwardLogR8(const char* Name, double Value)", "LogMethodValue(Name, OleVariant(Value));"),
    ("ForwardLogCurrency(const char* Name, CY Value)",
     "LogMethodValue(Name, OleVariant::FromCurrency(Value));"),
    ("ForwardLogDate(const char* Name, DATE Value)", "LogMethodValue(Name, OleVariant::FromDate(Value));"),
    ("ForwardLogText(const char* Name, const std::string& Value)",
     "LogMethodValue(Name, OleVariant(Value));"),
    ("ForwardLogVariant(const char* Name, const OleVariant& Value)", "LogMethodValue(Name, Value);"),
]


def field_ref(target):
    kind, name = target.split(":", 1)
    return f"D.{name}"


def read_expr(m, target):
    """The member's value from its get target."""
    kind, name = target.split(":", 1)
    conv = m.conv
    if kind == "field":
        src = field_ref(target)
    else:
        src = f"D.{name}()"
    ctype = TYPES[m.type][1]
    if conv == "wordbool":
        return f"static_cast<VARIANT_BOOL>({src})"
    if conv in ("bool", "bool16") or (kind == "acc" and m.type == "bool"):
        return f"({src}) ? VARIANT_TRUE : VARIANT_FALSE"
    if conv == "price":
        return f"velkor::automation::DoubleToCurrency({src})"
    if conv == "ansi":
        return f"AnsiToUnicode({src}, CP_ACP)"
    if conv == "ansitext":
        return f"velkor::automation::ThroughAnsi({src})"
    if m.type == "string" or m.type == "variant":
        return src
    return f"static_cast<{ctype}>({src})"


def write_stmt(m, target, value):
    kind, name = target.split(":", 1)
    conv = m.conv
    if conv == "wordbool":
        v = f"static_cast<int16_t>({value})"
    elif conv in ("bool", "bool16") or m.type == "bool":
        v = f"{value} != 0"
    elif conv == "price":
        v = f"velkor::automation::CurrencyToDouble({value})"
    elif conv == "ansi":
        v = f"UnicodeToAnsi({value}, CP_ACP)"
    elif conv == "ansitext":
        v = f"velkor::automation::ThroughAnsi({value})"
    else:
        v = value
    if kind in ("field", "store"):
        ref = f"D.{name}"
        if conv in ("u8", "u16", "u32", "low32", "hwnd"):
            v = f"static_cast<std::remove_reference_t<decltype({ref})>>({value})"
        return f"{ref} = {v};"
    return f"D.{name}({v});"


def param_names(m, entry):
    if m.kind != "method":
        return ["Value"]
    return [p[0] for p in m.params]


def needs_engine(target):
    return target is not None and target.split(":", 1)[0] in ("acc", "op")


# Operations that show a window and wait for it: they take no turn, since the
# window's own calls (from any thread) must not wait for the window's end.
WINDOW_OPS = {"AboutBox", "CardPayProperties", "ShowPayParams"}


def takes_turn(target):
    """Every member that reads or changes the engine's state."""
    if target is None:
        return False
    kind, name = target.split(":", 1)
    return kind != "own" and name not in WINDOW_OPS


def body(m, entry, cls):
    """The lines of one member's definition."""
    sig = signature(m, entry).replace("HRESULT ", f"HRESULT {cls}::", 1)
    get_t, put_t = m.targets()
    is_get = entry.startswith("Get_") and m.kind != "method"
    is_put = entry.startswith("Set_") and m.kind != "method"
    target = get_t if (is_get or m.kind == "method") else put_t
    log = "nolog" not in m.flags and not (is_put and "nologput" in m.flags)
    show = log and "secret" not in m.flags
    log_entry = entry
    if is_get or is_put:
        log_entry = entry[:4] + m.log_name
    lines = [sig + " {"]
    if is_get and m.type in ("string", "variant"):
        lines.append("  *Value = {};" if m.type == "variant" else "  Value->clear();")
    elif m.kind == "method":
        outs = [p for p in m.params if p[2] in ("out", "retval") and p[1] in ("string", "variant")]
        for p in outs:
            lines.append(f"  *{p[0]} = {{}};")
    unused = "".join(f"(void){n}; " for n in param_names(m, entry))
    if target is None:
        if m.waits:
            lines.append(f"  // Waits for {m.waits.replace(chr(92), '/')}.")
        lines.append(f"  {unused}return DISP_E_MEMBERNOTFOUND;")
        lines.append("}")
        return lines
    guard = needs_engine(target)
    if guard:
        lines.append("#if VELKOR_FORWARD_ENGINE")
    lines.append("  try {")
    if takes_turn(target):
        # One call of an object at a time: another thread's waits for it.
        lines.append("    const auto turn = TakeTurn();")
    if log:
        lines.append(f"    ForwardLogName({cstr(log_entry)});")
    kind, name = target.split(":", 1)
    if kind != "own":
        lines.append("    auto& D = GetDriver();")
    if m.kind == "method":
        ret = [p for p in m.params if p[2] == "retval"]
        ins = [p for p in m.params if p[2] == "in"]
        if kind == "store":
            lines.append(f"    {write_stmt(m, target, ins[0][0])}")
            value = None
        else:
            call_args = ""
            if name.endswith("(self)"):
                name = name[:-6]
                call_args = "SelfUnknown()"
            callee = f"D.{name}" if kind == "op" else name
            res = ret[0][0] if ret else None
            if res:
                ctype = TYPES[ret[0][1]][1]
                call = f"{callee}({call_args})"
                if m.type == "bool":
                    lines.append(f"    *{res} = {call} ? VARIANT_TRUE : VARIANT_FALSE;")
                elif m.type in ("string", "variant"):
                    lines.append(f"    *{res} = {call};")
                else:
                    lines.append(f"    *{res} = static_cast<{ctype}>({call});")
                value = f"*{res}"
            else:
                lines.append(f"    {callee}({call_args});")
                value = None
    elif is_get:
        lines.append(f"    *Value = {read_expr(m, target)};")
        value = "*Value"
    else:
        lines.append(f"    {write_stmt(m, target, 'Value')}")
        value = "Value"
    if show and value is not None and m.log_text:
        # The accessor is the engine's: without it the value is not logged.
        lines.append("#if VELKOR_FORWARD_ENGINE")
        lines.append(f"    ForwardLogText({cstr(log_entry)}, D.{m.log_text}());")
        lines.append("#endif")
    elif show and value is not None:
        lines.append(f"    {log_value(m, value, is_put).replace('@NAME@', cstr(log_entry))};")
    lines.append("    return S_OK;")
    lines.append("  } catch (...) {")
    lines.append("    return MemberFailed(std::current_exception());")
    lines.append("  }")
    if guard:
        lines.append("#else")
        lines.append(f"  {unused}return DISP_E_MEMBERNOTFOUND;")
        lines.append("#endif")
    lines.append("}")
    return lines


def gen_forwarding(ifaces, by_iface):
    o = [HEADER, """// The member bodies of the automation object, included in one source file
// after the class is declared, with VELKOR_MEMBER_CLASS naming the class.
// The class provides:
//   GetDriver()           the engine (a TDriverState at least), made on first use
//   LogMethodName(name)   and LogMethodValue(name, OleVariant) for the member log
//   MemberFailed(e)       the HRESULT and error information of an escaped exception
//   SelfUnknown()         the object's own IUnknown, for the operations that keep it
//   TakeTurn()            a hold on the object's re-entrant call lock, for the
//                         members that reach the engine
//   and its own operations that rows name with own:.
// Rows that forward to the engine's accessors and operations compile only with
// VELKOR_FORWARD_ENGINE set to 1; otherwise, and for rows without a target,
// the member answers DISP_E_MEMBERNOTFOUND.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string>
#include <type_traits>

#include "automation/MemberConversions.h"
#include "automation/VelkorInterfaces.h"
#include "foundation/TextEncoding.h"
#include "platform/com/OleVariant.h"

#ifndef VELKOR_MEMBER_CLASS
#error VELKOR_MEMBER_CLASS names the class whose members these are
#endif
#ifndef VELKOR_FORWARD_ENGINE
#define VELKOR_FORWARD_ENGINE 0
#endif
"""]
    plain, engine = [], []
    for name, _, _ in ifaces:
        if name == "ITableWriter":
            continue
        for m in by_iface[name]:
            get_t, put_t = m.targets()
            for bit, t in (((1, get_t),) if m.kind == "method" else
                           ((2, get_t if m.readable else None), (4, put_t if m.writable else None))):
                if t is not None:
                    (engine if needs_engine(t) else plain).append(m.dispid * 16 + bit)
    o.append("""namespace {

// Whether the entry of a dispid for an invoke kind (DISPATCH_* bits) has a
// target: Invoke answers DISP_E_MEMBERNOTFOUND for the others, as the
// vtable does.
[[maybe_unused]] bool VelkorMemberWired(DISPID Id, uint16_t Flags) {""")
    o.append("  static constexpr int64_t kPlain[] = {" + ", ".join(map(str, sorted(plain))) + "};")
    o.append("#if VELKOR_FORWARD_ENGINE")
    o.append("  static constexpr int64_t kEngine[] = {" + ", ".join(map(str, sorted(engine) or [-1])) + "};")
    o.append("#endif")
    o.append("""  if (Flags & DISPATCH_PROPERTYPUTREF) Flags |= DISPATCH_PROPERTYPUT;
  for (uint16_t bit : {DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT}) {
    if (!(Flags & bit)) continue;
    const int64_t key = static_cast<int64_t>(Id) * 16 + bit;
    if (std::binary_search(std::begin(kPlain), std::end(kPlain), key)) return true;
#if VELKOR_FORWARD_ENGINE
    if (std::binary_search(std::begin(kEngine), std::end(kEngine), key)) return true;
#endif
  }
  return false;
}

}  // namespace
""")
    o.append("// The member log, kept out of the member bodies: each body is then a call")
    o.append("// or two, not the texts and variants of its log lines.")
    for decl, text in FORWARD_LOG_HELPERS:
        o.append(f"[[gnu::noinline]] void VELKOR_MEMBER_CLASS::{decl} {{")
        o.append(f"  {text}")
        o.append("}")
    o.append("")
    for name, _, _ in ifaces:
        if name == "ITableWriter":
            continue
        o.append(f"// ---------------------------------------------------------------- {name}\n")
        for m in by_iface[name]:
            for entry in accessor_names(m):
                o.extend(body(m, entry, "VELKOR_MEMBER_CLASS"))
                o.append("")
    return "\n".join(o) + "\n"


# ---------------------------------------------------------------- C form

# type -> C type (an in-parameter takes it, an out-parameter points to it)
C_TYPES = {
    "int": "int32_t",
    "vtint": "int32_t",
    "uint": "uint32_t",
    "bool": "VARIANT_BOOL",
    "string": "BSTR",
    "currency": "CY",
    "date": "DATE",
    "double": "double",
    "variant": "VARIANT",
    "single": "float",
}
for _e in ENUM_NAMES:
    C_TYPES[_e] = "int32_t"
# Types whose C and C++ forms are the same type, passed straight through.
C_SAME = {"int", "vtint", "uint", "bool", "currency", "date", "double", "single"}

C_HEADER = "/* Generated by automation/gen_members.py from automation/members.tsv; do not edit. */\n"


def c_guid(text):
    t = text.strip("{}").split("-")
    d4 = t[3] + t[4]
    b = ", ".join(f"0x{d4[i:i + 2]}" for i in range(0, 16, 2))
    return f"{{0x{t[0]}, 0x{t[1]}, 0x{t[2]}, {{{b}}}}}"


def c_params(m, entry):
    """[(C type, name, kind, table type)] of one vtable entry; kind: in, out."""
    if m.kind != "method":
        if entry.startswith("Get_"):
            return [(C_TYPES[m.type] + "*", "Value", "out", m.type)]
        return [(C_TYPES[m.type], "Value", "in", m.type)]
    out = []
    for pname, ptype, pdir in m.params:
        if ptype not in C_TYPES:
            raise TableError(f"line {m.line}: no C form for {ptype}")
        if pdir == "in":
            out.append((C_TYPES[ptype], pname, "in", ptype))
        else:
            out.append((C_TYPES[ptype] + "*", pname, "out", ptype))
    return out


def chain_ifaces(ifaces):
    return [i for i in ifaces if i[0] != "ITableWriter"]


def gen_c_interfaces(ifaces, by_iface):
    """The C form of the chain: per interface its vtable of function pointers
    (This first, the slots of the interfaces before it first), its IID; the
    class id and the ProgID."""
    chain = chain_ifaces(ifaces)
    o = [C_HEADER, "#pragma once",
         "/* The driver's interfaces as C programs call them: p->lpVtbl->Connect(p, &res).",
         " * IVelkorN begins with the slots of every interface before it, so a",
         " * pointer to IVelkor49 serves as any of them; strings are BSTRs, which the",
         " * caller frees (SysFreeString) after a Get_. */", "",
         '#include "platform/com/ComC.h"', "",
         "#ifdef __cplusplus", "namespace velkor::capi {", "#endif", ""]
    for e, _, _, values in ENUMS:
        body = ", ".join(f"{k} = {v}" for k, v in values)
        o.append(f"enum {e} {{ {body} }};")
    o.append("")
    clsid = CLIENT_CLSID
    o += ["/* The driver's class and its ProgID (for CLSIDFromProgID). */",
          f"static const CLSID CLSID_Velkor = {c_guid(clsid)};",
          '#define VELKOR_PROGID u"Addin.Velkor"', ""]
    o.append("#define VELKOR_IDISPATCH_SLOTS(T) \\")
    o += [f"  {line} \\" for line in (
        "HRESULT (*QueryInterface)(T* This, const IID* riid, void** ppv);",
        "uint32_t (*AddRef)(T* This);",
        "uint32_t (*Release)(T* This);",
        "HRESULT (*GetTypeInfoCount)(T* This, uint32_t* pctinfo);",
        "HRESULT (*GetTypeInfo)(T* This, uint32_t iTInfo, LCID lcid, ITypeInfo** ppTInfo);",
        "HRESULT (*GetIDsOfNames)(T* This, const IID* riid, OLECHAR** rgszNames, uint32_t cNames, "
        "LCID lcid, DISPID* rgDispId);",
        "HRESULT (*Invoke)(T* This, DISPID dispIdMember, const IID* riid, LCID lcid, uint16_t wFlags, "
        "DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, uint32_t* puArgErr);")]
    o[-1] = o[-1][:-2]
    o.append("")
    for name, _, _ in chain:
        o.append(f"/* The slots {name} adds, in its order. */")
        o.append(f"#define VELKOR_{name}_SLOTS(T) \\")
        lines = []
        for m in by_iface[name]:
            if m.description:
                lines.append(f"  /* {m.name}: {m.description} */ \\")
            for entry in accessor_names(m):
                args = "".join(f", {t} {n}" for t, n, _, _ in c_params(m, entry))
                lines.append(f"  HRESULT (*{entry})(T* This{args}); \\")
        lines[-1] = lines[-1][:-2]
        o += lines
        o.append("")
    seen = []
    for name, iid, _ in chain:
        seen.append(name)
        slots = " ".join(f"VELKOR_{n}_SLOTS({name})" for n in seen)
        o += ["#ifdef __cplusplus", f"struct {name};", "#endif",
              f"typedef struct {name} {name};",
              f"typedef struct {name}Vtbl {{",
              f"  VELKOR_IDISPATCH_SLOTS({name})",
              f"  {slots}",
              f"}} {name}Vtbl;",
              f"struct {name} {{", f"  const {name}Vtbl* lpVtbl;", "};",
              f"static const IID IID_{name} = {c_guid(iid)};", ""]
    o += ["#ifdef __cplusplus", "}  // namespace velkor::capi", "#endif"]
    return "\n".join(o) + "\n"


def c_slot_body(m, entry, newest):
    """The bridge function of one slot: converts and calls the C++ slot."""
    params = c_params(m, entry)
    qualified = lambda t: "capi::" + t if t.split("*")[0] in ("BSTR", "VARIANT") else t
    args = "".join(f", {qualified(t)} {n}" for t, n, _, _ in params)
    o = [f"HRESULT {entry}(capi::{newest}* This{args}) {{"]
    outs = [n for _, n, k, _ in params if k == "out"]
    if outs:
        o.append(f"  if ({' || '.join('!' + n for n in outs)}) return E_POINTER;")
    call, after = [], []
    for t, n, k, ty in params:
        if ty in C_SAME:
            call.append(n)
        elif k == "in" and ty == "string":
            call.append(f"cform::FromBSTR({n})")
        elif k == "in" and ty == "variant":
            o.append(f"  OleVariant {n}_;")
            o.append(f"  if (HRESULT hr = cform::FromCVariant({n}, {n}_); FAILED(hr)) return hr;")
            call.append(f"{n}_")
        elif k == "in":  # an enumeration
            call.append(f"static_cast<{ty}>({n})")
        else:
            ctype = TYPES[ty][1]
            o.append(f"  {ctype} {n}_{{}};")
            call.append(f"&{n}_")
            if ty == "string":
                after.append(f"  *{n} = cform::ToBSTR({n}_);")
            elif ty == "variant":
                after.append(f"  if (HRESULT vhr = cform::ToCVariant({n}_, {n}); FAILED(vhr)) return vhr;")
            else:
                after.append(f"  *{n} = {n}_;")
    target = f"cform::TargetAs<::{newest}>(This)->{entry}({', '.join(call)})"
    if after:
        o.append(f"  HRESULT hr = {target};")
        o.append("  if (FAILED(hr)) return hr;")
        o += after
        o.append("  return hr;")
    else:
        o.append(f"  return {target};")
    # Nothing may throw into C: the body runs guarded.
    o = [o[0], "  return cform::Guarded([&]() -> HRESULT {"] + ["  " + line for line in o[1:]]
    o += ["  });", "}"]
    return o


def gen_c_form(ifaces, by_iface):
    """The bridges' vtable of the chain, registered with the COM layer."""
    chain = chain_ifaces(ifaces)
    newest = chain[-1][0]
    o = [HEADER, "// The C form of the chain: one vtable of the newest interface, whose slots",
         "// convert their C values and call the C++ slots; it serves every interface",
         "// of the chain, since each begins with the slots of those before it.", "",
         '#include "automation/VelkorInterfaces.h"',
         '#include "automation/VelkorInterfacesC.h"',
         '#include "platform/com/ComCForm.h"', "",
         "namespace {", "",
         "namespace capi = velkor::capi;",
         "namespace cform = velkor::com::cform;", "",
         f"capi::IDispatch* Generic(capi::{newest}* This) {{",
         "  return reinterpret_cast<capi::IDispatch*>(This);", "}",
         f"HRESULT QueryInterface(capi::{newest}* This, const capi::IID* riid, void** ppv) {{",
         "  return cform::QueryInterface(Generic(This), riid, ppv);", "}",
         f"uint32_t AddRef(capi::{newest}* This) {{", "  return cform::AddRef(Generic(This));", "}",
         f"uint32_t Release(capi::{newest}* This) {{", "  return cform::Release(Generic(This));", "}",
         f"HRESULT GetTypeInfoCount(capi::{newest}* This, uint32_t* pctinfo) {{",
         "  return cform::GetTypeInfoCount(Generic(This), pctinfo);", "}",
         f"HRESULT GetTypeInfo(capi::{newest}* This, uint32_t iTInfo, capi::LCID lcid, "
         "capi::ITypeInfo** ppTInfo) {",
         "  return cform::GetTypeInfo(Generic(This), iTInfo, lcid, ppTInfo);", "}",
         f"HRESULT GetIDsOfNames(capi::{newest}* This, const capi::IID* riid, capi::OLECHAR** rgszNames, "
         "uint32_t cNames, capi::LCID lcid, capi::DISPID* rgDispId) {",
         "  return cform::GetIDsOfNames(Generic(This), riid, rgszNames, cNames, lcid, rgDispId);", "}",
         f"HRESULT Invoke(capi::{newest}* This, capi::DISPID dispIdMember, const capi::IID* riid, "
         "capi::LCID lcid, uint16_t wFlags, capi::DISPPARAMS* pDispParams, capi::VARIANT* pVarResult, "
         "capi::EXCEPINFO* pExcepInfo, uint32_t* puArgErr) {",
         "  return cform::Invoke(Generic(This), dispIdMember, riid, lcid, wFlags, pDispParams, "
         "pVarResult, pExcepInfo, puArgErr);", "}", ""]
    entries = ["QueryInterface", "AddRef", "Release", "GetTypeInfoCount", "GetTypeInfo",
               "GetIDsOfNames", "Invoke"]
    for name, _, _ in chain:
        for m in by_iface[name]:
            for entry in accessor_names(m):
                o += c_slot_body(m, entry, newest)
                entries.append(entry)
    o.append("")
    o.append(f"const capi::{newest}Vtbl kVtbl = {{")
    o += [f"    .{e} = &{e}," for e in entries]
    o.append("};")
    o.append("")
    o.append("const IID kIids[] = {" + ", ".join(f"IID_{n}" for n, _, _ in reversed(chain)) + "};")
    o.append("const velkor::com::cform::TCForm kForm{kIids, std::size(kIids), &kVtbl};")
    o += ["", "}  // namespace", "",
          "bool VelkorCFormRegistered() {",
          "  static const bool registered = (cform::RegisterCForm(&kForm), true);",
          "  return registered;", "}"]
    return "\n".join(o) + "\n"


# ---------------------------------------------------------------- client

CLIENT_CLSID = "{3DDE3967-CFEB-451E-A6EA-E42327678307}"


def client_value_type(t):
    return "void" if t == "void" else TYPES[t][1]


def client_decl(m, entry, cls=""):
    """The client member of one vtable entry: (declaration, the body's lines)."""
    prefix = f"{cls}::" if cls else ""
    if m.kind != "method" and entry.startswith("Get_"):
        ctype = TYPES[m.type][1]
        return (f"{ctype} {prefix}{entry}()",
                [f"  {ctype} Value{{}};", f"  Check(FIntf->{entry}(&Value));", "  return Value;"])
    if m.kind != "method":
        return (f"void {prefix}{entry}({TYPES[m.type][2]} Value)",
                [f"  Check(FIntf->{entry}(Value));"])
    ret = [p for p in m.params if p[2] == "retval"]
    args, call, lines = [], [], []
    for pname, ptype, pdir in m.params:
        if pdir == "in":
            args.append(f"{TYPES[ptype][2]} {pname}")
            call.append(pname)
        elif pdir == "out":
            args.append(f"{TYPES[ptype][1]}& {pname}")
            call.append(f"&{pname}")
        else:
            lines.append(f"  {TYPES[ptype][1]} {pname}{{}};")
            call.append(f"&{pname}")
    rtype = TYPES[ret[0][1]][1] if ret else "void"
    lines.append(f"  Check(FIntf->{entry}({', '.join(call)}));")
    if ret:
        lines.append(f"  return {ret[0][0]};")
    return f"{rtype} {prefix}{entry}({', '.join(args)})", lines


def chain_members(ifaces, by_iface):
    for name, _, _ in ifaces:
        if name == "ITableWriter":
            continue
        for m in by_iface[name]:
            for entry in accessor_names(m):
                yield name, m, entry


def gen_client(ifaces, by_iface):
    newest = [i[0] for i in ifaces if i[0] != "ITableWriter"][-1]
    h = [HEADER, "#pragma once", "// The driver's automation object as a client program calls it: the object",
         f"// of its class made in-process, used through {newest}. Every member is one call",
         "// of the interface and gives its value; a failed call raises EOleSysError",
         "// with the description the object set for it, or the text of the code.\n",
         "#include <cstdint>\n#include <string>\n",
         '#include "automation/VelkorInterfaces.h"',
         '#include "foundation/DriverTypes.h"',
         '#include "platform/com/HResult.h"',
         '#include "platform/com/OleVariant.h"',
         '#include "platform/com/Unknown.h"\n',
         "namespace velkor::client {\n",
         "// The driver's automation class.",
         "inline constexpr CLSID kVelkorClassId =",
         f"    velkor::com::MakeGUID(\"{CLIENT_CLSID}\");\n",
         "class TVelkor {",
         " public:",
         f"  // Makes the object and asks it for {newest}; raises EOleSysError when",
         "  // the class is not registered, its library does not load or the object",
         "  // lacks the interface.",
         "  TVelkor();",
         "  // Uses an object made elsewhere (by its ProgID, say); raises EOleSysError",
         "  // when there is none.",
         f"  explicit TVelkor(ComPtr<{newest}> Intf);",
         "  virtual ~TVelkor();",
         "  TVelkor(const TVelkor&) = delete;",
         "  TVelkor& operator=(const TVelkor&) = delete;\n",
         f"  {newest}* DefaultInterface() const {{ return FIntf.Get(); }}"]
    c = [HEADER, '#include "automation/VelkorClient.h"\n', "#include <utility>\n",
         '#include "platform/com/ComObj.h"',
         '#include "platform/com/ErrorInfo.h"\n',
         "namespace velkor::client {\n",
         "namespace {\n",
         "// The failure of one call: the object's own description when it set one.",
         "[[noreturn, gnu::noinline]] void Fail(HRESULT Code) {",
         "  ComPtr<IErrorInfo> info;",
         "  std::string text;",
         "  if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info)",
         "    info->GetDescription(&text);",
         "  if (text.empty()) text = SysErrorMessage(Code);",
         "  throw EOleSysError(text, Code);",
         "}\n",
         "inline void Check(HRESULT Code) {",
         "  if (FAILED(Code)) Fail(Code);",
         "}\n",
         "}  // namespace\n",
         "TVelkor::TVelkor() {",
         f"  Check(CoCreateInstance(kVelkorClassId, nullptr, CLSCTX_INPROC_SERVER, IID_{newest},",
         "                         FIntf.PutVoid()));",
         "}\n",
         f"TVelkor::TVelkor(ComPtr<{newest}> Intf) : FIntf(std::move(Intf)) {{",
         "  if (!FIntf) Fail(E_NOINTERFACE);",
         "}\n",
         "TVelkor::~TVelkor() = default;\n"]
    current = None
    for name, m, entry in chain_members(ifaces, by_iface):
        if name != current:
            h.append(f"\n  // {name}")
            c.append(f"// ---------------------------------------------------------------- {name}\n")
            current = name
        decl, lines = client_decl(m, entry)
        h.append(f"  {decl};")
        c.append(client_decl(m, entry, "TVelkor")[0] + " {")
        c.extend(lines)
        c.append("}\n")
    h += ["\n private:", f"  ComPtr<{newest}> FIntf;", "};\n", "}  // namespace velkor::client"]
    c.append("}  // namespace velkor::client")
    return "\n".join(h) + "\n", "\n".join(c) + "\n"


# ------------------------------------------------------- member reference

def describe_kind(m):
    if m.kind == "method":
        ins = [f"{p[0]}: {p[1]}" for p in m.params if p[2] == "in"]
        return f"method ({', '.join(ins)})" if ins else "method"
    return {"get": "property, read", "put": "property, write",
            "getput": "property, read and write"}[m.kind]


def describe_type(m):
    if m.kind == "method":
        if m.type == "void":
            return "none"
        if m.type == "int" and "notresult" not in m.flags:
            return "result code"
    return m.type


def md_cell(text):
    return text.replace("\\", "\\\\").replace("|", "\\|").replace("<", "&lt;")


def gen_reference(ifaces, by_iface):
    """The member reference in Markdown: every member of the chain, by the
    interface that adds it."""
    chain = chain_ifaces(ifaces)
    newest = chain[-1][0]
    total = sum(len(by_iface[n]) for n, _, _ in chain)
    o = ["<!-- Generated by automation/gen_members.py from automation/members.tsv; do not edit. -->",
         "# Member reference", "",
         f"The driver's object `Addin.Velkor` has {total} members. Each interface of the chain "
         f"`IVelkor` … `{newest}` adds members to the one before it, and `{newest}`, the object's "
         "default interface, has them all: a program calls a member through the interface that adds "
         "it or any later one, or by name through `IDispatch`; 1C calls it by either its name or its "
         "Russian name.", "",
         "- **Kind**: a method, or a property that is read, written, or both. A method's parameters "
         "stand in brackets after it; the others take none.",
         "- **Type**: a property's value, or what a method answers. \"result code\" is 0 when the "
         "operation succeeded and the error's code otherwise (a negative one is the driver's, a "
         "positive one the device's); `ResultCode` and `ResultCodeDescription` then hold the code "
         "and its text. `int` is 32-bit signed, `uint` 32-bit unsigned, `bool` true or false, "
         "`currency` an amount with four decimal places, `date` a date and time; a name beginning "
         "with T is an enumeration of 32-bit values.",
         "- **DISPID**: the member's dispatch id, in decimal.", "",
         "`velkor-script --list --describe` prints the same table from the object itself, one line "
         "a get, put or method entry.", "",
         "| Interface | Members |", "|---|---|"]
    for name, _, _ in chain:
        o.append(f"| [{name}](#{name.lower()}) | {len(by_iface[name])} |")
    for name, _, base in chain:
        o += ["", f"## {name}", ""]
        o.append(f"{len(by_iface[name])} members"
                 + ("." if base == "IDispatch" else f", after those of `{base}`."))
        o += ["", "| Name | Russian name | Kind | Type | Interface | DISPID | What it does |",
              "|---|---|---|---|---|---|---|"]
        for m in by_iface[name]:
            o.append(f"| `{m.name}` | `{md_cell(m.rus)}` | {describe_kind(m)} | {describe_type(m)} "
                     f"| {name} | {m.dispid} | {md_cell(m.description)} |")
    return "\n".join(o) + "\n"


def gen_descriptions(ifaces, by_iface):
    """What each member of the chain does, for programs that list them."""
    chain = chain_ifaces(ifaces)
    h = [HEADER, "#pragma once\n", "#include <string_view>\n", '#include "platform/com/Unknown.h"\n',
         "namespace velkor::automation {\n",
         "// What the chain's member Name does, in one line; \"\" for a name it lacks.",
         "const char* MemberDescription(std::string_view Name);\n",
         "// Whether Iid is an interface of the chain IVelkor ... " + chain[-1][0] + ".",
         "bool IsChainInterface(const IID& Iid);\n",
         "}  // namespace velkor::automation"]
    rows = sorted((m.name, m.description) for n, _, _ in chain for m in by_iface[n])
    c = [HEADER, '#include "automation/VelkorMemberDescriptions.h"\n',
         "#include <algorithm>\n#include <iterator>\n",
         '#include "automation/VelkorInterfaces.h"\n',
         "namespace velkor::automation {\n", "namespace {\n",
         "struct TDescription {", "  std::string_view Name;", "  const char* Text;", "};\n",
         "// By name, in byte order.", "constexpr TDescription kDescriptions[] = {"]
    c += [f"    {{{cstr(n)}, {cstr(d)}}}," for n, d in rows]
    c += ["};\n", "}  // namespace\n",
          "const char* MemberDescription(std::string_view Name) {",
          "  auto it = std::lower_bound(std::begin(kDescriptions), std::end(kDescriptions), Name,",
          "                             [](const TDescription& d, std::string_view n) { return d.Name < n; });",
          "  return it != std::end(kDescriptions) && it->Name == Name ? it->Text : \"\";", "}\n",
          "bool IsChainInterface(const IID& Iid) {",
          "  for (const IID& i : {" + ", ".join(f"IID_{n}" for n, _, _ in chain) + "})",
          "    if (i == Iid) return true;", "  return false;", "}\n",
          "}  // namespace velkor::automation"]
    return "\n".join(h) + "\n", "\n".join(c) + "\n"


# ---------------------------------------------------------------- add-ins

ADDIN_HEADER = "// Generated by automation/gen_members.py from onec/addins.tsv; do not edit.\n"


def read_classes(path):
    """(interface, IID, coclass, CLSID, help string, member count) per add-in."""
    out = []
    for n, (name, iid, coclass, clsid, help_, count) in table_lines(path, 6):
        if len(help_) < 2 or help_[0] != '"' or help_[-1] != '"':
            raise TableError(f"{path}:{n}: the help string must be quoted")
        out.append((name, iid, coclass, clsid, help_[1:-1], int(count)))
    return out


def check_addins(rows, classes):
    by_iface = check(rows, [(c[0], c[1], "IDispatch") for c in classes])
    for name, _, _, _, _, count in classes:
        ms = by_iface[name]
        if len(ms) != count:
            raise TableError(f"{name}: {len(ms)} members instead of {count}")
        seen_ids, seen_names = {}, {}
        for m in ms:
            if m.dispid is None:
                raise TableError(f"line {m.line}: an add-in member has a dispid")
            if m.dispid in seen_ids:
                raise TableError(f"line {m.line}: dispid {m.dispid} repeats line {seen_ids[m.dispid]}")
            seen_ids[m.dispid] = m.line
            # 1C finds a member by either name, letter case ignored.
            for n in (m.name, m.rus):
                key = n.lower()
                if n and key in seen_names:
                    raise TableError(f"line {m.line}: the name {n} repeats line {seen_names[key]}")
                if n:
                    seen_names[key] = m.line
            if m.kind == "method":
                ret = [i for i, p in enumerate(m.params) if p[2] == "retval"]
                if len(ret) > 1 or (ret and ret[0] != len(m.params) - 1):
                    raise TableError(f"line {m.line}: the value is the one last parameter")
                if (m.type == "void") != (not ret) or (ret and m.params[-1][1] != m.type):
                    raise TableError(f"line {m.line}: the type is the value's type")
    return by_iface


def gen_addin_interfaces(classes, by_iface):
    o = [ADDIN_HEADER, "#pragma once\n", "#include <cstdint>\n#include <string>\n",
         '#include "platform/com/Dispatch.h"',
         '#include "platform/com/OleVariant.h"',
         '#include "platform/com/TypeInfo.h"',
         '#include "platform/com/Unknown.h"\n']
    for name, iid, coclass, clsid, help_, _ in classes:
        o.append(f"// {help_}")
        o.extend(interface_struct(name, iid, "IDispatch", by_iface[name], True))
        o.append(f"inline constexpr CLSID CLSID_{coclass} = velkor::com::MakeGUID(\"{clsid}\");")
        o.append(f"inline constexpr const char* k{coclass}ClassName = {cstr(coclass)};")
        o.append(f"inline constexpr const char* k{coclass}Description = {cstr(help_)};\n")
    return "\n".join(o) + "\n"


def gen_addin_declarations(name, by_iface):
    o = [ADDIN_HEADER, f"// Included inside the class body of the add-in that implements {name}.", ""]
    for m in by_iface[name]:
        for entry in accessor_names(m):
            o.append(f"{signature(m, entry)} override;")
    return "\n".join(o) + "\n"


def main_addins(addins, classes_path, outdir):
    rows = read_rows(addins, 11)
    classes = read_classes(classes_path)
    by_iface = check_addins(rows, classes)
    out = os.path.join(outdir, "onec")
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "AddinInterfaces.h"), gen_addin_interfaces(classes, by_iface))
    ifaces = [(c[0], c[1], "IDispatch") for c in classes]
    # 1C hands its variables to the add-ins by reference: an integer out that
    # a failing member never writes keeps the caller's value.
    write(os.path.join(out, "AddinTypeInfo.cpp"),
          gen_typeinfo(ifaces, by_iface, "onec/AddinInterfaces.h", {c[0]: c[4] for c in classes},
                       ADDIN_HEADER, "IntegersAsPassed"))
    for c in classes:
        write(os.path.join(out, c[0] + ".inc"), gen_addin_declarations(c[0], by_iface))


def write(path, text):
    # Unchanged outputs keep their time stamps, so nothing rebuilds for nothing.
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def list_waiting(members):
    for m in read_rows(members):
        if m.waits:
            print(f"{m.iface}.{m.name}\t{m.waits}")


def main(argv):
    if len(argv) == 3 and argv[1] == "--waiting":
        try:
            list_waiting(argv[2])
        except (TableError, ValueError, OSError) as e:
            print(f"gen_members.py: {e}", file=sys.stderr)
            return 1
        return 0
    if len(argv) == 5 and argv[1] == "--addins":
        try:
            main_addins(*argv[2:])
        except (TableError, ValueError, OSError) as e:
            print(f"gen_members.py: {e}", file=sys.stderr)
            return 1
        return 0
    if len(argv) == 5 and argv[1] == "--reference":
        try:
            rows = read_rows(argv[2])
            ifaces = read_interfaces(argv[3])
            by_iface = check(rows, ifaces)
            check_descriptions(rows)
            write(argv[4], gen_reference(ifaces, by_iface))
        except (TableError, ValueError, OSError) as e:
            print(f"gen_members.py: {e}", file=sys.stderr)
            return 1
        return 0
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    members, interfaces, outdir = argv[1:]
    try:
        rows = read_rows(members)
        ifaces = read_interfaces(interfaces)
        by_iface = check(rows, ifaces)
        check_descriptions(rows)
    except (TableError, ValueError, OSError) as e:
        print(f"gen_members.py: {e}", file=sys.stderr)
        return 1
    os.makedirs(outdir, exist_ok=True)
    write(os.path.join(outdir, "VelkorInterfaces.h"), gen_interfaces(ifaces, by_iface))
    write(os.path.join(outdir, "VelkorTypeInfo.cpp"), gen_typeinfo(ifaces, by_iface))
    rh, rc = gen_rows(rows)
    write(os.path.join(outdir, "VelkorMemberRows.h"), rh)
    write(os.path.join(outdir, "VelkorMemberRows.cpp"), rc)
    ah, ac = gen_addin(ifaces, by_iface)
    write(os.path.join(outdir, "VelkorAddinLists.h"), ah)
    write(os.path.join(outdir, "VelkorAddinLists.cpp"), ac)
    write(os.path.join(outdir, "VelkorMembers.inc"), gen_declarations(ifaces, by_iface))
    write(os.path.join(outdir, "VelkorForwarding.inc"), gen_forwarding(ifaces, by_iface))
    ch, cc = gen_client(ifaces, by_iface)
    write(os.path.join(outdir, "VelkorClient.h"), ch)
    write(os.path.join(outdir, "VelkorClient.cpp"), cc)
    write(os.path.join(outdir, "VelkorInterfacesC.h"), gen_c_interfaces(ifaces, by_iface))
    write(os.path.join(outdir, "VelkorCForm.cpp"), gen_c_form(ifaces, by_iface))
    dh, dc = gen_descriptions(ifaces, by_iface)
    write(os.path.join(outdir, "VelkorMemberDescriptions.h"), dh)
    write(os.path.join(outdir, "VelkorMemberDescriptions.cpp"), dc)
    write(os.path.join(outdir, "VelkorMemberReference.md"), gen_reference(ifaces, by_iface))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
