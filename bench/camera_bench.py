"""Camera benchmarks against a private PipeWire session and our virtual camera
(its "stamp" option: each frame carries the camera's CLOCK_MONOTONIC time):
the session's start-up, Capture() to the first frame, close(), and, in
interleaved rounds on the same camera in the same run, Orvel's loop from the
README (the view kept until the next wait) against a bare consumer on
PipeWire's stream API (bench/pipewire_consumer_bench), each in a process of its
own pinned to one core (the camera and the session's daemons on another):
process CPU per frame (all threads; p50 and p99 over the rounds), frame age
when the script holds the frame (p50 and p99 of each round's frames, the
median over rounds), frames missed. Beside them, where the build has it, the
Python floor (bench/pipewire_python_floor: the same loop on frames handed to a
Python thread with one futex wake-up each), what any Python loop pays.
Python 3.7 or newer.

    PYTHONPATH=build/abi3 python3 bench/camera_bench.py build [--rounds 5] [--frames 300]
        [--consumer-cores N] [--also OTHER_BUILDS_MODULE_DIR]
"""
import argparse
import ctypes
import faulthandler
import os
import resource
import statistics
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "module", "tests"))
import Orvel  # noqa: E402
import pipewire_session  # noqa: E402
import scenario  # noqa: E402
from bench_cores import percentile, pin, quiet_cores  # noqa: E402


NAME = "Orvel Bench Camera"
MODES = [("YUY2", 1280, 720, 60), ("YUY2", 640, 480, 30), ("YUY2", 1280, 720, 120), ("BGRx", 1920, 1080, 30)]
MONOTONIC = getattr(time, "CLOCK_MONOTONIC", 1)


def report(name, value, unit, target=""):
    print("%-66s %10.3f %-3s %s" % (name, value, unit, target))
    sys.stdout.flush()


def orvel_round(index, frames):
    """In the round's own process: prints, as the bare consumer does, process
    CPU per frame (all threads), frame ages and frames missed over `frames`
    frames after the first."""
    scenario.lib.orvel_scenario_list_cameras(1)
    deadline = time.time() + 5
    while NAME not in scenario.lib.orvel_enumerated_devices().decode() and time.time() < deadline:
        time.sleep(0.02)
    capture = Orvel.Capture(device=NAME)
    capture.setNativeFormat(index)
    capture.startCapture()
    capture.nextFrame()
    frame = capture.getFrameAsBuffer()
    # What the loop measures costs it as little as Python allows: one unpack
    # of the frame's number and stamp, ages converted after the loop.
    unpack = struct.Struct("<QQ").unpack_from
    clock = time.clock_gettime_ns
    last = unpack(frame)[0]
    ages, missed = [], 0
    usage = resource.getrusage(resource.RUSAGE_SELF)
    cpu = usage.ru_utime + usage.ru_stime
    script = time.thread_time()
    for _ in range(frames):
        capture.nextFrame()
        frame = capture.getFrameAsBuffer()
        now = clock(MONOTONIC)
        number, stamp = unpack(frame)
        ages.append(now - stamp)
        missed += number - last - 1
        last = number
    script = time.thread_time() - script
    usage = resource.getrusage(resource.RUSAGE_SELF)
    cpu = usage.ru_utime + usage.ru_stime - cpu
    del frame
    capture.close()
    print_round(frames, missed, cpu, script, [age / 1e3 for age in ages])


def floor_round(library, mode, frames):
    """The Python floor in the round's own process: the same loop and
    measurement on frames that bench/pipewire_python_floor hands a Python
    thread, one futex wake-up each, through ctypes."""
    lib = ctypes.CDLL(library)
    lib.pipewire_floor_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p] + [ctypes.c_int] * 3
    lib.pipewire_floor_wait.argtypes = [ctypes.POINTER(ctypes.c_uint64)] * 2 + [ctypes.c_int]
    if lib.pipewire_floor_open(NAME.encode(), mode[0].encode(), mode[1], mode[2], mode[3]) != 0:
        raise SystemExit("the floor's stream did not connect")
    sequence, stamp_value = ctypes.c_uint64(), ctypes.c_uint64()
    wait = lib.pipewire_floor_wait
    sequence_ref, stamp_ref = ctypes.byref(sequence), ctypes.byref(stamp_value)
    clock = time.clock_gettime_ns
    if wait(sequence_ref, stamp_ref, 10000) != 1:
        raise SystemExit("no first frame")
    last = sequence.value
    ages, missed = [], 0
    usage = resource.getrusage(resource.RUSAGE_SELF)
    cpu = usage.ru_utime + usage.ru_stime
    script = time.thread_time()
    for _ in range(frames):
        wait(sequence_ref, stamp_ref, 10000)
        now = clock(MONOTONIC)
        number, stamp = sequence.value, stamp_value.value
        ages.append(now - stamp)
        missed += number - last - 1
        last = number
    script = time.thread_time() - script
    usage = resource.getrusage(resource.RUSAGE_SELF)
    cpu = usage.ru_utime + usage.ru_stime - cpu
    lib.pipewire_floor_close()
    print_round(frames, missed, cpu, script, [age / 1e3 for age in ages])


def print_round(frames, missed, cpu, script, ages):
    print("frames %d" % frames)
    print("missed %d" % missed)
    print("process_cpu_us_per_frame %.1f" % (cpu / frames * 1e6))
    print("script_thread_cpu_us_per_frame %.1f" % (script / frames * 1e6))
    print("age_p50_us %.1f" % percentile(ages, 0.5))
    print("age_p99_us %.1f" % percentile(ages, 0.99))


def consumer_round(argv, cores, module=None):
    """(CPU us per frame, age p50 us, age p99 us, missed, the script thread's CPU us per
    frame or None) of one consumer process on `cores`; `module`: the directory of
    the Orvel module it imports, when not this one's."""
    env = dict(os.environ, PYTHONPATH=module) if module else None
    out = subprocess.run(argv, stdout=subprocess.PIPE, check=True, timeout=120, env=env,
                         preexec_fn=lambda: os.sched_setaffinity(0, cores)).stdout.decode()
    figures = dict(line.split() for line in out.splitlines())
    return (float(figures["process_cpu_us_per_frame"]), float(figures["age_p50_us"]),
            float(figures["age_p99_us"]), int(figures["missed"]),
            float(figures["script_thread_cpu_us_per_frame"]) if "script_thread_cpu_us_per_frame" in figures else None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--frames", type=int, default=300)
    parser.add_argument("--cores", help="CONSUMER,CAMERA: the cores to pin to (default: the two quietest)")
    parser.add_argument("--consumer-cores", type=int, default=1,
                        help="how many cores each consumer process may use (default 1: all its threads on one)")
    parser.add_argument("--modes", help="which of the modes, by index, comma-separated (default: all)")
    parser.add_argument("--also", metavar="MODULE_DIR",
                        help="another build's Orvel module (a build before a change), as a third consumer")
    parser.add_argument("--round", type=int, help=argparse.SUPPRESS)  # one Orvel round, in its own process
    parser.add_argument("--floor-round", type=int, help=argparse.SUPPRESS)  # one Python floor round
    args = parser.parse_args()
    if args.round is not None:
        orvel_round(args.round, args.frames)
        return
    floor_library = os.path.join(os.path.abspath(args.build), "bench", "libpipewire_python_floor.so")
    if args.floor_round is not None:
        floor_round(floor_library, MODES[args.floor_round], args.frames)
        return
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

        if args.cores:
            consumer_cores = [int(c) for c in args.cores.split(",")]
            camera_core = consumer_cores.pop()
        else:
            cores = quiet_cores(args.consumer_cores + 1)
            consumer_cores, camera_core = cores[:-1], cores[-1]
        consumer_cores = set(consumer_cores[:args.consumer_cores])
        # The session's daemons with the camera: a daemon's real-time thread
        # woken on the consumers' core would be charged to neither, yet slow
        # whichever consumer it lands beside.
        for process in [camera.process] + session.processes:
            pin(process.pid, {camera_core})
        print("consumers pinned to core%s %s, the camera to core %d; %d rounds, interleaved" %
              ("s" if len(consumer_cores) > 1 else "", ",".join(str(c) for c in sorted(consumer_cores)),
               camera_core, args.rounds))
        print("%-20s %-14s %14s %14s %16s %16s %7s" % ("mode", "consumer", "CPU/frame p50", "CPU/frame p99",
                                                     "age p50 (med)", "age p99 (med)", "missed"))
        chosen = [int(i) for i in args.modes.split(",")] if args.modes else range(len(MODES))
        for index, mode in [(i, MODES[i]) for i in chosen]:
            label = "%s %dx%d@%d" % mode
            frames = args.frames if mode[3] >= 60 else args.frames // 2
            ours_argv = [sys.executable, os.path.abspath(__file__), args.build, "--round", str(index),
                         "--frames", str(frames)]
            bare_argv = [bare, NAME, mode[0], str(mode[1]), str(mode[2]), str(mode[3]), str(frames)]
            floor_argv = [sys.executable, os.path.abspath(__file__), args.build, "--floor-round", str(index),
                          "--frames", str(frames)]
            ours, floor, other, python_floor = [], [], [], []
            for round_ in range(args.rounds):
                # Interleaved, the order turned each round.
                runs = [lambda: ours.append(consumer_round(ours_argv, consumer_cores)),
                        lambda: floor.append(consumer_round(bare_argv, consumer_cores))]
                if os.path.exists(floor_library):
                    runs.append(lambda: python_floor.append(consumer_round(floor_argv, consumer_cores)))
                if args.also:
                    runs.append(lambda: other.append(consumer_round(ours_argv, consumer_cores, args.also)))
                for run in (runs if round_ % 2 == 0 else reversed(runs)):
                    run()
            rows = {}
            consumers = [("Orvel", ours), ("bare consumer", floor)]
            consumers += [("Python floor", python_floor)] if python_floor else []
            consumers += [("Orvel (also)", other)] if args.also else []
            for name, results in consumers:
                cpus = [r[0] for r in results]
                rows[name] = (statistics.median(cpus), percentile(cpus, 0.99),
                              statistics.median(r[1] for r in results), statistics.median(r[2] for r in results),
                              sum(r[3] for r in results))
                print("%-20s %-14s %11.1f us %11.1f us %13.0f us %13.0f us %7d" % ((label, name) + rows[name]))
            o, f = rows["Orvel"], rows["bare consumer"]
            print("%-20s %-14s %13.2fx %13.2fx %15.2fx %15.2fx   (targets: CPU <= 1.2x, age <= 1.1x, 0 missed)" %
                  (label, "ratio", o[0] / f[0], o[1] / f[1], o[2] / f[2], o[3] / f[3]))
            script = statistics.median(r[4] for r in ours)
            print("%-20s %-14s %11.1f us of Orvel's p50 in the script's thread, %.1f us in the others" %
                  (label, "where", script, o[0] - script))
            if python_floor:
                p = rows["Python floor"]
                print("%-20s %-14s %13.2fx %13.2fx %15.2fx %15.2fx   (a Python thread woken per frame, the same loop)" %
                      (label, "floor / bare", p[0] / f[0], p[1] / f[1], p[2] / f[2], p[3] / f[3]))
                print("%-20s %-14s %13.2fx %13.2fx %15.2fx %15.2fx" %
                      (label, "Orvel / floor", o[0] / p[0], o[1] / p[1], o[2] / p[2], o[3] / p[3]))
            if args.also:
                a = rows["Orvel (also)"]
                print("%-20s %-14s %13.2fx %13.2fx %15.2fx %15.2fx   (the other build against the bare consumer)" %
                      (label, "also / bare", a[0] / f[0], a[1] / f[1], a[2] / f[2], a[3] / f[3]))
            sys.stdout.flush()
    finally:
        if camera:
            camera.stop()
        session.stop()


faulthandler.dump_traceback_later(float(os.environ.get("ORVEL_BENCH_WATCHDOG", "600")), exit=True)
main()
