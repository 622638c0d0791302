"""waitAny's scaling against a private PipeWire session and our virtual
cameras (their "stamp" option), at 1, 2, 4 and 8 cameras of 720p YUY2 at 30:
in interleaved rounds, a script that waits on all of them with Orvel.waitAny
and takes each frame's view, against a bare consumer of the same cameras on
PipeWire's stream API (bench/pipewire_consumer_bench, one stream a camera on
one thread loop). Prints process CPU per frame (all threads) for both, their
ratio (target <= 1.3x), and frames missed; the script (this process, every
thread) and the bare consumer pinned to one core, the cameras to two others,
the quietest three when the run starts (bench/camera_bench.py's choice); beside them, the same captures
with the script asleep (what delivery costs the process with nobody waiting),
and the share of the waits: the waitAny figure less that one, and the
script thread's own CPU per frame in the waitAny rounds ("script us"); then the
floor of any script's share, a Python loop (a process of its own on the
script's core) blocked in a read and woken once a frame by a writer on the
cameras' cores ("wake us"), and the ratio that delivery asleep plus that
wake-up alone would give against the bare consumer ("floor ratio"). Python 3.7
or newer.

    PYTHONPATH=build/python311 python3 bench/wait_any_bench.py build [--rounds 5] [--seconds 4]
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
from bench_cores import percentile, pin, quiet_cores  # noqa: E402
import pipewire_session  # noqa: E402
import scenario  # noqa: E402


MODE = ("YUY2", 1280, 720, 30)
COUNTS = [1, 2, 4, 8]


def name(i):
    return "Orvel Bench Camera %d" % i


def orvel_round(count, frames):
    """(process CPU us per frame, missed, the script thread's own CPU us per
    frame) over `frames` frames of all `count` cameras."""
    captures = [Orvel.Capture(device=name(i)) for i in range(count)]
    try:
        for capture in captures:
            capture.startCapture()
        last = {}
        for capture in captures:
            capture.nextFrame()
            last[capture] = int.from_bytes(capture.getFrameAsBuffer()[:8], "little")
        seen = missed = 0
        cpu = time.process_time()
        script = time.thread_time()
        while seen < frames:
            for capture in Orvel.waitAny(captures):
                view = capture.getFrameAsBuffer()
                number = int.from_bytes(view[:8], "little")
                missed += number - last[capture] - 1
                last[capture] = number
                seen += 1
        script = time.thread_time() - script
        cpu = time.process_time() - cpu
        del view
    finally:
        for capture in captures:
            capture.close()
    return cpu / seen * 1e6, missed, script / seen * 1e6


def idle_round(count, seconds):
    """Process CPU us per frame delivered while the script sleeps."""
    captures = [Orvel.Capture(device=name(i)) for i in range(count)]
    try:
        for capture in captures:
            capture.startCapture()
            capture.nextFrame()
        first = [capture.getFrameNumber() for capture in captures]
        cpu = time.process_time()
        time.sleep(seconds)
        cpu = time.process_time() - cpu
        for capture in captures:
            capture.nextFrame()
        delivered = sum(c.getFrameNumber() - n for c, n in zip(captures, first))
    finally:
        for capture in captures:
            capture.close()
    return cpu / delivered * 1e6


# The floor of any script's share: a Python loop blocked in a read, woken once a
# frame (count cameras' rate, evenly spaced) by a writer on the cameras' cores.
WAKE_WRITER = """
import os, sys, time
fd, rate, wakes = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
start = time.monotonic()
for i in range(1, wakes + 1):
    time.sleep(max(0.0, start + i / rate - time.monotonic()))
    os.write(fd, b"w")
"""
WAKE_READER = """
import os, sys, time
fd, wakes = int(sys.argv[1]), int(sys.argv[2])
os.read(fd, 1)
cpu = time.process_time()
for _ in range(wakes - 1):
    os.read(fd, 1)
print((time.process_time() - cpu) / (wakes - 1) * 1e6)
"""


def wake_round(count, frames, core, camera_cores):
    """Process CPU us per wake-up of a Python loop woken at the cameras' rate."""
    read_end, write_end = os.pipe()
    try:
        reader = subprocess.Popen([sys.executable, "-c", WAKE_READER, str(read_end), str(frames)],
                                  stdout=subprocess.PIPE, pass_fds=(read_end,),
                                  preexec_fn=lambda: os.sched_setaffinity(0, {core}))
        writer = subprocess.Popen([sys.executable, "-c", WAKE_WRITER, str(write_end), str(MODE[3] * count),
                                   str(frames)], pass_fds=(write_end,),
                                  preexec_fn=lambda: os.sched_setaffinity(0, set(camera_cores)))
    finally:
        os.close(read_end)
        os.close(write_end)
    out = reader.communicate(timeout=120)[0]
    writer.wait(timeout=120)
    return float(out)


def bare_round(program, count, frames, core):
    nodes = ",".join(name(i) for i in range(count))
    out = subprocess.run([program, nodes, MODE[0], str(MODE[1]), str(MODE[2]), str(MODE[3]), str(frames)],
                         stdout=subprocess.PIPE, check=True, timeout=120,
                         preexec_fn=lambda: os.sched_setaffinity(0, {core})).stdout.decode()
    figures = dict(line.split() for line in out.splitlines())
    return float(figures["process_cpu_us_per_frame"]), int(figures["missed"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=4.0, help="of frames a round, at each count")
    args = parser.parse_args()
    program = os.path.join(args.build, "platform", "virtual_camera")
    bare = os.path.join(args.build, "bench", "pipewire_consumer_bench")
    if not (os.path.exists(program) and os.path.exists(bare)):
        print("waitAny benchmarks need a build with PipeWire's headers")
        return
    session = pipewire_session.Session()
    session.start()
    cameras = []
    try:
        consumer_core, *camera_cores = quiet_cores(3)
        camera_cores = camera_cores or [consumer_core]
        for i in range(max(COUNTS)):
            cameras.append(pipewire_session.Camera(program, name(i), [MODE], "stamp"))
            pin(cameras[-1].process.pid, set(camera_cores))
        scenario.lib.orvel_scenario_reset()
        scenario.lib.orvel_scenario_list_cameras(1)
        deadline = time.time() + 10
        while (not all(name(i) in scenario.lib.orvel_enumerated_devices().decode() for i in range(max(COUNTS)))
               and time.time() < deadline):
            time.sleep(0.02)
        # Orvel's threads start in this process, and inherit where it runs.
        pin(os.getpid(), {consumer_core})
        print("%s %dx%d@%d, process CPU per frame (all threads), p50 and p99 of %d interleaved rounds; "
              "consumers on core %d, cameras on %s" % (MODE + (args.rounds, consumer_core, camera_cores)))
        print("%8s %16s %16s %14s %8s %12s %12s %10s %10s %10s %13s" % (
            "cameras", "Orvel p50/p99 us", "bare p50/p99 us", "ratio p50/p99", "target", "missed O/b", "asleep us",
            "waits us", "script us", "wake us", "floor ratio"))
        for count in COUNTS:
            frames = int(args.seconds * MODE[3] * count)
            ours, floor, asleep, wake = [], [], [], []
            for round_ in range(args.rounds):
                runs = [lambda: ours.append(orvel_round(count, frames)),
                        lambda: floor.append(bare_round(bare, count, frames, consumer_core)),
                        lambda: asleep.append(idle_round(count, args.seconds)),
                        lambda: wake.append(wake_round(count, frames, consumer_core, camera_cores))]
                for run in (runs if round_ % 2 == 0 else reversed(runs)):
                    run()
            cpu = statistics.median(r[0] for r in ours)
            cpu_floor = statistics.median(r[0] for r in floor)
            cpu99 = percentile([r[0] for r in ours], 0.99)
            floor99 = percentile([r[0] for r in floor], 0.99)
            cpu_asleep = statistics.median(asleep)
            cpu_wake = statistics.median(wake)
            cpu_script = statistics.median(r[2] for r in ours)
            print("%8d %7.1f/%-8.1f %7.1f/%-8.1f %6.2fx/%-6s %8s %10d/%d %12.1f %10.1f %10.1f %10.1f %12.2fx" % (
                count, cpu, cpu99, cpu_floor, floor99, cpu / cpu_floor, "%.2fx" % (cpu99 / floor99), "<= 1.3x",
                sum(r[1] for r in ours), sum(r[1] for r in floor), cpu_asleep, cpu - cpu_asleep, cpu_script,
                cpu_wake, (cpu_asleep + cpu_wake) / cpu_floor))
            sys.stdout.flush()
    finally:
        for camera in cameras:
            camera.stop()
        session.stop()


faulthandler.dump_traceback_later(float(os.environ.get("ORVEL_BENCH_WATCHDOG", "900")), exit=True)
main()
