"""List the device's formats and crossbar inputs, route each input in turn and
write one snapshot per input."""
from __future__ import print_function

import Orvel

from snapshot import to_rgb_rows, write_png

capture = Orvel.Capture()
print("native formats:", capture.enumerateNativeFormats())
capture.setFormat((320, 240), 24)
outputs = capture.enumerateCrossbarOutputs()
for name in capture.enumerateCrossbarInputs():
    capture.routeCrossbar(name, outputs[0])
    capture.startCapture()
    capture.nextFrame()
    (width, height), bits, fourcc = capture.getFormat()
    path = "input-%s.png" % name.replace(" ", "-")
    write_png(path, width, to_rgb_rows(capture.getFrameAsString(), width, height, bits, fourcc))
    capture.stopCapture()
    print("routed %s to %s: %s" % (name, outputs[0], path))
