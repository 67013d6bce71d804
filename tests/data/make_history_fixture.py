#!/usr/bin/env python3
"""Writes history_fixture.log, a history file laid out byte by byte from the file layout.

Built here with struct alone, without the program's codec, so tests/history/tst_gui_history.cpp
checks the reader (and, by saving the opened data set again, the writer) against a second
implementation of the layout. The statistics, times and Count are those the data view computes
from all samples (values truncated to tenths), so the saved copy must equal this file byte for byte.
"""
from datetime import date
import os
import struct

LOGGER = "ROOM1"
NAME = "history_fixture.log"  # the data set is named after the file when it is opened
KIND = 1
# time (y, m, d, h, mi, s), degC, %RH, hPa, dew point, degF
SAMPLES = [
    ((2024, 3, 5, 14, 7, 9), 234 * 0.1, 456 * 0.1, 10132 * 0.1, 10.97, 74.12),
    ((2024, 3, 5, 14, 8, 9), -53 * 0.1, 881 * 0.1, 9999 * 0.1, -6.83, 22.46),
    ((2024, 3, 5, 14, 9, 9), 0 * 0.1, 1000 * 0.1, 10000 * 0.1, 0.0, 32.0),
]


def date_time(y, m, d, h, mi, s):
    """Whole days since 1899-12-30, plus the time of day computed separately, added last."""
    days = (date(y, m, d) - date(1899, 12, 30)).days
    return days + (h * 3600000 + mi * 60000 + s * 1000) / 86400000


def tenths(v):
    return int(v * 10.0)  # rounded to double, then truncated toward zero


def stats(column):
    t = [tenths(s[column]) for s in SAMPLES]
    return max(t) / 10, min(t) / 10, sum(t) / 10 / len(t)


def short_name(text, capacity):
    b = text.encode("utf-8")[:capacity]
    return bytes([len(b)]) + b + bytes(capacity - len(b))


out = bytearray()
out += bytes([0x01, 0x09]) + struct.pack("<H", 1)  # format 1, flags 0x09, type version 1
for column in (1, 2, 3, 4, 5):  # degC, %RH, hPa, dew point, degF
    out += struct.pack("<3d", *stats(column))
times = [date_time(*s[0]) for s in SAMPLES]
out += struct.pack("<2d", times[0], times[-1])
out += struct.pack("<i", len(SAMPLES))
for t, s in zip(times, SAMPLES):
    out += struct.pack("<6d", t, *s[1:])
out += struct.pack("<ii", KIND, len(SAMPLES))
out += short_name(LOGGER, 10) + short_name(NAME, 30) + bytes(2)
assert len(out) == 196 + 48 * len(SAMPLES)

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, NAME), "wb") as f:
    f.write(out)
