"""Two devices lined up by host time: waitAny takes whichever frame comes next,
and each frame's host stamp (one clock for every device) pairs it with the
other device's latest frame.

    python examples/two_cameras.py [seconds] [first] [second]

A device is a position, a path (see Orvel.listDeviceInfo()) or a friendly
name; by default the first two devices, or the first one twice on a machine
with one.
"""
from __future__ import print_function

import sys

import orvel_from_tree  # noqa: F401 (finds the module ./run.sh built)
import Orvel


def device(choice):
    return int(choice) if choice.isdigit() else choice


def main(argv):
    seconds = float(argv[1]) if len(argv) > 1 else 3.0
    paths = [info["path"] for info in Orvel.listDeviceInfo()]
    if not paths:
        sys.exit("no video input device")
    choices = [device(choice) for choice in argv[2:4]]
    if not choices:
        choices.extend((paths * 2)[:2])
    if len(choices) < 2:
        choices.append(choices[0])
    first, second = captures = [Orvel.Capture(device=choice) for choice in choices]
    # Each device in its own format: only the stamps are used, and most
    # webcams offer no RGB format to ask for.
    for capture in captures:
        capture.startCapture()
        print(capture, "at %.1f frames/s" % capture.getFrameRate())

    frames = {first: 0, second: 0}
    gaps = []
    end = Orvel.hostTime() + seconds
    while Orvel.hostTime() < end:
        ready = Orvel.waitAny(captures, timeout=1.0)
        if not ready:
            print("no frame from either device for a second")
            continue
        for capture in ready:
            frames[capture] += 1
        if first in ready:
            # Both frames are current now: their bytes are a pair.
            gap = first.getFrameHostTime() - second.getFrameHostTime()
            gaps.append(abs(gap))
            if len(gaps) <= 5:
                print("frame %d of the first and %d of the second, %+.1f ms apart"
                      % (first.getFrameNumber(), second.getFrameNumber(), gap * 1000))
    print("%d and %d frames in %.1f s; pairs apart by %.1f ms on average, %.1f ms at most"
          % (frames[first], frames[second], seconds, 1000 * sum(gaps) / max(len(gaps), 1),
             1000 * max(gaps or [0])))


if __name__ == "__main__":
    main(sys.argv)
