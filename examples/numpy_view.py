"""Frames as numpy arrays without a copy, upright, and handed to OpenCV (needs
numpy; OpenCV is optional). Writes numpy_view.png.

    python examples/numpy_view.py [numpy_view.png]

An array made with numpy.frombuffer shares the frame's memory: it stays valid,
and unchanged, for as long as the array lives, even after the next frame has
arrived. An RGB frame with a positive height is stored bottom-up, so
`frame[::-1]` is the upright picture, still without a copy: a view that walks
the rows backwards. Libraries that need rows in memory order take
numpy.ascontiguousarray of it, one copy (OpenCV's drawing functions reject the
flipped view: "Layout of the output array img is incompatible with cv::Mat").
"""
from __future__ import print_function

import sys

import numpy

import Orvel

from snapshot import write_png

try:
    import cv2
except ImportError:
    cv2 = None


def frame_array(capture):
    """The current RGB24/RGB32 frame as a read-only (rows, width, channels)
    array of BGR(A) bytes, in memory order, sharing the frame's memory."""
    (width, height), bits, _ = capture.getFormat()
    channels = bits // 8
    stride = ((width * bits + 31) // 32) * 4  # rows are padded to 4 bytes
    data = numpy.frombuffer(capture.getFrameAsBuffer(), dtype=numpy.uint8)
    return data.reshape(abs(height), stride)[:, :width * channels].reshape(abs(height), width, channels)


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "numpy_view.png"
    capture = Orvel.Capture()
    capture.setFormat((640, 480), 24)
    capture.startCapture()
    capture.nextFrame()

    frame = frame_array(capture)
    upright = frame[::-1] if capture.height > 0 else frame  # a view: no copy
    print("frame %s, upright view shares its memory: %s" % (frame.shape, numpy.shares_memory(frame, upright)))

    kept = frame.copy()
    for _ in range(5):
        capture.nextFrame()
    later = frame_array(capture)
    print("after 5 more frames the first array is unchanged: %s; the frame moved on: %s"
          % (numpy.array_equal(frame, kept), not numpy.array_equal(frame, later)))

    picture = numpy.ascontiguousarray(upright)  # one copy, writable, rows in order
    if cv2 is not None:
        try:
            cv2.putText(upright, "x", (0, 0), cv2.FONT_HERSHEY_SIMPLEX, 1, (0, 0, 0))
        except (cv2.error, TypeError) as rejected:
            print("OpenCV rejects the flipped view: %s" % str(rejected).splitlines()[-2].strip(" >-"))
        cv2.putText(picture, "Orvel + OpenCV", (20, 460), cv2.FONT_HERSHEY_SIMPLEX, 1.2, (255, 255, 255), 2)
        print("OpenCV drew on the contiguous copy")
    capture.stopCapture()

    write_png(path, picture.shape[1], picture[:, :, 2::-1])  # BGR to RGB
    print("upright picture written to %s" % path)


if __name__ == "__main__":
    main()
