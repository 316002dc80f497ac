#!/usr/bin/env python3
"""Checks 1C documents against their layout, independently of the driver's
reader and writer: the declaration, CR LF line ends, element nesting,
attribute names and order, and the form of each value.

    check_1c_layout.py FILE...      exit 0 when every file fits its layout
    check_1c_layout.py --dump FILE  the parsed tree as JSON, for round trips

The layout of each document is one row of LAYOUT, keyed by its root element.
An element is (attributes, children, text): attributes in their order as
(name, form, required); children by name; text True when the element may
hold text. A later document adds its row here. Where one root names two
documents, its row is a list of layouts and a document fits when it fits one.
"""
import re
import sys
import xml.etree.ElementTree as ET

FORMS = {
    "bool": re.compile(r"(true|false)\Z"),
    "Bool": re.compile(r"(True|False)\Z"),
    "int": re.compile(r"-?[0-9]+\Z"),
    "uint": re.compile(r"[0-9]+\Z"),
    "datetime": re.compile(r"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\Z"),
    "decimal": re.compile(r"-?[0-9]+(\.[0-9]+)?\Z"),
    "text": re.compile(r".*\Z", re.S),
}


def element(attributes=(), children=None, text=False):
    return (list(attributes), children or {}, text)


CHOICE_ITEM = element([("Value", "text", True)], text=True)
PARAMETER = element(
    [("Name", "text", True), ("Caption", "text", True), ("Description", "text", True),
     ("TypeValue", "text", True), ("ReadOnly", "Bool", True), ("FieldFormat", "text", False),
     ("MasterParameterName", "text", False), ("MasterParameterOperation", "text", False),
     ("MasterparameterValue", "text", False), ("DefaultValue", "text", False)],
    {"ChoiceList": element(children={"Item": CHOICE_ITEM})})

# The device and registration data of interface 3.x: 30 attributes, and 7
# more of interface 4.x.
TABLE_PARAMETERS = [
    (name, form, True) for name, form in [
        ("KKTNumber", "text"), ("KKTSerialNumber", "text"), ("FirmwareVersion", "text"),
        ("Fiscal", "bool"), ("FFDVersionFN", "text"), ("FFDVersionKKT", "text"),
        ("FNSerialNumber", "text"), ("DocumentNumber", "text"), ("DateTime", "datetime"),
        ("CompanyName", "text"), ("INN", "text"), ("SaleAddress", "text"),
        ("SaleLocation", "text"), ("TaxationSystems", "text"), ("IsOffline", "bool"),
        ("IsEncrypted", "bool"), ("IsService", "bool"), ("IsExcisable", "bool"),
        ("IsGambling", "bool"), ("IsLottery", "bool"), ("AgentTypes", "text"),
        ("BSOSing", "bool"), ("IsOnlineOnly", "bool"), ("IsAutomaticPrinter", "bool"),
        ("IsAutomatic", "bool"), ("AutomaticNumber", "text"), ("OFDCompany", "text"),
        ("OFDCompanyINN", "text"), ("FNSURL", "text"), ("SenderEmail", "text")]
] + [(name, "bool", False) for name in [
    "IsOnline", "IsMarking", "IsPawnshop", "IsAssurance", "IsVendingMachine",
    "IsCateringServices", "IsWholesaleTrade"]]

# The registration data a device reports: 1.7 and 2.2 order their flags apart.
REGISTRATION_HEAD = [
    ("KKTNumber", "text"), ("KKTSerialNumber", "text"), ("Fiscal", "bool"),
    ("DocumentNumber", "int"), ("DateTime", "text"), ("FNSerialNumber", "text"),
    ("OrganizationName", "text"), ("VATIN", "text"), ("AddressSettle", "text"),
    ("TaxVariant", "text"), ("FFDVersionFN", "text"), ("FFDVersionKKT", "text"),
    ("AutomaticNumber", "text"), ("OfflineMode", "bool"), ("AutomaticMode", "bool"),
    ("ServiceSign", "bool"), ("BSOSign", "bool")]
REGISTRATION_17 = REGISTRATION_HEAD + [("OFDOrganizationName", "text"), ("OFDVATIN", "text")]
REGISTRATION_22 = REGISTRATION_HEAD + [
    ("DataEncryption", "bool"), ("CalcOnlineSign", "bool"), ("OFDOrganizationName", "text"),
    ("OFDVATIN", "text"), ("FNSWebSite", "text"), ("SenderEmail", "text"),
    ("PlaceSettle", "text"), ("SignOfAgent", "text")]


def registration(attributes):
    return element([(name, form, True) for name, form in attributes])


LAYOUT = {
    "RequestKMResult": element([("Checking", "bool", True), ("CheckingResult", "bool", True)]),
    "ProcessingKMResult": element(
        [("GUID", "text", True), ("Result", "bool", True), ("ResultCode", "int", True),
         ("StatusInfo", "int", False), ("HandleCode", "int", True)]),
    "Settings": element(children={
        "Page": element([("Caption", "text", True)], {
            "Group": element([("Caption", "text", True)], {"Parameter": PARAMETER})})}),
    "OutputParameters": [
        element(children={"Parameters": element([("OFDtimeout", "bool", True)])}),
        element(children={"Parameters": element(
            [("NumberOfChecks", "int", True), ("NumberOfDocuments", "int", True),
             ("BacklogDocumentsCounter", "int", True), ("BacklogDocumentFirstNumber", "int", True),
             ("BacklogDocumentFirstDateTime", "datetime", True), ("OFDtimeout", "bool", True)])}),
        # interface 3.x
        element(children={"Parameters": element(
            [("ShiftNumber", "int", True), ("CheckNumber", "int", True),
             ("ShiftClosingCheckNumber", "int", True), ("DateTime", "datetime", True),
             ("ShiftState", "int", True), ("CashBalance", "decimal", True),
             ("BacklogDocumentsCounter", "int", True), ("BacklogDocumentFirstNumber", "int", True),
             ("BacklogDocumentFirstDateTime", "datetime", True), ("FNError", "bool", True),
             ("FNOverflow", "bool", True), ("FNFail", "bool", True),
             ("FNValidityDate", "datetime", True)])}),
    ],
    "DocumentOutputParameters": element(children={"Parameters": element(
        [("ShiftNumber", "int", True), ("CheckNumber", "int", True),
         ("ShiftClosingCheckNumber", "int", True), ("AddressSiteInspections", "text", True),
         ("FiscalSign", "uint", True), ("DateTime", "datetime", True),
         ("PrintError", "bool", True)])}),
    "DriverDescription": element(
        [("Name", "text", True), ("Description", "text", True), ("EquipmentType", "text", True),
         ("IntegrationComponent", "bool", True), ("MainDriverInstalled", "bool", True),
         ("DriverVersion", "text", True), ("IntegrationComponentVersion", "text", True),
         ("DownloadURL", "text", True), ("LogPath", "text", True),
         ("LogIsEnabled", "bool", True)]),
    "Actions": element(children={
        "Action": element([("Name", "text", True), ("Caption", "text", True)])}),
    "StatusParameters": element(children={"Parameters": element(
        [("BacklogDocumentsCounter", "int", True), ("BacklogDocumentFirstNumber", "int", True),
         ("BacklogDocumentFirstDateTime", "datetime", True)])}),
    "Parameters": [registration(REGISTRATION_17), registration(REGISTRATION_22),
                   element(TABLE_PARAMETERS)],
    "CheckResults": element(children={"Record": element(
        [("GUID", "text", True), ("SaleEnable", "Bool", True), ("State", "int", True),
         ("Error", "Bool", True), ("TextError", "text", True)])}),
}

DECLARATION = b'<?xml version="1.0" encoding="UTF-8"?>\r\n'


def check_element(node, layout, path, errors):
    attributes, children, text = layout
    names = [a[0] for a in attributes]
    present = list(node.attrib.keys())
    for name in present:
        if name not in names:
            errors.append(f"{path}: unknown attribute {name}")
    order = [n for n in names if n in node.attrib]
    if [n for n in present if n in names] != order:
        errors.append(f"{path}: attributes out of order: {present}")
    for name, form, required in attributes:
        if name not in node.attrib:
            if required:
                errors.append(f"{path}: no attribute {name}")
            continue
        if not FORMS[form].match(node.attrib[name]):
            errors.append(f"{path}/@{name}: {node.attrib[name]!r} is not {form}")
    if not text and (node.text or "").strip():
        errors.append(f"{path}: unexpected text {node.text!r}")
    for child in node:
        if child.tag not in children:
            errors.append(f"{path}: unexpected element {child.tag}")
            continue
        check_element(child, children[child.tag], f"{path}/{child.tag}", errors)


def check(data):
    errors = []
    if not data.startswith(DECLARATION):
        errors.append("the declaration is not version 1.0, UTF-8, on its own CR LF line")
    if re.search(rb"(?<!\r)\n", data) or re.search(rb"\r(?!\n)", data):
        errors.append("a line does not end with CR LF")
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        return errors + [f"not well-formed: {e}"]
    if root.tag not in LAYOUT:
        return errors + [f"unknown document {root.tag}"]
    layouts = LAYOUT[root.tag]
    if not isinstance(layouts, list):
        layouts = [layouts]
    found = []
    for layout in layouts:
        found.append([])
        check_element(root, layout, root.tag, found[-1])
        if not found[-1]:
            return errors
    return errors + min(found, key=len)


def dump(node):
    return {"tag": node.tag, "attrib": [[k, v] for k, v in node.attrib.items()],
            "text": node.text or "", "children": [dump(c) for c in node]}


def main(paths):
    if paths[:1] == ["--dump"]:
        import json
        print(json.dumps(dump(ET.parse(paths[1]).getroot()), ensure_ascii=False))
        return 0
    failed = False
    for path in paths:
        with open(path, "rb") as f:
            errors = check(f.read())
        for e in errors:
            print(f"{path}: {e}")
        failed = failed or bool(errors)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
