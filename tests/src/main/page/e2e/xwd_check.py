#!/usr/bin/env python3
"""Reads X window dumps (xwd, TrueColor, 24 or 32 bits per pixel).

  xwd_check.py DUMP.xwd OUT.png RRGGBB...   how many pixels carry each colour (JSON), and the
                                            picture as PNG for a person to look at
  xwd_check.py --diff A.xwd B.xwd [EDGE]    how many pixels differ (JSON), leaving out EDGE
                                            columns at each side, where the engine's overlay
                                            scroll indicator fades in and out
"""
import json
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _, _, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    ncolors = fields[19]
    if bits_per_pixel not in (24, 32):
        raise SystemExit("unsupported xwd: %d bits per pixel" % bits_per_pixel)
    offset = header_size + ncolors * 12
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"

    def shift(mask):
        s = 0
        while mask and not mask & 1:
            mask >>= 1
            s += 1
        return s

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    rows = []
    for y in range(height):
        start = offset + y * bytes_per_line
        line = data[start: start + width * step]
        row = bytearray()
        for x in range(0, len(line), step):
            p = int.from_bytes(line[x: x + step], order)
            row += bytes(((p & red_mask) >> rs, (p & green_mask) >> gs, (p & blue_mask) >> bs))
        rows.append(bytes(row))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(tag, body):
        c = struct.pack(">I", len(body)) + tag + body
        return c + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")
    open(path, "wb").write(png)


def main():
    if sys.argv[1] == "--diff":
        wa, ha, a = read_xwd(sys.argv[2])
        wb, hb, b = read_xwd(sys.argv[3])
        if (wa, ha) != (wb, hb):
            print(json.dumps({"differing": -1}))
            return
        edge = int(sys.argv[4]) if len(sys.argv) > 4 else 0
        lo, hi = 3 * edge, 3 * (wa - edge)
        differing = 0
        for ra, rb in zip(a, b):
            if ra != rb:
                differing += sum(1 for x in range(lo, hi, 3) if ra[x:x + 3] != rb[x:x + 3])
        print(json.dumps({"differing": differing}))
        return
    width, height, rows = read_xwd(sys.argv[1])
    write_png(sys.argv[2], width, height, rows)
    want = {c.lower(): bytes.fromhex(c) for c in sys.argv[3:]}
    counts = {c: 0 for c in want}
    for r in rows:
        for c, px in want.items():
            start = 0
            while True:
                i = r.find(px, start)
                if i < 0:
                    break
                if i % 3 == 0:
                    counts[c] += 1
                    start = i + 3
                else:
                    start = i + 1
    print(json.dumps({"width": width, "height": height, "counts": counts}))


main()
