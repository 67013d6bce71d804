#!/usr/bin/env python3
"""Writes the reference exports export_fixture.csv and export_fixture.txt.

The files are built here from the export rules alone, independently of the program's writer, so
tests/history/tst_exportwriters.cpp compares the writer against a second implementation. The
fixture below must stay identical to FixtureRecord() in that test.
"""
from decimal import Decimal, ROUND_HALF_UP
import os

HEADER = ["  NO.", "DATE", "\u2103", "%RH", "hPa", "DP", "\u2109"]  # English captions
SAMPLES = [
    # time, degC, %RH, hPa, dew point, degF (raw tenths times 0.1 where the decoder made them)
    ("2024-03-05 14:07:09", 234 * 0.1, 456 * 0.1, 10132 * 0.1, 11.45, 74.12),
    ("2024-03-05 14:08:09", -5.25, 0.15, 999.95, -0.04, 22.55),
    ("2024-03-05 14:09:09", 0.0, 100.0, 1013.25, -12.35, 32.0),
]


def one_decimal(v):
    """"#0.0": the 15-significant-digit decimal form rounded half away from zero; no sign on zero."""
    d = Decimal("%.14e" % abs(v)).quantize(Decimal("0.1"), rounding=ROUND_HALF_UP)
    text = str(d)
    return "-" + text if v < 0 and d != 0 else text


def rows():
    yield HEADER
    for k, (time, *values) in enumerate(SAMPLES, start=1):
        yield ["  %d" % k, time] + [one_decimal(v) for v in values]
    yield [""] * 7


def csv_cell(cell):
    if any(ord(c) <= 0x20 or c in '",' for c in cell):
        return '"' + cell.replace('"', '""') + '"'
    return cell


def txt_row(row):
    widths = [10, 25] + [10] * 5
    return "".join(cell.ljust(w) for cell, w in zip(row, widths))


here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "export_fixture.csv"), "wb") as f:
    f.write("".join(",".join(csv_cell(c) for c in r) + "\r\n" for r in rows()).encode("utf-8"))
with open(os.path.join(here, "export_fixture.txt"), "wb") as f:
    f.write("".join(txt_row(r) + "\r\n" for r in rows()).encode("utf-8"))

# Export options: encoding, field separator and decimal separator. Each variant below is the
# fixture written with one set of options; the Chinese captions are the row-number caption of the
# language and the default captions of the other columns.
HEADERS = {
    1033: HEADER,
    2052: ["\u5e8f\u53f7", "DATE", "\u2103", "%RH", "hPa", "DP", "\u2109"],
    1028: ["\u5e8f\u865f", "DATE", "\u2103", "%RH", "hPa", "DP", "\u2109"],
}
VARIANTS = [
    # file, kind, language, encoding, bom, field separator, decimal separator
    ("export_opt_utf8bom.csv", "csv", 2052, "utf-8", True, ",", "."),
    ("export_opt_gb18030.csv", "csv", 2052, "gb18030", False, ",", "."),
    ("export_opt_big5.txt", "txt", 1028, "big5", False, ",", "."),
    ("export_opt_semicolon_comma.csv", "csv", 1033, "utf-8", False, ";", ","),
    ("export_opt_comma_comma.csv", "csv", 1033, "utf-8", False, ",", ","),
    ("export_opt_decimal_comma.txt", "txt", 1033, "utf-8", False, ",", ","),
]


def option_rows(lang, decimal):
    yield HEADERS[lang]
    for k, (time, *values) in enumerate(SAMPLES, start=1):
        yield ["  %d" % k, time] + [one_decimal(v).replace(".", decimal) for v in values]
    yield [""] * 7


def option_csv_cell(cell, sep):
    if any(ord(c) <= 0x20 or c in '"' + sep for c in cell):
        return '"' + cell.replace('"', '""') + '"'
    return cell


for name, kind, lang, encoding, bom, sep, decimal in VARIANTS:
    if kind == "csv":
        text = "".join(sep.join(option_csv_cell(c, sep) for c in r) + "\r\n" for r in option_rows(lang, decimal))
    else:
        text = "".join(txt_row(r) + "\r\n" for r in option_rows(lang, decimal))
    with open(os.path.join(here, name), "wb") as f:
        f.write((b"\xef\xbb\xbf" if bom else b"") + text.encode(encoding))

# The exports with the shipped language files (resources/SystemIni/lang/<code>.ini), default
# options. Their captions are written out here, not read from the files: an edit of a language
# file that changes the bytes of an export then fails the comparison. English writes the captions
# of earlier versions, so its exports are export_fixture.csv and export_fixture.txt themselves.
SHIPPED = {
    2052: ["\u5e8f\u53f7", "\u65e5\u671f\u65f6\u95f4", "\u2103", "%RH", "hPa", "DP", "\u2109"],  # 序号 日期时间
    1028: ["\u5e8f\u865f", "\u65e5\u671f\u6642\u9593", "\u2103", "%RH", "hPa", "DP", "\u2109"],  # 序號 日期時間
}


def shipped_rows(lang):
    yield SHIPPED[lang]
    for k, (time, *values) in enumerate(SAMPLES, start=1):
        yield ["  %d" % k, time] + [one_decimal(v) for v in values]
    yield [""] * 7


for lang in SHIPPED:
    with open(os.path.join(here, "export_lang_%d.csv" % lang), "wb") as f:
        f.write("".join(",".join(csv_cell(c) for c in r) + "\r\n" for r in shipped_rows(lang)).encode("utf-8"))
    with open(os.path.join(here, "export_lang_%d.txt" % lang), "wb") as f:
        f.write("".join(txt_row(r) + "\r\n" for r in shipped_rows(lang)).encode("utf-8"))
