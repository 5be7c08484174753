#!/usr/bin/env python3
"""The scalable icon, traced from the 32 pixel program icon: one square per pixel (runs of one
colour in a row merged), so every size rendered from it shows the picture the program draws.

    data/icons/pixel_art_svg.py data/icons/32x32/quenlowc.png > data/icons/scalable/quenlowc.svg
    data/icons/pixel_art_svg.py --compare-png RENDERED.png data/icons/32x32/quenlowc.png

The second form checks that a rendering of the SVG at the PNG's size gives back its pixels.
Only what the shipped icons are is read: 8-bit RGBA PNG, not interlaced.
"""
import struct
import sys
import zlib


def read_rgba_png(path):
    with open(path, "rb") as png:
        data = png.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG file")
    position, idat, header = 8, b"", None
    while position < len(data):
        (length,) = struct.unpack(">I", data[position:position + 4])
        kind = data[position + 4:position + 8]
        body = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        raise SystemExit(f"{path}: only 8-bit RGBA PNG without interlacing is read")
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride):
            left = row[x - 4] if x >= 4 else 0
            up = previous[x]
            up_left = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                estimate = left + up - up_left
                pa, pb, pc = abs(estimate - left), abs(estimate - up), abs(estimate - up_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                row[x] = (row[x] + predictor) & 0xFF
        rows.append([tuple(row[x:x + 4]) for x in range(0, stride, 4)])
        previous = row
    return width, height, rows


def trace(path):
    width, height, rows = read_rgba_png(path)
    out = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" shape-rendering="crispEdges">',
        "<!-- Traced from data/icons/32x32/quenlowc.png by data/icons/pixel_art_svg.py -->",
    ]
    for y, row in enumerate(rows):
        x = 0
        while x < width:
            pixel, run = row[x], 1
            while x + run < width and row[x + run] == pixel:
                run += 1
            red, green, blue, alpha = pixel
            if alpha:
                opacity = "" if alpha == 255 else f' fill-opacity="{alpha / 255:.4f}"'
                out.append(f'<rect x="{x}" y="{y}" width="{run}" height="1" '
                           f'fill="#{red:02x}{green:02x}{blue:02x}"{opacity}/>')
            x += run
    out.append("</svg>")
    return "\n".join(out) + "\n"


def compare(rendered_path, original_path):
    _, _, rendered = read_rgba_png(rendered_path)
    width, height, original = read_rgba_png(original_path)
    differing = [(x, y) for y in range(height) for x in range(width)
                 if rendered[y][x] != original[y][x]]
    if differing:
        x, y = differing[0]
        print(f"{len(differing)} pixels differ, the first at ({x}, {y}): "
              f"{rendered[y][x]} instead of {original[y][x]}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--compare-png":
        sys.exit(compare(sys.argv[2], sys.argv[3]))
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    sys.stdout.write(trace(sys.argv[1]))
