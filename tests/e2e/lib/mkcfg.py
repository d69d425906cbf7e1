#!/usr/bin/env python3
"""Writes a QX.CFG for the end-to-end tests: the first-run defaults with a few settings changed.

Usage: mkcfg.py FILE key=value ...
(keys: port, pipeName, emulation, echo, lineFeeds, speed, terminalRows, extendedRows, screenRows)
"""
import struct
import sys

SIZE = 9359
COLOURS, SCREEN, PORT, FILES, MODEM = 11, 177, 191, 369, 1652


def text(buf, off, width, s):
    b = s.encode('latin-1')[: width - 1]
    buf[off:off + width] = b + bytes(width - len(b))


def i16(buf, off, v):
    struct.pack_into('<h', buf, off, v)


def main():
    out = sys.argv[1]
    buf = bytearray(SIZE)
    # Colour scheme 1.
    for i, v in enumerate([7, 0, 15, 15, 7, 14, 15, 7, 14, 3]):
        i16(buf, COLOURS + 2 * i, v)
    i16(buf, COLOURS + 34, 0)
    i16(buf, COLOURS + 36, 3)
    for i, v in enumerate([25, 1, 1, 1, 25, 0, 1]):
        i16(buf, SCREEN + 2 * i, v)
    i16(buf, PORT + 0, 1)
    struct.pack_into('<i', buf, PORT + 4, 38400)
    for off, v in [(8, 0), (10, 8), (12, 0), (14, 1), (48, 0)]:
        i16(buf, PORT + off, v)
    text(buf, FILES + 0, 61, 'E')
    text(buf, FILES + 61, 61, 'QXFON')
    text(buf, FILES + 305, 61, 'QX.MAC')
    text(buf, FILES + 366, 61, 'QX.XLT')
    i16(buf, FILES + 427, 1)
    text(buf, FILES + 431, 61, 'QXUSE.LOG')
    i16(buf, FILES + 744, 1)
    i16(buf, FILES + 746, 45)
    i16(buf, FILES + 756, 1)
    text(buf, FILES + 762, 11, '>')
    text(buf, MODEM + 610, 5, 'QX31')
    text(buf, MODEM + 615, 512, 'ATZ^M')
    for arg in sys.argv[2:]:
        key, value = arg.split('=', 1)
        if key == 'port':
            i16(buf, PORT + 0, int(value))
        elif key == 'pipeName':
            text(buf, PORT + 50, 128, value)
        elif key == 'speed':
            struct.pack_into('<i', buf, PORT + 4, int(value))
        elif key == 'emulation':
            i16(buf, FILES + 427, int(value))
        elif key == 'echo':
            i16(buf, FILES + 736, int(value))
        elif key == 'terminalRows':
            i16(buf, SCREEN + 8, int(value))
        elif key == 'extendedRows':
            i16(buf, SCREEN + 10, int(value))
        elif key == 'screenRows':
            i16(buf, SCREEN + 0, int(value))
        elif key == 'lineFeeds':
            i16(buf, FILES + 738, int(value))
        else:
            raise SystemExit('unknown setting ' + key)
    with open(out, 'wb') as f:
        f.write(buf)


main()
