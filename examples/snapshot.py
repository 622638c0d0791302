"""Capture frames from the first video input device, print the measured frame
rate and write the last frame as a snapshot: a JPEG for a name ending in .jpg
or .jpeg, else a PNG.

    python examples/snapshot.py [snapshot.png|snapshot.jpg] [frames] [WIDTHxHEIGHT[/FORMAT]]

FORMAT is one of the device's: RGB24 (the default), RGB32, YUY2, UYVY, NV12,
I420 or MJPG. Orvel turns any of them into upright RGB rows, or into a JPEG
(an MJPG frame is one already, and is written as the device sent it).
"""
from __future__ import print_function

import struct
import sys
import time
import zlib

import orvel_from_tree  # noqa: F401 (finds the module ./run.sh built)
import Orvel

BITS = {"RGB24": 24, "RGB32": 32, "YUY2": 16, "UYVY": 16, "NV12": 12, "I420": 12, "MJPG": 24}


def write_png(path, width, height, rgb):
    """rgb: width x height x 3 bytes, top row first."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    stride = width * 3
    raw = b"".join(b"\x00" + rgb[y * stride:(y + 1) * stride] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6))
                  + chunk(b"IEND", b""))


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "snapshot.png"
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 60

    capture = Orvel.Capture()
    if len(sys.argv) > 3:
        size, _, name = sys.argv[3].partition("/")
        name = (name or "RGB24").upper()
        fourcc = 0 if name.startswith("RGB") else struct.unpack("<i", name.encode("ascii"))[0]
        width, height = (int(n) for n in size.lower().split("x"))
        capture.setFormat((width, height), BITS[name], fourcc)
    (width, height), bits, fourcc = capture.getFormat()
    print("format: %dx%d, %d bits per pixel, fourCC %d" % (width, height, bits, fourcc))

    capture.startCapture()
    start = time.time()
    for _ in range(frames):
        capture.nextFrame()
    elapsed = time.time() - start
    jpeg = path.lower().endswith((".jpg", ".jpeg"))
    picture = capture.getFrameAsJPEG(90) if jpeg else capture.getFrameAsRGB()
    capture.stopCapture()
    print("captured %d frames in %.2f s: %.1f frames/s" % (frames, elapsed, frames / elapsed))

    if jpeg:
        with open(path, "wb") as out:
            out.write(picture)
    else:
        write_png(path, width, abs(height), picture)
    print("snapshot written to %s" % path)


if __name__ == "__main__":
    main()
