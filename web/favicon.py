#!/usr/bin/env python3
"""Writes src/favicon.ico, the page's icon: the split-screen chat drawn in VGA colours, a blue screen in a
grey frame cut in two panes, the caller's lines above in cyan and the sysop's below in white and yellow,
at 16 x 16 and 32 x 32 (the larger the same picture, each pixel doubled). Run it again after a change to
the picture; the icon is kept in the repository so that the build needs no Python."""

import os
import struct

COLOURS = {".": (0x00, 0x00, 0xAA), "#": (0xAA, 0xAA, 0xAA), "c": (0x55, 0xFF, 0xFF),
           "w": (0xFF, 0xFF, 0xFF), "y": (0xFF, 0xFF, 0x55), "k": (0x00, 0x00, 0x00)}
PICTURE = [
    "################",
    "#..............#",
    "#..............#",
    "#.cccccccc.....#",
    "#..............#",
    "#.ccccc........#",
    "#..............#",
    "################",
    "#..............#",
    "#..............#",
    "#.wwwwwwwwww...#",
    "#..............#",
    "#.yyyyyy..ww...#",
    "#..............#",
    "#..............#",
    "################",
]


def Image(scale):
    """One icon image: a BITMAPINFOHEADER, the pixels bottom row first (BGRA), an AND mask of zeros."""
    size = 16 * scale
    rows = []
    for row in reversed(PICTURE):
        line = b"".join(bytes((b, g, r, 0xFF)) * scale for r, g, b in (COLOURS[c] for c in row))
        rows += [line] * scale
    mask = bytes(((size + 31) // 32) * 4 * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 4 * size * size + len(mask), 0, 0, 0, 0)
    return header + b"".join(rows) + mask


def Icon():
    images = [Image(1), Image(2)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for scale, image in zip((1, 2), images):
        size = 16 * scale
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


if __name__ == "__main__":
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "src", "favicon.ico"), "wb") as icon:
        icon.write(Icon())
