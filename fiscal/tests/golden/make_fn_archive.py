#!/usr/bin/env python3
"""Builds the FN archive golden files from the file layouts, independently of
the driver's code: the emulator's small archive (FillFNArchive with its
defaults: a registration, one session with one receipt of three items, the
closing; tickets for documents 1 to 3) as the driver must save it.

    python3 fiscal/tests/golden/make_fn_archive.py fiscal/tests/golden

FNArchive.md explains the bytes."""

import calendar
import hashlib
import hmac
import struct
import sys
import zlib
from pathlib import Path

PROGRAM = "Корват: Velprobe v1.0.0.0 (64-bit)"
FN_SERIAL = "9999078900012345"
INN = "7701234567  "
RNM = "0000000001012345    "
OFD_INN = "7709876543  "
CASHIER = "Кассир Иванова"
MARKING = bytes([0x00, 0x05, 0x04, 0x60, 0x7F, 0x12, 0x34, 0x56, 0x78, 0x9A]) + b"QWERTY"


def le(v, n):
    return v.to_bytes(n, "little")


def tlv(tag, value):
    return le(tag, 2) + le(len(value), 2) + value


def vln(v):
    return v.to_bytes(max(1, (v.bit_length() + 7) // 8), "little")


def oem(text):
    return text.encode("cp866")


# ---- The emulator's documents --------------------------------------------

# The emulator's fiscal sign: HMAC-SHA256 under its own key of the FN number,
# the document's number, type, date, time, fields and tags; the first four
# bytes, most significant first.
SIGN_KEY = b"velkor emulator FN key"


def fiscal_sign(number, typ, day, minute, fields, tags):
    data = FN_SERIAL.encode() + le(number, 4) + bytes([typ, 24, 3, day])
    data += bytes([9 + minute // 60, minute % 60]) + fields + tags
    x = int.from_bytes(hmac.new(SIGN_KEY, data, hashlib.sha256).digest()[:4], "big")
    return x or 1


class Doc:
    def __init__(self, number, typ, day, minute, fields, tags, ticket):
        self.number, self.type = number, typ
        self.unix = calendar.timegm((2024, 3, day, 9 + minute // 60, minute % 60, 0))
        sign = b"\0\0" + fiscal_sign(number, typ, day, minute, fields, tags).to_bytes(4, "big")
        self.body = (tlv(1012, le(self.unix, 4)) + tlv(1040, le(number, 4)) +
                     tlv(1041, FN_SERIAL.encode()) + tlv(1077, sign) + tags)
        # The OFD's ticket: the document's own date, an 18-byte sign.
        self.mac = bytes((0xA0 + number * 3 + i) & 0xFF for i in range(18)) if ticket else None


def item(index, price):
    t = tlv(1030, oem("Товар %d" % (index + 1))) + tlv(1079, vln(price))
    t += tlv(1023, b"\0" + vln(1)) + tlv(1043, vln(price))
    t += tlv(1199, b"\1") + tlv(1212, b"\1") + tlv(1214, b"\4")
    if index == 0:
        t += tlv(1162, MARKING)
    return t


def documents():
    reg = (tlv(1018, INN.encode()) + tlv(1037, RNM.encode()) + tlv(1062, b"\1") +
           tlv(1002, b"\0") + tlv(1017, OFD_INN.encode()) + tlv(1209, b"\4"))
    opening = tlv(1038, le(1, 4)) + tlv(1021, oem(CASHIER))
    prices = [1001, 2001, 3001]
    receipt = tlv(1018, INN.encode()) + tlv(1037, RNM.encode()) + tlv(1021, oem(CASHIER))
    receipt += tlv(1054, b"\1") + tlv(1055, b"\1")
    for i, p in enumerate(prices):
        receipt += tlv(1059, item(i, p))
    receipt += tlv(1020, vln(sum(prices))) + tlv(1031, vln(sum(prices)))
    closing = tlv(1038, le(1, 4)) + tlv(1118, le(1, 4))
    # FF0Ah's fields of each type, which the sign covers too.
    reg_fields = INN.encode() + RNM.encode() + b"\1\0\0" + OFD_INN.encode()
    session = le(1, 2)
    receipt_fields = b"\1" + le(sum(prices), 5)
    return [Doc(1, 1, 1, 0, reg_fields, reg, True), Doc(2, 2, 2, 1, session, opening, True),
            Doc(3, 3, 2, 2, receipt_fields, receipt, True),
            Doc(4, 5, 2, 3, session, closing, False)]


# ---- A TLV reader for the text forms ---------------------------------------

# number: (kind, short name, full name); kinds as the tag dictionary types them.
NAMES = {
    1: ("stlv", "Отчет о регистрации", None), 2: ("stlv", "Отчет об открытии смены", None),
    3: ("stlv", "Кассовый чек", None), 5: ("stlv", "Отчет о закрытии смены", None),
    101: ("stlv", "Отчет о регистрации", None), 102: ("stlv", "Отчет об открытии смены", None),
    103: ("stlv", "Кассовый чек", None), 105: ("stlv", "Отчет о закрытии смены", None),
    107: ("stlv", "Подтверждение оператора", None),
    65022: ("stlv", "ФИСК ДАННЫЕ В РЕЖИМЕ ПЕРЕДАЧИ ДАННЫХ",
            "Фискальные данные фискального документа в режиме передачи данных"),
    1059: ("stlv", "ПРЕДМ. РАСЧЕТА", None),
    1012: ("time", "ДАТА, ВРЕМЯ", None), 1040: ("u32", "ФД", None), 1038: ("u32", "СМЕНА", None),
    1118: ("u32", "ЧЕКОВ ЗА СМЕНУ", None),
    1041: ("str", "ФН", None), 1018: ("str", "ИНН", None), 1037: ("str", "РН ККТ", None),
    1017: ("str", "ИНН ОФД", None), 1021: ("str", "КАССИР", None),
    1030: ("str", "НАИМЕН. ПРЕДМ. РАСЧЕТА", None),
    1077: ("sign", "ФП", "ФП документа"), 1078: ("bytes", "ФП ОПЕРАТОРА", "ФП оператора"),
    1162: ("bytes", "КТ", "код товара"),
    1062: ("tax", "СНО", "системы налогообложения"),
    1055: ("tax", "СНО", "применяемая система налогообложения"),
    1002: ("byte", "АВТОНОМН. РЕЖИМ", None), 1209: ("ffd", "ВЕРСИЯ ФФД", None),
    1054: ("calc", "ПРИЗН. РАСЧЕТА", None), 1199: ("byte", "СТАВКА НДС", None),
    1212: ("byte", "ПРИЗН. ПРЕДМЕТА РАСЧ.", None), 1214: ("byte", "ПРИЗН. СПОСОБА РАСЧ.", None),
    1079: ("money", "ЦЕНА ЗА ЕД. ПРЕДМ. РАСЧ.", None), 1043: ("money", "СТОИМ. ПРЕДМ. РАСЧЕТА", None),
    1020: ("money", "ИТОГ", None), 1031: ("money", "НАЛИЧНЫМИ", None),
    1023: ("fvln", "КОЛ-ВО ПРЕДМ. РАСЧЕТА", "количество предмета расчета"),
}


def value_text(kind, v):
    n = int.from_bytes(v, "little")
    if kind == "stlv":
        return ""
    if kind == "time":
        t = calendar.timegm  # noqa: the value counts as UTC
        import time
        g = time.gmtime(n)
        text = "%02d.%02d.%04d" % (g.tm_mday, g.tm_mon, g.tm_year)
        if g.tm_hour or g.tm_min or g.tm_sec:
            text += " %d:%02d:%02d" % (g.tm_hour, g.tm_min, g.tm_sec)
        return text
    if kind in ("u32", "byte"):
        return str(n)
    if kind == "str":
        return v.split(b"\0")[0].decode("cp866").strip(" ")
    if kind == "sign":
        return "%d (%s)" % (int.from_bytes(v[2:6], "big"), v.hex().upper())
    if kind == "bytes":
        return " ".join("%02X" % b for b in v)
    if kind == "tax":
        return "%d (%s)" % (n, {1: "ОБЩ."}[n])
    if kind == "ffd":
        return "%d (%s)" % (n, {2: "1.05", 4: "1.2"}[n])
    if kind == "calc":
        return "%d (%s)" % (n, {1: "Приход"}[n])
    if kind == "money":
        return "%d.%02d" % (n // 100, n % 100)
    if kind == "fvln":
        d, m = v[0], int.from_bytes(v[1:], "little")
        s = str(m).rjust(d + 1, "0")
        return s[:len(s) - d] + ("." + s[len(s) - d:] if d else "")
    raise ValueError(kind)


def parse(data):
    """[(tag, value, children)] of TLV bytes, STLV tags opened."""
    out, at = [], 0
    while at < len(data):
        tag, n = struct.unpack_from("<HH", data, at)
        v = data[at + 4:at + 4 + n]
        at += 4 + n
        out.append((tag, v, parse(v) if NAMES[tag][0] == "stlv" else []))
    return out


def lines(tree, indent, step, full):
    out = []
    for tag, v, children in tree:
        kind, short, long = NAMES[tag]
        name = (long or short) if full else short
        out.append("%s%d,%s:%s" % (indent, tag, name, value_text(kind, v)))
        out += lines(children, indent + step, step, full)
    return out


# ---- The three formats ------------------------------------------------------

def msb_crc(data):
    """The binary report's checksum, bit by bit: register FFFFFFFFh, each bit of
    the data and of four zero bytes shifted in from the right, 04C11DB7h
    xored in whenever a one falls out on the left."""
    r = 0xFFFFFFFF
    for byte in data + b"\0\0\0\0":
        for bit in range(7, -1, -1):
            out = r >> 31
            r = ((r << 1) & 0xFFFFFFFF) | ((byte >> bit) & 1)
            if out:
                r ^= 0x04C11DB7
    return r


def report_documents():
    """Formats 0 and 1: the registration parameters as document 0 (type 1, no
    ticket), document 1 dropped as its copy, then 2, 3 and 4."""
    docs = documents()
    doc0 = Doc(1, 1, 1, 0, b"", b"", False)
    doc0.body, doc0.number = docs[0].body, 0
    return [doc0] + docs[1:]


def tree_bin_0(doc):
    inner = doc.body
    if doc.mac is not None:
        ticket = tlv(1012, le(doc.unix, 4)) + tlv(1078, doc.mac)
        inn = [v for t, v, _ in parse(doc.body) if t == 1017]
        if inn:
            ticket += tlv(1017, inn[0])
        inner += tlv(107, ticket)
    return tlv(doc.type, inner)


def format0():
    trees = [tree_bin_0(d) for d in report_documents()]
    offsets, at = b"", 0
    for t in trees:
        offsets += le(at, 4)
        at += len(t)
    data = b"CRPT" + le(len(trees), 4) + offsets + b"".join(trees)
    return data + le(msb_crc(data), 4)


def format1():
    dashes = "-" * 57
    out = [dashes, "Количество документов: %d" % len(report_documents()), dashes]
    for d in report_documents():
        out += lines(parse(tree_bin_0(d)), "", "  ", False) + [dashes]
    return "".join(l + "\r\n" for l in out).encode("cp1251")


KEPT = {2: [1012, 1038, 1040, 1077], 5: [1012, 1038, 1040, 1041, 1077],
        3: [1012, 1054, 1228, 1245, 1246, 1055, 1020, 1031, 1081, 1215, 1216, 1217, 1102, 1103,
            1104, 1105, 1106, 1107, 1040, 1041, 1077, 1059, 1192, 300]}
ITEM_KEPT = [1214, 1212, 1222, 1226, 1305, 1306, 1307, 1323, 1324, 1325, 1023, 1043]


def raw_items(data):
    out, at = [], 0
    while at < len(data):
        tag, n = struct.unpack_from("<HH", data, at)
        out.append((tag, data[at + 4:at + 4 + n]))
        at += 4 + n
    return out


def tree_bin_2(doc, inn_ofd):
    kept = b""
    for tag, v in raw_items(doc.body):
        if doc.type in KEPT and tag not in KEPT[doc.type]:
            continue
        if tag == 1059:
            v = b"".join(tlv(t, x) for t, x in raw_items(v) if t in ITEM_KEPT)
        kept += tlv(tag, v)
    inner = tlv(doc.type, kept) if doc.type in (1, 6, 11) else kept
    wrapped = tlv(doc.type + 100, inner)
    if doc.mac is not None:
        wrapped += tlv(107, tlv(1017, inn_ofd) + tlv(1012, le(doc.unix, 4)) + tlv(1078, doc.mac))
    # 1002 = 0 in the registration: data-transfer mode, 65022.
    return tlv(65022, wrapped)


def format2():
    docs = documents()
    area = b"".join(tree_bin_2(d, OFD_INN.encode()) for d in docs)
    head = oem("Отчет о считывании ФД").ljust(53, b" ") + oem(PROGRAM).ljust(256, b" ")
    head += RNM.encode().ljust(20, b" ") + FN_SERIAL.encode().ljust(16, b" ")
    head += bytes([4]) + le(sum(d.type == 2 for d in docs), 4) + le(len(docs), 4)
    crc = zlib.crc32(head + area)
    archive = head + le(crc, 4) + area
    summary = ["Наименование файла: Отчет о считывании ФД",
               "Программа выгрузки: " + PROGRAM,
               "РНМ               : " + RNM.rstrip(),
               "Номер ФН          : " + FN_SERIAL,
               "Номер весии ФФД   : 4",
               "Количество смен   : 1",
               "Количество ФД     : %d" % len(docs),
               "CRC               : %d" % crc,
               "-" * 67] + lines(parse(area), "", " ", True)
    return archive, "".join(l + "\r\n" for l in summary).encode("cp1251")


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    archive, summary = format2()
    (folder / "FNArchive0.bin").write_bytes(format0())
    (folder / "FNArchive1.txt").write_bytes(format1())
    (folder / "FNArchive2.bin").write_bytes(archive)
    (folder / "FNArchive2.txt").write_bytes(summary)
    assert msb_crc(b"123456789") == 0x373C5870


if __name__ == "__main__":
    main()
