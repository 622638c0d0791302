"""A zero-copy numpy view of each frame (needs numpy).

The array shares the frame's memory: it stays valid, and unchanged, for as long
as the array lives, even after the next frame has arrived.
"""
from __future__ import print_function

import numpy

import Orvel

capture = Orvel.Capture()
capture.setFormat((640, 480), 24)
capture.startCapture()
for _ in range(10):
    capture.nextFrame()
    pixels = numpy.frombuffer(capture.getFrameAsBuffer(), dtype=numpy.uint8)
    picture = pixels.reshape(abs(capture.height), capture.width, 3)[::-1, :, ::-1]  # top-down RGB
    print("frame mean brightness: %.1f" % picture.mean())
capture.stopCapture()
