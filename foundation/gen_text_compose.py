#!/usr/bin/env python3
"""Generates the tables of canonical composition from Python's unicodedata.

    gen_text_compose.py TABLES.inc SAMPLES.inc

TABLES.inc (foundation/TextComposeTables.inc) holds, for TextCompose.cpp:
  kDecompositions   every canonical decomposition but Hangul's, by code:
                    {code, first, second (0 for one), composes again}
  kCombiningClasses runs of one non-zero canonical combining class:
                    {first, last, class}
  kFormatChars      runs of format characters (category Cf): {first, last}
SAMPLES.inc (foundation/tests/TextComposeSamples.inc) holds texts with their
NFC form as unicodedata.normalize gives it, for the tests to compare with.

Both files are kept in the tree; run this again when Python's Unicode version
is to be taken up, and check that the tests still pass.
"""

import random
import sys
import unicodedata

HANGUL_FIRST, HANGUL_LAST = 0xAC00, 0xD7A3
# The code pages the driver writes, as TextEncoding.cpp has them: their
# characters must come out of NFC as they went in, alone and side by side, so
# that a text they carry whole is converted without normalising it.
CODE_PAGES = ("cp1251", "cp866")


def decompositions():
    out = []
    for cp in range(0x110000):
        if HANGUL_FIRST <= cp <= HANGUL_LAST:
            continue
        d = unicodedata.decomposition(chr(cp))
        if not d or d.startswith("<"):
            continue
        parts = [int(x, 16) for x in d.split()]
        assert 1 <= len(parts) <= 2, hex(cp)
        first = parts[0]
        second = parts[1] if len(parts) == 2 else 0
        # A pair not excluded from composition is what NFC leaves as it is.
        composes = second != 0 and unicodedata.normalize("NFC", chr(cp)) == chr(cp)
        out.append((cp, first, second, composes))
    return out


def runs(value_of):
    out = []
    start = None
    value = None
    for cp in range(0x110001):
        v = value_of(cp) if cp < 0x110000 else None
        if v != value:
            if value:
                out.append((start, cp - 1, value))
            start, value = cp, v
    return out


def page_characters(name):
    chars = []
    for b in range(256):
        try:
            chars.append(bytes([b]).decode(name))
        except UnicodeDecodeError:
            chars.append(chr(b))  # 98h of CP1251 stands for itself
    return chars


def check_code_pages():
    for name in CODE_PAGES:
        chars = page_characters(name)
        for a in chars:
            assert unicodedata.normalize("NFC", a) == a, (name, hex(ord(a)))
            assert unicodedata.combining(a) == 0, (name, hex(ord(a)))
            for b in chars:
                assert unicodedata.normalize("NFC", a + b) == a + b, (name, a, b)


def c_text(s):
    return '"' + "".join((f"\\u{ord(c):04X}" if ord(c) < 0x10000 else f"\\U{ord(c):08X}")
                         if ord(c) >= 0x80 else
                         (f"\\x{ord(c):02X}\"\"" if ord(c) < 0x20 or c in '"\\' else c)
                         for c in s) + '"'


def samples():
    fixed = [
        "\u0427\u0430\u0438\u0306",          # "Чай" typed decomposed
        "\u0415\u0308\u0436 \u0435\u0308",   # Ё, ё
        "\u0419\u0433\u0443\u0440\u0442",    # composed already
        "\u0430\u0301\u0431",                # a stress mark: no letter for it
        "e\u0301",                           # é
        "e\u0323\u0301",                     # marks reordered, then composed
        "e\u0301\u0323",
        "\u00e9\u0323",                      # decomposed first
        "a\u0328\u0301\u0323",
        "\u212b\u2126",                      # singletons
        "\u0958\u2adc",                      # excluded from composition
        "\u0344\u0f73",                      # non-starter decompositions
        "\u1100\u1161\u11a8 \uac00\u11a8",   # Hangul L V T, LV T
        "\u0301a",                           # a mark with no starter
        "a\u0305\u0301",                     # blocked by its class
        "\u1e9b\u0323",
        "\u05d1\u05bc\u05b0",
    ]
    pool = ([chr(c) for c in range(0x0410, 0x0450)] + list("aeiouAEIOUnNcCsSzZ ") +
            [chr(c) for c in (0x0300, 0x0301, 0x0302, 0x0306, 0x0308, 0x030A, 0x030C,
                              0x031B, 0x0323, 0x0327, 0x0328, 0x0345, 0x0340, 0x0343,
                              0x0344, 0x0374, 0x037E, 0x00E9, 0x00C5, 0x01D5, 0x1E17,
                              0x0419, 0x0439, 0x0401, 0x0451, 0x0407, 0x0457, 0x212B,
                              0x2126, 0x0958, 0x093C, 0x0915, 0x1100, 0x1161, 0x11A8,
                              0xAC00, 0xAC01, 0x0CCA, 0x0CC6, 0x0CD5, 0x0CC2, 0xFB2C,
                              0x05BC, 0x05C1, 0x1D15E, 0x1D165, 0x1D16E, 0x00AD,
                              0xFEFF, 0x200B, 0x200D, 0x200E, 0x202E, 0x2066)])
    rnd = random.Random(91)
    texts = fixed + ["".join(rnd.choice(pool) for _ in range(rnd.randint(1, 8)))
                     for _ in range(300)]
    return [(t, unicodedata.normalize("NFC", t)) for t in texts]


def write_tables(path):
    decs = decompositions()
    classes = runs(lambda cp: unicodedata.combining(chr(cp)))
    formats = runs(lambda cp: unicodedata.category(chr(cp)) == "Cf")
    lines = [
        "// Generated by foundation/gen_text_compose.py from Python's unicodedata "
        f"{unicodedata.unidata_version}; do not edit.",
        "// clang-format off",
        "",
        f"constexpr TDecomposition kDecompositions[{len(decs)}] = {{",
    ]

    def rows(items, per_line):
        for i in range(0, len(items), per_line):
            lines.append("    " + " ".join(items[i:i + per_line]))

    rows([f"{{0x{cp:X}, 0x{f:X}, 0x{s:X}, {int(c)}}}," for cp, f, s, c in decs], 4)
    lines += ["};", "", f"constexpr TClassRun kCombiningClasses[{len(classes)}] = {{"]
    rows([f"{{0x{a:X}, 0x{b:X}, {v}}}," for a, b, v in classes], 5)
    lines += ["};", "", f"constexpr TCharRun kFormatChars[{len(formats)}] = {{"]
    rows([f"{{0x{a:X}, 0x{b:X}}}," for a, b, _ in formats], 6)
    lines += ["};", "// clang-format on", ""]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def write_samples(path):
    lines = [
        "// Generated by foundation/gen_text_compose.py: texts and their NFC form as",
        f"// Python's unicodedata {unicodedata.unidata_version} gives it; do not edit.",
        "// clang-format off",
        "",
        "const TComposeSample kComposeSamples[] = {",
    ]
    for text, nfc in samples():
        lines.append(f"    {{{c_text(text)}, {c_text(nfc)}}},")
    lines += ["};", "// clang-format on", ""]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    check_code_pages()
    write_tables(argv[1])
    write_samples(argv[2])


if __name__ == "__main__":
    main(sys.argv)
