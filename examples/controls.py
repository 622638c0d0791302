"""List the device's controls, then, while capturing, set a few and write one
snapshot after each: the picture changes without the capture stopping."""
from __future__ import print_function

import orvel_from_tree  # noqa: F401 (finds the module ./run.sh built)
import Orvel

from snapshot import write_png

capture = Orvel.Capture()
controls = dict((c["name"], c) for c in capture.enumerateControls())
for c in capture.enumerateControls():
    print("%(name)s: %(value)d in [%(min)d, %(max)d] step %(step)d, default %(default)d, "
          "auto %(auto)s (can: %(canAuto)s)" % c)

capture.setFormat((320, 240), 24)
capture.startCapture()
for name, value in [("Brightness", None), ("Brightness", 0.8), ("Saturation", 0.0), ("Focus", 0.0)]:
    if name not in controls:
        continue
    c = controls[name]
    if value is not None:
        # A fraction of the range, put on the control's step.
        steps = int(round((c["max"] - c["min"]) * value / c["step"]))
        capture.setControl(name, c["min"] + steps * c["step"])
    for _ in range(3):  # the third frame after a setting shows it
        capture.nextFrame()
    path = "control-%s-%s.png" % (name, "default" if value is None else capture.getControl(name)[0])
    write_png(path, capture.width, abs(capture.height), capture.getFrameAsRGB())
    print("%s: %s, still capturing: %d" % (name, path, capture.isCapturing()))
