#!/usr/bin/python3
"""Writes a small camera RAW file in DNG form, for the camera RAW reader's tests and benchmarks.

The raw data is a 16-bit RGGB colour filter mosaic of a smooth gradient. Without --preview the
mosaic is the first image; with it the first image is an 8-bit RGB preview (a quarter of the
size, colour bars) and the mosaic sits in a sub-image. --red-patch lights only the red
photosites of the top-left quarter, so that the decoded image is red there.

usage: make_dng.py OUT [--width W] [--height H] [--make TEXT] [--model TEXT] [--preview]
                       [--red-patch]
"""
import argparse
import struct

BYTE, ASCII, SHORT, LONG, RATIONAL, SRATIONAL = 1, 2, 3, 4, 5, 10
TYPE_FORMAT = {BYTE: "B", ASCII: "B", SHORT: "H", LONG: "I", RATIONAL: "II", SRATIONAL: "ii"}


def mosaic(width, height, red_patch):
    """The raw rows, little-endian 16-bit: RGGB, each site a gradient of its colour."""
    rows = []
    for y in range(height):
        values = []
        for x in range(width):
            colour = (y & 1) * 2 + (x & 1)  # 0 red, 1 and 2 green, 3 blue
            if red_patch and x < width // 2 and y < height // 2:
                values.append(60000 if colour == 0 else 0)
                continue
            level = (x * 40000 // max(width - 1, 1) + y * 20000 // max(height - 1, 1)) // 2
            values.append(level + 4000 * (colour == 3) + 2000 * (colour in (1, 2)))
        rows.append(struct.pack("<%dH" % width, *values))
    return b"".join(rows)


def preview(width, height):
    """Eight colour bars, 8-bit RGB."""
    bars = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0),
            (255, 0, 255), (255, 0, 0), (0, 0, 255), (16, 16, 16)]
    row = b"".join(bytes(bars[x * 8 // width]) for x in range(width))
    return row * height


class Writer:
    """Lays out a little-endian TIFF: IFDs are written after the data they point to."""

    def __init__(self):
        self.data = bytearray(b"II*\0\0\0\0\0")

    def blob(self, payload):
        if len(self.data) % 2:
            self.data += b"\0"
        offset = len(self.data)
        self.data += payload
        return offset

    def ifd(self, entries):
        """entries: (tag, type, values); answers the IFD's offset."""
        encoded = []
        for tag, kind, values in sorted(entries):
            if kind == ASCII:
                values = list(values.encode() + b"\0")
            count = len(values) // (2 if kind in (RATIONAL, SRATIONAL) else 1)
            payload = struct.pack("<" + TYPE_FORMAT[kind][0] * len(values), *values)
            if len(payload) <= 4:
                field = payload.ljust(4, b"\0")
            else:
                field = struct.pack("<I", self.blob(payload))
            encoded.append(struct.pack("<HHI", tag, kind, count) + field)
        offset = self.blob(struct.pack("<H", len(encoded)) + b"".join(encoded) + b"\0\0\0\0")
        return offset


def image_entries(width, height, strip, samples, photometric, bits, subfile):
    return [
        (254, LONG, [subfile]),
        (256, LONG, [width]),
        (257, LONG, [height]),
        (258, SHORT, [bits] * samples),
        (259, SHORT, [1]),
        (262, SHORT, [photometric]),
        (273, LONG, [strip]),
        (277, SHORT, [samples]),
        (278, LONG, [height]),
        (279, LONG, [width * height * samples * bits // 8]),
        (284, SHORT, [1]),
    ]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--width", type=int, default=64)
    parser.add_argument("--height", type=int, default=48)
    parser.add_argument("--make", default="Vantrel")
    parser.add_argument("--model", default="Test Sensor")
    parser.add_argument("--preview", action="store_true")
    parser.add_argument("--red-patch", action="store_true")
    args = parser.parse_args()

    w = Writer()
    raw_strip = w.blob(mosaic(args.width, args.height, args.red_patch))
    raw_entries = image_entries(args.width, args.height, raw_strip, 1, 32803, 16, 0) + [
        (33421, SHORT, [2, 2]),
        (33422, BYTE, [0, 1, 1, 2]),
        (50714, LONG, [0]),
        (50717, LONG, [65535]),
    ]
    camera = [
        (271, ASCII, args.make),
        (272, ASCII, args.model),
        (274, SHORT, [1]),
        (50706, BYTE, [1, 4, 0, 0]),
        (50707, BYTE, [1, 1, 0, 0]),
        (50708, ASCII, args.make + " " + args.model),
        # sRGB-like camera: the identity colour matrix, neutral white balance, D65.
        (50721, SRATIONAL, [1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1]),
        (50728, RATIONAL, [1, 1, 1, 1, 1, 1]),
        (50778, SHORT, [21]),
    ]
    if args.preview:
        pw, ph = max(args.width // 4, 1), max(args.height // 4, 1)
        sub_ifd = w.ifd(raw_entries)
        preview_strip = w.blob(preview(pw, ph))
        first = image_entries(pw, ph, preview_strip, 3, 2, 8, 1) + camera + [(330, LONG, [sub_ifd])]
    else:
        first = raw_entries + camera
    struct.pack_into("<I", w.data, 4, w.ifd(first))
    with open(args.out, "wb") as out:
        out.write(w.data)


if __name__ == "__main__":
    main()
