#!/usr/bin/env python3
"""Draws the About box picture: the 64 bits of a primary bitmap as an 8 by 8 grid of cells,
a filled cell for every bit present, read row by row from the top left. Writes a 120 by 120
two-colour GIF (black and white) to the path given, or to about.gif beside this script.

Standard library only, so the picture can be remade anywhere: python3 make_about_gif.py
"""
import os
import struct
import sys

SIZE = 120
CELL = 12
GAP = 2
MARGIN = (SIZE - 8 * CELL - 7 * GAP) // 2
# A financial request: bits 2, 3, 4, 7, 11, 12, 13, 18, 22, 25, 32, 35, 37, 41, 42, 43, 49
# and 64.
BITMAP = 0x7238448128E08001

WHITE, BLACK = 0, 1


def draw():
    pixels = [[WHITE] * SIZE for _ in range(SIZE)]
    for bit in range(64):
        present = BITMAP >> (63 - bit) & 1
        left = MARGIN + (bit % 8) * (CELL + GAP)
        top = MARGIN + (bit // 8) * (CELL + GAP)
        for y in range(CELL):
            for x in range(CELL):
                edge = x in (0, CELL - 1) or y in (0, CELL - 1)
                if present or edge:
                    pixels[top + y][left + x] = BLACK
    return pixels


def lzw(indices, min_code_size):
    """GIF's variable-width LZW, codes packed least significant bit first."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bits = 0
    nbits = 0

    def emit(code, width):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    def fresh():
        return {(i,): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, width = fresh()
    emit(clear, width)
    run = ()
    for index in indices:
        grown = run + (index,)
        if grown in table:
            run = grown
            continue
        emit(table[run], width)
        if next_code < 4096:
            table[grown] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table, next_code, width = fresh()
        run = (index,)
    if run:
        emit(table[run], width)
    emit(end, width)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gif(pixels):
    height, width = len(pixels), len(pixels[0])
    data = bytearray(b"GIF89a")
    # Global colour table of two entries (size field 0 means 2 entries).
    data += struct.pack("<HHBBB", width, height, 0x80, 0, 0)
    data += bytes([255, 255, 255, 0, 0, 0])
    data += struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0)
    min_code_size = 2
    data.append(min_code_size)
    packed = lzw([p for row in pixels for p in row], min_code_size)
    for i in range(0, len(packed), 255):
        block = packed[i:i + 255]
        data.append(len(block))
        data += block
    data.append(0)
    data.append(0x3B)
    return bytes(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "about.gif")
    with open(path, "wb") as f:
        f.write(gif(draw()))


if __name__ == "__main__":
    main()
