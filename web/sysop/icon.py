#!/usr/bin/env python3
"""Writes icon.png, the sysop page's icon for a phone's home screen and its notifications: the split-screen
chat in VGA colours, as the callers' favicon has it (a blue screen in a grey frame, the caller's lines in
cyan above, the sysop's in white and yellow below), with the yellow bell of a page ringing in the sysop's
pane. 32 x 32 picture cells, each 16 x 16 pixels: 512 x 512. Run it again after a change to the picture;
the icon is kept in the repository so that the build needs no Python."""

import os
import struct
import zlib

COLOURS = {".": (0x00, 0x00, 0xAA), "#": (0xAA, 0xAA, 0xAA), "c": (0x55, 0xFF, 0xFF),
           "w": (0xFF, 0xFF, 0xFF), "y": (0xFF, 0xFF, 0x55), "o": (0xAA, 0x55, 0x00), "r": (0xFF, 0x55, 0x55)}
SCALE = 16
PICTURE = [
    "################################",
    "#..............................#",
    "#..............................#",
    "#..cccccccccccccccccccc........#",
    "#..cccccccccccccccccccc........#",
    "#..............................#",
    "#..............................#",
    "#..cccccccccccc................#",
    "#..cccccccccccc................#",
    "#..............................#",
    "#..............................#",
    "#..ccccccccccccccccccccccc.....#",
    "#..ccccccccccccccccccccccc.....#",
    "#..............................#",
    "#..............................#",
    "################################",
    "#..............................#",
    "#......................oo......#",
    "#.....................oyyo.....#",
    "#..wwwwwwwwwwww......oyyyyo....#",
    "#..wwwwwwwwwwww.....oyyyyyyo...#",
    "#...................oyyyyyyo...#",
    "#...................oyyyyyyo...#",
    "#..wwwwwww..........oyyyyyyo...#",
    "#..wwwwwww.........oyyyyyyyyo..#",
    "#..................oyyyyyyyyo..#",
    "#.................oyyyyyyyyyyo.#",
    "#..yyyyyyyyyy.....oooooooooooo.#",
    "#..yyyyyyyyyy..........rr......#",
    "#......................rr......#",
    "#..............................#",
    "################################",
]


def Chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def Png():
    """An RGB PNG (colour type 2, 8 bits), each row with filter 0."""
    size = len(PICTURE) * SCALE
    rows = b""
    for line in PICTURE:
        row = b"\x00" + b"".join(bytes(COLOURS[c]) * SCALE for c in line)
        rows += row * SCALE
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + Chunk(b"IHDR", header) + Chunk(b"IDAT", zlib.compress(rows, 9)) +
            Chunk(b"IEND", b""))


if __name__ == "__main__":
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "icon.png"), "wb") as icon:
        icon.write(Png())
