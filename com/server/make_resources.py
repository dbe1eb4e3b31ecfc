#!/usr/bin/env python3
"""Writes the module's binary resources into OUTDIR:

  manufacturer.ico   group icon 100: the maker's logo, one 32x32 image
  device.ico         group icon 101: the instrument, one 48x48 image
  iid_kernelinformation.bin, iid_dddatamodel.bin
                     the identifiers of the two default interfaces as
                     stored in the module: 32-bit little-endian length 16,
                     then the 16 identifier bytes

Each icon image is a 40-byte bitmap information header, 24-bit pixels
(bottom-up, rows padded to 4 bytes) and a 1-bit mask; no palette. The
identifiers are read from the server's IDL, their only definition.

usage: make_resources.py SERVER_IDL OUTDIR
"""
import re
import struct
import sys
import uuid
from pathlib import Path

BLUE = (0x1F, 0x4E, 0x8C)
WHITE = (0xFF, 0xFF, 0xFF)
GREY = (0xB8, 0xBC, 0xC2)
DARK = (0x3A, 0x3F, 0x47)
SCREEN = (0x10, 0x24, 0x18)
GREEN = (0x3C, 0xE0, 0x6A)
YELLOW = (0xF2, 0xC1, 0x2E)


def logo(x, y):
    """The maker's logo: a white K on a blue rounded square."""
    n = 32
    corner = 5
    dx = min(x, n - 1 - x)
    dy = min(y, n - 1 - y)
    if dx < corner and dy < corner and (corner - dx) ** 2 + (corner - dy) ** 2 > corner ** 2:
        return WHITE
    if 8 <= x <= 11 and 6 <= y <= 25:
        return WHITE
    # the two strokes of the K meet at (12, 16)
    if 6 <= y <= 25 and abs((x - 12) - abs(y - 16)) <= 1 and x <= 24:
        return WHITE
    return BLUE


def instrument(x, y):
    """The analyser: a grey housing with a display, a reading and two keys."""
    if not (4 <= x <= 43 and 3 <= y <= 44):
        return WHITE
    if x in (4, 43) or y in (3, 44):
        return DARK
    if 9 <= x <= 38 and 8 <= y <= 24:
        if x in (9, 38) or y in (8, 24):
            return DARK
        # three bars of the reading
        for left in (13, 21, 29):
            if left <= x <= left + 5 and 13 <= y <= 19:
                return GREEN
        return SCREEN
    for left in (11, 31):
        if left <= x <= left + 5 and 31 <= y <= 36:
            return YELLOW
    if 20 <= x <= 27 and 40 <= y <= 42:
        return DARK
    return GREY


def icon(size, paint):
    row_pad = (-size * 3) % 4
    pixels = bytearray()
    for y in reversed(range(size)):  # bottom-up
        for x in range(size):
            r, g, b = paint(x, y)
            pixels += bytes((b, g, r))
        pixels += bytes(row_pad)
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # every pixel opaque
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 24, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + pixels + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 24, len(image), 6 + 16)
    return directory + entry + image


def interface_id(idl, name):
    match = re.search(r"uuid\(([0-9A-Fa-f-]{36})\)[^\]]*\]\s*interface\s+" + re.escape(name) + r"\b", idl)
    if not match:
        sys.exit(f"make_resources: no identifier for {name}")
    return struct.pack("<I", 16) + uuid.UUID(match.group(1)).bytes_le


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    idl = Path(sys.argv[1]).read_text()
    out = Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    (out / "manufacturer.ico").write_bytes(icon(32, logo))
    (out / "device.ico").write_bytes(icon(48, instrument))
    (out / "iid_kernelinformation.bin").write_bytes(interface_id(idl, "_KernelInformation"))
    (out / "iid_dddatamodel.bin").write_bytes(interface_id(idl, "_DDDataModel"))


if __name__ == "__main__":
    main()
