"""Camera benchmarks against a private PipeWire session and our virtual camera
(its "stamp" option: each frame carries the camera's CLOCK_MONOTONIC time):
the session's start-up, Capture() to the first frame, close(), and, in
interleaved rounds on the same camera, Orvel's loop from the README (the view
kept until the next wait) against a bare consumer on PipeWire's stream API
(bench/pipewire_consumer_bench): process CPU per frame (all threads), frame
age when the script holds the frame (p50), frames missed. Python 3.7 or newer.

    PYTHONPATH=build/python311 python3 bench/camera_bench.py build [--rounds 3] [--frames 300]
"""
import argparse
import faulthandler
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "module", "tests"))
import Orvel  # noqa: E402
import pipewire_session  # noqa: E402
import scenario  # noqa: E402

scenario.lib.orvel_scenario_list_cameras.argtypes = [scenario.ctypes.c_int]
scenario.lib.orvel_enumerated_devices.restype = scenario.ctypes.c_char_p

NAME = "Orvel Bench Camera"
MODES = [("YUY2", 1280, 720, 60), ("BGRx", 1920, 1080, 30)]
MONOTONIC = getattr(time, "CLOCK_MONOTONIC", 1)


def report(name, value, unit, target=""):
    print("%-66s %10.3f %-3s %s" % (name, value, unit, target))
    sys.stdout.flush()


def orvel_round(index, frames):
    """(process CPU us per frame, age p50 us, missed) over `frames` frames."""
    capture = Orvel.Capture(device=NAME)
    capture.setNativeFormat(index)
    capture.startCapture()
    capture.nextFrame()
    frame = capture.getFrameAsBuffer()
    last = int.from_bytes(frame[:8], "little")
    ages, missed = [], 0
    cpu = time.process_time()
    for _ in range(frames):
        capture.nextFrame()
        frame = capture.getFrameAsBuffer()
        now = time.clock_gettime_ns(MONOTONIC)
        ages.append((now - int.from_bytes(frame[8:16], "little")) / 1e3)
        number = int.from_bytes(frame[:8], "little")
        missed += number - last - 1
        last = number
    cpu = time.process_time() - cpu
    del frame
    capture.close()
    return cpu / frames * 1e6, statistics.median(ages), missed


def bare_round(program, mode, frames):
    out = subprocess.run([program, NAME, mode[0], str(mode[1]), str(mode[2]), str(mode[3]), str(frames)],
                         stdout=subprocess.PIPE, check=True, timeout=120).stdout.decode()
    figures = dict(line.split() for line in out.splitlines())
    return (float(figures["process_cpu_us_per_frame"]), float(figures["age_p50_us"]), int(figures["missed"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--frames", type=int, default=300)
    args = parser.parse_args()
    program = os.path.join(args.build, "platform", "virtual_camera")
    bare = os.path.join(args.build, "bench", "pipewire_consumer_bench")
    if not (os.path.exists(program) and os.path.exists(bare)):
        print("camera benchmarks need a build with PipeWire's headers")
        return
    starts = []
    for _ in range(5):
        session = pipewire_session.Session()
        session.start()
        starts.append(session.startup_seconds)
        session.stop()
    report("session start-up (dbus, pipewire, wireplumber), median of 5", statistics.median(starts), "s")

    session = pipewire_session.Session()
    session.start()
    camera = None
    try:
        camera = pipewire_session.Camera(program, NAME, MODES, "stamp")
        scenario.lib.orvel_scenario_reset()
        scenario.lib.orvel_scenario_list_cameras(1)
        deadline = time.time() + 5
        while NAME not in scenario.lib.orvel_enumerated_devices().decode() and time.time() < deadline:
            time.sleep(0.02)

        firsts, closes, discovery = [], [], []
        for _ in range(10):
            start = time.perf_counter()
            Orvel.listDevices()
            discovery.append(time.perf_counter() - start)
            start = time.perf_counter()
            capture = Orvel.Capture(device=NAME)
            capture.startCapture()
            firsts.append(time.perf_counter() - start)
            capture.nextFrame()
            start = time.perf_counter()
            capture.close()
            closes.append(time.perf_counter() - start)
        interval = 1.0 / MODES[0][3]
        report("listDevices() (a round trip to the daemon), median of 10", statistics.median(discovery) * 1e3, "ms")
        report("Capture() + startCapture() to the first frame (720p@60), median of 10",
               statistics.median(firsts) * 1e3, "ms", "target <= %.1f ms" % ((interval + 0.005) * 1e3))
        report("Capture() + startCapture() to the first frame, slowest of 10", max(firsts) * 1e3, "ms")
        report("close() while capturing, median of 10", statistics.median(closes) * 1e3, "ms", "target <= 5 ms")
        report("close() while capturing, slowest of 10", max(closes) * 1e3, "ms")

        for index, mode in enumerate(MODES):
            label = "%s %dx%d@%d" % mode
            frames = args.frames if mode[3] >= 60 else args.frames // 2
            ours, floor = [], []
            for round_ in range(args.rounds):
                # Interleaved, the order turned each round.
                pair = [lambda: ours.append(orvel_round(index, frames)),
                        lambda: floor.append(bare_round(bare, mode, frames))]
                for run in (pair if round_ % 2 == 0 else reversed(pair)):
                    run()
            cpu = statistics.median(r[0] for r in ours)
            cpu_floor = statistics.median(r[0] for r in floor)
            age = statistics.median(r[1] for r in ours)
            age_floor = statistics.median(r[1] for r in floor)
            report("Orvel %s: process CPU per frame" % label, cpu, "us")
            report("bare consumer %s: process CPU per frame" % label, cpu_floor, "us")
            report("  ratio", cpu / cpu_floor, "x", "target <= 1.5x")
            report("Orvel %s: frame age at the script, p50" % label, age, "us")
            report("bare consumer %s: frame age in its callback, p50" % label, age_floor, "us")
            report("  ratio", age / age_floor, "x", "target <= 1.5x")
            report("Orvel %s: frames missed in %d rounds of %d" % (label, args.rounds, frames),
                   sum(r[2] for r in ours), "", "target 0")
            report("bare consumer %s: frames missed" % label, sum(r[2] for r in floor), "")
    finally:
        if camera:
            camera.stop()
        session.stop()


faulthandler.dump_traceback_later(float(os.environ.get("ORVEL_BENCH_WATCHDOG", "600")), exit=True)
main()
