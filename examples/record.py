"""Record the first video input device to a video file, each frame at the time
the device stamped it, through PyAV (python3-av) or, without it, OpenCV
(python3-opencv); both need numpy.

    python examples/record.py [out.mkv] [seconds] [WIDTHxHEIGHT[/FORMAT]]

A frame the script missed stays missing, as a gap of its true length: PyAV
writes each frame with the device's stamp (a variable frame rate); OpenCV's
writer has a fixed rate, so the frame before a gap is repeated to fill it.
FORMAT as for snapshot.py.
"""
from __future__ import division, print_function

import fractions
import struct
import sys

import orvel_from_tree  # noqa: F401 (finds the module ./run.sh built)
import Orvel

BITS = {"RGB24": 24, "RGB32": 32, "YUY2": 16, "UYVY": 16, "NV12": 12, "I420": 12, "MJPG": 24}


class PyAvWriter(object):
    """Frames with their own time stamps, in milliseconds."""
    name = "PyAV"
    TIME_BASE = fractions.Fraction(1, 1000)

    def __init__(self, path, width, height, fps):
        import av
        self.av = av
        self.container = av.open(path, "w")
        self.stream = self.container.add_stream("mpeg4", rate=max(1, int(round(fps))))
        self.stream.width, self.stream.height = width, height
        self.stream.pix_fmt = "yuv420p"
        self.stream.codec_context.time_base = self.TIME_BASE
        self.last = None

    def write(self, frame, seconds):
        """frame: an Orvel.Frame; seconds: its time since the first."""
        pts = int(round(seconds / self.TIME_BASE))
        if self.last is not None and pts <= self.last:
            return  # not after the one before: a container cannot hold it
        self.last = pts
        picture = self.av.VideoFrame.from_ndarray(frame.asArray("BGR"), format="bgr24")
        picture.pts, picture.time_base = pts, self.TIME_BASE
        for packet in self.stream.encode(picture):
            self.container.mux(packet)

    def close(self):
        for packet in self.stream.encode():
            self.container.mux(packet)
        self.container.close()


class OpenCvWriter(object):
    """A fixed rate: each frame goes in the slot its time falls in, and the
    frame before a gap fills the slots the gap leaves."""
    name = "OpenCV"

    def __init__(self, path, width, height, fps):
        import cv2
        self.fps = fps
        self.writer = cv2.VideoWriter(path, cv2.VideoWriter_fourcc(*"MJPG"), fps, (width, height))
        if not self.writer.isOpened():
            raise SystemExit("OpenCV cannot write %s" % path)
        self.written = 0
        self.previous = None

    def write(self, frame, seconds):
        slot = int(round(seconds * self.fps))
        if slot < self.written:
            return
        while self.previous is not None and self.written < slot:
            self.writer.write(self.previous)
            self.written += 1
        self.previous = frame.asArray("BGR")
        self.writer.write(self.previous)
        self.written += 1

    def close(self):
        self.writer.release()


def writer_class():
    """PyAV's writer, else OpenCV's; None without either."""
    for module, writer in (("av", PyAvWriter), ("cv2", OpenCvWriter)):
        try:
            __import__(module)
            return writer
        except ImportError:
            continue
    return None


def record(frames, writer, seconds):
    """Writes `frames` (Orvel.Frame objects, in order) until `seconds` of the
    device's time have passed; returns (frames written, frames missed)."""
    first = None
    written = missed = 0
    last_number = None
    for frame in frames:
        if first is None:
            first = frame
        elapsed = frame.time - first.time
        if elapsed > seconds:
            break
        if last_number is not None:
            missed += frame.number - last_number - 1
        last_number = frame.number
        writer.write(frame, elapsed)
        written += 1
    return written, missed


def main(argv):
    path = argv[1] if len(argv) > 1 else "recording.mkv"
    seconds = float(argv[2]) if len(argv) > 2 else 5.0
    writer = writer_class()
    if writer is None:
        raise SystemExit("record.py needs PyAV (python3-av) or OpenCV (python3-opencv)")

    with Orvel.Capture() as capture:
        if len(argv) > 3:
            size, _, name = argv[3].partition("/")
            name = (name or "RGB24").upper()
            fourcc = 0 if name.startswith("RGB") else struct.unpack("<i", name.encode("ascii"))[0]
            asked_width, asked_height = (int(n) for n in size.lower().split("x"))
            capture.setFormat((asked_width, asked_height), BITS[name], fourcc)
        width, height = capture.width, abs(capture.height)
        fps = capture.getFrameRate() or 30.0
        out = writer(path, width, height, fps)
        try:
            written, missed = record(capture.frames(timeout=2.0), out, seconds)
        finally:
            out.close()
    print("%d frames of %dx%d at %.1f frames/s written to %s through %s; %d missed" %
          (written, width, height, fps, path, out.name, missed))


if __name__ == "__main__":
    main(sys.argv)
