#!/usr/bin/env python3
"""Writes data/QX.MDM, the modem database supplied with qx.

Each record: the modem's default port speed (int32), the locked-port flag (int16), 34 unused
bytes (zero), the lengths of the name, the initialisation string, the permanent (one-time)
initialisation string and the information text (int32 each, the terminating NUL counted),
then the four strings, each with its NUL. Little-endian, no file header.

Strings use the caret convention (^M is a carriage return). The init strings use only
commands of the Hayes/V.250 set that the modems named below document:
  &F   factory settings          &C1  DCD follows the carrier    &D2  DTR drop hangs up
  &K3  RTS/CTS flow control (Rockwell chipsets)
  &F1  factory settings with hardware flow control (U.S. Robotics)
  &W   store the active settings in the modem's memory

Run from anywhere: python3 scripts/make_qx_mdm.py [output]
"""
import os
import struct
import sys

GENERIC = "AT&F&C1&D2^M"
ROCKWELL = "AT&F&C1&D2&K3^M"
USR = "AT&F1^M"

ACM_INFO = (
    "A USB modem of this kind shows up on Linux as /dev/ttyACM0 (ttyACM1 for a\n"
    "second one). Start qx with QX_COM1=/dev/ttyACM0 in the environment and choose\n"
    "COM1, or use the COM port whose QX_COMn variable names it. Your user must be in\n"
    "the group that owns the device (dialout on Debian)."
)
NETWORK_INFO = (
    "Choose \"Named Pipe\" as the device and leave the pipe name empty: qx then\n"
    "answers AT commands itself, and ATDT host:port dials a telnet system over the\n"
    "network. A pipe name such as host:port, raw://host:port or exec:command\n"
    "connects directly instead."
)

# name, default speed, locked port, init, permanent init, information text
MODEMS = [
    ("Generic Hayes compatible modem", 2400, 0, "ATZ^M", "", ""),
    ("Generic 14,400 bps modem (V.32bis)", 38400, 1, GENERIC, "", ""),
    ("Generic 28,800 bps modem (V.34)", 57600, 1, GENERIC, "", ""),
    ("Generic 33,600 bps modem (V.34)", 57600, 1, GENERIC, "", ""),
    ("Generic 56k modem (V.90/V.92)", 115200, 1, GENERIC, "", ""),
    ("Rockwell chipset 14,400 external", 38400, 1, ROCKWELL, "AT&F&C1&D2&K3&W^M", ""),
    ("Rockwell chipset 28,800/33,600 external", 57600, 1, ROCKWELL, "AT&F&C1&D2&K3&W^M", ""),
    ("U.S. Robotics Sportster 14,400 external", 38400, 1, USR, "", ""),
    ("U.S. Robotics Sportster 28,800/33,600", 57600, 1, USR, "", ""),
    ("U.S. Robotics 56K external (V.90/V.92)", 115200, 1, USR, "", ""),
    ("USB 56k modem on /dev/ttyACM*", 115200, 1, GENERIC, "", ACM_INFO),
    ("Network modem (built in)", 57600, 1, "ATZ^M", "", NETWORK_INFO),
]


def record(name, speed, locked, init, permanent, info):
    texts = [s.encode("ascii") + b"\0" for s in (name, init, permanent, info)]
    head = struct.pack("<ih34x", speed, locked)
    head += struct.pack("<4i", *(len(t) for t in texts))
    assert len(head) == 56
    return head + b"".join(texts)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "data", "QX.MDM")
    with open(out, "wb") as f:
        for m in MODEMS:
            assert len(m[0]) <= 40, m[0]
            assert all(len(line) <= 79 for line in m[5].split("\n")), m[0]
            f.write(record(*m))


if __name__ == "__main__":
    main()
