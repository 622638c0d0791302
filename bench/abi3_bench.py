"""The Limited API module against the version-specific one, on the same
interpreter: script-thread CPU per frame of the README's loop (nextFrame, then
getFrameAsBuffer) at 640x480 and 1920x1080 RGB24, from the virtual card at full
speed. Runs alternate between the two builds, one process each, so a busy
machine weighs on both alike; the figure is the median of the rounds' ratios.

    python3.11 bench/abi3_bench.py build/abi3 build-versioned/python311

Both modules get the test library attached (testing_library.py; bench/run.sh
names build/'s).
Python 3.11 or newer.
"""
from __future__ import print_function

import os
import statistics
import subprocess
import sys

ROUNDS = 15
SECONDS = 1.0
SIZES = [(640, 480), (1920, 1080)]
TARGET = 1.05


def measure(width, height, seconds):
    """Run in a child: prints the script thread's CPU seconds per frame."""
    import time

    import Orvel
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "module", "tests"))
    import testing_library
    lib = testing_library.load()
    lib.orvel_scenario_reset()
    lib.orvel_scenario_clear_caps(0)
    lib.orvel_scenario_add_cap(0, 0, width, height, 24, 0, 333333)
    lib.orvel_scenario_set_frame_rate(0, 0.0)
    lib.orvel_scenario_set_picture(0, 1)  # a still picture: the source costs little
    c = Orvel.Capture()
    c.startCapture()
    for _ in range(50):  # warm up
        c.nextFrame()
        frame = c.getFrameAsBuffer()
    frames = 0
    start, cpu = time.perf_counter(), time.thread_time()
    while time.perf_counter() - start < seconds:
        c.nextFrame()
        frame = c.getFrameAsBuffer()
        frames += 1
    used = time.thread_time() - cpu
    del frame
    c.stopCapture()
    print(repr(used / frames))


def run(module_dir, width, height):
    env = dict(os.environ, PYTHONPATH=module_dir, PYTHONDONTWRITEBYTECODE="1")
    output = subprocess.check_output([sys.executable, __file__, "--measure", str(width), str(height), str(SECONDS)],
                                     env=env)
    return float(output.decode().strip().splitlines()[-1])


def main(abi3_dir, versioned_dir):
    builds = [("abi3", abi3_dir), ("version-specific", versioned_dir)]
    for name, directory in builds:
        origin = subprocess.check_output([sys.executable, "-c", "import Orvel; print(Orvel.__file__)"],
                                         env=dict(os.environ, PYTHONPATH=directory)).decode().strip()
        print("%-17s %s" % (name, origin))
    worst = 0.0
    for width, height in SIZES:
        timings = {name: [] for name, _ in builds}
        for round_ in range(ROUNDS):
            order = builds if round_ % 2 == 0 else builds[::-1]
            for name, directory in order:
                timings[name].append(run(directory, width, height))
        medians = {name: statistics.median(values) for name, values in timings.items()}
        # Each round's two runs sit side by side in time: their ratio cancels
        # the machine's slower stretches, and the median of the rounds' ratios
        # is the figure.
        ratio = statistics.median(a / v for a, v in zip(timings["abi3"], timings["version-specific"]))
        fastest = min(timings["abi3"]) / min(timings["version-specific"])
        worst = max(worst, ratio)
        print("%dx%d RGB24 script-thread CPU per frame: abi3 %.2f us, version-specific %.2f us (medians); "
              "abi3 / version-specific %.3f (median of %d rounds; fastest runs %.3f)   target <= %.2fx: %s"
              % (width, height, medians["abi3"] * 1e6, medians["version-specific"] * 1e6, ratio, ROUNDS,
                 fastest, TARGET, "met" if ratio <= TARGET else "MISSED"))
        for name, values in sorted(timings.items()):
            print("    %-17s runs (us): %s" % (name, " ".join("%.2f" % (value * 1e6) for value in values)))
    return worst <= TARGET


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--measure":
        measure(int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]))
    elif len(sys.argv) == 3:
        sys.exit(0 if main(sys.argv[1], sys.argv[2]) else 1)
    else:
        raise SystemExit(__doc__)
