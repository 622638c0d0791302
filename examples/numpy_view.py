"""Frames as numpy arrays, upright and ready for OpenCV (needs numpy; OpenCV is
optional). Writes numpy_view.png.

    python examples/numpy_view.py [numpy_view.png]

getFrameAsArray() converts the current frame, whatever the device's format,
into a new C-contiguous uint8 array of shape (rows, width, 3) in BGR order,
OpenCV's, or (rows, width) for order="GRAY". The array is the script's own: it
is writable and keeps its picture after later frames. For the raw bytes without
any copy there is still getFrameAsBuffer().
"""
from __future__ import print_function

import sys

import numpy

import orvel_from_tree  # noqa: F401 (finds the module ./run.sh built)
import Orvel

from snapshot import write_png

try:
    import cv2
except ImportError:
    cv2 = None


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "numpy_view.png"
    capture = Orvel.Capture()
    capture.setFormat((640, 480), 16, 0x32595559)  # YUY2: converted all the same
    capture.startCapture()
    capture.nextFrame()

    picture = capture.getFrameAsArray()  # BGR
    gray = capture.getFrameAsArray(order="GRAY")
    print("BGR %s %s, gray %s, mean level %.1f" % (picture.shape, picture.dtype, gray.shape, gray.mean()))

    kept = picture.copy()
    for _ in range(5):
        capture.nextFrame()
    later = capture.getFrameAsArray()
    print("after 5 more frames the first array is unchanged: %s; the frame moved on: %s"
          % (numpy.array_equal(picture, kept), not numpy.array_equal(picture, later)))
    capture.stopCapture()

    if cv2 is not None:
        cv2.putText(picture, "Orvel + OpenCV", (20, 460), cv2.FONT_HERSHEY_SIMPLEX, 1.2, (255, 255, 255), 2)
        print("OpenCV drew on the array")
    height, width = picture.shape[:2]
    write_png(path, width, height, numpy.ascontiguousarray(picture[:, :, ::-1]).tobytes())  # BGR to RGB
    print("picture written to %s" % path)


if __name__ == "__main__":
    main()
