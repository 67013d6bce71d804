#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into corpus/<target>/ from the test fixtures and
from frames built the way the logger lays them out. Run again after changing it; the seeds are
committed, and inputs kept from fuzz findings live beside them (named crash-*, never rewritten)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def frame(cmd, payload):
    f = bytes([0xAB, 0xCD, len(payload) + 3, cmd]) + payload
    c = crc16(f)
    return f + bytes([c & 0xFF, c >> 8])


def download(records):
    body = b"".join(records)
    f = bytes([0xAB, 0xCD, 0, 0]) + struct.pack("<I", len(body) + 2) + body
    s = sum(f) & 0xFFFF
    return f + bytes([s & 0xFF, s >> 8])


RECORD = bytes.fromhex("1A030F0E050902FFF4019427")
RECORD2 = bytes.fromhex("1A030F0E060ACBFF2C011027")
BAD_DATE = bytes.fromhex("1A0D0F18050902FFF4019427")
NAME = b"ROOM1\x00\x00\x00\x00\x00"
INFO = frame(0x11, NAME + bytes([0, 2]) + bytes.fromhex("0012A3F0") + bytes([0x3C, 0, 0, 3, 0, 0xFF, 0xFF, 5, 1, 0])
             + struct.pack("<I", 0) + bytes([0x3C, 0xEC, 0x50, 0x14]) + bytes.fromhex("1A030F0E0509"))
CURRENT = frame(0x17, bytes.fromhex("EA00F6F401000000FB0A00"))
HANDSHAKE = frame(0x51, NAME + bytes(2))
ACK = bytes([0xAB, 0xCD, 0x04, 0x12, 0x00, 0x12, 0x34])

ANSWERS = {
    "handshake": HANDSHAKE, "info": INFO, "current": CURRENT, "ack": ACK,
    "download-empty": download([]), "download-3": download([RECORD, RECORD2, BAD_DATE]),
    "download-short": bytes([0xAB, 0xCD, 0x00, 0x00, 0x02]),
    "info-badcrc": INFO[:-1] + bytes([INFO[-1] ^ 1]),
}


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def main():
    for name, data in ANSWERS.items():
        write("answers", name, data)
    # Receive: byte 0 the request (its number mod 11 in the target's list), byte 1 the split seed.
    requests = {"handshake": 0, "info": 1, "current": 3, "ack": 6, "download-3": 7, "download-empty": 7}
    for name, which in requests.items():
        for seed in (0, 7):
            write("receive", "%s-%d" % (name, seed), bytes([which, seed]) + ANSWERS[name])
    write("receive", "setup-write", bytes([0x80 | 9, 3]) + ACK)
    write("receive", "two-answers", bytes([7, 1]) + download([RECORD]) + download([RECORD2]))
    for kind in range(3):
        write("download", "kind%d" % kind, bytes([kind]) + RECORD + RECORD2 + BAD_DATE)
    write("download", "zero-humidity", bytes([1]) + bytes.fromhex("1A030F0E0509C8000000F427"))
    with open(os.path.join(ROOT, "tests", "data", "history_fixture.log"), "rb") as f:
        history = f.read()
    write("history", "fixture", history)
    write("history", "empty", history[:140] + bytes(4) + history[-52:])
    write("qddynamic", "history-with-header", bytes([0x80]) + history)
    # Headerless encodings of the rich type: strings, arrays, records.
    plain = bytes(64)
    write("qddynamic", "all-empty", bytes([0]) + struct.pack("<i", 0) * 3 + plain[12:28] + struct.pack("<i", 0) * 2
          + plain[36:])
    lstr = struct.pack("<i", 3) + b"abc"
    wstr = struct.pack("<i", 2) + "hi".encode("utf-16-le")
    rec8 = struct.pack("<i", 1) + b"x" + bytes(4)
    dyn = struct.pack("<i", 2) + bytes(range(12))
    elems = struct.pack("<i", 1) + bytes(4) + struct.pack("<i", 2) + "ok".encode("utf-16-le") + bytes(4)
    write("qddynamic", "filled", bytes([0]) + lstr + wstr + wstr + rec8 + rec8 + dyn + elems + plain[36:])
    utf8 = struct.pack("<i", 3) + b"abc"
    write("qddynamic", "utf8-codepage", bytes([3]) + lstr + b"\xe4\x04" + utf8 + utf8 + rec8[:5] + b"\xe9\xfd"
          + bytes(4) + rec8[:5] + b"\xe9\xfd" + bytes(4) + dyn + elems[:8] + utf8 + bytes(4) + plain[36:])
    for ini in ("SystemIni/sys.ini", "SystemIni/lang/1033.ini", "SystemIni/lang/2052.ini", "SystemIni/lang/1028.ini"):
        with open(os.path.join(ROOT, "resources", ini), "rb") as f:
            write("ini", os.path.basename(ini), f.read())
    write("ini", "para", b"[para]\nStdTimeG1=2026-03-15 14:05:09\nStdTG1=23.5\nmint=-0.4\nmaxt=0.4\n")
    write("kv617", "lines", b"1,10:05:00,23.5,45.6\n2 10:06:00   23.6\t45.7\n"
          b"  3 ,  10:07:00\t, 23.7 ,45.8  \n\"4\",\"10:08:00\",23.8,\"45.9%\"\na,\n1,\"open, rest\n")


if __name__ == "__main__":
    main()
