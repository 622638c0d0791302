"""Capture frames from the first video input device, print the measured frame
rate and write the last frame as a PNG snapshot.

    python examples/snapshot.py [snapshot.png] [frames] [WIDTHxHEIGHT[/RGB24|/RGB32|/YUY2]]

YUY2 frames are converted to RGB with numpy where it is installed (a 1080p frame
in about a tenth of a second instead of one and a half), and in plain Python
where it is not.
"""
from __future__ import print_function

import struct
import sys
import time
import zlib

import Orvel

try:
    import numpy
except ImportError:
    numpy = None

YUY2 = 0x32595559
ENCODINGS = {"RGB24": (24, 0), "RGB32": (32, 0), "YUY2": (16, YUY2)}


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else int(v)


def to_rgb_rows(frame, width, height, bits, fourcc):
    """The frame as top-down rows of RGB bytes: bytearrays, or for YUY2 with
    numpy installed, the rows of an array."""
    if fourcc not in (0, YUY2) or (fourcc == 0 and bits not in (24, 32)):
        raise SystemExit("cannot convert format %r for a snapshot" % ((width, height, bits, fourcc),))
    if fourcc == YUY2 and numpy is not None:
        return yuy2_to_rgb_numpy(frame, width, height)
    frame = bytearray(frame)
    rows = []
    if fourcc == 0:
        step = bits // 8
        stride = ((width * bits + 31) // 32) * 4
        # Uncompressed RGB with a positive height is stored bottom-up, as BGR(A).
        order = range(abs(height) - 1, -1, -1) if height > 0 else range(abs(height))
        for y in order:
            line = frame[y * stride:y * stride + width * step]
            row = bytearray(width * 3)
            row[0::3] = line[2::step]
            row[1::3] = line[1::step]
            row[2::3] = line[0::step]
            rows.append(row)
    elif fourcc == YUY2:
        stride = width * 2
        for y in range(abs(height)):
            line = frame[y * stride:(y + 1) * stride]
            row = bytearray(width * 3)
            for x in range(0, width - 1, 2):
                y0, u, y1, v = line[2 * x:2 * x + 4]
                for i, luma in ((x, y0), (x + 1, y1)):
                    c, d, e = luma - 16, u - 128, v - 128
                    row[3 * i] = clamp((298 * c + 409 * e + 128) >> 8)
                    row[3 * i + 1] = clamp((298 * c - 100 * d - 208 * e + 128) >> 8)
                    row[3 * i + 2] = clamp((298 * c + 516 * d + 128) >> 8)
            rows.append(row)
    return rows


def yuy2_to_rgb_numpy(frame, width, height):
    """The same picture as to_rgb_rows makes of a YUY2 frame, as one
    (rows, width, 3) uint8 array."""
    # Each 4 bytes Y0 U Y1 V are two pixels that share U and V.
    rows = abs(height)
    data = numpy.frombuffer(frame, dtype=numpy.uint8)
    pairs = width // 2
    quads = data[:rows * width * 2].reshape(rows, width * 2)[:, :pairs * 4]
    quads = quads.reshape(rows, pairs, 4).astype(numpy.int32)
    c = quads[:, :, 0::2] - 16  # (rows, pairs, 2): Y0 and Y1
    d = (quads[:, :, 1] - 128)[:, :, numpy.newaxis]
    e = (quads[:, :, 3] - 128)[:, :, numpy.newaxis]
    rgb = numpy.zeros((rows, width, 3), dtype=numpy.uint8)
    for channel, value in enumerate((298 * c + 409 * e + 128, 298 * c - 100 * d - 208 * e + 128,
                                     298 * c + 516 * d + 128)):
        rgb[:, :pairs * 2, channel] = numpy.clip(value >> 8, 0, 255).reshape(rows, pairs * 2)
    return rgb


def write_png(path, width, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + (row.tobytes() if hasattr(row, "tobytes") else bytes(row)) for row in rows)
    header = struct.pack(">IIBBBBB", width, len(rows), 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6))
                  + chunk(b"IEND", b""))


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "snapshot.png"
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 60

    capture = Orvel.Capture()
    if len(sys.argv) > 3:
        size, _, encoding = sys.argv[3].partition("/")
        bits, fourcc = ENCODINGS[(encoding or "RGB24").upper()]
        capture.setFormat(tuple(int(n) for n in size.lower().split("x")), bits, fourcc)
    (width, height), bits, fourcc = capture.getFormat()
    print("format: %dx%d, %d bits per pixel, fourCC %d" % (width, height, bits, fourcc))

    capture.startCapture()
    start = time.time()
    for _ in range(frames):
        capture.nextFrame()
    elapsed = time.time() - start
    frame = capture.getFrameAsString()
    capture.stopCapture()
    print("captured %d frames in %.2f s: %.1f frames/s" % (frames, elapsed, frames / elapsed))

    write_png(path, width, to_rgb_rows(frame, width, height, bits, fourcc))
    print("snapshot written to %s" % path)


if __name__ == "__main__":
    main()
