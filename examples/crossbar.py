"""List the device's formats and crossbar inputs, route each input in turn and
write one snapshot per input."""
from __future__ import print_function

import orvel_from_tree  # noqa: F401 (finds the module ./run.sh built)
import Orvel

from snapshot import write_png

capture = Orvel.Capture()
print("native formats:", capture.enumerateNativeFormats())
capture.setFormat((320, 240), 24)
outputs = capture.enumerateCrossbarOutputs()
for name in capture.enumerateCrossbarInputs():
    capture.routeCrossbar(name, outputs[0])
    capture.startCapture()
    capture.nextFrame()
    width, height = capture.getDimensions()
    path = "input-%s.png" % name.replace(" ", "-")
    write_png(path, width, abs(height), capture.getFrameAsRGB())
    capture.stopCapture()
    print("routed %s to %s: %s" % (name, outputs[0], path))
